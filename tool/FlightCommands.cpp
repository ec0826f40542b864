// ulktool's flight data commands: the download dialog's "Read Data" and save
// steps, the main window's exports, and a summary of a data set file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "base/MessageTexts.h"
#include "device/Altimeter.h"
#include "resources/resource.h"
#include "base/Utf8.h"
#include "flightdata/DownloadTasks.h"
#include "flightdata/FlightJson.h"
#include "flightdata/FlightSummary.h"
#include "flightdata/Logbook.h"
#include "settings/SettingsFields.h"
#include "tool/FlightInput.h"
#include "settings/SettingsFile.h"
#include "tool/ProgressBar.h"
#include "tool/Tool.h"
#include "tool/ToolDevice.h"
#include "flightdata/DataSetFile.h"

namespace {

// Narrowed once, when the program starts. The first text reports a failed data set file or export,
// the second a failed CSV written beside a download.
const std::string kErrorSaving = Narrow(MessageText(IDS_SAVE_FAILED));
const std::string kCsvFailed = Narrow(MessageText(IDS_CSV_SAVE_FAILED));

// A bar for the stored packets, on a terminal.
class ToolDownloadBar : public DownloadView {
 public:
  // Draws a bar 40 cells wide. Packet indices count from 0, so index 9 is packet 10 and fills
  // 10*40/kMaxFlashPackets cells, with integer division rounding down. The bar is full only at the
  // last packet the flash can hold, so a shorter download ends with it part filled.
  explicit ToolDownloadBar(ProgressBar& bar) : bar_(bar) {}
  void ShowPacket(int packetIndex) override {
    bar_.Draw((packetIndex + 1) * 40 / kMaxFlashPackets, '.',
              "packet " + std::to_string(packetIndex + 1) + " of at most " + std::to_string(kMaxFlashPackets));
  }

 private:
  // Referenced, not owned: the ProgressBar must outlive this view, and in RunDownload both live in
  // the same block.
  ProgressBar& bar_;
};

// A flight is known by its packets, what the device recorded: the settings
// record and the comment that a file carries beside them are the program's,
// and a comment typed later makes it no other flight.
std::string PacketBytes(const std::vector<CFlashPacket>& packets, size_t first, size_t count) {
  // Joins the 64-byte image of each packet in turn, stopping at the end of the vector. For
  // example, first 3 and count 2 give 128 bytes from packets 3 and 4. A range past the end gives
  // fewer bytes, or none.
  std::string bytes;
  bytes.reserve(count * 64);
  for (size_t i = first; i < first + count && i < packets.size(); ++i) {
    const std::array<uint8_t, 64> b = packets[i].ToBytes();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

// N of a name flight-N.ulk or flight-N.csv, 0 for any other name.
long FlightNumber(const std::string& name) {
  // For example, "flight-12.ulk" has its dot at 9, giving the number "12". "flight-.ulk" fails dot
  // <= 7, and a number of ten or more digits fails dot - 7 > 9, so stol never sees more than nine
  // digits. "flight-1.2.ulk", "flight-1a.csv" and "flight-3.ULK" all give 0.
  const size_t dot = name.rfind('.');
  if (name.rfind("flight-", 0) != 0 || dot == std::string::npos || dot <= 7 || dot - 7 > 9) return 0;
  const std::string number = name.substr(7, dot - 7), extension = name.substr(dot);
  if (number.find_first_not_of("0123456789") != std::string::npos) return 0;
  return extension == ".ulk" || extension == ".csv" ? std::stol(number) : 0;
}

// What a folder holds already: the flights saved in it (every file that is a
// data set file, whatever its name), in the order people count their names,
// and the highest N of its flight-N files, after which new flights go.
struct SavedFlights {
  std::vector<std::pair<std::string, std::string>> files;  // name, packet bytes
  long highest = 0;
};

SavedFlights FlightsIn(const std::filesystem::path& folder) {
  SavedFlights saved;
  std::error_code ec;
  // A failed open or read of the folder ends the scan quietly, keeping whatever was found before
  // the error.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Narrow(WideName(it->path().filename()));
    // The highest number is taken before the type check, so a flight-7.csv, or a flight-7.ulk that
    // is not a data set file, still pushes new flights past 7.
    saved.highest = std::max(saved.highest, FlightNumber(name));
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || !IsDataSetFile(it->path())) continue;
    DataSetFileContents contents;
    std::string reason;
    const DataSetFileStatus status = ReadDataSetFile(it->path(), contents, reason);
    // A file whose settings fail their checksum still counts as saved, because a flight is matched
    // by its packets alone. Files that read with any other status are left out.
    if (status == DataSetFileStatus::Read || status == DataSetFileStatus::InvalidSettings)
      saved.files.emplace_back(name, PacketBytes(contents.packets, 0, contents.packets.size()));
  }
  // Sorting makes the lookup in RunDownload report the naturally first name when several files
  // hold the same flight, such as flight-2 before flight-10.
  std::sort(saved.files.begin(), saved.files.end(),
            [](const auto& a, const auto& b) { return NaturalNameLess(a.first, b.first); });
  return saved;
}

// Makes the folder, connects, reads the flight memory with a progress bar, and then saves each set
// not already in the folder. Stops at the first file that fails to save.
int RunDownload(ToolContext& context, const std::string& target, bool csv) {
  std::filesystem::path folder = FilePath(Widen(target));
  std::error_code ec;
  // The result of create_directories is ignored: is_directory alone decides, so a folder that
  // already exists passes.
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    context.err << "ulktool: " << target << " is not a folder that can be written\n";
    return kExitFailed;
  }

