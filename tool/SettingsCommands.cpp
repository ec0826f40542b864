// ulktool's settings and control commands: the device settings dialog's and
// the control options dialog's operations, with their status texts.
#include <CLI/CLI.hpp>
#include <sstream>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "base/MessageTexts.h"
#include "device/Altimeter.h"
#include "base/Utf8.h"
#include "flightdata/DownloadTasks.h"
#include "flightdata/FlightJson.h"
#include "flightdata/ReplacingFile.h"
#include "settings/SettingsFile.h"
#include "resources/resource.h"
#include "settings/ControlTasks.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsTasks.h"
#include "tool/Tool.h"
#include "tool/ToolDevice.h"

namespace {

// The first line of the question the dialogs ask before flight data goes.
constexpr const char* kClearsFlightData = "Writing settings will clear all flight data.";

// The packet as the device sent it, whether its checksum held, and the record's fields.
void PrintSettings(ToolContext& context, const SettingsPacket& packet, bool valid, const SettingsRecord& record) {
  static const char digits[] = "0123456789abcdef";
  context.out << "packet:";
  for (uint8_t byte : packet) context.out << ' ' << digits[byte >> 4] << digits[byte & 15];
  context.out << "\n";
  context.out << "checksum: " << (valid ? "valid" : "invalid") << "\n";
  for (const SettingsField& field : kSettingsFields) context.out << SettingLine(field, record) << "\n";
}

void PrintSettings(ToolContext& context, const SettingsRecord& record) {
  PrintSettings(context, record.packet, true, record);
}

// Connects, and on failure answers the exit status in status.
bool Connect(ToolContext& context, CAltimeter& altimeter, int& status) {
  status = ConnectNormal(context, altimeter);
  return status == kExitOk;
}

// The first line of a question of the string table, which says what a Yes does.
std::string FirstLineOf(uint32_t stringId) {
  const std::string text = Narrow(MessageText(stringId));
  return text.substr(0, text.find('\r'));
}

// A question of a destructive command without --yes is a refusal before the
// device is touched.
int RefuseWithoutYes(ToolContext& context, const char* question) {
  context.err << question << "\n"
              << "ulktool: run it with --yes to go ahead\n";
  return kExitUsage;
}

// The warnings a write asks about, for the values the user gave: told before
// the refusal of a write without --yes.
void TellWarnings(ToolContext& context, bool largeInhibit, bool lineDisabled) {
  if (largeInhibit) context.err << PlainLine(MessageText(IDS_INHIBIT_LARGE) + L"\r\n");
  if (lineDisabled) context.err << PlainLine(MessageText(IDS_LINES_DISABLED) + L"\r\n");
}

// What --yes agreed to, on the device's settings as read (its defaults, when
// its packet is damaged): an exit status. The record the device then holds
// is shown after a success.
using SettingsOperation = std::function<int(CAltimeter& altimeter, ToolTaskHost& host)>;
int OperateOnDeviceSettings(ToolContext& context, bool yes, const SettingsOperation& operation) {
  if (!yes) return RefuseWithoutYes(context, kClearsFlightData);
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  ToolTaskHost host(context.err, context.out, yes);
  const SettingsOutcome read = ReadSettingsTask(altimeter, host);
  if (read != SettingsOutcome::Done && read != SettingsOutcome::DefaultsShown) return ExitOf(read);
  if (const int done = operation(altimeter, host); done != kExitOk) return done;
  PrintSettings(context, altimeter.settings);
  return kExitOk;
}

// A write agreed with --yes: change goes onto what the device holds, and the
// record is written. A change that does not fit what the device holds answers
// why, and nothing is written.
using SettingsChange = std::function<std::string(SettingsRecord&)>;
int WriteOntoDevice(ToolContext& context, bool yes, const SettingsChange& change) {
  return OperateOnDeviceSettings(context, yes, [&](CAltimeter& altimeter, ToolTaskHost& host) {
    const std::string refused = change(altimeter.settings);
    if (!refused.empty()) {
      context.err << "ulktool: " << refused << "\n"
                  << "ulktool: nothing was written to the device\n";
      return kExitUsage;
    }
    return ExitOf(WriteSettingsTask(altimeter, host));
  });
}

// The fields given, in the units settings lists them. A line's value takes the
// unit of the line's mode: the mode given with it, else the device's, so it is
// read once the device's settings are.
int RunSettingsSet(ToolContext& context, const std::vector<std::string>& assignments, bool yes) {
  std::vector<std::pair<const SettingsField*, std::string>> changes;
  for (const std::string& arg : assignments) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return context.Usage("expected NAME=VALUE, got \"" + arg + "\"");
    std::string name = arg.substr(0, eq);
    const SettingsField* field = FindSettingsField(name);
    if (!field) {
      std::string names;
      for (const SettingsField& f : kSettingsFields) names += std::string(names.empty() ? "" : ", ") + f.name;
      return context.Usage("unknown setting \"" + name + "\"; the settings are " + names);
    }
    changes.emplace_back(field, arg.substr(eq + 1));
  }
  if (changes.empty()) return context.Usage("settings set needs at least one NAME=VALUE");
  // Modes first, then the other fields, then the lines' values by their modes.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    auto rank = [](const SettingsField* f) { return f->quantity.unit == SettingUnit::Mode ? 0 : f->lineValue ? 2 : 1; };
    return rank(a.first) < rank(b.first);
  });
  auto apply = [changes](SettingsRecord& settings) -> std::string {
    for (const auto& [field, text] : changes) {
      long value = 0;
      std::string problem;
      if (!ParseField(*field, settings, text, value, problem)) return problem;
      field->set(settings, value);
    }
    return "";
  };
  // Everything that can be checked without the device is checked now: every
  // field but a line's value whose mode is not given.
  SettingsRecord given;
  bool largeInhibit = false, lineDisabled = false;
  for (const auto& change : changes) {
    const SettingsField* field = change.first;
    const std::string& text = change.second;
    const bool modeGiven = !field->lineValue || std::any_of(changes.begin(), changes.end(), [field](const auto& c) {
      return std::string(c.first->name) == field->modeName;
    });
    long value = 0;
    std::string problem;
    if (modeGiven && !ParseField(*field, given, text, value, problem)) return context.Usage(problem);
    if (!modeGiven) continue;
    field->set(given, value);
    largeInhibit |= field == FindSettingsField("machInhibit") && InhibitIsLarge(given);
    lineDisabled |= field->quantity.unit == SettingUnit::Mode && value == Disabled;
  }
  if (!yes) TellWarnings(context, largeInhibit, lineDisabled);
  return WriteOntoDevice(context, yes, apply);
}

