// The analysis plot through the recording canvas: ticks, mapping under zoom
// and pan, the events' marks, the read-out and the flight on top.
#include "plot/AnalysisPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "flightdata/DataSets.h"
#include "plot/RecordingCanvas.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 568;  // a plot area 450 pixels high: at most 10 value ticks

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A flight of the simulator's model, decoded as a download is; `padSamples`
// more samples on the pad before it.
FlightData ModelFlight(double apogee, size_t padSamples = 0) {
  SimRecordedFlight r = SimulateFlight(1320.0, apogee, 1.8, kDefaultSettingsPacket, 7);
  r.words.insert(r.words.begin(), padSamples, r.words.front());
  r.temperatures.insert(r.temperatures.begin(), padSamples, r.temperatures.front());
  std::vector<CFlashPacket> packets;
  for (size_t i = 0; i < r.words.size(); ++i) {
    if (i % kSamplesPerPacket == 0) {
      packets.emplace_back();
      packets.back().type = packets.size() == 1 ? kSetStartType : 3;
      packets.back().temperature = r.temperatures[i];
      packets.back().samples.fill(kNoSample);
    }
    packets.back().samples[i % kSamplesPerPacket] = r.words[i];
  }
  FlightData flight;
  float lastValid = 0;
  DecodeDataSet(packets, 0, flight, lastValid);
  return flight;
}

// A flight made by hand: n samples, every series constant but where set.
FlightData FlatFlight(size_t n, double altitude = 0) {
  FlightData f;
  f.rawSamples.assign(n, 0);
  f.altitudeMsl.assign(n, 1320 + altitude);
  f.altitudeAgl.assign(n, altitude);
  f.smoothedAltitude = f.altitudeAgl;
  f.velocity.assign(n, 0);
  f.smoothedVelocity = f.velocity;
  f.velocityKmh = f.velocity;
  f.batteryVoltage.assign(n, 8.4);
  f.temperature.assign(n, 21.5);
  return f;
}

std::vector<std::string> TextsOfColour(const RecordingCanvas& canvas, uint32_t argb) {
  std::vector<std::string> out;
  for (const CanvasCall& call : canvas.Of(CanvasCall::Text))
    if (call.argb == argb) out.push_back(Narrow(call.text));
  return out;
}

bool HasText(const RecordingCanvas& canvas, const std::string& text) {
  for (const CanvasCall& call : canvas.Of(CanvasCall::Text))
    if (Narrow(call.text) == text) return true;
  return false;
}

}  // namespace

TEST(AnalysisPlotTicks, AreRoundStepsInsideTheRange) {
  struct Case {
    double lo, hi;
    int most;
    std::vector<double> ticks;
  };
  const std::vector<Case> cases = {
      {0, 1, 6, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {0, 0.3, 4, {0, 0.1, 0.2, 0.3}},
      {-3.7, 12.4, 5, {0, 5, 10}},
      {-95, 1912, 10, {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800}},
      {-95, 1912, 4, {0, 500, 1000, 1500}},
      {-0.049, 0.049, 5, {-0.04, -0.02, 0, 0.02, 0.04}},
      {1000, 1000.5, 6, {1000, 1000.1, 1000.2, 1000.3, 1000.4, 1000.5}},
      {0, 22800, 12, {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000, 22000}},
      {2, 2, 5, {}},
      {5, 1, 5, {}},
      {0, NAN, 5, {}},
      {0, INFINITY, 5, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = RoundTicks(c.lo, c.hi, c.most);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
    EXPECT_LE(static_cast<int>(ticks.size()), c.most);
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.lo << ".." << c.hi;
  }
}

// The same range in program units gives round ticks in the units shown, and
// the axes' labels say them.
TEST(AnalysisPlotTicks, FollowTheUnitsShown) {
  struct Case {
    AnalysisSeries series;
    ValueRange range;  // program units
    ShownUnits units;
    std::vector<double> ticks;
  };
  const std::vector<Case> cases = {
      {AnalysisSeries::Altitude, {0, 304.8}, ShownUnits::Metric, {0, 50, 100, 150, 200, 250, 300}},
      {AnalysisSeries::Altitude, {0, 304.8}, ShownUnits::Imperial, {0, 200, 400, 600, 800, 1000}},
      {AnalysisSeries::Velocity, {-30, 90}, ShownUnits::Metric, {-20, 0, 20, 40, 60, 80}},
      {AnalysisSeries::Velocity, {-30, 90}, ShownUnits::Imperial, {-50, 0, 50, 100, 150, 200, 250}},
      {AnalysisSeries::Acceleration, {0, 98.0665}, ShownUnits::Metric, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {AnalysisSeries::Acceleration, {0, 98.0665}, ShownUnits::Imperial, {0, 2, 4, 6, 8, 10}},
      {AnalysisSeries::Temperature, {0, 100}, ShownUnits::Imperial, {40, 60, 80, 100, 120, 140, 160, 180, 200}},
      {AnalysisSeries::Battery, {7.2, 8.6}, ShownUnits::Imperial, {7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6}},
  };
  for (const Case& c : cases) {
    CAnalysisPlot plot(kWidth, kHeight);
    plot.SetSeries(SeriesBit(c.series));
    plot.SetUnits(c.units);
    AnalysisView view = plot.View();
    view.values[static_cast<size_t>(c.series)] = c.range;
    plot.SetView(view);
    const std::vector<double> ticks = plot.ValueTicks(c.series);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << Narrow(UnitText(c.series, c.units));
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
  }

  // Labels of the altitude axis, in its colour, thousands apart by a space.
  CAnalysisPlot plot(kWidth, kHeight);
  plot.SetSeries(SeriesBit(AnalysisSeries::Altitude));
  plot.SetUnits(ShownUnits::Imperial);
  AnalysisView view = plot.View();
  view.values[0] = {0, 1524};  // 0 to 5000 ft
  plot.SetView(view);
  RecordingCanvas canvas(kWidth);
  plot.Render(canvas);
  const std::vector<std::string> labels = TextsOfColour(canvas, 0xFF1F5FBF);
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "1 000", "2 000", "3 000", "4 000", "5 000", "ft"}));
  EXPECT_TRUE(HasText(canvas, "altitude (ft)"));
}

