// ulktool as command-line users and scripts expect it: help that does nothing
// else, results on standard output apart from status lines, "-" for the
// standard streams, one exit status for no device, JSON that a parser reads,
// and settings kept in files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "base/ProgramInfo.h"
#include "device/Altimeter.h"
#include "base/Utf8.h"
#include "settings/SettingsFile.h"
#include "tests/TestSupport.h"
#include "tests/flightdata/FlightTestSupport.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. The status stays -1 only until Tool reads the real one
// from a file; out and err are the raw bytes, not split into lines.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps a path in single quotes so that a scratch path with spaces or most shell characters
// reaches the shell as one word.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The trailing space lets the option be put straight in front of a command's arguments; kNoDevice
// and MarkingDevice() end the same way.
const std::string kSim = "--device sim:clock=virtual ";
// A device whose process is the shell's `true`, which exits at once and answers nothing; every
// device command must then exit with status 3.
const std::string kNoDevice = "--device exec:true ";
// ULK_SOURCE_DIR is a string literal, so this is joined at compile time into a shell command that
// runs the settings fixture script from the source tree.
const std::string kSettingsDevice = "sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh";

class ToolConventionsTest : public ::testing::Test {
 protected:
  // Tool's `cd` and its redirections into io/ fail unless both folders exist before the first run.
  void SetUp() override {
    fs::create_directories(Cwd());
    fs::create_directories(dir.Path("io"));
  }

  // The folder the tool runs in; the help tests check that it stays empty.
  fs::path Cwd() const { return dir.Path("cwd"); }
  // These paths sit beside Cwd(), not in it, so fixtures, outputs and the device mark never make
  // Cwd() non-empty.
  fs::path File(const std::string& name) const { return dir.Path(name); }

  // Runs the real ulktool in Cwd() with these arguments (quoted for the
  // shell), standard input from `input` and standard output into a pipe.
  ToolRun Tool(const std::string& args, const fs::path& input = "/dev/null") {
    const fs::path io = dir.Path("io");
    // The tool's standard error goes to io/err, and its exit status is echoed into io/status
    // inside the subshell. The subshell's standard output is piped through cat, so the tool writes
    // into a pipe, not a file or terminal. The pipeline's own status is cat's, which is why the
    // tool's status has to come from the file.
    const std::string command = "cd " + Quoted(Cwd()) + " && ( " ULKTOOL_PATH " " + args + " <" + Quoted(input) +
                                " 2>" + Quoted(io / "err") + "; echo $? >" + Quoted(io / "status") + " ) | cat >" +
                                Quoted(io / "out");
    ToolRun run;
    int raw = std::system(command.c_str());
    // This checks the harness only: a nonzero status here means the shell or cat failed, whatever
    // the tool returned.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    // The leading "0" turns an empty status file into 0 instead of making stoi throw; "3\n"
    // becomes "03\n", which reads as 3.
    run.status = std::stoi("0" + ReadFileBytes(io / "status"));
    run.out = ReadFileBytes(io / "out");
    run.err = ReadFileBytes(io / "err");
    return run;
  }

  // A device whose process leaves a mark when it is started at all.
  std::string MarkingDevice() const {
    // The device process first touches the mark file and then execs the settings fixture, so the
    // mark exists only if the tool started the device. Nothing removes the mark, so once one run
    // in a test starts the device, every later DeviceStarted() in that test is true.
    return "--device 'exec:touch " + File("device-started").string() + "; exec " + kSettingsDevice + "' ";
  }
  bool DeviceStarted() const { return fs::exists(File("device-started")); }

