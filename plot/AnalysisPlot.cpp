/*
 * Draws a flight's analysis onto a PlotCanvas: a main flight and an optional overlay, each a Shown
 * holding data, recorded flags and analysis. The view keeps one time range and one value range per
 * series, always in program (metric) units; only tick labels, the read-out and unit texts convert
 * to the shown units. Setters that change the legend or the number of right axes call Layout to
 * rebuild the plot area, and those that change the data call Reset to refit the view. XOf/YOf and
 * their inverses TimeAt/ValueAt carry every conversion between pixels and values, so zooming and
 * panning only rewrite the view. Render clears the canvas, then draws grid, overlay, main series,
 * events, line bars, legend and frame, in that order.
 */
#include "plot/AnalysisPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "plot/SeriesPath.h"

namespace {

// Colours are ARGB with alpha in the top byte: the background has alpha zero, and the label veil
// is partly see-through.
constexpr uint32_t kBackground = 0x00FFFFFF;
constexpr uint32_t kText = 0xFF202020;
constexpr uint32_t kGrid = 0xFFE2E2E2;
constexpr uint32_t kFrame = 0xFF808080;
constexpr uint32_t kEventLine = 0xFF707070;
constexpr uint32_t kLabelVeil = 0xC8FFFFFF;
constexpr uint32_t kLineABar = 0xFFC0392B;
constexpr uint32_t kLineBBar = 0xFF16A085;
// Indexed by the series' enum value, so the order must follow AnalysisSeries, as kSeriesName does.
constexpr std::array<uint32_t, kAnalysisSeriesCount> kSeriesColour = {0xFF1F5FBF, 0xFF2E8B32, 0xFFD62728,
                                                                      0xFF8E44AD, 0xFFE67E00};
constexpr std::array<const wchar_t*, kAnalysisSeriesCount> kSeriesName = {L"altitude", L"velocity",
                                                                          L"acceleration", L"battery",
                                                                          L"temperature"};
const PlotFont kFont{L"Arial", 9.0f};
constexpr int kTextHeight = 12;  // 9 points at 96 dpi
// A canvas cannot measure text; this is a little more than an average
// character of a sans-serif face at 9 points, so that estimates never overlap.
constexpr int kCharWidth = 7;

constexpr int kLeftMargin = 72;
constexpr int kTopMargin = 50;
constexpr int kRightMargin = 16;
// Room for each series axis drawn to the right of the plot.
constexpr int kRightAxisWidth = 62;
// Holds tick labels, the time title and both line bars: Line B's row sits at bottom + 53, and its
// 8 px pen reaches bottom + 57.
constexpr int kBottomMargin = 68;
// Sample i of a flight stands at i * 0.1 s.
constexpr double kSampleSeconds = 0.1;
// The narrowest time span any zoom leaves, five samples.
constexpr double kLeastZoomSeconds = 0.5;
// Keeps every coordinate well inside int range before the cast.
constexpr double kFarPixel = 1000000.0;

// Bits of each raw sample word that DrawLineBars draws as Line A and Line B.
constexpr int kLineABit = 31;
constexpr int kLineBBit = 30;

int TextWidth(const std::wstring& text) { return static_cast<int>(text.size()) * kCharWidth; }

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
int ToPixel(double value) {
  if (!(value > -kFarPixel)) return -static_cast<int>(kFarPixel);  // also NaN
  if (value > kFarPixel) return static_cast<int>(kFarPixel);
  // std::lround, halves away from zero, without the library call (a redraw
  // rounds two coordinates for every sample in view). The difference from
  // the truncation is exact at these magnitudes.
  int whole = static_cast<int>(value);
  const double rest = value - whole;
  if (rest >= 0.5) ++whole;
  if (rest <= -0.5) --whole;
  return whole;
}

// A zero, negative or non-finite span counts as 1, so the coordinate maps never divide by zero.
double SpanOf(const ValueRange& r) {
  const double span = r.hi - r.lo;
  return span > 0 && std::isfinite(span) ? span : 1.0;
}

// "1 204.6": thousands apart by a space, as the read-out shows them.
std::wstring Grouped(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // A value that rounds to nothing has no sign.
  if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  const size_t sign = s[0] == '-' ? 1 : 0;
  // With no point, find gives npos, so point becomes the length and every digit counts as integer
  // part.
  const size_t point = std::min(s.find('.'), s.size());
  std::wstring out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(sign));
  for (size_t i = sign; i < s.size(); ++i) {
    // A space goes before each digit whose distance to the point is a multiple of three: "1234567"
    // becomes "1 234 567".
    if (i > sign && i < point && (point - i) % 3 == 0) out += L' ';
    out += static_cast<wchar_t>(s[i]);
  }
  return out;
}