TEST(AnalysisPlotView, MapsBothWaysUnderZoomAndPan) {
  CAnalysisPlot plot(kWidth, kHeight);
  plot.SetFlight(FlatFlight(101));
  AnalysisView view = plot.View();
  view.time = {0, 10};
  view.values[0] = {0, 100};
  view.values[1] = {-50, 50};
  plot.SetView(view);
  const PlotArea a = plot.Area();
  EXPECT_DOUBLE_EQ(plot.XOf(0), a.left);
  EXPECT_DOUBLE_EQ(plot.XOf(10), a.right - 1);
  EXPECT_DOUBLE_EQ(plot.YOf(AnalysisSeries::Altitude, 0), a.bottom - 1);
  EXPECT_DOUBLE_EQ(plot.YOf(AnalysisSeries::Altitude, 100), a.top);
  for (double x : {a.left, 333, a.right - 1}) EXPECT_NEAR(plot.XOf(plot.TimeAt(x)), x, 1e-9);
  for (double y : {a.top, 200, a.bottom - 1})
    EXPECT_NEAR(plot.YOf(AnalysisSeries::Velocity, plot.ValueAt(AnalysisSeries::Velocity, y)), y, 1e-9);

  // The rectangle from (2 s, 80 m) to (4 s, 20 m) becomes the view, every series with it.
  auto at = [&](double t, double metres) {
    return PlotPoint{static_cast<int>(std::lround(plot.XOf(t))),
                     static_cast<int>(std::lround(plot.YOf(AnalysisSeries::Altitude, metres)))};
  };
  const PlotPoint from = at(2, 80), to = at(4, 20);
  const double velocityTop = plot.ValueAt(AnalysisSeries::Velocity, from.y);
  ASSERT_TRUE(plot.ZoomTo(from, to));
  EXPECT_NEAR(plot.View().time.lo, 2, 0.02);
  EXPECT_NEAR(plot.View().time.hi, 4, 0.02);
  EXPECT_NEAR(plot.View().values[0].lo, 20, 0.3);
  EXPECT_NEAR(plot.View().values[0].hi, 80, 0.3);
  EXPECT_NEAR(plot.View().values[1].hi, velocityTop, 1e-9);
  EXPECT_NEAR(plot.TimeAt(a.left), 2, 0.02);
  EXPECT_NEAR(plot.ValueAt(AnalysisSeries::Altitude, a.top), 80, 0.3);

  // A rectangle under three pixels either way is a click, not a zoom.
  const AnalysisView zoomed = plot.View();
  EXPECT_FALSE(plot.ZoomTo({300, 100}, {302, 300}));
  EXPECT_FALSE(plot.ZoomTo({300, 100}, {500, 101}));
  EXPECT_EQ(plot.View(), zoomed);

  // Dragging right by a quarter of the area shows earlier times; down, higher values.
  const double pixelsPerSecond = (a.right - 1 - a.left) / 2.0;
  const double pixelsPerMetre = (a.bottom - 1 - a.top) / (zoomed.values[0].hi - zoomed.values[0].lo);
  plot.Pan(static_cast<int>(std::lround(pixelsPerSecond * 0.5)), static_cast<int>(std::lround(pixelsPerMetre * 10)));
  EXPECT_NEAR(plot.View().time.lo, zoomed.time.lo - 0.5, 0.01);
  EXPECT_NEAR(plot.View().time.hi, zoomed.time.hi - 0.5, 0.01);
  EXPECT_NEAR(plot.View().values[0].lo, zoomed.values[0].lo + 10, 0.2);
  EXPECT_NEAR(plot.XOf(zoomed.time.lo), a.left + pixelsPerSecond * 0.5, 1);

  // The wheel zooms time about the pointer, which stays on the same time; never below half a second.
  const int x = 400;
  const double t = plot.TimeAt(x);
  const ValueRange altitude = plot.View().values[0];
  const double span = plot.View().time.hi - plot.View().time.lo;
  plot.ZoomTime(x, 0.5);
  EXPECT_NEAR(plot.TimeAt(x), t, 1e-9);
  EXPECT_NEAR(plot.View().time.hi - plot.View().time.lo, span / 2, 1e-9);
  EXPECT_EQ(plot.View().values[0], altitude);
  plot.ZoomTime(x, 0.01);
  EXPECT_NEAR(plot.View().time.hi - plot.View().time.lo, 0.5, 1e-9);
  EXPECT_NEAR(plot.TimeAt(x), t, 1e-9);

  // Rectangles within rectangles stop at half a second.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(plot.ZoomTo({a.left + 100, a.top + 100}, {a.left + 110, a.top + 110}));
  EXPECT_NEAR(plot.View().time.hi - plot.View().time.lo, 0.5, 1e-9);

  // Reset shows the whole flight again, its ticks with it.
  plot.Reset();
  EXPECT_DOUBLE_EQ(plot.View().time.lo, 0);
  EXPECT_DOUBLE_EQ(plot.View().time.hi, 10);
  EXPECT_EQ(plot.TimeTicks(), (std::vector<double>{0, 2, 4, 6, 8, 10}));
}

