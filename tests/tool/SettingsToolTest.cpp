/*
 * Drives ulktool's settings and device commands against two devices: the simulator with a virtual
 * clock, and a shell script run through exec, each expected to give the same output. Listing
 * builds the expected output of a settings listing from a SettingsRecord's packet and a field
 * text, and With edits kDefaultFields one field at a time. The cases use exit status 0 for
 * success, 1 for a failure on the device, 2 for a refused or malformed command and 3 when no
 * altimeter is found. Through --trace they also check that a refusal never connects.
 */
#include <regex>
#include <sstream>

#include "records/SettingsRecord.h"
#include "tests/TestSupport.h"

namespace {

// The trailing space lets a command be appended directly.
const std::string kSim = "--device sim:clock=virtual ";
const std::string kExec = "--device 'exec:sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh' ";

// Without a newline, find gives npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What `settings` prints for a record: its packet, then every field in the
// units the program shows.
std::string Listing(SettingsRecord r, const std::string& fields) {
  // r.packet is printed as it stands; callers that change a field run BuildPacket first so the
  // bytes match.
  std::ostringstream out;
  out << "packet:";
  static const char digits[] = "0123456789abcdef";
  // Two lower-case hex digits a byte, each after a space.
  for (uint8_t b : r.packet) out << ' ' << digits[b >> 4] << digits[b & 15];
  out << "\nchecksum: valid\n" << fields;
  return out.str();
}

// The field listing of the default record, in the order and units the tool prints.
const std::string kDefaultFields =
    "deviceFlag = 1\ndeviceParam1 = 60\nmachInhibit = 2.0 s\nminBattery = 8.0 V\naltitudeOffset = 0 m\n"
    "lineAMode = apogee\nlineBMode = altitude\nlineAValue = 150 m\nlineBValue = 150 m\nimperialUnits = 0\n"
    "deviceParam2 = 1024\nlineADelay = 0.0 s\nlineBDelay = 0.0 s\nlineAOnTime = 2.0 s\nlineBOnTime = 2.0 s\n";

std::string With(std::string fields, const std::string& from, const std::string& to) {
  // Only the first match is replaced; if from is missing, find gives npos and replace throws
  // std::out_of_range.
  fields.replace(fields.find(from), from.size(), to);
  return fields;
}

}  // namespace

TEST(SettingsToolTest, SettingsPrintsTheDevicePacketAndItsFields) {
  for (const std::string& device : {kSim, kExec}) {
    SCOPED_TRACE(device);
    ToolRun run = RunTool(device + "settings");
    EXPECT_EQ(run.status, 0) << run.err;
    // Both devices hold the same default packet.
    EXPECT_EQ(FirstLine(run.out), "packet: 01 3c 00 14 00 50 00 00 32 96 00 96 00 00 00 04 00 00 14 14 e9 02");
    EXPECT_EQ(run.out, Listing(SettingsRecord{}, kDefaultFields));
  }
}