// A step of 0.5 gives 1 decimal, 2 gives 0, 0.01 gives 2; the 1e-9 keeps a log10 just below an
// exact power of ten from costing an extra decimal.
int DecimalsOfStep(double step) {
  if (!(step > 0)) return 0;
  // Past six decimals a label says nothing a person reads.
  return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

// Lines clipped to a rectangle before they reach the canvas beneath.
class ClipCanvas : public PlotCanvas {
 public:
  // Only lines are clipped; clearing and text pass straight through.
  ClipCanvas(PlotCanvas& inner, PlotArea area) : inner_(inner), area_(area) {}
  bool Clear(uint32_t fill) override { return inner_.Clear(fill); }
  int Width() const override { return inner_.Width(); }
  void DrawText(const std::wstring& text, const PlotFont& font, uint32_t argb, float x, float y) override {
    inner_.DrawText(text, font, argb, x, y);
  }
  void DrawLine(const PlotPen& pen, PlotPoint from, PlotPoint to) override {
    // Liang-Barsky.
    const double x0 = from.x, y0 = from.y, dx = to.x - from.x, dy = to.y - from.y;
    // t0 and t1 bound the visible part of the segment as fractions of its length; each edge can
    // only narrow them.
    double t0 = 0, t1 = 1;
    auto edge = [&](double p, double q) {
      // A line parallel to this edge is kept only if it lies on the inner side.
      if (p == 0) return q >= 0;
      const double r = q / p;
      // Negative p means the line enters across this edge; entering after it has already left
      // means nothing is visible.
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    // Left, right, top, bottom in turn; right and bottom are exclusive, so the last drawable pixel
    // is one less.
    if (!edge(-dx, x0 - area_.left) || !edge(dx, area_.right - 1 - x0) || !edge(-dy, y0 - area_.top) ||
        !edge(dy, area_.bottom - 1 - y0))
      return;
    PlotPoint a{ToPixel(x0 + t0 * dx), ToPixel(y0 + t0 * dy)};
    PlotPoint b{ToPixel(x0 + t1 * dx), ToPixel(y0 + t1 * dy)};
    inner_.DrawLine(pen, a, b);
  }

 private:
  PlotCanvas& inner_;
  PlotArea area_;
};

// Lines broken into dashes, the pattern running on from one line to the next.
class DashCanvas : public PlotCanvas {
 public:
  // The on/off state and phase live in the object, so successive lines of a polyline continue one
  // pattern, and a fresh DashCanvas starts again with a dash.
  explicit DashCanvas(PlotCanvas& inner) : inner_(inner) {}
  bool Clear(uint32_t fill) override { return inner_.Clear(fill); }
  int Width() const override { return inner_.Width(); }
  void DrawText(const std::wstring& text, const PlotFont& font, uint32_t argb, float x, float y) override {
    inner_.DrawText(text, font, argb, x, y);
  }
  void DrawLine(const PlotPen& pen, PlotPoint from, PlotPoint to) override {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Zero-length or NaN lines draw nothing.
    if (!(length > 0)) return;
    double at = 0;
    while (at < length) {
      // A 20 px line from a fresh state draws 8 px, skips 5, draws 7, and leaves phase 7 so the
      // next line's first dash is 1 px.
      const double part = std::min((on_ ? kOn : kOff) - phase_, length - at);
      if (on_) {
        PlotPoint a{ToPixel(from.x + dx * at / length), ToPixel(from.y + dy * at / length)};
        PlotPoint b{ToPixel(from.x + dx * (at + part) / length), ToPixel(from.y + dy * (at + part) / length)};
        inner_.DrawLine(pen, a, b);
      }
      at += part;
      phase_ += part;
      // The tolerance keeps rounding in at from leaving a vanishing remainder of a dash or gap.
      if (phase_ >= (on_ ? kOn : kOff) - 1e-9) {
        on_ = !on_;
        phase_ = 0;
      }
    }
  }

 private:
  static constexpr double kOn = 8, kOff = 5;
  PlotCanvas& inner_;
  bool on_ = true;
  double phase_ = 0;
};

// Runs of samples with a line's bit on: first and last sample of each.
std::vector<std::pair<size_t, size_t>> OnRuns(const std::vector<uint32_t>& words, int bit) {
  // Bits on at samples 2, 3, 4 and 7 give runs {2, 4} and {7, 7}.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!((words[i] >> bit) & 1u)) continue;
    if (!runs.empty() && runs.back().second + 1 == i)
      runs.back().second = i;
    else
      runs.push_back({i, i});
  }
  return runs;
}

// Labels for the analysis' event keys; any other key gives null and DrawEvents skips it.
const wchar_t* EventName(const std::string& event) {
  if (event == "launch") return L"launch";
  if (event == "burnout") return L"burnout";
  if (event == "apogee") return L"apogee";
  if (event == "lineA") return L"Line A";
  if (event == "lineB") return L"Line B";
  if (event == "landing") return L"landing";
  return nullptr;
}

}  // namespace

