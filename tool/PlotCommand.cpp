// ulktool plot: data set 1 of a file drawn as the main window draws it, to PNG;
// with --analysis, the analysis plot of a flight and perhaps another on top.
#include <CLI/CLI.hpp>
#include <array>
#include <charconv>
#include <filesystem>
#include <memory>

#include "device/Altimeter.h"
#include "base/Utf8.h"
#include "plot/AnalysisPlot.h"
#include "tool/FlightInput.h"
#include "tool/Tool.h"

#ifdef ULK_HAVE_CAIRO
#include "plot/RasterCanvasCairo.h"
#include "flightdata/DataSetFile.h"
#endif

namespace {

// Filled by the parser through the pointer DeclarePlot shares with its runner. The size stays text
// until RunPlot parses it, and an unset ground means the option was not given. with, units and
// series only take effect with analysis, and RunPlot refuses them otherwise, though units left at
// or given as metric passes that check.
struct PlotOptions {
  std::string input, output;
  std::string size = "1280x800";
  std::optional<double> ground;
  bool analysis = false;
  std::string with;
  std::string units = "metric";
  std::vector<std::string> series;
};

// Position s names series s of AnalysisSeries, so the order must follow that enum's; the list is
// also what --series accepts.
const std::array<std::string, kAnalysisSeriesCount> kSeriesNames = {"altitude", "velocity", "acceleration",
                                                                    "battery", "temperature"};

#ifdef ULK_HAVE_CAIRO

// The whole text must be the digits of a number from 1 to the canvas's largest side. from_chars
// takes no sign or leading space, so "800" gives 800 while "+800", " 800", "80a" and an empty text
// fail.
bool ParseSide(const std::string& text, int& side) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, side);
  return error == std::errc() && next == end && side >= 1 && side <= RasterCanvas::kMaxSide;
}

// Splits at the first x: "1280x800" gives 1280 by 800, while "1280x800x2" fails, as "800x2" is not
// a whole number.
bool ParseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

// Standard output goes to binary mode before the PNG bytes, and a failure is told with the name as
// given, - for standard output.
bool WriteImage(ToolContext& context, RasterCanvas& canvas, const std::string& output) {
  bool written = false;
  if (IsStandardStream(output)) {
    context.BinaryOut();
    written = canvas.WritePng(context.out);
  } else {
    written = canvas.WritePng(output);
  }
  if (!written) context.err << "ulktool: cannot write " << output << "\n";
  return written;
}

// The name the legend gives a flight: its file's, without the folders.
std::wstring LegendName(const std::string& given) {
  // Standard input has no file name, so its flight is shown as -.
  if (IsStandardStream(given)) return L"-";
  return WideName(FilePath(Widen(given)).filename());
}

// Every check that needs no reading comes first: at most one flight from standard input, and an
// output that is neither input nor a data set file. Both flights are read before the canvas is
// made, so a bad input fails before anything is drawn.
int RunAnalysisPlot(ToolContext& context, const PlotOptions& o, int width, int height) {
  if (!o.with.empty() && IsStandardStream(o.input) && IsStandardStream(o.with))
    return context.Usage("only one of the flights can be read from standard input");
  if (!MayWriteExport(context, o.output, o.input)) return kExitFailed;
  if (!o.with.empty() && !MayWriteExport(context, o.output, o.with)) return kExitFailed;
  FlightInput flight, other;
  if (!ReadFlightInput(context, o.input, o.ground, true, flight)) return kExitFailed;
  if (!o.with.empty() && !ReadFlightInput(context, o.with, o.ground, true, other)) return kExitFailed;
  RasterCanvas canvas(width, height);
  if (!canvas.Valid()) {
    context.err << "ulktool: cannot make a " << o.size << " image\n";
    return kExitFailed;
  }
  CAnalysisPlot plot(width, height);
  plot.SetUnits(o.units == "imperial" ? ShownUnits::Imperial : ShownUnits::Metric);
  // Without --series the plot keeps its own choice. Each name sets the bit of the series at its
  // position in kSeriesNames, so altitude,battery sets the bits of series 0 and 3.
  if (!o.series.empty()) {
    unsigned mask = 0;
    for (const std::string& name : o.series)
      for (int s = 0; s < kAnalysisSeriesCount; ++s)
        if (name == kSeriesNames[static_cast<size_t>(s)]) mask |= SeriesBit(static_cast<AnalysisSeries>(s));
    plot.SetSeries(mask);
  }
  plot.SetFlight(flight.flight, flight.recorded);
  if (!o.with.empty()) plot.SetOverlay(other.flight, other.recorded, LegendName(o.with));
  plot.Render(canvas);
  return WriteImage(context, canvas, o.output) ? kExitOk : kExitFailed;
}