  CAltimeter altimeter;
  // A failed connection returns ConnectNormal's own exit code unchanged.
  int connected = ConnectNormal(context, altimeter);
  if (connected != kExitOk) return connected;
  // Standard output is for the saved files and the count that comes after
  // them: no line a packet, but a bar where standard error is a terminal.
  const bool bar = context.ErrIsTerminal();
  // Standard-output text from the task host is held in count, so that it can be printed after the
  // lines naming the saved files.
  std::ostringstream count;
  DownloadOutcome outcome;
  {
    ProgressBar line(context.err);
    BarTaskHost host(context.err, count, line);
    DownloadView noPicture;
    ToolDownloadBar drawn(line);
    // The static_cast gives both operands of ?: the type DownloadView&, which the conditional
    // operator needs. Without a terminal, the plain base view is passed.
    outcome = DownloadTask(altimeter, host, bar ? static_cast<DownloadView&>(drawn) : noPicture);
  }
  // NotConnected has its own exit code, and any other outcome except Done is a plain failure.
  if (outcome == DownloadOutcome::NotConnected) return kExitNoDevice;
  if (outcome != DownloadOutcome::Done) return kExitFailed;

  // Every file in the folder stays: a flight saved there before is named, a
  // new one gets the next number.
  const SavedFlights saved = FlightsIn(folder);
  // New numbers follow the highest flight-N of any kind: with flight-3.ulk and flight-7.csv in the
  // folder, the first new file is flight-8.ulk.
  long number = saved.highest;
  int32_t sets = altimeter.CountDataSets();
  for (int32_t k = 0; k < sets; ++k) {
    const std::string bytes = PacketBytes(altimeter.packets, static_cast<size_t>(altimeter.FirstPacketOfSet(k)),
                                          altimeter.PacketCountOfSet(k));
    const auto same = std::find_if(saved.files.begin(), saved.files.end(),
                                   [&bytes](const auto& file) { return file.second == bytes; });
    // A set already on disk is reported by that file's name, and nothing is written for it.
    if (same != saved.files.end()) {
      context.out << "Data set " << k + 1 << ": already saved as " << same->first << "\n";
      continue;
    }
    std::string name = "flight-" + std::to_string(++number);
    std::filesystem::path file = folder / (name + ".ulk");
    // A failed save returns at once. Files saved before it stay, and the held-back count is never
    // printed.
    if (!altimeter.SaveDataSet(WideName(file), k)) {
      context.err << kErrorSaving << "\n";
      return kExitFailed;
    }
    context.out << "Saved " << Narrow(WideName(file)) << "\n";
    // The CSV shares the .ulk's number and is written only for newly saved sets.
    if (csv) {
      std::filesystem::path table = folder / (name + ".csv");
      if (!altimeter.WriteCsv(k, WideName(table))) {
        context.err << kCsvFailed << "\n";
        return kExitFailed;
      }
      context.out << "Saved " << Narrow(WideName(table)) << "\n";
    }
  }
  context.out << count.str();
  return kExitOk;
}

