// The plot of the selected data set and the live download plot, drawn on any
// PlotCanvas.
#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>
#include <mutex>
#include <sstream>

#include "plot/PlotRenderer.h"

#include "base/TraceLog.h"
#include "device/Altimeter.h"
#include "flightdata/DataSets.h"
#include "plot/SeriesPath.h"

namespace {

// Fill colours for the flight plot and the live preview, passed to the canvas's Clear.
constexpr uint32_t kPlotBackground = 0x00B4B4FF;
constexpr uint32_t kLiveBackground = 0x00808080;
// Bit masks tested in each raw sample word; DrawLineStateBars draws red for the first and blue for
// the second.
constexpr uint32_t kLineAOn = 0x80000000u;
constexpr uint32_t kLineBOn = 0x40000000u;
constexpr float kFeetPerMetre = 3.2808399f;
constexpr float kFeetPerSecondPerKmh = 0.911344f;
constexpr int kLabelRise = 30;

// Far outside any window, yet well inside what the drawing layers take; only a
// degenerate frame gets here, and a truncation beyond int would be undefined.
constexpr double kFarPixel = 1000000.0;

// Clamps to plus or minus kFarPixel before the cast; NaN fails the first test and becomes
// -1000000, and 12.7 or -12.7 become 12 or -12.
int ToPixel(double value) {
  if (!(value > -kFarPixel)) return -static_cast<int>(kFarPixel);  // also NaN
  if (value > kFarPixel) return static_cast<int>(kFarPixel);
  return static_cast<int>(value);  // toward zero
}

// A span of 0 (under ten samples, a flat set, the preview before 1 m) is taken
// as 1 so that the mapping never divides by zero.
double SpanOrOne(int32_t span) { return span == 0 ? 1.0 : static_cast<double>(span); }

// Saturating truncation for FitPlotFrame's range: NaN and anything at or below INT32_MIN give
// INT32_MIN, anything at or above INT32_MAX gives INT32_MAX, and 150.9 gives 150.
int32_t TruncateToInt32(double value) {
  if (!(value > static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Samples are taken as ten a second: sample 25 is at 2.5 s.
double SampleTime(size_t i) { return static_cast<double>(i) / 10; }

// Label numbers are written as a default wide stream writes a float.
std::wostringstream LabelStream() {
  std::wostringstream text;
  // The classic locale keeps the decimal point a '.' and numbers ungrouped whatever the global
  // locale is.
  text.imbue(std::locale::classic());
  return text;
}

}  // namespace

// One point per sample, x from its time and y from its value; points is emptied first, so a reused
// vector holds only this series.
void MapSeries(const PlotFrame& frame, const std::vector<double>& series, std::vector<PlotPoint>& points) {
  points.clear();
  points.reserve(series.size());
  for (size_t i = 0; i < series.size(); ++i) points.push_back({MapX(frame, SampleTime(i)), MapY(frame, series[i])});
}

// For each run of consecutive points with the same x, keeps the first, lowest, highest and last,
// in sample order and each once. Example: ys 10, 30, 5, 20, 12, 15 in one column keep indices 0,
// 1, 2 and 5.
void ReduceToColumns(const std::vector<PlotPoint>& points, std::vector<PlotPoint>& reduced) {
  reduced.clear();
  size_t start = 0;
  while (start < points.size()) {
    size_t end = start + 1;
    size_t lowest = start;
    size_t highest = start;
    while (end < points.size() && points[end].x == points[start].x) {
      if (points[end].y < points[lowest].y) lowest = end;
      if (points[end].y > points[highest].y) highest = end;
      ++end;
    }
    size_t last = end - 1;
    // Ordering the two extremes by index keeps the output in sample order, so the line to the next
    // column still leaves from this run's last point.
    size_t middle[2] = {std::min(lowest, highest), std::max(lowest, highest)};
    reduced.push_back(points[start]);
    size_t previous = start;
    for (size_t index : {middle[0], middle[1], last}) {
      // A run of one point, or an extreme that is also the first or last, would otherwise be
      // pushed twice.
      if (index == previous) continue;
      reduced.push_back(points[index]);
      previous = index;
    }
    start = end;
  }
}

void DrawSegments(PlotCanvas& canvas, const PlotPen& pen, const std::vector<PlotPoint>& points) {
  for (size_t i = 1; i < points.size(); ++i) canvas.DrawLine(pen, points[i - 1], points[i]);
}

// Draws what ReduceToColumns left: a segment from each run's last point to the next run's first,
// then one vertical line from the run's lowest to highest y in place of all the segments inside
// that column.
void DrawColumns(PlotCanvas& canvas, const PlotPen& pen, const std::vector<PlotPoint>& reduced) {
  size_t start = 0;
  while (start < reduced.size()) {
    if (start > 0) canvas.DrawLine(pen, reduced[start - 1], reduced[start]);
    const int x = reduced[start].x;
    int lowest = reduced[start].y;
    int highest = lowest;
    size_t end = start + 1;
    for (; end < reduced.size() && reduced[end].x == x; ++end) {
      lowest = std::min(lowest, reduced[end].y);
      highest = std::max(highest, reduced[end].y);
    }
    if (lowest != highest) canvas.DrawLine(pen, {x, lowest}, {x, highest});
    start = end;
  }
}

// Smoothed altitude and velocity share one y range; velocity counts only at indices the altitude
// also has. The x span is whole seconds, so 125 samples give 12.
void FitPlotFrame(const FlightData& flight, PlotFrame& frame) {
  const size_t n = flight.smoothedAltitude.size();
  int32_t lowest = INT32_MAX;
  int32_t highest = INT32_MIN;
  for (size_t i = 0; i < n; ++i) {
    int32_t altitude = TruncateToInt32(flight.smoothedAltitude[i]);
    lowest = std::min(lowest, altitude);
    highest = std::max(highest, altitude);
    if (i < flight.velocityKmh.size()) {
      int32_t velocity = TruncateToInt32(flight.velocityKmh[i]);
      lowest = std::min(lowest, velocity);
      highest = std::max(highest, velocity);
    }
  }
  frame.xOrigin = 0;
  frame.xSpan = static_cast<int32_t>(n / 10);
  if (n == 0) {
    // Nothing will be drawn; the start values would only overflow the span.
    frame.yMin = 0;
    frame.ySpan = 0;
  } else {
    // Computed in 64 bits because the difference can reach 2^32 - 1; it is then held at INT32_MAX.
    int64_t span = static_cast<int64_t>(highest) - lowest;
    frame.yMin = lowest;
    frame.ySpan = static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX));
  }
}

// The span fills the width less a 50-pixel margin each side. Example: width 740, origin 0, span
// 60, 30 s gives 30 * 640 / 60 + 50 = 370.
int MapX(const PlotFrame& f, double seconds) {
  return ToPixel((seconds - f.xOrigin) * (f.width - 100.0) / SpanOrOne(f.xSpan) + 50);
}

// Y grows downward, so yMin maps to height - 50 and yMin + ySpan to 50. Example: height 480, yMin
// 0, span 380, value 190 gives 480 - 190 - 50 = 240.
int MapY(const PlotFrame& f, double value) {
  return ToPixel(f.height - (value - f.yMin) * (f.height - 100.0) / SpanOrOne(f.ySpan) - 50);
}

void DrawSeries(PlotCanvas& canvas, const PlotFrame& frame, const PlotPen& pen, const std::vector<double>& series) {
  if (series.size() < 2) return;
  std::vector<PlotPoint> points;
  std::vector<PlotPoint> reduced;
  MapSeries(frame, series, points);
  ReduceToColumns(points, reduced);
  DrawColumns(canvas, pen, reduced);
}

// Bars lie on the ground row, 8 pixels right of the samples, each from the previous sample's x to
// this one's; with both bits set, blue is drawn over red at the same width. Sample 0 never starts
// a bar.
void DrawLineStateBars(PlotCanvas& canvas, const PlotFrame& frame, const FlightData& flight) {
  const PlotPen red{kPlotRed, 15.0f};
  const PlotPen blue{kPlotBlue, 15.0f};
  const size_t n = std::min(flight.altitudeMsl.size(), flight.rawSamples.size());
  const int ground = MapY(frame, 0);
  for (size_t i = 1; i < n; ++i) {
    uint32_t word = flight.rawSamples[i];
    if (!(word & (kLineAOn | kLineBOn))) continue;
    PlotPoint from{MapX(frame, SampleTime(i - 1)) + 8, ground};
    PlotPoint to{MapX(frame, SampleTime(i)) + 8, ground};
    if (word & kLineAOn) canvas.DrawLine(red, from, to);
    if (word & kLineBOn) canvas.DrawLine(blue, from, to);
  }
}

void DrawLabel(PlotCanvas& canvas, const std::wstring& text, int x, int y, uint32_t brush) {
  canvas.DrawText(text, PlotFont{}, brush, static_cast<float>(x), static_cast<float>(y));
}

void RenderFlight(PlotCanvas& canvas, const FlightData& flight, const PlotFrame& frame) {
  if (!canvas.Clear(kPlotBackground)) return;
  TraceLog << "Updating buffer." << std::endl;
  auto mapX = [&frame](double seconds) { return MapX(frame, seconds); };
  auto mapY = [&frame](double value) { return MapY(frame, value); };
  // The ground line and the fixed labels appear only once a set has been decoded into altitudeMsl.
  const bool decoded = !flight.altitudeMsl.empty();
  if (decoded) canvas.DrawLine({kPlotBlue, 1.0f}, {0, mapY(0)}, {canvas.Width(), mapY(0)});
  DrawSeries(canvas, frame, {kPlotRed, 2.0f}, flight.altitudeAgl);
  DrawSeries(canvas, frame, {kPlotGreen, 2.0f}, flight.velocityKmh);
  DrawLineStateBars(canvas, frame, flight);

  int32_t apogee = IndexOfMaximum(flight, flight.altitudeAgl);
  // The index is checked against the series before use, so a negative or out-of-range answer draws
  // no label.
  if (apogee >= 0 && static_cast<size_t>(apogee) < flight.altitudeAgl.size()) {
    float t = static_cast<float>(apogee) / 10;
    float a = static_cast<float>(flight.altitudeAgl[static_cast<size_t>(apogee)]);
    std::wostringstream text = LabelStream();
    text << L"(" << t << L" s  " << a << L" m / " << a * kFeetPerMetre << L" ft)";
    DrawLabel(canvas, text.str(), mapX(t), mapY(a) - kLabelRise, kPlotBlue);
  }
  int32_t peak = IndexOfMaximum(flight, flight.velocity);
  if (peak >= 0 && static_cast<size_t>(peak) < flight.velocity.size()) {
    float t = static_cast<float>(peak) / 10;
    // Scaled by 3.6, from metres per second to km/h, both for the text and for the label's
    // position.
    float v = static_cast<float>(flight.velocity[static_cast<size_t>(peak)] * 3.6);
    std::wostringstream text = LabelStream();
    text << L"(" << t << L" s  " << v << L" km/h / " << v * kFeetPerSecondPerKmh << L" ft/s)";
    DrawLabel(canvas, text.str(), mapX(t), mapY(v) - kLabelRise, kPlotBlue);
  }
  if (decoded) {
    DrawLabel(canvas, L"Ground", 100, mapY(0) - kLabelRise, kPlotBlue);
    DrawLabel(canvas, L"Smoothed altitude", 10, 10, kPlotRed);
    DrawLabel(canvas, L"<Velocity> over 1 second", 10, 50, kPlotGreen);
    std::wostringstream set = LabelStream();
    set << L"Data set: " << flight.selectedSet + 1;
    DrawLabel(canvas, set.str(), 10, 90, kPlotBlue);
  }
}

void RenderLivePreview(PlotCanvas& canvas, const LivePreview& preview, PlotFrame& frame) {
  if (!canvas.Clear(kLiveBackground)) return;
  // The bounds are read as x origin, y minimum, x span and y span, replacing those of the frame;
  // its width and height are kept.
  frame.xOrigin = preview.bounds[0];
  frame.yMin = preview.bounds[1];
  frame.xSpan = preview.bounds[2];
  frame.ySpan = preview.bounds[3];
  const int ground = MapY(frame, 0);
  canvas.DrawLine({kPlotBlue, 3.0f}, {0, ground}, {canvas.Width(), ground});
  DrawSeries(canvas, frame, {kPlotRed, 3.0f}, preview.altitude);
  std::wostringstream text = LabelStream();
  text << L"(" << preview.timeOfMax << L" s  " << preview.maxAltitude << L" m)";
  DrawLabel(canvas, text.str(), MapX(frame, preview.timeOfMax), MapY(frame, preview.maxAltitude) - kLabelRise,
            kPlotBlue);
  DrawLabel(canvas, L"Ground", 100, ground - kLabelRise, kPlotBlue);
}

// --- CAltimeter's plot: its own flight in its own frame.

bool CAltimeter::SelectPlotSet(int32_t set) {
  // No set: the selection and the frame stay as they were.
  if (set == -1) return false;
  SelectDataSet(set);
  FitPlotFrame(flight, plotFrame);
  return true;
}

int CAltimeter::MapX(double seconds) const { return ::MapX(plotFrame, seconds); }

int CAltimeter::MapY(double value) const { return ::MapY(plotFrame, value); }

void CAltimeter::DrawSeries(PlotCanvas& canvas, const PlotPen& pen, const std::vector<double>& series) const {
  ::DrawSeries(canvas, plotFrame, pen, series);
}

void CAltimeter::DrawLineStateBars(PlotCanvas& canvas) const { ::DrawLineStateBars(canvas, plotFrame, flight); }

void CAltimeter::DrawLabel(PlotCanvas& canvas, const std::wstring& text, int x, int y, uint32_t brush) const {
  ::DrawLabel(canvas, text, x, y, brush);
}

void CAltimeter::RenderPlot(PlotCanvas& canvas) { RenderFlight(canvas, flight, plotFrame); }

void CAltimeter::RenderLivePlot(PlotCanvas& canvas) {
  // The download's worker feeds the record; draw from a copy so that the lock
  // is not held while drawing.
  LivePreview preview;
  {
    // All four fields are copied under dataLock, so they belong to one moment of the download.
    std::lock_guard<std::recursive_mutex> lock(dataLock);
    preview.altitude = livePreview.altitude;
    preview.bounds = livePreview.bounds;
    preview.timeOfMax = livePreview.timeOfMax;
    preview.maxAltitude = livePreview.maxAltitude;
  }
  RenderLivePreview(canvas, preview, plotFrame);
}
