// ulktool compare: one flight beside another (a recorded flight beside its
// simulation, or two flights of a rocket), aligned at their launch.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "flightdata/FlightJson.h"
#include "tool/FlightInput.h"
#include "tool/Tool.h"

namespace {

struct Side {
  FlightInput input;
  FlightSummary summary;
  FlightAnalysis analysis;
};

enum class Quantity { Length, Time, Speed };

struct Figure {
  const char* key;
  const char* label;
  Quantity quantity;
  std::optional<double> flight, other;
};

std::optional<double> Difference(const Figure& f) {
  if (!f.flight || !f.other) return std::nullopt;
  return *f.flight - *f.other;
}

std::optional<double> Percent(const Figure& f) {
  if (!f.flight || !f.other || *f.other == 0) return std::nullopt;
  return (*f.flight - *f.other) / std::fabs(*f.other) * 100;
}

std::vector<Figure> FiguresOf(const Side& a, const Side& b) {
  return {
      {"apogeeAgl", "Apogee", Quantity::Length, a.summary.apogeeAgl, b.summary.apogeeAgl},
      {"timeToApogee", "Time to apogee", Quantity::Time, a.analysis.timeToApogee, b.analysis.timeToApogee},
      {"maxVelocity", "Peak velocity", Quantity::Speed, a.summary.maxVelocity, b.summary.maxVelocity},
      {"descentRateLineA", "Descent under line A", Quantity::Speed, a.analysis.descentRateLineA,
       b.analysis.descentRateLineA},
      {"descentRateLineB", "Descent under line B", Quantity::Speed, a.analysis.descentRateLineB,
       b.analysis.descentRateLineB},
      {"flightTime", "Flight time", Quantity::Time, a.analysis.flightTime, b.analysis.flightTime},
  };
}

// Root mean square of the altitudes' difference, k samples from the launch
// of each, over [from, to).
std::optional<double> RmsDifference(const Side& a, const Side& b, long from, long to) {
  const std::vector<double>& x = a.input.flight.altitudeAgl;
  const std::vector<double>& y = b.input.flight.altitudeAgl;
  const long la = static_cast<long>(std::lround(a.analysis.launchTime.value_or(0) * 10));
  const long lb = static_cast<long>(std::lround(b.analysis.launchTime.value_or(0) * 10));
  from = std::max({from, -la, -lb});
  to = std::min({to, static_cast<long>(x.size()) - la, static_cast<long>(y.size()) - lb});
  if (to <= from) return std::nullopt;
  double sum = 0;
  for (long k = from; k < to; ++k) {
    const double d = x[static_cast<size_t>(la + k)] - y[static_cast<size_t>(lb + k)];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

std::string Shown(const std::optional<double>& value, Quantity quantity, ShownUnits units) {
  if (!value) return "-";
  double v = *value;
  const char* unit = "s";
  if (quantity != Quantity::Time) {
    const bool imperial = units == ShownUnits::Imperial;
    if (imperial) v /= kMetresPerFoot;
    unit = quantity == Quantity::Length ? (imperial ? "ft" : "m") : (imperial ? "ft/s" : "m/s");
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", v);
  // A difference that rounds to nothing has no sign.
  const std::string number = std::string(text) == "-0.0" ? "0.0" : text;
  return number + " " + unit;
}

std::string Padded(const std::string& text, int width) {
  return text.size() >= static_cast<size_t>(width) ? text : std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

struct CompareOptions {
  std::string flight, other;
  bool json = false;
  std::string units = "metric";
  std::optional<double> ground;
};

int RunCompare(ToolContext& context, const CompareOptions& o) {
  Side a, b;
  for (auto [side, name] : {std::pair{&a, &o.flight}, std::pair{&b, &o.other}}) {
    // Both from standard input cannot be.
    if (side == &b && IsStandardStream(o.flight) && IsStandardStream(o.other))
      return context.Usage("only one of the flights can be read from standard input");
    if (!ReadFlightInput(context, *name, o.ground, true, side->input)) return kExitFailed;
    side->summary = SummaryOf(side->input);
    side->analysis = AnalyseFlight(side->input.flight, side->input.recorded);
  }
  const std::vector<Figure> figures = FiguresOf(a, b);
  std::optional<double> climb;
  if (a.analysis.timeToApogee && b.analysis.timeToApogee) {
    const long end = std::lround(std::min(*a.analysis.timeToApogee, *b.analysis.timeToApogee) * 10) + 1;
    climb = RmsDifference(a, b, 0, end);
  }
  const std::optional<double> whole = RmsDifference(a, b, -(1L << 30), 1L << 30);

  if (o.json) {
    Json object;
    object["flight"] = JsonText(o.flight);
    object["other"] = JsonText(o.other);
    for (const Figure& f : figures)
      object[f.key] = Json{{"flight", JsonFigure(f.flight)},
                           {"other", JsonFigure(f.other)},
                           {"difference", JsonFigure(Difference(f))},
                           {"percent", JsonFigure(Percent(f))}};
    object["rmsAltitudeClimb"] = JsonFigure(climb);
    object["rmsAltitude"] = JsonFigure(whole);
    context.out << JsonLine(object) << "\n";
    return kExitOk;
  }
  const ShownUnits units = o.units == "imperial" ? ShownUnits::Imperial : ShownUnits::Metric;
  context.out << "Flight: " << o.flight << "\n"
              << "Other:  " << o.other << "\n"
              << std::string(22, ' ') << Padded("flight", 12) << Padded("other", 12) << Padded("difference", 13)
              << Padded("%", 8) << "\n";
  for (const Figure& f : figures) {
    std::string line = f.label;
    line.resize(22, ' ');
    const std::optional<double> percent = Percent(f);
    char percentText[32] = "-";
    if (percent) std::snprintf(percentText, sizeof percentText, "%+.1f", std::fabs(*percent) < 0.05 ? 0.0 : *percent);
    context.out << line << Padded(Shown(f.flight, f.quantity, units), 12) << Padded(Shown(f.other, f.quantity, units), 12)
                << Padded(Shown(Difference(f), f.quantity, units), 13) << Padded(percentText, 8) << "\n";
  }
  context.out << "RMS altitude difference: " << Shown(climb, Quantity::Length, units) << " over the climb, "
              << Shown(whole, Quantity::Length, units) << " over the time in common\n";
  return kExitOk;
}

ToolRunner DeclareCompare(CLI::App& command) {
  auto o = std::make_shared<CompareOptions>();
  command.add_option("FLIGHT", o->flight,
                     "a data set file (its first set; FILE.ulk:N for set N), - for standard input, or a simulation "
                     "export (.csv)")
      ->required();
  command.add_option("OTHER", o->other, "the flight to compare it with, in the same forms")->required();
  command.add_flag("--json", o->json, "one JSON object; null where a side has no value");
  AddUnitsOption(command, o->units);
  AddGroundOption(command, o->ground);
  return [o](ToolContext& context) { return RunCompare(context, *o); };
}

}  // namespace

ULK_TOOL_COMMAND("compare", "compare FLIGHT OTHER [--json] [--units imperial] [--ground METRES]",
                 "two flights aligned at their launch: apogee, time to apogee, peak velocity, descent rates, flight "
                 "time and how far the altitudes differ",
                 DeclareCompare);
