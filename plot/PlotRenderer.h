// The plot drawn on any PlotCanvas: a flight in a frame that the caller
// gives, and the download's live preview. CAltimeter's RenderPlot passes its
// own flight and frame; any other view passes its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/PlotCanvas.h"
#include "records/FlightData.h"
#include "records/PlotFrame.h"

// The frame that shows the whole flight: its time and the range of its
// smoothed altitude and velocity (the frame's width and height stay).
void FitPlotFrame(const FlightData& flight, PlotFrame& frame);

// Pixel x of a time in seconds, pixel y of a value.
int MapX(const PlotFrame& frame, double seconds);
int MapY(const PlotFrame& frame, double value);

// The selected data set's plot: background, ground, series, line bars, labels.
void RenderFlight(PlotCanvas& canvas, const FlightData& flight, const PlotFrame& frame);
// The download's preview; the frame is set from the preview's bounds.
void RenderLivePreview(PlotCanvas& canvas, const LivePreview& preview, PlotFrame& frame);

void DrawSeries(PlotCanvas& canvas, const PlotFrame& frame, const PlotPen& pen, const std::vector<double>& series);
void DrawLineStateBars(PlotCanvas& canvas, const PlotFrame& frame, const FlightData& flight);
void DrawLabel(PlotCanvas& canvas, const std::wstring& text, int x, int y, uint32_t brush);