// The numbers the program shows mean the same in the tool: 2 s and 8 V, not
// 0.2 s and 0.8 V; a line's value in the unit of its mode; modes by name.
TEST(SettingsToolTest, SettingsSetTakesTheUnitsTheProgramShows) {
  struct Case {
    const char* args;
    void (*expect)(SettingsRecord&);
    std::string fields;
  };
  // The record keeps tenths: machInhibit=2 becomes 20 and minBattery=8 becomes 80, which the
  // default listing already shows as 2.0 s and 8.0 V.
  const Case cases[] = {
      {"machInhibit=2 minBattery=8",
       [](SettingsRecord& r) {
         r.machInhibit = 20;
         r.minBattery = 80;
       },
       kDefaultFields},
      {"lineAMode=time lineAValue=3 imperialUnits=1 altitudeOffset=-5 minBattery=14 lineBDelay=2.5s",
       [](SettingsRecord& r) {
         // In time mode lineAValue=3 is stored as 30 tenths. altitudeOffset stays in whole metres,
         // -5, and a value may carry its unit, as 2.5s gives 25.
         r.lineAMode = Time;
         r.lineAValue = 30;
         r.imperialUnits = true;
         r.altitudeOffset = -5;
         r.minBattery = 140;
         r.lineBDelay = 25;
       },
       With(With(With(With(With(With(kDefaultFields, "lineAMode = apogee", "lineAMode = time"), "lineAValue = 150 m",
                                "lineAValue = 3.0 s"),
                           "imperialUnits = 0", "imperialUnits = 1"),
                      "altitudeOffset = 0 m", "altitudeOffset = -5 m"),
                 "minBattery = 8.0 V", "minBattery = 14.0 V"),
            "lineBDelay = 0.0 s", "lineBDelay = 2.5 s")},
      // The mode given by number; the value's unit is the device's mode's (altitude).
      {"lineBValue=300 lineAMode=1",
       [](SettingsRecord& r) {
         // lineAMode=1 is time, so the stored lineAValue of 150 now reads as tenths of a second,
         // 15.0 s, while lineBValue=300 stays 300 m.
         r.lineBValue = 300;
         r.lineAMode = Time;
       },
       With(With(With(kDefaultFields, "lineBValue = 150 m", "lineBValue = 300 m"), "lineAMode = apogee",
                 "lineAMode = time"),
            "lineAValue = 150 m", "lineAValue = 15.0 s")},
  };
  for (const Case& c : cases) {
    SettingsRecord expected;
    c.expect(expected);
    expected.BuildPacket();
    for (const std::string& device : {kSim, kExec}) {
      SCOPED_TRACE(device + c.args);
      // --yes answers the question about clearing the data; standard output is then the listing of
      // the record written.
      ToolRun run = RunTool(device + "settings set " + c.args + " --yes");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, Listing(expected, c.fields));
      EXPECT_NE(run.err.find("Clearing data... please wait a few seconds.\nData cleared.\nWriting settings...\n"
                             "Settings written successfully.\n"),
                std::string::npos)
          << run.err;
    }
  }
}

// The warnings come before anything is written: printed with --yes, which
// answers them, and without it, when the device is not touched at all.
TEST(SettingsToolTest, SettingsSetTellsTheWarnings) {
  const std::string inhibit =
      "The inhibit setting is very large. Please make sure that it is the correct setting.\nWrite the settings anyway?\n";
  const std::string disabled =
      "One or both of the ejection lines are disabled. Make sure this is correct.\nWrite the settings anyway?\n";
  // machInhibit=25 draws the inhibit warning and lineBMode=disabled the other; both come, in that
  // order, before the connection attempt.
  ToolRun agreed = RunTool(kSim + "settings set machInhibit=25 lineBMode=disabled --yes");
  EXPECT_EQ(agreed.status, 0) << agreed.err;
  EXPECT_NE(agreed.err.find(inhibit + disabled + "Attempting to connect to device.\nClearing data..."),
            std::string::npos)
      << agreed.err;
  EXPECT_NE(agreed.out.find("machInhibit = 25.0 s\n"), std::string::npos) << agreed.out;

  // lineAMode=0 disables line A by number. Without --yes the run stops with status 2 after the
  // warnings and the clear-data notice.
  ToolRun unasked = RunTool(kSim + "--trace settings set machInhibit=25 lineAMode=0");
  EXPECT_EQ(unasked.status, 2);
  EXPECT_EQ(unasked.err.rfind(inhibit + disabled + "Writing settings will clear all flight data.\n", 0), 0u)
      << unasked.err;
  EXPECT_EQ(unasked.err.find("Device Connected."), std::string::npos) << unasked.err;
  EXPECT_TRUE(unasked.out.empty());
}

TEST(SettingsToolTest, AnInvalidPacketIsShownAsReadAndReplacedByTheDefaultsBeforeAChange) {
  // The script's corrupt mode hands back a packet whose checksum fails; it is still listed byte
  // for byte.
  const std::string corrupt = "--device 'exec:sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh corrupt' ";
  ToolRun read = RunTool(corrupt + "settings");
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out.substr(0, read.out.find("deviceFlag")),
            "packet: 01 3c 00 14 00 50 00 00 32 96 00 96 00 00 00 04 00 00 14 14 ea 02\nchecksum: invalid\n");

  // The defaults, not the corrupt packet, are the base of the change, so only lineBValue differs
  // from them.
  SettingsRecord expected;
  expected.lineBValue = 200;
  expected.BuildPacket();
  ToolRun set = RunTool(corrupt + "settings set lineBValue=200 --yes");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.err.find("Checksum failed. The device settings are invalid.\nDisplaying default settings.\n"),
            std::string::npos)
      << set.err;
  EXPECT_EQ(set.out, Listing(expected, With(kDefaultFields, "lineBValue = 150 m", "lineBValue = 200 m")));
}