// Empty for an empty, reversed or non-finite range or most below 1. For 0 to 100 with at most 5
// ticks the search starts at magnitude 1, rejects 1 to 20 as giving over five ticks, and settles
// on 50: ticks 0, 50, 100.
std::vector<double> RoundTicks(double lo, double hi, int most) {
  std::vector<double> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || most < 1) return ticks;
  // The finest 1-2-5 step that leaves at most `most` ticks.
  double magnitude = std::pow(10.0, std::floor(std::log10((hi - lo) / most)) - 1);
  double step = 0;
  for (int tries = 0; tries < 12 && step == 0; ++tries, magnitude *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double candidate = m * magnitude;
      // How many multiples of candidate lie in [lo, hi]; the 1e-9 terms count a bound that is
      // itself a multiple.
      const double count = std::floor(hi / candidate + 1e-9) - std::ceil(lo / candidate - 1e-9) + 1;
      if (count <= most) {
        step = candidate;
        break;
      }
    }
  }
  if (!(step > 0) || !std::isfinite(step)) return ticks;
  // The first multiple of step at or above lo.
  const double first = std::ceil(lo / step - 1e-9) * step;
  for (int k = 0; k < most; ++k) {
    double value = first + k * step;
    if (value > hi + step * 1e-9) break;
    // Snaps a value that should be zero, so its label shows 0 rather than a tiny residue.
    if (std::fabs(value) < step * 1e-9) value = 0;
    ticks.push_back(value);
  }
  return ticks;
}

// Program units to shown units; ProgramValue is its inverse. Imperial gives feet, G and Fahrenheit
// (20 °C shows as 68 °F); battery volts never change.
double ShownValue(AnalysisSeries series, double value, ShownUnits units) {
  if (units == ShownUnits::Metric) return value;
  switch (series) {
    case AnalysisSeries::Altitude:
    case AnalysisSeries::Velocity:
      return value / kMetresPerFoot;
    case AnalysisSeries::Acceleration:
      return value / kStandardGravity;
    case AnalysisSeries::Temperature:
      return value * 9 / 5 + 32;
    case AnalysisSeries::Battery:
      break;
  }
  return value;
}

double ProgramValue(AnalysisSeries series, double shown, ShownUnits units) {
  if (units == ShownUnits::Metric) return shown;
  switch (series) {
    case AnalysisSeries::Altitude:
    case AnalysisSeries::Velocity:
      return shown * kMetresPerFoot;
    case AnalysisSeries::Acceleration:
      return shown * kStandardGravity;
    case AnalysisSeries::Temperature:
      return (shown - 32) * 5 / 9;
    case AnalysisSeries::Battery:
      break;
  }
  return shown;
}

const wchar_t* UnitText(AnalysisSeries series, ShownUnits units) {
  const bool imperial = units == ShownUnits::Imperial;
  switch (series) {
    case AnalysisSeries::Altitude:
      return imperial ? L"ft" : L"m";
    case AnalysisSeries::Velocity:
      return imperial ? L"ft/s" : L"m/s";
    case AnalysisSeries::Acceleration:
      return imperial ? L"G" : L"m/s\u00B2";
    case AnalysisSeries::Battery:
      return L"V";
    case AnalysisSeries::Temperature:
      return imperial ? L"\u00B0F" : L"\u00B0C";
  }
  return L"";
}

// Altitude is plotted above ground; acceleration comes from the analysis, not the flight data.
const std::vector<double>& CAnalysisPlot::Shown::Values(AnalysisSeries series) const {
  switch (series) {
    case AnalysisSeries::Altitude:
      return data.altitudeAgl;
    case AnalysisSeries::Velocity:
      return data.velocity;
    case AnalysisSeries::Acceleration:
      return analysis.acceleration;
    case AnalysisSeries::Battery:
      return data.batteryVoltage;
    case AnalysisSeries::Temperature:
      return data.temperature;
  }
  return data.altitudeAgl;
}

