/*
 * Gathers into one value what a live plot rendering needs: the altimeter's live preview as it is
 * now, the plot frame's size, the window's client size and the caller's count of surface writes.
 */
#include "plot/LivePreviewShown.h"

#include <utility>

#include "device/Altimeter.h"

LivePlotInputs TakeLivePlotInputs(const CAltimeter& altimeter, int clientWidth, int clientHeight,
                                  uint64_t surfaceWrites) {
  LivePlotInputs inputs;
  LivePreview preview = altimeter.LivePreviewNow();
  inputs.altitude = std::move(preview.altitude);
  inputs.bounds = preview.bounds;
  inputs.timeOfMax = preview.timeOfMax;
  inputs.maxAltitude = preview.maxAltitude;
  inputs.frameWidth = altimeter.plotFrame.width;
  inputs.frameHeight = altimeter.plotFrame.height;
  inputs.clientWidth = clientWidth;
  inputs.clientHeight = clientHeight;
  inputs.surfaceWrites = surfaceWrites;
  return inputs;
}