TEST(AnalysisPlotEvents, MarkEachEventAndTheLinesOnTimes) {
  const FlightData flight = ModelFlight(600);
  CAnalysisPlot plot(1280, 800);
  plot.SetFlight(flight);
  const FlightAnalysis& analysis = plot.Analysis();
  std::vector<std::string> names;
  for (const FlightEvent& e : analysis.events) names.push_back(e.event);
  ASSERT_EQ(names, (std::vector<std::string>{"launch", "burnout", "apogee", "lineA", "lineB", "landing"}));
  RecordingCanvas canvas(1280);
  plot.Render(canvas);
  const PlotArea a = plot.Area();
  const std::map<std::string, std::string> label = {{"launch", "launch"}, {"burnout", "burnout"},
                                                    {"apogee", "apogee"}, {"lineA", "Line A"},
                                                    {"lineB", "Line B"},  {"landing", "landing"}};
  for (const FlightEvent& e : analysis.events) {
    const int x = static_cast<int>(std::lround(plot.XOf(e.time)));
    bool marked = false;
    for (const CanvasCall& line : canvas.Of(CanvasCall::Line))
      marked |= line.from == PlotPoint{x, a.top} && line.to == PlotPoint{x, a.bottom - 1} && line.pen.width == 1.0f &&
                line.pen.argb != 0xFFE2E2E2;  // not a grid line
    EXPECT_TRUE(marked) << e.event;
    bool labelled = false;
    for (const CanvasCall& text : canvas.Of(CanvasCall::Text))
      labelled |= Narrow(text.text) == label.at(e.event) && text.y < a.top + 60 && std::fabs(text.x - x) < 80;
    EXPECT_TRUE(labelled) << e.event;
  }
  // No two event labels overlap (12 pixels high, at most 7 a character).
  std::vector<CanvasCall> labels;
  for (const CanvasCall& text : canvas.Of(CanvasCall::Text))
    if (text.y > a.top && text.y < a.top + 60 && text.x >= a.left && text.x < a.right) labels.push_back(text);
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j) {
      const bool apartX = labels[i].x + 7 * labels[i].text.size() <= labels[j].x ||
                          labels[j].x + 7 * labels[j].text.size() <= labels[i].x;
      EXPECT_TRUE(apartX || std::fabs(labels[i].y - labels[j].y) >= 12)
          << Narrow(labels[i].text) << " / " << Narrow(labels[j].text);
    }

  // Each line's on-time is one bar under the time axis, from its first sample to the end of its last.
  for (auto [bit, fired] : {std::pair{31, analysis.lineAFiredTime}, std::pair{30, analysis.lineBFiredTime}}) {
    ASSERT_TRUE(fired);
    size_t last = static_cast<size_t>(std::lround(*fired * 10));
    while (last + 1 < flight.rawSamples.size() && ((flight.rawSamples[last + 1] >> bit) & 1u)) ++last;
    const int from = static_cast<int>(std::lround(plot.XOf(*fired)));
    const int to = static_cast<int>(std::lround(plot.XOf(static_cast<double>(last + 1) / 10)));
    size_t bars = 0;
    for (const CanvasCall& line : canvas.Of(CanvasCall::Line))
      if (line.pen.width == 8.0f && line.from.y > a.bottom && line.from.x == from && line.to.x == to) ++bars;
    EXPECT_EQ(bars, 1u) << "bit " << bit;
  }
}