// Battery and temperature also need the recorded flag, since their vectors can hold values that
// were never recorded.
bool CAnalysisPlot::Shown::Has(AnalysisSeries series) const {
  if (series == AnalysisSeries::Battery && !recorded.battery) return false;
  if (series == AnalysisSeries::Temperature && !recorded.temperature) return false;
  return !Values(series).empty();
}

// Layout needs only width, height, series and units, so it can run before the view is fitted.
CAnalysisPlot::CAnalysisPlot(int width, int height) : width_(width), height_(height) {
  Layout();
  Reset();
}

// The mask decides legend entries and right axes, so the area is rebuilt; the view is kept.
void CAnalysisPlot::SetSeries(unsigned mask) {
  series_ = mask;
  Layout();
}

void CAnalysisPlot::SetUnits(ShownUnits units) {
  units_ = units;
  Layout();
}

void CAnalysisPlot::SetFlight(const FlightData& flight, const FlightRecorded& recorded) {
  SetFlight(flight, recorded, AnalyseFlight(flight, recorded));
}

// The legend does not depend on the main flight, so only the view is refitted.
void CAnalysisPlot::SetFlight(const FlightData& flight, const FlightRecorded& recorded, const FlightAnalysis& analysis) {
  flight_.data = flight;
  flight_.recorded = recorded;
  flight_.analysis = analysis;
  Reset();
}

void CAnalysisPlot::SetOverlay(const FlightData& flight, const FlightRecorded& recorded, const std::wstring& name) {
  SetOverlay(flight, recorded, AnalyseFlight(flight, recorded), name);
}

// The overlay adds a legend entry and may widen the time span, so both layout and view are redone.
void CAnalysisPlot::SetOverlay(const FlightData& flight, const FlightRecorded& recorded, const FlightAnalysis& analysis,
                               const std::wstring& name) {
  Shown other;
  other.data = flight;
  other.recorded = recorded;
  other.analysis = analysis;
  other.name = name;
  overlay_ = std::move(other);
  Layout();
  Reset();
}

void CAnalysisPlot::ClearOverlay() {
  overlay_.reset();
  Layout();
  Reset();
}

void CAnalysisPlot::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  Layout();
}

// Seconds added to overlay times so both launches line up: launches at 12.3 s and 10.0 s put the
// overlay 2.3 s later. Either launch missing gives 0.
double CAnalysisPlot::OverlayOffset() const {
  if (!overlay_) return 0;
  const std::optional<double> mine = flight_.analysis.launchTime, theirs = overlay_->analysis.launchTime;
  if (!mine || !theirs) return 0;
  return *mine - *theirs;
}