int RunSettingsRead(ToolContext& context, bool json) {
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  ToolTaskHost host(context.err, context.out);
  SettingsPacket asRead{};
  const SettingsOutcome read = ReadSettingsTask(altimeter, host, &asRead);
  if (read != SettingsOutcome::Done && read != SettingsOutcome::DefaultsShown) return ExitOf(read);
  if (json) {
    Json object;
    PutSettings(object, asRead, read == SettingsOutcome::Done, altimeter.settings);
    context.out << JsonLine(object) << "\n";
  } else {
    PrintSettings(context, asRead, read == SettingsOutcome::Done, altimeter.settings);
  }
  return kExitOk;
}

// The device's settings into a settings file. Only a record that passed its
// checksum is kept: the defaults shown in place of a damaged one are no
// rocket's configuration.
int RunSettingsSave(ToolContext& context, const std::string& path) {
  const bool toStdout = IsStandardStream(path);
  if (!MayWriteExport(context, path)) return kExitFailed;
  // A file that cannot be written is told before the device is touched; an
  // earlier file of that name stays as it was until the new one is whole.
  std::unique_ptr<CReplacingFile> file;
  if (!toStdout) {
    file = std::make_unique<CReplacingFile>(Widen(path));
    if (!file->IsOpen()) {
      context.err << "ulktool: cannot write " << path << "\n";
      return kExitFailed;
    }
  }
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  ToolTaskHost host(context.err, context.err);
  const SettingsOutcome read = ReadSettingsTask(altimeter, host);
  if (read == SettingsOutcome::DefaultsShown) {
    context.err << "ulktool: the device's settings failed their checksum; nothing was saved\n";
    return kExitFailed;
  }
  if (read != SettingsOutcome::Done) return ExitOf(read);
  if (toStdout) {
    context.BinaryOut();
    WriteSettingsFile(context.out, altimeter.settings);
    context.out.flush();
    return context.out ? kExitOk : kExitFailed;
  }
  WriteSettingsFile(file->Stream(), altimeter.settings);
  if (!file->Commit()) {
    context.err << "ulktool: cannot write " << path << "\n";
    return kExitFailed;
  }
  context.out << "Saved " << path << "\n";
  return kExitOk;
}