TEST(AnalysisPlotReadOut, NamesEveryShownSeriesAtATime) {
  FlightData f = FlatFlight(200);
  f.altitudeAgl[123] = 1204.6;
  f.velocity[123] = 18.2;
  f.batteryVoltage[123] = 8.3;
  f.temperature[123] = 21.0;
  CAnalysisPlot plot(kWidth, kHeight);
  plot.SetFlight(f);
  EXPECT_EQ(Narrow(plot.ReadOut(12.3)), "t 12.3 s   altitude 1 204.6 m   velocity 18.2 m/s");
  EXPECT_EQ(Narrow(plot.ReadOut(12.27)), "t 12.3 s   altitude 1 204.6 m   velocity 18.2 m/s");
  EXPECT_EQ(Narrow(plot.ReadOut(0)), "t 0.0 s   altitude 0.0 m   velocity 0.0 m/s");
  EXPECT_EQ(plot.ReadOut(-0.2), L"");
  EXPECT_EQ(plot.ReadOut(20.0), L"");
  EXPECT_EQ(plot.ReadOut(NAN), L"");

  plot.SetUnits(ShownUnits::Imperial);
  plot.SetSeries(kDefaultAnalysisSeries | SeriesBit(AnalysisSeries::Battery) | SeriesBit(AnalysisSeries::Temperature));
  EXPECT_EQ(plot.ReadOut(12.3), L"t 12.3 s   altitude 3 952.1 ft   velocity 59.7 ft/s   battery 8.3 V   "
                                L"temperature 69.8 \u00B0F");
  plot.SetSeries(SeriesBit(AnalysisSeries::Acceleration));
  EXPECT_EQ(plot.ReadOut(5), L"t 5.0 s   acceleration 0.00 G");

  // What a simulation did not record is not read out, even when ticked.
  plot.SetUnits(ShownUnits::Metric);
  plot.SetSeries(SeriesBit(AnalysisSeries::Altitude) | SeriesBit(AnalysisSeries::Battery));
  plot.SetFlight(f, FlightRecorded{false, true});
  EXPECT_EQ(Narrow(plot.ReadOut(12.3)), "t 12.3 s   altitude 1 204.6 m");
}

TEST(AnalysisPlotOverlay, IsAlignedAtLaunchDashedAndNamed) {
  const FlightData flight = ModelFlight(600);
  const FlightData other = ModelFlight(1000, 25);  // 2.5 s longer on the pad
  CAnalysisPlot plot(1280, 800);
  plot.SetSeries(SeriesBit(AnalysisSeries::Altitude));
  plot.SetFlight(flight);
  RecordingCanvas alone(1280);
  plot.Render(alone);

  plot.SetOverlay(other, {}, L"rocket-b.ulk");
  const FlightAnalysis mine = AnalyseFlight(flight), theirs = AnalyseFlight(other);
  ASSERT_TRUE(mine.launchTime && theirs.launchTime && theirs.apogeeTime);
  EXPECT_NEAR(*theirs.launchTime - *mine.launchTime, 2.5, 0.25);
  EXPECT_DOUBLE_EQ(plot.OverlayOffset(), *mine.launchTime - *theirs.launchTime);
  // The view holds the whole of both.
  EXPECT_LE(plot.View().time.lo, 0);
  EXPECT_GE(plot.View().time.hi, (other.altitudeAgl.size() - 1) / 10.0 + plot.OverlayOffset() - 1e-9);
  EXPECT_GE(plot.View().values[0].hi, *theirs.apogeeAltitude);

  RecordingCanvas canvas(1280);
  plot.Render(canvas);
  EXPECT_TRUE(HasText(canvas, "rocket-b.ulk (dashed)"));
  // The highest altitude line is the other flight's apogee, where its
  // launch-aligned time puts it (2.5 s, some 25 pixels, before its own time).
  const PlotArea a = plot.Area();
  PlotPoint top{0, a.bottom};
  for (const CanvasCall& line : canvas.LinesWith(0xFF1F5FBF, 2.0f))
    for (PlotPoint p : {line.from, line.to})
      if (p.y < top.y) top = p;
  EXPECT_NEAR(top.x, plot.XOf(*theirs.apogeeTime + plot.OverlayOffset()), 6);
  EXPECT_GT(canvas.LinesWith(0xFF1F5FBF, 2.0f).size(), alone.LinesWith(0xFF1F5FBF, 2.0f).size() + 100);

  plot.ClearOverlay();
  EXPECT_FALSE(plot.HasOverlay());
  EXPECT_DOUBLE_EQ(plot.OverlayOffset(), 0);
}

