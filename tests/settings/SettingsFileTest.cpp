#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "settings/SettingsFile.h"

namespace {

std::string FileOf(const SettingsRecord& record) {
  std::ostringstream out;
  WriteSettingsFile(out, record);
  return out.str();
}

bool Read(const std::string& text, SettingsRecord& record, std::string& problem) {
  std::istringstream in(text);
  return ReadSettingsFile(in, record, problem);
}

std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  return std::regex_replace(text, std::regex(from), to);
}

// Every field at its default, its lowest and its highest value goes through a
// settings file and comes back as the same packet, whatever the line modes.
TEST(SettingsFile, WrittenAndReadBackAtTheEndsOfEveryRange) {
  SettingsRecord lowest, highest, timed;
  for (const SettingsField& field : kSettingsFields) {
    field.set(lowest, field.quantity.minimum);
    field.set(highest, field.quantity.maximum);
  }
  timed.lineAMode = timed.lineBMode = Time;
  timed.lineAValue = 65535;
  timed.lineBValue = 1;
  for (SettingsRecord record : {SettingsRecord{}, lowest, highest, timed}) {
    record.BuildPacket();
    const std::string file = FileOf(record);
    SettingsRecord read;
    read.lineAValue = 1;  // not what the file holds
    std::string problem;
    ASSERT_TRUE(Read(file, read, problem)) << problem << "\n" << file;
    EXPECT_EQ(read.packet, record.packet) << file;
    for (const SettingsField& field : kSettingsFields) EXPECT_EQ(field.get(read), field.get(record)) << field.name;
  }
}

TEST(SettingsFile, WrittenInTheUnitsShownWithItsChecksum) {
  EXPECT_EQ(FileOf(SettingsRecord{}),
            "ULK USB settings 2\n"
            "deviceFlag = 1\ndeviceParam1 = 60\nmachInhibit = 2.0 s\nminBattery = 8.0 V\naltitudeOffset = 0 m\n"
            "lineAMode = apogee\nlineBMode = altitude\nlineAValue = 150 m\nlineBValue = 150 m\nimperialUnits = 0\n"
            "deviceParam2 = 1024\nlineADelay = 0.0 s\nlineBDelay = 0.0 s\nlineAOnTime = 2.0 s\nlineBOnTime = 2.0 s\n"
            "checksum = 0x02e9\n");
}

// The first format, the device's own numbers, is still read as it was meant.
TEST(SettingsFile, TheFirstFormatIsReadInTheDevicesNumbers) {
  const std::string raw =
      "ULK USB settings 1\n"
      "deviceFlag = 1\ndeviceParam1 = 60\nmachInhibit = 25\nminBattery = 84\naltitudeOffset = -5\n"
      "lineAMode = 1\nlineBMode = 3\nlineAValue = 35\nlineBValue = 150\nimperialUnits = 0\n"
      "deviceParam2 = 1024\nlineADelay = 5\nlineBDelay = 0\nlineAOnTime = 20\nlineBOnTime = 20\n";
  SettingsRecord expected;
  expected.machInhibit = 25;
  expected.minBattery = 84;
  expected.altitudeOffset = -5;
  expected.lineAMode = Time;
  expected.lineAValue = 35;
  expected.lineADelay = 5;
  expected.BuildPacket();
  char checksum[32];
  std::snprintf(checksum, sizeof checksum, "checksum = 0x%04x\n", expected.ComputeChecksum());
  SettingsRecord read;
  std::string problem;
  ASSERT_TRUE(Read(raw + checksum, read, problem)) << problem;
  EXPECT_EQ(read.packet, expected.packet);
  // Its numbers are the device's: a 2 there was 0.2 s, as it always was.
  EXPECT_FALSE(Read(Replaced(raw + checksum, "lineAMode = 1", "lineAMode = time"), read, problem));
  EXPECT_EQ(problem, "line 7: lineAMode must be a whole number from 0 to 5, not \"time\"");
  // A file of the first format was always written by the program, with its checksum.
  EXPECT_FALSE(Read(raw, read, problem));
  EXPECT_EQ(problem, "the checksum is missing");
}

