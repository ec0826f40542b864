// ulktool compare: one flight beside another (a recorded flight beside its
// simulation, or two flights of a rocket), aligned at their launch.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "flightdata/FlightFigures.h"
#include "flightdata/FlightJson.h"
#include "tool/FlightInput.h"
#include "tool/Tool.h"

namespace {

// One flight, as RunCompare's loop reads it and then analyses it.
struct Side {
  FlightInput input;
  AnalysedFlight analysed;
};

// Right-aligns text in a column of the given width. Text that is already as wide or wider is
// returned whole, so a long value widens its row rather than being cut; for example, Padded("%",
// 8) gives seven spaces and then "%".
std::string Padded(const std::string& text, int width) {
  return text.size() >= static_cast<size_t>(width) ? text : std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

struct CompareOptions {
  std::string flight, other;
  bool json = false;
  std::string units = "metric";
  // Left empty unless --ground is given; it is passed to ReadFlightInput for both sides.
  std::optional<double> ground;
};

int RunCompare(ToolContext& context, const CompareOptions& o) {
  Side a, b;
  // Side a is read before the standard-input check runs for side b. So when both name "-", a has
  // already read standard input by the time the usage error is returned.
  for (auto [side, name] : {std::pair{&a, &o.flight}, std::pair{&b, &o.other}}) {
    // Both from standard input cannot be.
    if (side == &b && IsStandardStream(o.flight) && IsStandardStream(o.other))
      return context.Usage("only one of the flights can be read from standard input");
    if (!ReadFlightInput(context, *name, o.ground, true, side->input)) return kExitFailed;
    side->analysed = AnalyseRecorded(side->input.flight, side->input.recorded);
  }
  // The figures are worked out once and shared by the JSON and table outputs. climb and whole are
  // optionals that stay empty when the two flights give no value.
  const std::vector<ComparedFigure> figures = CompareFigures(a.analysed, b.analysed);
  const std::optional<double> climb = RmsAltitudeOverClimb(a.analysed, b.analysed);
  const std::optional<double> whole = RmsAltitudeOverAll(a.analysed, b.analysed);

  if (o.json) {
    Json object;
    object["flight"] = JsonText(o.flight);
    object["other"] = JsonText(o.other);
    // Each figure gets its own key, holding four fields; JsonFigure writes the side values,
    // difference and percent.
    for (const ComparedFigure& f : figures)
      object[f.key] = Json{{"flight", JsonFigure(f.flight)},
                           {"other", JsonFigure(f.other)},
                           {"difference", JsonFigure(f.Difference())},
                           {"percent", JsonFigure(f.Percent())}};
    object["rmsAltitudeClimb"] = JsonFigure(climb);
    object["rmsAltitude"] = JsonFigure(whole);
    context.out << JsonLine(object) << "\n";
    return kExitOk;
  }
  // Any --units text other than "imperial" falls back to metric.
  const ShownUnits units = o.units == "imperial" ? ShownUnits::Imperial : ShownUnits::Metric;
  // The header's widths (22 for labels, then 12, 12, 13 and 8) match the widths used for each row
  // below.
  context.out << "Flight: " << o.flight << "\n"
              << "Other:  " << o.other << "\n"
              << std::string(22, ' ') << Padded("flight", 12) << Padded("other", 12) << Padded("difference", 13)
              << Padded("%", 8) << "\n";
  for (const ComparedFigure& f : figures) {
    std::string line = f.label;
    // resize pads a short label to 22 characters and also cuts a longer one down to 22, which
    // keeps the columns aligned.
    line.resize(22, ' ');
    context.out << line << Padded(QuantityText(f.flight, f.quantity, units), 12)
                << Padded(QuantityText(f.other, f.quantity, units), 12)
                << Padded(QuantityText(f.Difference(), f.quantity, units), 13) << Padded(PercentText(f.Percent()), 8)
                << "\n";
  }
  context.out << "RMS altitude difference: " << QuantityText(climb, FigureQuantity::Length, units) << " over the climb, "
              << QuantityText(whole, FigureQuantity::Length, units) << " over the time in common\n";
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