TEST(SettingsToolTest, RefusesWithoutYesOrOutOfRangeBeforeTouchingTheDevice) {
  struct Case {
    const char* args;
    const char* message;  // on standard error
  };
  // Each case is refused with status 2: clearing commands without --yes, and values out of range
  // (6553.5 s is 65535 tenths, 25.5 s is 255). Also refused are more decimals than a field keeps,
  // a mode beyond 0 to 5, an unknown or misspelt name, a NAME without =VALUE, and set with no
  // pairs.
  const Case cases[] = {
      {"settings set lineAMode=1", "Writing settings will clear all flight data.\n"},
      {"reset-settings", "Writing settings will clear all flight data.\n"},
      {"clear", "Clearing the device erases all its flight data.\n"},
      {"fire", "run it with --yes"},
      {"calibrate 1330", "Writing settings will clear all flight data.\n"},
      {"calibrate 15501 --yes", "out of range. Please enter a value from 0 to 15500 meters."},
      {"calibrate high --yes", "Please enter your aproximate MSL altitude"},
      {"settings set lineAMode=6 --yes", "lineAMode must be one of disabled, time, apogee, altitude, "
                                          "altitudeBeforeApogee, peakClimbVelocity (or 0 to 5), not \"6\""},
      {"settings set minBattery=14.1 --yes", "minBattery must be a number of volts (V) from 0 to 14"},
      {"settings set minBattery=8.25 --yes", "minBattery is kept in tenths of a volt: \"8.25\" has more than one decimal"},
      {"settings set altitudeOffset=40000 --yes", "altitudeOffset must be a whole number of metres (m) from -32768 to 32767"},
      {"settings set lineADelay=25.6 --yes", "lineADelay must be a number of seconds (s) from 0 to 25.5"},
      {"settings set machInhibit=-1 --yes", "machInhibit must be a number of seconds (s) from 0 to 6553.5"},
      {"settings set machInhibit=2V --yes", "machInhibit must be a number of seconds (s)"},
      {"settings set lineBValue=1e3 lineBMode=altitude --yes", "lineBValue must be a whole number of metres (m)"},
      {"settings set lineAValue=2.55 lineAMode=time --yes",
       "lineAValue is kept in tenths of a second: \"2.55\" has more than one decimal (lineAMode is time)"},
      {"settings set imperialUnits= --yes", "imperialUnits must be a whole number from 0 to 1"},
      {"settings set lineAmode=1 --yes", "unknown setting \"lineAmode\""},
      {"settings set lineAMode --yes", "expected NAME=VALUE"},
      {"settings set --yes", "needs at least one NAME=VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // --trace would report a connection, so the absence of Device Connected and Resetting device
    // shows the device was never touched.
    ToolRun run = RunTool(kSim + "--trace " + c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Device Connected."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Resetting device"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // Without --trace, the refusal of clear is the first line of standard error.
  EXPECT_EQ(FirstLine(RunTool(kSim + "clear").err), "Clearing the device erases all its flight data.");
}

// Without its mode, a line's value takes the unit of the mode the device
// holds: read first, and refused before anything is cleared or written.
TEST(SettingsToolTest, ALineValueIsReadInTheUnitOfTheDevicesMode) {
  // No lineBMode is given, so the tool reads the device's mode, altitude, before judging 300.5,
  // and refuses it as not whole metres before any clearing.
  ToolRun run = RunTool(kSim + "settings set lineBValue=300.5 --yes");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Settings read successfully.\nulktool: lineBValue is kept in whole metres: \"300.5\" is not "
                         "a whole number (lineBMode is altitude)\nulktool: nothing was written to the device\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Clearing data"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
}

// The program's calibration, with its question answered by --yes: the
// device's settings go back with only the offset moved.
TEST(SettingsToolTest, CalibrateMovesTheOffsetAndSaysWhatItApplied) {
  struct Case {
    std::string device;
    const char* ground;
    std::regex lastLine;  // on standard error
    int low, high;        // the offset written
  };
  // The script's device reads 1320 m, so 1330 needs an offset of 10; the simulator is allowed 9 to
  // 11. With ground=1320 and 1000 asked, -320 is needed but -128 is applied, leaving 1320 - 128 -
  // 1000 = 192 m high, with 190 to 192 allowed.
  const Case cases[] = {
      {kSim, "1330", std::regex("Calibration complete\\.\n$"), 9, 11},
      {kExec, "1330", std::regex("Calibration complete\\.\n$"), 10, 10},
      {"--device sim:ground=1320,clock=virtual ", "1000",
       std::regex("Calibration complete as far as the device allows: offset -128m applied; it still reads 19[0-2] m "
                  "high\\.\n$"),
       -128, -128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + c.ground);
    ToolRun run = RunTool(c.device + "calibrate " + c.ground + " --yes");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, c.lastLine)) << run.err;
    std::smatch offset;
    ASSERT_TRUE(std::regex_search(run.out, offset, std::regex("\naltitudeOffset = (-?[0-9]+) m\n"))) << run.out;
    EXPECT_GE(std::stoi(offset[1]), c.low);
    EXPECT_LE(std::stoi(offset[1]), c.high);
    // Everything else as the device held it.
    EXPECT_NE(run.out.find("\nlineBMode = altitude\nlineAValue = 150 m\n"), std::string::npos) << run.out;
  }
}

TEST(SettingsToolTest, AltitudeAndVoltageLines) {
  ToolRun altitude = RunTool("--device sim:ground=1000,clock=virtual altitude");
  EXPECT_EQ(altitude.status, 0) << altitude.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(altitude.out, m,
                               std::regex("Current MSL Altitude: ([0-9.]+) m / ([0-9.]+) ft\\. \n")))
      << altitude.out;
  // The simulated ground of 1000 m comes back within half a metre, and feet are metres divided by
  // 0.3048.
  EXPECT_NEAR(std::stod(m[1]), 1000.0, 0.51);
  EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]) / 0.3048, 0.01);

  ToolRun sim = RunTool(kSim + "voltage");
  EXPECT_EQ(sim.status, 0) << sim.err;
  EXPECT_EQ(sim.out, "Current Voltage: 8.4 Volts\n");
  ToolRun execAltitude = RunTool(kExec + "altitude");
  EXPECT_EQ(execAltitude.status, 0) << execAltitude.err;
  // 1320 / 0.3048 is 4330.71 to two decimals; the line ends with a space before its newline.
  EXPECT_EQ(execAltitude.out, "Current MSL Altitude: 1320 m / 4330.71 ft. \n");
  ToolRun exec = RunTool(kExec + "voltage");
  EXPECT_EQ(exec.status, 0) << exec.err;
  EXPECT_EQ(exec.out, "Current Voltage: 9.3 Volts\n");
}