// The size is checked first, so a bad size is a usage error for both plots; then the analysis
// plot's options without --analysis are refused.
int RunPlot(ToolContext& context, const PlotOptions& o) {
  int width = 0;
  int height = 0;
  if (!ParseSize(o.size, width, height))
    return context.Usage("--size must be WxH, each side 1 to " + std::to_string(RasterCanvas::kMaxSide));
  if (!o.analysis && (!o.with.empty() || o.units != "metric" || !o.series.empty()))
    return context.Usage("--with, --units and --series belong to --analysis");
  if (o.analysis) return RunAnalysisPlot(context, o, width, height);

  // The main window's plot: the frame takes the image's size before set 0, the file's first, is
  // selected and drawn.
  if (!MayWriteExport(context, o.output, o.input)) return kExitFailed;
  CAltimeter altimeter;
  if (!LoadInputInto(context, o.input, o.ground, altimeter)) return kExitFailed;
  altimeter.plotFrame.width = width;
  altimeter.plotFrame.height = height;
  altimeter.SelectPlotSet(0);
  RasterCanvas canvas(width, height);
  if (!canvas.Valid()) {
    context.err << "ulktool: cannot make a " << o.size << " image\n";
    return kExitFailed;
  }
  altimeter.RenderPlot(canvas);
  return WriteImage(context, canvas, o.output) ? kExitOk : kExitFailed;
}

#else

// Without Cairo the options still parse, and the command always fails.
int RunPlot(ToolContext& context, const PlotOptions&) {
  context.err << "ulktool: plot is not available in this build\n";
  return kExitFailed;
}

#endif

// The options live in a shared pointer that the returned runner keeps, since the parser writes
// into them after this returns.
ToolRunner DeclarePlot(CLI::App& command) {
  auto o = std::make_shared<PlotOptions>();
  command.add_option("FILE", o->input, "the data set file (- for standard input) or a simulation export (.csv)")
      ->required();
  command.add_option("OUT", o->output, "the PNG file to write (- for standard output)")->required();
  AddGroundOption(command, o->ground);
  command.add_option("--size", o->size, "the image's width and height in pixels (default 1280x800)")->type_name("WxH");
  command.add_flag("--analysis", o->analysis,
                   "the flight analysis' plot: axes, the altitude and velocity, the events and the lines' on-times; "
                   "FILE.ulk:N for set N");
  command.add_option("--with", o->with,
                     "with --analysis: another flight on top, aligned at launch and dashed (a data set file's first "
                     "set, FILE.ulk:N for set N, or a simulation export)")
      ->type_name("OTHER");
  command.add_option("--units", o->units, "with --analysis: metric or imperial (feet, ft/s, G, \u00b0F)")
      ->check(CLI::IsMember({"metric", "imperial"}));
  // Split at commas, so altitude,velocity is two entries, each checked against kSeriesNames.
  command
      .add_option("--series", o->series,
                   "with --analysis: the series drawn, of altitude, velocity, acceleration, battery and temperature "
                   "(default altitude,velocity)")
      ->delimiter(',')
      ->check(CLI::IsMember(std::vector<std::string>(kSeriesNames.begin(), kSeriesNames.end())))
      ->type_name("LIST");
  return [o](ToolContext& context) { return RunPlot(context, *o); };
}

}  // namespace

ULK_TOOL_COMMAND("plot", "plot FILE.ulk OUT.png [--size WxH] [--analysis [--with OTHER] [--units imperial] [--series LIST]]",
                 "draw data set 1 of a file as a PNG (default 1280x800); --analysis draws the flight analysis' plot",
                 DeclarePlot);
