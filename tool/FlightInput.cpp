/*
 * Turns a name from the command line into a flight. ReadFlightInput fills a FlightInput for
 * summaries, and LoadInputInto fills a CAltimeter for the exports. Both first decide whether the
 * input is a simulation export: by its name, or, for standard input, by its first byte. A
 * simulation goes through ReadSimulation, and anything else through ReadInputFile as a data set
 * file. Standard input is switched by BinaryIn before it is peeked, and peeking consumes nothing,
 * so the reader that follows still sees the whole stream.
 */
#include "tool/FlightInput.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <filesystem>

#include "base/Utf8.h"
#include "flightdata/DataSetFile.h"
#include "flightdata/DataSets.h"
#include "flightdata/Export.h"
#include "flightdata/FlightFigures.h"
#include "device/Altimeter.h"

namespace {

bool ReadSimulation(ToolContext& context, const std::string& name, std::optional<double> groundMsl,
                    Simulation& simulation) {
  std::string error;
  bool read = false;
  if (IsStandardStream(name)) {
    context.BinaryIn();
    read = ReadSimulationCsv(context.in, groundMsl, simulation, error);
  } else {
    read = ReadSimulationFile(FilePath(Widen(name)), groundMsl, simulation, error);
  }
  if (!read) {
    context.err << "ulktool: " << name << ": " << error << "\n";
    return false;
  }
  // Choosing the ground height is not a failure: the note goes to standard error and the read
  // still succeeds, so standard output holds only the command's own result.
  if (simulation.groundChosen)
    context.err << "ulktool: " << name << ": the launch site is taken as " << FormatStreamNumber(simulation.groundMsl)
                << " m above sea level, which keeps every altitude at or above 0 (--ground METRES sets it)\n";
  return true;
}

// Standard input is a simulation when it starts as one: with a comment, not
// with a data set file's first byte.
bool StartsAsSimulation(std::istream& in) {
  // peek returns the byte as an unsigned value, so 0xEF, the first byte of a UTF-8 byte-order
  // mark, can match. An empty stream gives EOF, which matches none of these, and is read as a data
  // set file.
  const int first = in.peek();
  return first == '#' || first == '%' || first == ';' || first == 0xEF;
}

// NAME:N for set N (from 1), unless NAME:N is itself a file.
std::string SplitSet(const std::string& name, int32_t& set) {
  // Splits on the last colon, so "log.ulk:2" gives "log.ulk" with set 1. "log.ulk:", "log.ulk:0"
  // and "log.ulk:2x" come back whole with set untouched. An existing file named "a:3" is also
  // taken whole, and so is "C:\x.ulk", because "\x.ulk" is not a number.
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon + 1 == name.size()) return name;
  std::error_code ec;
  if (std::filesystem::exists(FilePath(Widen(name)), ec)) return name;
  int32_t n = 0;
  const char* end = name.data() + name.size();
  auto [next, error] = std::from_chars(name.data() + colon + 1, end, n);
  if (error != std::errc() || next != end || n < 1) return name;
  set = n - 1;
  return name.substr(0, colon);
}

}  // namespace

bool ReadFlightInput(ToolContext& context, const std::string& given, std::optional<double> groundMsl, bool sets,
                     FlightInput& input) {
  input.name = given;
  int32_t set = 0;
  const std::string name = sets ? SplitSet(given, set) : given;
  // Binary mode must be set before StartsAsSimulation peeks the first byte.
  if (IsStandardStream(name)) context.BinaryIn();
  if (IsSimulationName(name) || (IsStandardStream(name) && StartsAsSimulation(context.in))) {
    Simulation simulation;
    if (!ReadSimulation(context, name, groundMsl, simulation)) return false;
    input.packets = simulation.packets;
    input.comment = simulation.name;
    input.settings.LoadDefaults();
    input.flight = simulation.flight;
    // A simulation records no battery; temperature is kept only when the export had it.
    input.recorded = {false, simulation.hasTemperature};
    input.simulation = std::move(simulation);
    return true;
  }
  // Read aside rather than loaded, so that a file whose settings fail their
  // checksum is still summarised, with settingsValid false.
  DataSetFileContents contents;
  contents.settings.LoadDefaults();
  bool valid = false;
  if (!ReadInputFile(context, name, contents, &valid)) return false;
  input.packets = std::move(contents.packets);
  input.comment = std::move(contents.comment);
  input.settings = contents.settings;
  input.settingsValid = valid;
  input.set = set;
  float lastValid = 0.0f;
  DecodeDataSet(input.packets, set, input.flight, lastValid);
  // Only a later set that decodes to nothing is refused: set 0 of a file with no data is still
  // summarised, with no samples. The message counts sets from 1.
  if (set > 0 && input.flight.altitudeMsl.empty()) {
    context.err << "ulktool: " << name << " has no data set " << set + 1 << "\n";
    return false;
  }
  return true;
}

bool LoadInputInto(ToolContext& context, const std::string& name, std::optional<double> groundMsl,
                   CAltimeter& altimeter, std::optional<std::vector<SimulationEvent>>* events) {
  if (IsStandardStream(name)) context.BinaryIn();
  DataSetFileContents contents;
  if (IsSimulationName(name) || (IsStandardStream(name) && StartsAsSimulation(context.in))) {
    Simulation simulation;
    if (!ReadSimulation(context, name, groundMsl, simulation)) return false;
    contents = SimulationAsDataSet(simulation);
    // The events are moved out only when the caller asked for them. A data set file leaves *events
    // as it was.
    if (events) *events = std::move(simulation.events);
  } else if (!ReadInputFile(context, name, contents)) {
    return false;
  }
  altimeter.AdoptDataSet(std::move(contents));
  return true;
}

void AddGroundOption(CLI::App& command, std::optional<double>& groundMsl) {
  command.add_option("--ground", groundMsl,
                     "for a simulation: the launch site's altitude above sea level in metres (default: the lowest that "
                     "keeps every altitude at or above 0)");
}

void AddUnitsOption(CLI::App& command, std::string& units) {
  // IsMember makes CLI11 refuse any other word while parsing, so RunInfo's plain comparison with
  // "imperial" sees only these two.
  command.add_option("--units", units, "metric or imperial (feet, ft/s and mph) in the text; JSON and CSV stay SI")
      ->check(CLI::IsMember({"metric", "imperial"}));
}

FlightSummary SummaryOf(const FlightInput& input) { return SummariseRecorded(input.flight, input.recorded); }