TEST(SettingsToolTest, DeviceActions) {
  struct Case {
    const char* args;
    const char* out;  // the start of standard output
  };
  // Each command's standard output must start with the given text; reset-settings lists the
  // default packet.
  const Case cases[] = {
      {"fire --yes", "Done.\n"},
      {"clear --yes", "Data cleared successfully.\n"},
      {"reset-settings --yes", "packet: 01 3c 00 14 00 50 00 00 32 96 00 96 00 00 00 04 00 00 14 14 e9 02\n"},
      {"bootloader", "Device connected in bootloader mode.\nDevice bootloader version: 4.00\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& device : {kSim, kExec}) {
      // The script does not play the bootloader.
      if (device == kExec && std::string(c.args) == "bootloader") continue;
      SCOPED_TRACE(device + c.args);
      ToolRun run = RunTool(device + c.args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    }
  }
}

TEST(SettingsToolTest, ExitStatusesOfMissingDevicesAndFailures) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  // A simulator started with version=0x0310 or in bootloader mode counts as no altimeter, status
  // 3. A script cut short fails the settings read for both settings and altitude, status 1.
  const Case cases[] = {
      {"--device sim:version=0x0310,clock=virtual settings", 3,
       "Altimeter not found. Make sure it is properly connected to the PC.\n"},
      {"--device sim:bootloader,clock=virtual voltage", 3,
       "Altimeter not found. Make sure it is properly connected to the PC.\n"},
      {"--device 'exec:sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh truncated' settings", 1,
       "Failed to read settings.\n"},
      {"--device 'exec:sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh truncated' altitude", 1,
       "Failed to read settings.\n"},
      // A device that is there and refuses the erase failed; it is no missing device.
      {"--device 'exec:sh " ULK_SOURCE_DIR "/tests/fixtures/settings-device.sh refuse-erase' clear --yes", 1,
       "Failed to clear data.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // No failure prints anything on standard output.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}