// csv and xml: load, then export data set 1 as the main window does after "Open...".
int RunExport(ToolContext& context, const std::string& input, const std::string& output, bool xml,
              std::optional<double> ground) {
  // Checked before anything is read, so a refused output costs no load of the input.
  if (!MayWriteExport(context, output, input)) return kExitFailed;
  CAltimeter altimeter;
  if (!LoadInputInto(context, input, ground, altimeter)) return kExitFailed;
  if (IsStandardStream(output)) {
    context.BinaryOut();
    // Index 0 is the set the usage text calls data set 1. The results of the writers are not
    // checked here: success is judged from the stream's state after the flush.
    if (xml) altimeter.WriteXml(0, context.out);
    else altimeter.WriteCsv(0, context.out);
    context.out.flush();
    if (context.out) return kExitOk;
  } else if (xml ? altimeter.WriteXml(0, Widen(output)) : altimeter.WriteCsv(0, Widen(output))) {
    return kExitOk;
  }
  context.err << kErrorSaving << "\n";
  return kExitFailed;
}

// Xml is fixed when the command is declared, so one function serves both csv and xml. CLI11 writes
// parsed values into the fields of Files, and the shared_ptr keeps them alive in the returned
// runner after this function returns.
template <bool Xml>
ToolRunner DeclareExport(CLI::App& command) {
  struct Files {
    std::string input, output;
    std::optional<double> ground;
  };
  auto files = std::make_shared<Files>();
  command.add_option("FILE", files->input, "the data set file (- for standard input) or a simulation export (.csv)")
      ->required();
  command.add_option("OUT", files->output, Xml ? "the XML file to write (- for standard output)"
                                               : "the CSV file to write (- for standard output)")
      ->required();
  AddGroundOption(command, files->ground);
  return [files](ToolContext& context) {
    return RunExport(context, files->input, files->output, Xml, files->ground);
  };
}

ToolRunner DeclareDownload(CLI::App& command) {
  struct Options {
    std::string folder;
    bool csv = false, force = false;
  };
  // Shared for the same reason as in DeclareExport: the options are filled in during parsing and
  // read when the runner is called.
  auto o = std::make_shared<Options>();
  command.add_option("DIR", o->folder, "the folder for flight-1.ulk, flight-2.ulk, ... (made when missing)")
      ->required();
  command.add_flag("--csv", o->csv, "a CSV file beside each data set file");
  // Kept for the scripts that gave it when a second download was refused.
  command.add_flag("--force", o->force, "accepted and changes nothing: no file in DIR is ever replaced");
  return [o](ToolContext& context) { return RunDownload(context, o->folder, o->csv); };
}

// --- info

std::string Fixed(double value, int decimals = 1) {
  // Prints with the given number of decimals, for example Fixed(12.345) gives "12.3" and
  // Fixed(2.5, 2) gives "2.50".
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Two lowercase hex digits for each byte, high nibble first, so byte 0x3C becomes "3c".
std::string PacketHex(const SettingsPacket& packet) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : packet) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// What info adds to a set's summary: the whole file's image.
struct Summary {
  // The count of all packets in the input, of any type.
  size_t packets = 0;
  // Counted from the packets that start a set, in RunInfo.
  int32_t dataSets = 0;
  FlightSummary flight;
  FlightAnalysis analysis;
};

// Gives "at 3.2 s" for a time of 3.24, and "never" for no value.
std::string FiredText(const std::optional<double>& time) { return time ? "at " + Fixed(*time) + " s" : "never"; }

// Figures in the units the text is asked for.
struct Shown {
  // Any value other than Imperial prints metric.
  ShownUnits units;
  std::string Length(double metres) const {
    return units == ShownUnits::Imperial ? Fixed(metres / kMetresPerFoot) + " ft" : Fixed(metres) + " m";
  }
  std::string Speed(double metresPerSecond) const {
    return units == ShownUnits::Imperial ? Fixed(metresPerSecond / kMetresPerFoot) + " ft/s" : Fixed(metresPerSecond) + " m/s";
  }
  // With its road speed beside it, as a rocketeer says it.
  std::string FastSpeed(double metresPerSecond) const {
    // Metric speeds also show km/h: 100 m/s prints as "100.0 m/s (360.0 km/h)". Imperial speeds
    // show mph instead.
    return Speed(metresPerSecond) + (units == ShownUnits::Imperial
                                         ? " (" + Fixed(metresPerSecond / kMetresPerSecondPerMph) + " mph)"
                                         : " (" + Fixed(metresPerSecond * 3.6) + " km/h)");
  }
};