// Time spans from 0 to the main flight's last sample, widened to take in the shifted overlay. Each
// series spans the finite values of both flights plus 5% either side: altitude 0 to 500 becomes
// -25 to 525.
void CAnalysisPlot::Reset() {
  const double offset = OverlayOffset();
  const size_t n = flight_.data.altitudeAgl.size();
  double t0 = 0, t1 = n > 1 ? static_cast<double>(n - 1) * kSampleSeconds : 0;
  if (overlay_ && !overlay_->data.altitudeAgl.empty()) {
    t0 = std::min(t0, offset);
    t1 = std::max(t1, offset + static_cast<double>(overlay_->data.altitudeAgl.size() - 1) * kSampleSeconds);
  }
  // An empty or one-sample flight still gets a one-second span.
  if (!(t1 > t0)) t1 = t0 + 1;
  view_.time = {t0, t1};
  for (int s = 0; s < kAnalysisSeriesCount; ++s) {
    const auto series = static_cast<AnalysisSeries>(s);
    double lo = INFINITY, hi = -INFINITY;
    for (const Shown* shown : {&flight_, overlay_ ? &*overlay_ : nullptr}) {
      if (!shown || !shown->Has(series)) continue;
      for (double v : shown->Values(series)) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // A series with no finite values spans 0 to 1.
    if (!(hi >= lo)) lo = 0, hi = 1;
    // A flat line sits in the middle rather than on an edge.
    if (hi - lo < 1e-6) lo -= 1, hi += 1;
    const double room = (hi - lo) * 0.05;
    view_.values[static_cast<size_t>(s)] = {lo - room, hi + room};
  }
}

int CAnalysisPlot::RightAxes() const {
  int axes = 0;
  // Every series shown but altitude (index 0) takes an axis on the right.
  for (int s = 1; s < kAnalysisSeriesCount; ++s) axes += Shows(static_cast<AnalysisSeries>(s));
  return axes;
}

void CAnalysisPlot::Layout() {
  PlotArea& a = area_;
  a.left = kLeftMargin;
  // Rows of the legend beyond the first push the plot down.
  const std::vector<LegendEntry> legend = Legend();
  // The last legend entry is at y 10 on the first row and 26 on the second, so a second row moves
  // the plot down 16 px.
  a.top = kTopMargin + (legend.empty() ? 0 : legend.back().at.y - 10);
  // At least two pixels each way, so right - 1 - left and bottom - 1 - top never reach zero.
  a.right = std::max(a.left + 2, width_ - kRightMargin - kRightAxisWidth * RightAxes());
  a.bottom = std::max(a.top + 2, height_ - kBottomMargin);
}

double CAnalysisPlot::XOf(double seconds) const {
  const PlotArea a = Area();
  // The view's lo maps to left and hi to right - 1; TimeAt inverts this.
  return a.left + (seconds - view_.time.lo) / SpanOf(view_.time) * (a.right - 1 - a.left);
}

double CAnalysisPlot::TimeAt(double x) const {
  const PlotArea a = Area();
  return view_.time.lo + (x - a.left) / (a.right - 1 - a.left) * SpanOf(view_.time);
}

double CAnalysisPlot::YOf(AnalysisSeries series, double value) const {
  const PlotArea a = Area();
  const ValueRange& r = view_.values[static_cast<size_t>(series)];
  // Pixel y grows downwards, so lo sits at bottom - 1 and hi at top.
  return (a.bottom - 1) - (value - r.lo) / SpanOf(r) * (a.bottom - 1 - a.top);
}

double CAnalysisPlot::ValueAt(AnalysisSeries series, double y) const {
  const PlotArea a = Area();
  const ValueRange& r = view_.values[static_cast<size_t>(series)];
  return r.lo + ((a.bottom - 1) - y) / (a.bottom - 1 - a.top) * SpanOf(r);
}

// A box under 3 px in either direction is taken as a click and changes nothing. Every series'
// range is taken from the same box, its lower edge y1 giving lo.
bool CAnalysisPlot::ZoomTo(PlotPoint p, PlotPoint q) {
  const int x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x);
  const int y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
  if (x1 - x0 < 3 || y1 - y0 < 3) return false;
  AnalysisView view;
  view.time = {TimeAt(x0), TimeAt(x1)};
  // No closer than the wheel goes: a few samples stay in view.
  if (view.time.hi - view.time.lo < kLeastZoomSeconds) {
    const double middle = (view.time.lo + view.time.hi) / 2;
    view.time = {middle - kLeastZoomSeconds / 2, middle + kLeastZoomSeconds / 2};
  }
  for (int s = 0; s < kAnalysisSeriesCount; ++s) {
    const auto series = static_cast<AnalysisSeries>(s);
    view.values[static_cast<size_t>(s)] = {ValueAt(series, y1), ValueAt(series, y0)};
  }
  view_ = view;
  return true;
}

// The time under x stays put: from 0 to 10 s with x at 5 s, factor 0.5 gives 2.5 to 7.5 s.
void CAnalysisPlot::ZoomTime(int x, double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const double t = TimeAt(x);
  double lo = t - (t - view_.time.lo) * factor;
  double hi = t + (view_.time.hi - t) * factor;
  if (hi - lo < kLeastZoomSeconds) {
    // Keeps t at the same fraction of the widened span: 4.9 to 5.1 around 5 becomes 4.75 to 5.25.
    const double keep = kLeastZoomSeconds / (hi - lo > 0 ? hi - lo : 1);
    lo = t - (t - lo) * keep;
    hi = lo + kLeastZoomSeconds;
  }
  view_.time = {lo, hi};
}

void CAnalysisPlot::Pan(int dx, int dy) {
  const PlotArea a = Area();
  // Pixels become seconds at the current scale, so the content follows the pointer in both
  // directions.
  const double dt = dx * SpanOf(view_.time) / (a.right - 1 - a.left);
  view_.time.lo -= dt;
  view_.time.hi -= dt;
  for (ValueRange& r : view_.values) {
    const double dv = dy * SpanOf(r) / (a.bottom - 1 - a.top);
    r.lo += dv;
    r.hi += dv;
  }
}