// A settings file onto the device, as settings set writes a change: the file
// is checked whole before the device is looked at.
int RunSettingsLoad(ToolContext& context, const std::string& path, bool yes) {
  SettingsRecord loaded;
  std::string problem;
  bool read = false;
  if (IsStandardStream(path)) {
    context.BinaryIn();
    read = ReadSettingsFile(context.in, loaded, problem);
  } else {
    std::ifstream in(FilePath(Widen(path)), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
      context.err << "ulktool: cannot open " << path << "\n";
      return kExitFailed;
    }
    read = ReadSettingsFile(in, loaded, problem);
  }
  if (!read) {
    context.err << "ulktool: " << path << ": " << problem << "\n"
                << "ulktool: nothing was written to the device\n";
    return kExitFailed;
  }
  if (!yes) TellWarnings(context, InhibitIsLarge(loaded), LineIsDisabled(loaded));
  return WriteOntoDevice(context, yes, [&](SettingsRecord& settings) {
    for (const SettingsField& field : kSettingsFields) field.set(settings, field.get(loaded));
    return std::string();
  });
}

struct SettingsOptions {
  bool json = false;
  bool yes = false;
  std::string save, load;
  CLI::Option* saveOption = nullptr;
  CLI::Option* loadOption = nullptr;
  CLI::App* set = nullptr;
  std::vector<std::string> assignments;
};

int RunSettings(ToolContext& context, const SettingsOptions& o) {
  const bool saving = o.saveOption->count() > 0, loading = o.loadOption->count() > 0, setting = o.set->parsed();
  if (saving + loading + setting > 1) return context.Usage("settings set, --save and --load go one at a time");
  if (o.json && (saving || loading || setting)) return context.Usage("--json goes with reading the settings");
  if (o.yes && !(loading || setting)) return context.Usage("--yes goes with a write: settings set or --load");
  if (setting) return RunSettingsSet(context, o.assignments, o.yes);
  if (saving) return RunSettingsSave(context, o.save);
  if (loading) return RunSettingsLoad(context, o.load, o.yes);
  return RunSettingsRead(context, o.json);
}

ToolRunner DeclareSettings(CLI::App& command) {
  auto o = std::make_shared<SettingsOptions>();
  command.add_flag("--json", o->json, "the settings as JSON: settingsValid, settingsPacket, settings");
  o->saveOption =
      command.add_option("--save", o->save, "save the device's settings to a settings file (- for standard output)")
          ->type_name("FILE");
  o->loadOption = command.add_option("--load", o->load,
                                     "write the settings of a settings file (- for standard input) to the device; "
                                     "clears the flight memory, so --yes")
                      ->type_name("FILE");
  command.add_flag("--yes", o->yes, "go ahead with a write, which clears the flight memory");
  o->set = command.add_subcommand("set", "change fields of the device's settings (clears the flight memory, so --yes)");
  o->set->add_option("NAME=VALUE", o->assignments,
                     "a field and its new value, as settings lists them: seconds and volts to a tenth, whole "
                     "metres, modes by name");
  o->set->add_flag("--yes", o->yes, "go ahead with the write, which clears the flight memory");
  return [o](ToolContext& context) { return RunSettings(context, *o); };
}

// Runs a control operation on the connected device; its question is answered by yes.
int RunControl(ToolContext& context, ControlOutcome (*task)(CAltimeter&, TaskHost&), bool yes = false) {
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  ToolTaskHost host(context.err, context.out, yes);
  return ExitOf(task(altimeter, host));
}

int RunAltitude(ToolContext& context) {
  return RunControl(context, ReadAltitudeTask);
}

int RunVoltage(ToolContext& context) {
  return RunControl(context, ReadVoltageTask);
}

int RunFire(ToolContext& context, bool yes) {
  if (!yes) return RefuseWithoutYes(context, FirstLineOf(IDS_FIRE_LINES).c_str());
  return RunControl(context, FireLinesTask, yes);
}

int RunResetSettings(ToolContext& context, bool yes) {
  if (!yes) return RefuseWithoutYes(context, kClearsFlightData);
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  ToolTaskHost host(context.err, context.out, yes);
  const SettingsOutcome reset = ResetSettingsTask(altimeter, host);
  if (reset != SettingsOutcome::Done) return ExitOf(reset);
  PrintSettings(context, altimeter.settings);
  return kExitOk;
}