// "none" stands in for every absent optional in the text form.
std::string OrNone(const std::optional<double>& value, const std::function<std::string(double)>& text) {
  return value ? text(*value) : "none";
}

void PrintAnalysis(std::ostream& out, const FlightAnalysis& a, const Shown& shown) {
  auto seconds = [](double s) { return Fixed(s) + " s"; };
  auto length = [&](double m) { return shown.Length(m); };
  auto speed = [&](double v) { return shown.Speed(v); };
  out << "Launch: " << OrNone(a.launchTime, [](double s) { return "at " + Fixed(s) + " s"; })
      << ", burnout: " << OrNone(a.burnoutTime, [](double s) { return "at " + Fixed(s) + " s"; }) << "\n"
      << "Time to apogee: " << OrNone(a.timeToApogee, seconds) << "\n"
      << "Peak acceleration: "
      << OrNone(a.maxAcceleration,
                [&](double v) {
                  // The figure in G is the same whichever units are chosen, since it divides
                  // metres per second squared by standard gravity.
                  return (shown.units == ShownUnits::Imperial ? Fixed(v / kMetresPerFoot) + " ft/s2"
                                                              : Fixed(v) + " m/s2") +
                         " (" + Fixed(v / kStandardGravity) + " G)";
                })
      << "\n"
      << "Peak Mach: " << OrNone(a.maxMach, [](double m) { return Fixed(m, 2); }) << "\n"
      << "Line A fired at: " << OrNone(a.lineAFiredAltitude, length) << ", descent under it: "
      << OrNone(a.descentRateLineA, speed) << "\n"
      << "Line B fired at: " << OrNone(a.lineBFiredAltitude, length) << ", descent under it: "
      << OrNone(a.descentRateLineB, speed) << "\n"
      << "Landing: " << OrNone(a.landingTime, [](double s) { return "at " + Fixed(s) + " s"; })
      << ", speed " << OrNone(a.landingSpeed, speed) << "\n"
      << "Flight time: " << OrNone(a.flightTime, seconds) << "\n"
      << "Battery at launch: " << OrNone(a.batteryAtLaunch, [](double v) { return Fixed(v) + " V"; }) << "\n"
      << "Events:";
  // With no events, " none" ends the "Events:" line. Otherwise each event gets its own indented
  // line with its time, name and altitude.
  if (a.events.empty()) out << " none";
  out << "\n";
  for (const FlightEvent& e : a.events)
    out << "  " << Fixed(e.time) << " s  " << e.event << "  " << shown.Length(e.altitude) << "\n";
}

void PrintText(std::ostream& out, const Summary& summary, const FlightInput& input, const Shown& shown) {
  const FlightSummary& s = summary.flight;
  out << "Data sets: " << summary.dataSets << "\n"
      << "Packets: " << summary.packets << "\n"
      << "Samples: " << s.samples << " (" << Fixed(s.duration) << " s)\n";
  // The figures below are dereferenced without a check, so they must hold values whenever there
  // are samples. temperatureMax is dereferenced whenever temperatureMin holds a value. With no
  // samples, the analysis is skipped as well.
  if (s.samples > 0) {
    out << "Ground altitude: " << shown.Length(*s.groundAltitudeMsl) << " MSL\n"
        << "Apogee: " << shown.Length(*s.apogeeAgl) << " AGL at " << Fixed(*s.apogeeTime) << " s\n"
        << "Peak velocity: " << shown.FastSpeed(*s.maxVelocity) << " at " << Fixed(*s.maxVelocityTime) << " s\n"
        << "Line A first fired: " << FiredText(s.lineAFirstFired) << "\n"
        << "Line B first fired: " << FiredText(s.lineBFirstFired) << "\n"
        << "Battery minimum: " << OrNone(s.batteryMin, [](double v) { return Fixed(v) + " V"; }) << "\n"
        << "Temperature: "
        << (s.temperatureMin ? Fixed(*s.temperatureMin) + " to " + Fixed(*s.temperatureMax) + " C" : "none") << "\n";
    PrintAnalysis(out, summary.analysis, shown);
  }
  out << "Comment: " << input.comment << "\n";
  // A simulation returns here, before the settings lines, since its settings are only the loaded
  // defaults.
  if (input.simulation) {
    out << "Simulation events:\n";
    for (const SimulationEvent& e : input.simulation->events) out << "  " << Fixed(e.time, 2) << " s  " << e.name << "\n";
    return;
  }
  out << "Settings: checksum " << (input.settingsValid ? "valid" : "invalid") << ", packet "
      << PacketHex(input.settings.packet) << "\n";
  // One line for each entry of kSettingsFields, in that table's order.
  for (const SettingsField& field : kSettingsFields) out << "  " << SettingLine(field, input.settings) << "\n";
}