std::vector<double> CAnalysisPlot::TimeTicks() const {
  const PlotArea a = Area();
  // One tick per 90 px, but at least two.
  return RoundTicks(view_.time.lo, view_.time.hi, std::max(2, (a.right - a.left) / 90));
}

std::vector<double> CAnalysisPlot::ValueTicks(AnalysisSeries series) const {
  const PlotArea a = Area();
  const ValueRange& r = view_.values[static_cast<size_t>(series)];
  // Ticks are in shown units, so imperial labels fall on round feet rather than round metres.
  return RoundTicks(ShownValue(series, r.lo, units_), ShownValue(series, r.hi, units_),
                    std::max(2, (a.bottom - a.top) / 45));
}

// Empty before the first sample, past the last, or for non-finite input. Only the main flight is
// read: 12.34 s picks sample 123 and starts "t 12.3 s".
std::wstring CAnalysisPlot::ReadOut(double seconds) const {
  const size_t n = flight_.data.altitudeAgl.size();
  if (n == 0 || !std::isfinite(seconds)) return L"";
  const double index = std::round(seconds / kSampleSeconds);
  if (index < 0 || index >= static_cast<double>(n)) return L"";
  const size_t i = static_cast<size_t>(index);
  std::wstring text = L"t " + Grouped(static_cast<double>(i) * kSampleSeconds, 1) + L" s";
  for (int s = 0; s < kAnalysisSeriesCount; ++s) {
    const auto series = static_cast<AnalysisSeries>(s);
    if (!Shows(series) || !flight_.Has(series)) continue;
    const std::vector<double>& values = flight_.Values(series);
    if (i >= values.size()) continue;
    // Acceleration in G needs two decimals, since one G spans about ten m/s².
    const int decimals = series == AnalysisSeries::Acceleration && units_ == ShownUnits::Imperial ? 2 : 1;
    text += L"   ";
    text += kSeriesName[static_cast<size_t>(s)];
    text += L" " + Grouped(ShownValue(series, values[i], units_), decimals) + L" " + UnitText(series, units_);
  }
  return text;
}

void CAnalysisPlot::DrawGridAndAxes(PlotCanvas& canvas) const {
  const PlotArea a = Area();
  const PlotPen grid{kGrid, 1.0f};
  const PlotPen frame{kFrame, 1.0f};
  const std::vector<double> timeTicks = TimeTicks();
  // Decimals follow the tick step, so 0.5 s steps label as 0.5, 1.0, 1.5.
  const int timeDecimals = timeTicks.size() > 1 ? DecimalsOfStep(timeTicks[1] - timeTicks[0]) : 0;
  for (double t : timeTicks) {
    const int x = ToPixel(XOf(t));
    canvas.DrawLine(grid, {x, a.top}, {x, a.bottom - 1});
    canvas.DrawLine(frame, {x, a.bottom}, {x, a.bottom + 4});
    const std::wstring label = Grouped(t, timeDecimals);
    canvas.DrawText(label, kFont, kText, static_cast<float>(x - TextWidth(label) / 2), static_cast<float>(a.bottom + 5));
  }
  const std::wstring timeTitle = L"time (s)";
  canvas.DrawText(timeTitle, kFont, kText, static_cast<float>((a.left + a.right - TextWidth(timeTitle)) / 2),
                  static_cast<float>(a.bottom + 5 + kTextHeight + 3));

  // The grid follows the first axis shown; the others only mark their ticks.
  bool gridDrawn = false;
  int rightAxis = 0;
  for (int s = 0; s < kAnalysisSeriesCount; ++s) {
    const auto series = static_cast<AnalysisSeries>(s);
    if (!Shows(series)) continue;
    const bool left = series == AnalysisSeries::Altitude;
    // Altitude uses the left frame; the other shown series stack rightwards in enum order,
    // kRightAxisWidth apart, matching the room Layout kept.
    const int axisX = left ? a.left - 1 : a.right + kRightAxisWidth * rightAxis++;
    const uint32_t colour = kSeriesColour[static_cast<size_t>(s)];
    const PlotPen axisPen{colour, 1.0f};
    canvas.DrawLine(axisPen, {axisX, a.top}, {axisX, a.bottom - 1});
    const std::vector<double> ticks = ValueTicks(series);
    const int decimals = ticks.size() > 1 ? DecimalsOfStep(ticks[1] - ticks[0]) : 0;
    for (double shown : ticks) {
      // Ticks are in shown units and must go back to program units to be placed.
      const int y = ToPixel(YOf(series, ProgramValue(series, shown, units_)));
      if (!gridDrawn) canvas.DrawLine(grid, {a.left, y}, {a.right - 1, y});
      canvas.DrawLine(axisPen, {left ? axisX - 4 : axisX, y}, {left ? axisX : axisX + 4, y});
      const std::wstring label = Grouped(shown, decimals);
      const float x = static_cast<float>(left ? axisX - 6 - TextWidth(label) : axisX + 6);
      // Text is placed by its top, so this centres the label on the tick.
      canvas.DrawText(label, kFont, colour, x, static_cast<float>(y - kTextHeight / 2 - 1));
    }
    gridDrawn = true;
    const std::wstring unit = UnitText(series, units_);
    const float x = static_cast<float>(left ? axisX - 6 - TextWidth(unit) : axisX + 6);
    canvas.DrawText(unit, kFont, colour, x, static_cast<float>(a.top - kTextHeight - 6));
  }
}