// The dialog's calibration: the device's settings are read first, as the
// dialog shows them before its button is pressed, so they are written back as
// they were with only the offset moved.
int RunCalibrate(ToolContext& context, const std::string& ground, bool yes) {
  // Whole metres, checked as the dialog's field is.
  uint32_t metres = 0;
  if (const uint32_t refusal = CheckGroundAltitude(FromUtf8(ground), metres))
    return context.Usage(Narrow(MessageText(refusal)));
  return OperateOnDeviceSettings(context, yes, [metres](CAltimeter& altimeter, ToolTaskHost& host) {
    return ExitOf(CalibrateTask(altimeter, host, metres));
  });
}

ToolRunner DeclareCalibrate(CLI::App& command) {
  struct Options {
    std::string ground;
    bool yes = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("GROUND_METRES", o->ground, "the ground's altitude above sea level, 0 to 15500 m")->required();
  command.add_flag("--yes", o->yes, "go ahead: the calibration clears the flight memory");
  return [o](ToolContext& context) { return RunCalibrate(context, o->ground, o->yes); };
}

int RunClear(ToolContext& context, bool yes) {
  CAltimeter altimeter;
  // Without --yes the clear's own question is answered No before the device is looked at.
  if (yes) {
    int status = kExitOk;
    if (!Connect(context, altimeter, status)) return status;
  }
  ToolTaskHost host(context.err, context.out, yes);
  DownloadView nothingToDraw;
  const ClearOutcome outcome = ClearTask(altimeter, host, nothingToDraw);
  if (outcome == ClearOutcome::Declined) return RefuseWithoutYes(context, "Clearing the device erases all its flight data.");
  return ExitOf(outcome);
}

int RunBootloader(ToolContext& context) {
  CAltimeter altimeter;
  int status = kExitOk;
  if (!Connect(context, altimeter, status)) return status;
  if (altimeter.EnterBootloader() != Ok) {
    context.err << "Failed.\n";
    return kExitFailed;
  }
  altimeter.Close();
  // The device leaves the bus and enumerates again as its bootloader; its
  // lines are this command's result.
  std::ostringstream lines;
  ToolTaskHost told(lines, lines);
  if (AwaitBootloaderDevice(altimeter, told, BootloaderWait{}) == Connected) {
    context.out << lines.str();
    return kExitOk;
  }
  context.err << lines.str() << kAltimeterNotFound << "\n";
  return EndWithoutDevice(context, kExitFailed);
}

template <int (*Run)(ToolContext&)>
ToolRunner DeclareNoArguments(CLI::App&) {
  return Run;
}

// A command whose one option is the go-ahead for what it sets off.
template <int (*Run)(ToolContext&, bool)>
ToolRunner DeclareYes(CLI::App& command) {
  auto yes = std::make_shared<bool>(false);
  command.add_flag("--yes", *yes, "go ahead: without it nothing reaches the device");
  return [yes](ToolContext& context) { return Run(context, *yes); };
}

}  // namespace

ULK_TOOL_COMMAND("settings",
                 "settings [--json] | settings set NAME=VALUE... --yes | settings --save FILE | "
                 "settings --load FILE --yes",
                 "read the device settings, change them, save them to a file or write a saved file (a write clears "
                 "the flight memory)",
                 DeclareSettings);
ULK_TOOL_COMMAND("altitude", "altitude", "read the altitude the device measures now", DeclareNoArguments<RunAltitude>);
ULK_TOOL_COMMAND("voltage", "voltage", "read the device's battery voltage", DeclareNoArguments<RunVoltage>);
ULK_TOOL_COMMAND("fire", "fire --yes", "fire Line A and Line B for two seconds", DeclareYes<RunFire>);
ULK_TOOL_COMMAND("reset-settings", "reset-settings --yes",
                 "restore the device's default settings (clears the flight memory)", DeclareYes<RunResetSettings>);
ULK_TOOL_COMMAND("calibrate", "calibrate GROUND_METRES --yes",
                 "correct the device's altitude to the ground's altitude above sea level (clears the flight memory)",
                 DeclareCalibrate);
ULK_TOOL_COMMAND("clear", "clear --yes", "erase the device's flight memory", DeclareYes<RunClear>);
ULK_TOOL_COMMAND("bootloader", "bootloader", "restart the device into its bootloader",
                 DeclareNoArguments<RunBootloader>);
