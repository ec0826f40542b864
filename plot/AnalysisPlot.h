// The analysis plot: a flight with axes, ticks, a legend, its events and the
// lines' on-times, another flight on top, zoom, pan and a read-out, drawn on
// any PlotCanvas. The view is plain values, so a window only turns mouse
// moves into calls here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "flightdata/FlightAnalysis.h"
#include "records/FlightData.h"
#include "plot/PlotCanvas.h"

enum class AnalysisSeries { Altitude, Velocity, Acceleration, Battery, Temperature };
constexpr int kAnalysisSeriesCount = 5;
constexpr unsigned SeriesBit(AnalysisSeries s) { return 1u << static_cast<unsigned>(s); }
constexpr unsigned kDefaultAnalysisSeries = SeriesBit(AnalysisSeries::Altitude) | SeriesBit(AnalysisSeries::Velocity);

struct ValueRange {
  double lo = 0;
  double hi = 1;
  bool operator==(const ValueRange&) const = default;
};

// What is shown: a time range in seconds of the flight, and a value range per
// series in the program's units (m, m/s, m/s², V, °C) whatever units are shown.
struct AnalysisView {
  ValueRange time;
  std::array<ValueRange, kAnalysisSeriesCount> values;
  bool operator==(const AnalysisView&) const = default;
};

// Pixels: left and top inside, right and bottom just outside.
struct PlotArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Round tick values (1, 2 or 5 times a power of ten apart) inside [lo, hi],
// at most `most` of them and as many as that allows. Empty for an empty or
// non-finite range.
std::vector<double> RoundTicks(double lo, double hi, int most);

// A value in the units shown, and the unit's text.
double ShownValue(AnalysisSeries series, double value, ShownUnits units);
double ProgramValue(AnalysisSeries series, double shown, ShownUnits units);
const wchar_t* UnitText(AnalysisSeries series, ShownUnits units);

class CAnalysisPlot {
 public:
  CAnalysisPlot(int width, int height);

  // The flight shown; the view is reset to the whole of it.
  void SetFlight(const FlightData& flight, const FlightRecorded& recorded = {});
  // The same with its analysis made already.
  void SetFlight(const FlightData& flight, const FlightRecorded& recorded, const FlightAnalysis& analysis);
  // Another flight on top, aligned at launch (at the first sample where
  // either has no launch), named by `name`; the view is reset.
  void SetOverlay(const FlightData& flight, const FlightRecorded& recorded, const std::wstring& name);
  void SetOverlay(const FlightData& flight, const FlightRecorded& recorded, const FlightAnalysis& analysis,
                  const std::wstring& name);
  void ClearOverlay();
  bool HasOverlay() const { return overlay_.has_value(); }

  void SetSize(int width, int height);
  void SetSeries(unsigned mask);
  unsigned Series() const { return series_; }
  bool Shows(AnalysisSeries s) const { return (series_ & SeriesBit(s)) != 0; }
  void SetUnits(ShownUnits units);
  ShownUnits Units() const { return units_; }

  const AnalysisView& View() const { return view_; }
  void SetView(const AnalysisView& view) { view_ = view; }
  // The whole flight (and the one on top), with a little room around.
  void Reset();
  // The rectangle between two pixel corners becomes the view, in time and in
  // every series' values; false (nothing changes) when it is thinner than
  // three pixels either way.
  bool ZoomTo(PlotPoint a, PlotPoint b);
  // Time only, about the time at pixel column x: factor < 1 zooms in.
  void ZoomTime(int x, double factor);
  // Moves what is shown with the pointer by (dx, dy) pixels.
  void Pan(int dx, int dy);

  PlotArea Area() const { return area_; }
  double TimeAt(double x) const;
  double XOf(double seconds) const;
  double ValueAt(AnalysisSeries series, double y) const;
  double YOf(AnalysisSeries series, double value) const;

  // Seconds added to the flight on top's own times to align it.
  double OverlayOffset() const;
  // Time ticks in seconds, value ticks of a series in the units shown.
  std::vector<double> TimeTicks() const;
  std::vector<double> ValueTicks(AnalysisSeries series) const;

  // "t 12.3 s   altitude 1 204.6 m   velocity 18.2 m/s": the sample nearest
  // to `seconds`, every series shown; empty outside the flight.
  std::wstring ReadOut(double seconds) const;

  const FlightAnalysis& Analysis() const { return flight_.analysis; }
  void Render(PlotCanvas& canvas) const;

 private:
  struct Shown {
    FlightData data;
    FlightRecorded recorded;
    FlightAnalysis analysis;
    std::wstring name;
    const std::vector<double>& Values(AnalysisSeries series) const;
    bool Has(AnalysisSeries series) const;
  };

  int RightAxes() const;
  // The area follows the size, the legend's rows and the axes on the right.
  void Layout();
  struct LegendEntry {
    uint32_t colour;
    std::wstring text;
    bool dashed;
    PlotPoint at;  // the sample line's left end
  };
  // Left to right, on as many rows as the width needs.
  std::vector<LegendEntry> Legend() const;
  void DrawGridAndAxes(PlotCanvas& canvas) const;
  void DrawSeries(PlotCanvas& canvas, const Shown& shown, AnalysisSeries series, double offset, bool dashed) const;
  void DrawEvents(PlotCanvas& canvas) const;
  void DrawLineBars(PlotCanvas& canvas) const;
  void DrawLegend(PlotCanvas& canvas) const;

  int width_, height_;
  unsigned series_ = kDefaultAnalysisSeries;
  ShownUnits units_ = ShownUnits::Metric;
  AnalysisView view_;
  PlotArea area_;
  Shown flight_;
  std::optional<Shown> overlay_;
};