void CAnalysisPlot::DrawSeries(PlotCanvas& canvas, const Shown& shown, AnalysisSeries series, double offset,
                               bool dashed) const {
  if (!shown.Has(series)) return;
  const std::vector<double>& values = shown.Values(series);
  const size_t n = values.size();
  // Only the samples in view, and one either side so that lines reach the edges.
  const double first = std::floor((view_.time.lo - offset) / kSampleSeconds) - 1;
  const double last = std::ceil((view_.time.hi - offset) / kSampleSeconds) + 1;
  // The flight lies wholly outside the view.
  if (last < 0 || first >= static_cast<double>(n)) return;
  const size_t i0 = first < 0 ? 0 : static_cast<size_t>(first);
  const size_t i1 = std::min(n - 1, static_cast<size_t>(last));
  std::vector<PlotPoint> points;
  points.reserve(i1 - i0 + 1);
  for (size_t i = i0; i <= i1; ++i) {
    // Non-finite samples get no point.
    if (!std::isfinite(values[i])) continue;
    points.push_back({ToPixel(XOf(static_cast<double>(i) * kSampleSeconds + offset)), ToPixel(YOf(series, values[i]))});
  }
  const PlotPen pen{kSeriesColour[static_cast<size_t>(series)], 2.0f};
  DashCanvas dashes(canvas);
  // Lines are clipped first and dashed after, so dashes run over only the visible part.
  ClipCanvas clipped(dashed ? static_cast<PlotCanvas&>(dashes) : canvas, Area());
  if (points.size() == 1) {
    // A single sample is a short mark, not nothing.
    clipped.DrawLine(pen, {points[0].x - 2, points[0].y}, {points[0].x + 3, points[0].y});
    return;
  }
  std::vector<PlotPoint> reduced;
  ReduceToColumns(points, reduced);
  DrawColumns(clipped, pen, reduced);
}

void CAnalysisPlot::DrawEvents(PlotCanvas& canvas) const {
  const PlotArea a = Area();
  const PlotPen pen{kEventLine, 1.0f};
  // Labels that would overlap go a row lower.
  constexpr int kRows = 6;  // one for each kind of event: never two on one spot
  std::array<int, kRows> rowEnd;
  // Starting far left lets the first label take row 0.
  rowEnd.fill(a.left - 1000);
  for (const FlightEvent& e : flight_.analysis.events) {
    const wchar_t* name = EventName(e.event);
    if (!name) continue;
    const int x = ToPixel(XOf(e.time));
    if (x < a.left || x >= a.right) continue;
    canvas.DrawLine(pen, {x, a.top}, {x, a.bottom - 1});
    const std::wstring label = name;
    const int width = TextWidth(label);
    // Near the right edge the label goes to the line's left.
    const int textX = x + 3 + width < a.right ? x + 3 : x - 3 - width;
    int row = 0;
    while (row < kRows - 1 && rowEnd[static_cast<size_t>(row)] >= textX - 4) ++row;
    rowEnd[static_cast<size_t>(row)] = std::max(textX + width, rowEnd[static_cast<size_t>(row)]);
    const int y = a.top + 3 + row * (kTextHeight + 2);
    // A veil behind the label keeps it readable over the series.
    canvas.DrawLine({kLabelVeil, kTextHeight + 1.0f}, {textX - 1, y + kTextHeight / 2},
                    {textX + width - 2, y + kTextHeight / 2});
    canvas.DrawText(label, kFont, kText, static_cast<float>(textX), static_cast<float>(y));
  }
}