// A file written by hand has no checksum: taken when every field is there and
// in range, a line's value in the unit of its mode.
TEST(SettingsFile, AHandWrittenFileWithoutAChecksum) {
  const std::string hand =
      "ULK USB settings 2\n"
      "# rocket A\n"
      "lineAMode = time\nlineAValue = 2.5\nlineBMode = ALTITUDE\nlineBValue = 300\n"
      "machInhibit = 3\nminBattery = 7.5 V\naltitudeOffset = 0\nimperialUnits = 0\n"
      "deviceFlag = 1\ndeviceParam1 = 60\ndeviceParam2 = 1024\n"
      "lineADelay = 0.5 s\nlineBDelay = 1\nlineAOnTime = 2\nlineBOnTime = 2\n";
  SettingsRecord read;
  std::string problem;
  ASSERT_TRUE(Read(hand, read, problem)) << problem;
  EXPECT_EQ(read.lineAValue, 25);
  EXPECT_EQ(read.lineBValue, 300);
  EXPECT_EQ(read.lineBMode, Altitude);
  EXPECT_EQ(read.machInhibit, 30);
  EXPECT_EQ(read.minBattery, 75);
  EXPECT_EQ(read.lineADelay, 5);
  EXPECT_EQ(read.lineBDelay, 10);

  struct Case {
    std::string text;
    const char* problem;
  };
  const Case cases[] = {
      {Replaced(hand, "lineBOnTime = 2\n", ""), "lineBOnTime is missing"},
      {Replaced(hand, "lineAValue = 2.5", "lineAValue = 2.55"),
       "line 4: lineAValue is kept in tenths of a second: \"2.55\" has more than one decimal (lineAMode is time)"},
      {Replaced(hand, "lineBValue = 300", "lineBValue = 300.5"),
       "line 6: lineBValue is kept in whole metres: \"300.5\" is not a whole number (lineBMode is altitude)"},
      {Replaced(hand, "minBattery = 7.5 V", "minBattery = 15"),
       "line 8: minBattery must be a number of volts (V) from 0 to 14, in tenths of a volt, not \"15\""},
  };
  for (const Case& c : cases) {
    SettingsRecord untouched;
    EXPECT_FALSE(Read(c.text, untouched, problem));
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(untouched.packet, kDefaultSettingsPacket);
  }
}

TEST(SettingsFile, ARefusedFileLeavesTheRecordAsItWas) {
  SettingsRecord record;
  record.lineBValue = 321;
  record.BuildPacket();
  const SettingsRecord before = record;
  std::string problem;
  EXPECT_FALSE(Read(std::string(kSettingsFileSignature) + "\nlineAMode = 1\n", record, problem));
  EXPECT_EQ(problem, "deviceFlag is missing");
  EXPECT_EQ(record.packet, before.packet);
  EXPECT_EQ(record.lineAMode, before.lineAMode);
}

// The checksum guards a saved file: one wrong checksum line is not mended by
// a right one after it, and a missing field is missed whichever it is, even
// when its default makes the checksum come out right.
TEST(SettingsFile, TheChecksumAndEveryFieldAreChecked) {
  const std::string good = FileOf(SettingsRecord{});
  const std::string last = std::string(kSettingsFields[kSettingsFieldCount - 1].name);
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  };
  const Case cases[] = {
      {"a wrong checksum, then the right one", Replaced(good, "checksum", "checksum = 0x02ea\nchecksum"),
       "line 18: a second checksum"},
      {"the last field missing, at its default", Replaced(good, last + " = 2.0 s\n", ""),
       "lineBOnTime is missing"},
      {"the first field missing, at its default", Replaced(good, "deviceFlag = 1\n", ""), "deviceFlag is missing"},
      {"a value changed", Replaced(good, "lineBDelay = 0.0", "lineBDelay = 0.1"),
       "the checksum 0x02e9 does not match its settings (0x02ea): the file is damaged or was edited"},
  };
  for (const Case& c : cases) {
    SettingsRecord read;
    std::string problem;
    EXPECT_FALSE(Read(c.text, read, problem)) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

}  // namespace