// Flights too short or too flat to have a scale draw what they have, inside
// the picture, with no division by zero.
TEST(AnalysisPlotEdges, FewSamplesAFlatLineOrNoFiringDrawWhatThereIs) {
  struct Case {
    const char* name;
    FlightData flight;
    size_t seriesLines;  // at least
  };
  const std::vector<Case> cases = {
      {"empty", FlightData{}, 0},
      {"one sample", FlatFlight(1, 5), 1},
      {"two samples", FlatFlight(2, 5), 1},
      {"flat", FlatFlight(300), 1},
  };
  for (const Case& c : cases) {
    CAnalysisPlot plot(640, 480);
    plot.SetSeries(kDefaultAnalysisSeries | SeriesBit(AnalysisSeries::Acceleration));
    plot.SetFlight(c.flight);
    plot.SetOverlay(c.flight, {}, L"same");
    const AnalysisView& v = plot.View();
    EXPECT_GT(v.time.hi, v.time.lo) << c.name;
    for (const ValueRange& r : v.values) EXPECT_GT(r.hi, r.lo) << c.name;
    RecordingCanvas canvas(640);
    plot.Render(canvas);
    EXPECT_GE(plot.TimeTicks().size(), 2u) << c.name;
    EXPECT_GE(canvas.LinesWith(0xFF1F5FBF, 2.0f).size(), c.seriesLines) << c.name;
    for (const CanvasCall& line : canvas.Of(CanvasCall::Line))
      for (PlotPoint p : {line.from, line.to}) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 640 && p.y >= 0 && p.y <= 480) << c.name << " " << p.x << "," << p.y;
      }
    for (const CanvasCall& text : canvas.Of(CanvasCall::Text))
      EXPECT_EQ(Narrow(text.text).find("nan"), std::string::npos) << c.name;
    // No firing: the bars' labels and nothing else under the axis.
    for (const CanvasCall& line : canvas.Of(CanvasCall::Line)) EXPECT_NE(line.pen.width, 8.0f) << c.name;
  }
}

// Every series, a flight on top with a long name: the legend takes more rows
// where the width needs them, and no text overlaps another (boxes of 12
// pixels a line and 7 a character, a little more than the face draws).
TEST(AnalysisPlotLayout, NoTextOverlapsAnother) {
  for (auto [width, height] : {std::pair{1280, 800}, std::pair{640, 480}}) {
    CAnalysisPlot plot(width, height);
    plot.SetSeries(0x1F);
    plot.SetUnits(ShownUnits::Imperial);
    plot.SetFlight(ModelFlight(600));
    plot.SetOverlay(ModelFlight(1000, 25), {}, L"a-simulation-with-a-long-name.csv");
    RecordingCanvas canvas(width);
    plot.Render(canvas);
    const std::vector<CanvasCall> texts = canvas.Of(CanvasCall::Text);
    for (size_t i = 0; i < texts.size(); ++i) {
      const CanvasCall& p = texts[i];
      EXPECT_TRUE(p.x >= 0 && p.x + 7 * p.text.size() <= static_cast<size_t>(width) + 7 && p.y >= 0 && p.y + 12 <= height)
          << width << ": " << Narrow(p.text) << " at " << p.x << "," << p.y;
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const CanvasCall& q = texts[j];
        const bool apart = p.x + 7 * p.text.size() <= q.x || q.x + 7 * q.text.size() <= p.x ||
                           std::fabs(p.y - q.y) >= 12;
        EXPECT_TRUE(apart) << width << ": " << Narrow(p.text) << " / " << Narrow(q.text);
      }
    }
  }
}