void CAnalysisPlot::DrawLineBars(PlotCanvas& canvas) const {
  const PlotArea a = Area();
  // The bars sit below the time labels and title, inside kBottomMargin.
  const int rowA = a.bottom + 5 + 2 * kTextHeight + 10;
  const int rowB = rowA + kTextHeight + 2;
  // Only the main flight's raw words are shown, at unshifted times.
  const std::vector<uint32_t>& words = flight_.data.rawSamples;
  for (auto [bit, row, colour, label] : {std::tuple{kLineABit, rowA, kLineABar, L"Line A"},
                                         std::tuple{kLineBBit, rowB, kLineBBar, L"Line B"}}) {
    canvas.DrawText(label, kFont, colour, static_cast<float>(a.left - 8 - TextWidth(label)),
                    static_cast<float>(row - kTextHeight / 2 - 1));
    const PlotPen pen{colour, 8.0f};
    for (auto [on, off] : OnRuns(words, bit)) {
      // A sample's bit holds for the tenth of a second it stands for.
      const double x0 = std::max<double>(a.left, XOf(static_cast<double>(on) * kSampleSeconds));
      const double x1 = std::min<double>(a.right - 1, XOf(static_cast<double>(off + 1) * kSampleSeconds));
      if (x1 < x0) continue;
      const int from = ToPixel(x0), to = std::max(from + 1, ToPixel(x1));
      canvas.DrawLine(pen, {from, row}, {to, row});
    }
  }
}

// Places each entry: a 26 px swatch, 6 px gap and text, then 16 px to the next; an entry that
// would pass the width starts a row, but the first of a row never wraps.
std::vector<CAnalysisPlot::LegendEntry> CAnalysisPlot::Legend() const {
  std::vector<LegendEntry> entries;
  for (int s = 0; s < kAnalysisSeriesCount; ++s) {
    const auto series = static_cast<AnalysisSeries>(s);
    if (!Shows(series)) continue;
    std::wstring text = kSeriesName[static_cast<size_t>(s)];
    text += L" (" + std::wstring(UnitText(series, units_)) + L")";
    entries.push_back({kSeriesColour[static_cast<size_t>(s)], text, false, {}});
  }
  if (overlay_) entries.push_back({kFrame, overlay_->name + L" (dashed)", true, {}});
  int x = kLeftMargin, y = 10;
  for (LegendEntry& e : entries) {
    const int width = 32 + TextWidth(e.text);
    if (x > kLeftMargin && x + width > width_) {
      x = kLeftMargin;
      y += kTextHeight + 4;
    }
    e.at = {x, y};
    x += width + 16;
  }
  return entries;
}

void CAnalysisPlot::DrawLegend(PlotCanvas& canvas) const {
  for (const LegendEntry& e : Legend()) {
    // A fresh DashCanvas per entry, so the overlay's swatch starts with a dash.
    DashCanvas dashes(canvas);
    PlotCanvas& target = e.dashed ? static_cast<PlotCanvas&>(dashes) : canvas;
    const int middle = e.at.y + kTextHeight / 2;
    target.DrawLine({e.colour, 3.0f}, {e.at.x, middle}, {e.at.x + 26, middle});
    canvas.DrawText(e.text, kFont, kText, static_cast<float>(e.at.x + 32), static_cast<float>(e.at.y));
  }
}

void CAnalysisPlot::Render(PlotCanvas& canvas) const {
  // A failed clear draws nothing.
  if (!canvas.Clear(kBackground)) return;
  DrawGridAndAxes(canvas);
  // The overlay goes first so the main flight's lines lie on top.
  if (overlay_)
    for (int s = 0; s < kAnalysisSeriesCount; ++s)
      if (Shows(static_cast<AnalysisSeries>(s)))
        DrawSeries(canvas, *overlay_, static_cast<AnalysisSeries>(s), OverlayOffset(), true);
  for (int s = 0; s < kAnalysisSeriesCount; ++s)
    if (Shows(static_cast<AnalysisSeries>(s))) DrawSeries(canvas, flight_, static_cast<AnalysisSeries>(s), 0, false);
  DrawEvents(canvas);
  DrawLineBars(canvas);
  DrawLegend(canvas);
  const PlotArea a = Area();
  const PlotPen frame{kFrame, 1.0f};
  // The frame's bottom and top edges go last, over any series drawn up to them.
  canvas.DrawLine(frame, {a.left - 1, a.bottom}, {a.right, a.bottom});
  canvas.DrawLine(frame, {a.left - 1, a.top - 1}, {a.right, a.top - 1});
}