// Every key whatever the file holds, null where a set has no value; the
// summary's keys are the logbook's.
void PrintJson(std::ostream& out, const Summary& summary, const FlightInput& input) {
  Json object;
  object["packets"] = summary.packets;
  object["dataSets"] = summary.dataSets;
  PutSummary(object, &summary.flight);
  PutAnalysis(object, &summary.analysis);
  object["comment"] = JsonText(input.comment);
  if (input.simulation) {
    // A simulation has no settings; what it does have instead.
    object["settingsValid"] = false;
    object["settingsPacket"] = nullptr;
    object["settings"] = nullptr;
    Json events = Json::array();
    for (const SimulationEvent& e : input.simulation->events)
      events.push_back(Json{{"event", JsonText(e.name)}, {"time", JsonFigure(e.time)}});
    object["simulation"] = Json{{"groundMsl", JsonFigure(input.simulation->groundMsl)},
                                {"groundChosen", input.simulation->groundChosen},
                                {"events", events}};
  } else {
    PutSettings(object, input.settings.packet, input.settingsValid, input.settings);
  }
  // The whole object goes on one line.
  out << JsonLine(object) << "\n";
}

struct InfoOptions {
  std::string input;
  bool json = false;
  // AddUnitsOption limits this to "metric" or "imperial".
  std::string units = "metric";
  std::optional<double> ground;
};

int RunInfo(ToolContext& context, const InfoOptions& o) {
  FlightInput input;
  // sets is false, so info takes no NAME:N and always summarises set 0.
  if (!ReadFlightInput(context, o.input, o.ground, false, input)) return kExitFailed;
  Summary summary;
  summary.packets = input.packets.size();
  // Adding the bool counts 1 for each packet that starts a set.
  for (const CFlashPacket& packet : input.packets) summary.dataSets += packet.type == kSetStartType;
  summary.flight = SummaryOf(input);
  summary.analysis = AnalyseFlight(input.flight, input.recorded);
  if (o.json) {
    PrintJson(context.out, summary, input);
  } else {
    // Only the exact word "imperial" selects imperial units; the default and any other value give
    // metric.
    PrintText(context.out, summary, input, Shown{o.units == "imperial" ? ShownUnits::Imperial : ShownUnits::Metric});
  }
  return kExitOk;
}

ToolRunner DeclareInfo(CLI::App& command) {
  auto o = std::make_shared<InfoOptions>();
  command.add_option("FILE", o->input, "the data set file (- for standard input) or a simulation export (.csv)")
      ->required();
  command.add_flag("--json", o->json, "one JSON object; every key always there, null where there is no value");
  AddUnitsOption(command, o->units);
  AddGroundOption(command, o->ground);
  // The runner captures the shared_ptr, so the options filled in by parsing are still there when
  // it runs.
  return [o](ToolContext& context) { return RunInfo(context, *o); };
}

}  // namespace

// Each registration gives the command's name, its usage line, its one-line help and the function
// that declares its options.
ULK_TOOL_COMMAND("download", "download DIR [--csv]",
                 "download the flight memory; save each flight that DIR does not hold yet as DIR/flight-N.ulk (and "
                 ".csv), numbered after the highest flight-N there",
                 DeclareDownload);
ULK_TOOL_COMMAND("csv", "csv FILE.ulk OUT.csv", "export data set 1 of a file (or a simulation) as CSV",
                 DeclareExport<false>);
ULK_TOOL_COMMAND("xml", "xml FILE.ulk OUT.xml", "export data set 1 of a file (or a simulation) as XML",
                 DeclareExport<true>);
ULK_TOOL_COMMAND("info", "info FILE.ulk [--json] [--units imperial] [--ground METRES]",
                 "summarise the flight in a data set file (or a simulation), with its analysis", DeclareInfo);