  // What a command writes on standard output, as a JSON parser reads it
  // (discarded, not an exception, when it is no JSON).
  nlohmann::json JsonOf(const std::string& args, ToolRun& run) {
    // The run is handed back through the reference so that a caller's failed assertion can print
    // the raw out or err.
    run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // With no callback and exceptions off, text that is not JSON parses to a discarded value. Its
    // is_object() and is_array() are false, so the caller's ASSERT reports it.
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  // Every path these tests use is built from dir.Path, inside one scratch directory per test.
  ScratchDir dir;
};

// The commands that `ulktool --help` lists, the first word of each line.
std::vector<std::string> ListedCommands(const std::string& help) {
  std::vector<std::string> commands;
  // If the help has no "Commands:\n" line, find returns npos and substr throws std::out_of_range,
  // which fails the test.
  std::istringstream in(help.substr(help.find("Commands:\n")));
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, std::regex("^  ([a-z-]+)"))) commands.push_back(m[1]);
  return commands;
}

TEST_F(ToolConventionsTest, EveryCommandAnswersHelpAndDoesNothingElse) {
  ToolRun help = Tool("--help");
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> commands = ListedCommands(help.out);
  // If parsing the help went wrong, fewer commands would be tested and the test could still pass;
  // requiring these names guards against that.
  for (const char* named : {"download", "update", "settings", "csv", "plot", "help"})
    ASSERT_NE(std::find(commands.begin(), commands.end(), named), commands.end()) << named << "\n" << help.out;

  struct Form {
    std::string command;  // whose usage answers
    std::string args;
  };
  std::vector<Form> forms;
  // Three spellings of help for every listed command; each must print that command's usage.
  for (const std::string& command : commands) {
    for (const std::string& form : {command + " --help", command + " -h", "help " + command})
      forms.push_back({command, form});
  }
  // With the arguments that would otherwise download, write or program.
  for (const Form& form : std::vector<Form>{
           {"download", "download flights --csv --force --help"},
           {"download", "download --help flights"},
           {"update", "update app.dat --help"},
           {"settings", "settings --save rocket.settings --help"},
           {"settings", "settings --load rocket.settings --yes -h"},
           {"settings", "settings set lineAMode=1 --yes --help"},
           {"settings", "help settings set"},
           {"firmware", "firmware pack image.bin out.dat --firmware-version 0x0401 --help"},
           {"csv", "csv in.ulk out.csv --help"},
           {"plot", "plot in.ulk out.png --help"},
           {"clear", "clear --yes --help"},
           {"fire", "fire --yes -h"},
       })
    forms.push_back(form);

  for (const Form& form : forms) {
    SCOPED_TRACE(form.args);
    // Every form runs against the marking device, so a form that reached the device would leave
    // the mark.
    ToolRun run = Tool(MarkingDevice() + form.args);
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 only looks for a match starting at the first byte, which makes it a
    // prefix test.
    EXPECT_EQ(run.out.rfind("usage: ulktool " + form.command, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(DeviceStarted());
    // An empty Cwd() means no download folder, settings file, CSV or image was written.
    EXPECT_TRUE(fs::is_empty(Cwd()));
  }
}

TEST_F(ToolConventionsTest, VersionAndTheEndOfTheOptions) {
  ToolRun version = Tool(MarkingDevice() + "--version");
  EXPECT_EQ(version.status, 0);
  // The title is converted with ToUtf8 so that it can be compared with the bytes the tool wrote.
  EXPECT_EQ(version.out, "ulktool (" + ToUtf8(kProgramTitle) + ")\n");
  EXPECT_FALSE(DeviceStarted());

  // After "--" a name that looks like an option is a name.
  ToolRun download = Tool(kSim + "download -- --help");
  EXPECT_EQ(download.status, 0) << download.err;
  EXPECT_TRUE(fs::exists(Cwd() / "--help" / "flight-1.ulk"));
  EXPECT_EQ(download.out.rfind("Saved --help/flight-1.ulk\n", 0), 0u) << download.out;

  // Each of these exits with status 2, writes nothing to standard output, puts a "ulktool: "
  // message on standard error and never starts the device. The cases are an unknown command,
  // download with no or two arguments, help for an unknown command, and logbook with both --json
  // and --csv.
  for (const std::string& args : {std::string("nosuch"), std::string("download"), std::string("help nosuch"),
                                  std::string("download a b"), std::string("logbook --json --csv a")}) {
    SCOPED_TRACE(args);
    ToolRun run = Tool(MarkingDevice() + args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ulktool: "), std::string::npos);
    EXPECT_FALSE(DeviceStarted());
  }
}

TEST_F(ToolConventionsTest, DownloadIntoAPipeGivesTheSavedFilesAndTheCountOnly) {
  ToolRun run = Tool(kSim + "download flights --csv");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  size_t packets = 0;
  // The simulator yields three flights. The expected total is summed from the saved .ulk files, so
  // no packet count is written into the test.
  for (int k = 1; k <= 3; ++k) {
    const std::string name = "flights/flight-" + std::to_string(k);
    // Each flight gives its .ulk line and then its .csv line, and the packet total comes once,
    // after all of them.
    expected += "Saved " + name + ".ulk\nSaved " + name + ".csv\n";
    CAltimeter saved;
    ASSERT_TRUE(saved.LoadDataSet((Cwd() / (name + ".ulk")).wstring()));
    packets += saved.packets.size();
  }
  EXPECT_EQ(run.out, expected + "Packets Read: " + std::to_string(packets) + "\n");
  // How it went is on standard error, without a line or a bar a packet.
  EXPECT_NE(run.err.find("Device Connected.\n"), std::string::npos) << run.err;
  // Standard error here is a file, so there must be no per-packet lines and no carriage returns
  // from a redrawn bar.
  EXPECT_EQ(run.err.find("Packet Read"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_F(ToolConventionsTest, OnATerminalTheBarIsDrawnOnStandardError) {
  // `script` gives the tool a terminal for standard error; standard output goes to a file.
  const fs::path typescript = File("terminal.txt"), out = File("terminal-out.txt");
  // Cwd() is spliced in unquoted, inside the double quotes that script's -c argument gets.
  const std::string inner =
      "cd " + Cwd().string() + " && " ULKTOOL_PATH " " + kSim + "download flights >" + out.string();
  // script's own output is thrown away. The typescript file keeps what reached the terminal, which
  // is only standard error, because standard output was redirected to out.
  const std::string command = "script -qec \"" + inner + "\" " + Quoted(typescript) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string terminal = ReadFileBytes(typescript);
  // A carriage return, a bracket of '#' then '.', the packet count, and another "\r[": the bar is
  // redrawn in place on one line.
  EXPECT_TRUE(std::regex_search(terminal, std::regex("\r\\[#*\\.*\\] packet 1 of at most 1520\r\\[")))
      << terminal;
  // The status line after the bar starts a line of its own.
  EXPECT_NE(terminal.find(" of at most 1520\r\nData read successfully."), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("Saved "), std::string::npos);
  const std::string saved = ReadFileBytes(out);
  EXPECT_EQ(saved.rfind("Saved flights/flight-1.ulk\n", 0), 0u) << saved;
  EXPECT_EQ(saved.find("packet"), std::string::npos);
}

// Each command that takes a file takes "-" for standard input or output, and
// gives the same bytes as with a file.
TEST_F(ToolConventionsTest, DashIsStandardInputOrOutputWhereverAFileGoes) {
  const std::string flight = FixturePath("small-flight.ulk").string();
  std::string image;
  // 3000 bytes, each in the range 0 to 250, written as a raw image and packed into app.dat for the
  // firmware info and update cases.
  for (int i = 0; i < 3000; ++i) image += static_cast<char>(i * 7 % 251);
  WriteFileBytes(File("image.bin"), image);
  ASSERT_EQ(Tool("firmware pack " + Quoted(File("image.bin")) + " " + Quoted(File("app.dat")) +
                 " --firmware-version 0x0401")
                .status,
            0);
  // The simulator's settings, saved once, are what the --load case reads from a file and from
  // standard input.
  ASSERT_EQ(Tool(kSim + "settings --save " + Quoted(File("defaults.settings"))).status, 0);

  struct Case {
    std::string streamArgs;  // with "-"
    std::string input;       // standard input of the stream form, or ""
    std::string streamResult;  // the file it writes, or "" for standard output
    std::string fileArgs;
    std::string fileResult;
  };
  // f is quoted; r and s are left bare. r receives what the file form writes and s what the stream
  // form writes.
  const std::string f = Quoted(flight), r = File("r").string(), s = File("s").string();
  const Case cases[] = {
      {"csv " + f + " -", "", "", "csv " + f + " " + r, r},
      {"csv - " + s, flight, s, "csv " + f + " " + r, r},
      {"xml " + f + " -", "", "", "xml " + f + " " + r, r},
      {"xml - " + s, flight, s, "xml " + f + " " + r, r},
      {"plot " + f + " - --size 320x200", "", "", "plot " + f + " " + r + " --size 320x200", r},
      {"plot - " + s + " --size 320x200", flight, s, "plot " + f + " " + r + " --size 320x200", r},
      {"info -", flight, "", "info " + f, ""},
      {"info --json -", flight, "", "info --json " + f, ""},
      {kSim + "emulate -", flight, "", kSim + "emulate " + f, ""},
      {"firmware pack - - --firmware-version 0x0401", File("image.bin"), "",
       "firmware pack " + Quoted(File("image.bin")) + " " + r + " --firmware-version 0x0401", r},
      {"firmware info -", File("app.dat"), "", "firmware info " + Quoted(File("app.dat")), ""},
      // 4.01 on a device that runs 4.05: older, so --yes.
      {"--device sim:clock=virtual,image=" + s + " update - --yes", File("app.dat"), s,
       "--device sim:clock=virtual,image=" + r + " update " + Quoted(File("app.dat")) + " --yes", r},
      {kSim + "settings --save -", "", "", kSim + "settings --save " + r, r},
      {kSim + "settings --load - --yes", File("defaults.settings"), "",
       kSim + "settings --load " + Quoted(File("defaults.settings")) + " --yes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streamArgs);
    // Removing both before each case keeps a file left by the previous case from passing as this
    // case's result.
    fs::remove(r);
    fs::remove(s);
    ToolRun byFile = Tool(c.fileArgs);
    ASSERT_EQ(byFile.status, 0) << byFile.err;
    // If the case names no result file, the expected bytes are the file form's standard output.
    const std::string expected = c.fileResult.empty() ? byFile.out : ReadFileBytes(c.fileResult);
    // Cases without input read /dev/null, so any read of standard input gets end of file at once.
    ToolRun byStream = Tool(c.streamArgs, c.input.empty() ? fs::path("/dev/null") : fs::path(c.input));
    ASSERT_EQ(byStream.status, 0) << byStream.err;
    // Without this, two empty outputs would compare equal and the case would pass while testing
    // nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(c.streamResult.empty() ? byStream.out : ReadFileBytes(c.streamResult), expected);
    // "-" must never be taken as a file name and created in the working folder.
    EXPECT_FALSE(fs::exists(Cwd() / "-"));
  }

  // The logbook names the file it read from standard input "-".
  ToolRun byFile = Tool("logbook --csv " + f);
  ToolRun byStream = Tool("logbook --csv -", flight);
  ASSERT_EQ(byStream.status, 0) << byStream.err;
  // Every match of the fixture path in the file form's output is replaced by "-", and the result
  // must be exactly what the stream form printed.
  EXPECT_EQ(byStream.out, std::regex_replace(byFile.out, std::regex(flight), "-"));
}

TEST_F(ToolConventionsTest, EveryDeviceCommandExitsWithThreeWithoutADevice) {
  // A 600-byte image of one repeated byte, packed below so that the update command has a real file
  // and can fail only for want of a device.
  WriteFileBytes(File("image.bin"), std::string(600, '\x5a'));
  ASSERT_EQ(Tool("firmware pack " + Quoted(File("image.bin")) + " " + Quoted(File("app.dat")) +
                 " --firmware-version 0x0401")
                .status,
            0);
  std::ostringstream settings;
  // A default record in a real settings file, so --load gets past the file check and fails only
  // for want of a device.
  WriteSettingsFile(settings, SettingsRecord{});
  WriteFileBytes(File("rocket.settings"), settings.str());
  const std::string flight = Quoted(FixturePath("small-flight.ulk"));
  const std::string saved = File("saved.settings").string();
  const std::vector<std::string> commands = {
      "devices", "settings", "settings --json", "settings --save " + saved,
      "settings --load " + Quoted(File("rocket.settings")) + " --yes", "settings set lineAMode=1 --yes", "altitude",
      "voltage", "fire --yes", "clear --yes", "reset-settings --yes", "bootloader", "download flights",
      "emulate " + flight, "update " + Quoted(File("app.dat")), "leave-bootloader"};
  for (const std::string& args : commands) {
    SCOPED_TRACE(args);
    ToolRun run = Tool(kNoDevice + args);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(" not found."), std::string::npos) << run.err;
    // No command may leave a saved settings file or a downloaded flight behind when no device
    // answered.
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(Cwd() / "flights" / "flight-1.ulk"));
  }
  // A script reading JSON still gets JSON.
  ToolRun json = Tool(kNoDevice + "devices --json");
  EXPECT_EQ(json.status, 3);
  // Even with status 3, devices --json prints an empty array, so a parser still gets valid JSON.
  EXPECT_EQ(json.out, "[]\n");
}

TEST_F(ToolConventionsTest, JsonThatAParserReadsWithEveryKeyAlways) {
  CAltimeter flight;
  ASSERT_TRUE(flight.LoadDataSet(FixturePath("small-flight.ulk").wstring()));
  struct Case {
    const char* name;
    std::string comment;  // the bytes in the file
    std::string read;     // what the parser gives
  };
  const Case cases[] = {
      {"utf8.ulk", "Windy, \"gusty\"\n\xC3\xBC" "ber the field \xE2\x9C\x93",
       "Windy, \"gusty\"\n\xC3\xBC" "ber the field \xE2\x9C\x93"},
      {"latin1.ulk", "caf\xE9 \xB0" "C", "caf\xC3\xA9 \xC2\xB0" "C"},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flight.comments = {c.comment};
    ASSERT_TRUE(flight.SaveDataSet(File(c.name).wstring(), 0));
    ToolRun run;
    nlohmann::json info = JsonOf("info --json " + Quoted(File(c.name)), run);
    ASSERT_TRUE(info.is_object()) << run.out;
    EXPECT_EQ(info["comment"], c.read);
    // Changing the comment must leave the flight's figures unchanged; the fixture's apogee stays
    // 35.5.
    EXPECT_EQ(info["apogeeAgl"], 35.5);
    // Only the last file's keys are kept. nlohmann::json keeps object keys sorted, so comparing
    // the vectors compares the key sets.
    keys.clear();
    for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  }

  // A set without samples: the same keys, null where there is no value.
  CAltimeter empty;
  // The set holds a single packet made with kSetStartType, so no statistic has a value.
  empty.packets = {MakePacket(kSetStartType)};
  ASSERT_TRUE(empty.SaveDataSet(File("empty.ulk").wstring(), 0));
  ToolRun run;
  nlohmann::json info = JsonOf("info --json " + Quoted(File("empty.ulk")), run);
  ASSERT_TRUE(info.is_object()) << run.out;
  std::vector<std::string> emptyKeys;
  for (auto it = info.begin(); it != info.end(); ++it) emptyKeys.push_back(it.key());
  EXPECT_EQ(emptyKeys, keys);
  // A missing figure is written as null under its key, never left out, so a script can index every
  // key.
  EXPECT_EQ(info["samples"], 0);
  for (const char* key : {"groundAltitudeMsl", "apogeeAgl", "apogeeTime", "maxVelocity", "maxVelocityTime",
                          "lineAFirstFired", "lineBFirstFired", "batteryMin", "temperatureMin", "temperatureMax"})
    EXPECT_TRUE(info[key].is_null()) << key;

  // settings and devices, from the simulator.
  ToolRun settings;
  nlohmann::json record = JsonOf(kSim + "settings --json", settings);
  ASSERT_TRUE(record.is_object()) << settings.out;
  EXPECT_EQ(record["settingsValid"], true);
  EXPECT_EQ(record["settingsPacket"], "013c001400500000329600960000000400001414e902");
  EXPECT_EQ(record["settings"]["lineAMode"], 2);
  EXPECT_EQ(record["settings"]["machInhibit"], 20);
  // Beside the device's own numbers, the values in the units the program shows.
  EXPECT_EQ(record["settingsValues"]["lineAMode"], "apogee");
  EXPECT_EQ(record["settingsValues"]["machInhibit"], 2.0);
  EXPECT_EQ(record["settingsUnits"]["machInhibit"], "s");
  EXPECT_EQ(record["settingsValues"]["lineBValue"], 150);
  EXPECT_EQ(record["settingsUnits"]["lineBValue"], "m");
  // info here belongs to the empty set, so its settings must match the simulator's defaults field
  // by field.
  EXPECT_EQ(record["settingsValues"], info["settingsValues"]);
  EXPECT_EQ(record["settings"], info["settings"]);  // the same defaults in the same form
  ToolRun devices;
  // "two" makes the simulator present two devices, and both must be listed with the same keys.
  nlohmann::json list = JsonOf("--device sim:two,clock=virtual devices --json", devices);
  ASSERT_TRUE(list.is_array()) << devices.out;
  ASSERT_EQ(list.size(), 2u);
  for (const auto& device : list) {
    EXPECT_EQ(device["mode"], "application");
    EXPECT_EQ(device["version"], "4.05");
    EXPECT_EQ(device["compatible"], true);
    EXPECT_TRUE(device["path"].is_string());
  }
}

// A packet as the settings fixture takes it: "01 3c ...".
std::string SpacedHex(const SettingsPacket& packet) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Each byte becomes its high nibble digit and then its low nibble digit, with a space before
  // every byte but the first; for example, 0xe9 gives "e9".
  for (uint8_t b : packet) hex += std::string(hex.empty() ? "" : " ") + digits[b >> 4] + digits[b & 15];
  return hex;
}

TEST_F(ToolConventionsTest, SettingsSavedOneDayAreTheDevicesRecordAnother) {
  SettingsRecord rocket;
  rocket.lineAMode = Time;
  rocket.lineAValue = 30;
  rocket.lineBDelay = 7;
  rocket.imperialUnits = true;
  rocket.altitudeOffset = -5;
  rocket.minBattery = 140;
  // The packet is built only after every field has its value; SpacedHex reads that packet for the
  // fixture device.
  rocket.BuildPacket();
  // The fixture script gets "normal" and the spaced packet as its arguments. The packet is in
  // double quotes inside the single-quoted exec device string.
  const std::string deviceA = "--device 'exec:" + kSettingsDevice + " normal \"" + SpacedHex(rocket.packet) + "\"' ";
  ToolRun listing = Tool(deviceA + "settings");
  ASSERT_EQ(listing.status, 0) << listing.err;
  // The listing shows shown units, so lineAValue 30 appears as 3.0 s.
  ASSERT_NE(listing.out.find("lineAValue = 3.0 s\n"), std::string::npos) << listing.out;

  ToolRun save = Tool(deviceA + "settings --save rocket-a.settings");
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_EQ(save.out, "Saved rocket-a.settings\n");

  // Another device, another day: the same record is on it, read back.
  for (const std::string& deviceB : {kSim, "--device 'exec:" + kSettingsDevice + "' "}) {
    SCOPED_TRACE(deviceB);
    ToolRun load = Tool(deviceB + "settings --load rocket-a.settings --yes");
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, listing.out);
    // These status lines go to standard error in this order: clearing, then writing.
    EXPECT_NE(load.err.find("Clearing data... please wait a few seconds.\nData cleared.\nWriting settings...\n"
                            "Settings written successfully.\n"),
              std::string::npos)
        << load.err;
  }

  // Without --yes the device is not touched.
  ToolRun unasked = Tool(MarkingDevice() + "settings --load rocket-a.settings");
  // Without --yes the tool refuses with status 2 and the warning, before it starts any device
  // process.
  EXPECT_EQ(unasked.status, 2);
  EXPECT_NE(unasked.err.find("Writing settings will clear all flight data."), std::string::npos);
  EXPECT_FALSE(DeviceStarted());
}

TEST_F(ToolConventionsTest, ADamagedOrForeignSettingsFileIsRefusedBeforeTheDevice) {
  std::ostringstream text;
  WriteSettingsFile(text, SettingsRecord{});
  const std::string good = text.str();
  // from is a regular expression; every match of it in the good file is replaced.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return std::regex_replace(good, std::regex(from), to);
  };
  SettingsRecord outOfRange;
  outOfRange.lineAMode = 6;
  std::ostringstream rangeText;
  // Only the range check can refuse this file, because the field and its checksum agree.
  WriteSettingsFile(rangeText, outOfRange);  // its checksum fits its fields

  struct Case {
    const char* name;
    std::string bytes;
    const char* told;
  };
  const Case cases[] = {
      {"a digit changed", replaced("lineAValue = 150", "lineAValue = 151"), "does not match its settings"},
      {"a line lost", replaced("lineBDelay = 0.0 s\n", ""), "lineBDelay is missing"},
      {"cut short", good.substr(0, good.find("lineAValue")), "lineAValue is missing"},
      {"a data set file", ReadFileBytes(FixturePath("small-flight.ulk")), "not a settings file"},
      {"empty", "", "not a settings file"},
      {"a later format", replaced("settings 2", "settings 3"), "a format this version does not know"},
      {"a field twice", good + "lineAMode = 2\n", "lineAMode appears a second time"},
      {"an unknown field", replaced("deviceFlag", "deviceFlags"), "unknown setting \"deviceFlags\""},
      {"out of range", rangeText.str(), "lineAMode must be one of disabled, time, apogee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(File("bad.settings"), c.bytes);
    // Both forms get bad.settings on standard input; only the "-" form reads it.
    for (const std::string& source : {"settings --load " + Quoted(File("bad.settings")) + " --yes",
                                      std::string("settings --load - --yes")}) {
      ToolRun run = Tool(MarkingDevice() + source, File("bad.settings"));
      // A bad file gives status 1, unlike 2 for usage errors and 3 for no device. It writes
      // nothing to standard output, names the fault on standard error, and the device is never
      // started.
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was written to the device"), std::string::npos) << run.err;
      EXPECT_FALSE(DeviceStarted());
    }
  }
  // The good one, with notes and Windows line ends, is taken.
  const std::string noted = std::regex_replace(good, std::regex("\n"), "\n# rocket A, 38 mm motor\n\n",
                                               std::regex_constants::format_first_only);
  WriteFileBytes(File("good.settings"), std::regex_replace(noted, std::regex("\n"), "\r\n"));
  // The simulator must accept the noted CRLF file with status 0.
  ToolRun run = Tool(kSim + "settings --load " + Quoted(File("good.settings")) + " --yes");
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
