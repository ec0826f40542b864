/*
 * Tests the settings field table. ParseSetting turns text into a field's stored number, scaled by
 * its quantity, and SettingLine prints a record's field in the unit the program shows. ParseField
 * explains a refusal and picks a value field's unit from its line's mode. FindSettingsField looks
 * up a table entry by name.
 */
#include "settings/SettingsFields.h"

#include <gtest/gtest.h>

namespace {

// This dereferences the lookup directly, so only names in the table are passed here.
const SettingQuantity& Of(const char* name) { return FindSettingsField(name)->quantity; }

// A number means what the program shows: seconds and volts with the tenths
// the device keeps, whole metres, modes by name or number.
TEST(SettingsFields, TypedValuesInTheUnitsShown) {
  struct Case {
    const char* field;
    const char* text;
    SettingText read;
    long value;
  };
  // Seconds and volts are stored as tenths, so 2 reads as 20 and 6553.5 as 65535. One more tenth
  // is out of range, a second decimal is TooPrecise, and 2., 1e3 or another field's unit are
  // Malformed. A number too long for any range is OutOfRange, not Malformed. Whole-metre offsets
  // take 1.0 but not 1.5, and modes take a name in either letter case or a number from 0 to 5.
  const Case cases[] = {
      {"machInhibit", "2", SettingText::Value, 20},
      {"machInhibit", " 2.5 s ", SettingText::Value, 25},
      {"machInhibit", "2.50", SettingText::Value, 25},
      {"machInhibit", ".5", SettingText::Value, 5},
      {"machInhibit", "6553.5", SettingText::Value, 65535},
      {"machInhibit", "6553.6", SettingText::OutOfRange, 0},
      {"machInhibit", "2.55", SettingText::TooPrecise, 0},
      {"machInhibit", "2 V", SettingText::Malformed, 0},
      {"machInhibit", "2.", SettingText::Malformed, 0},
      {"machInhibit", "", SettingText::Malformed, 0},
      {"machInhibit", "1e3", SettingText::Malformed, 0},
      {"machInhibit", "99999999999999999999", SettingText::OutOfRange, 0},
      {"minBattery", "8", SettingText::Value, 80},
      {"minBattery", "8.4V", SettingText::Value, 84},
      {"minBattery", "14", SettingText::Value, 140},
      {"minBattery", "14.1", SettingText::OutOfRange, 0},
      {"lineADelay", "25.5", SettingText::Value, 255},
      {"lineADelay", "-0.1", SettingText::OutOfRange, 0},
      {"lineAOnTime", "2", SettingText::Value, 20},
      {"altitudeOffset", "-5 m", SettingText::Value, -5},
      {"altitudeOffset", "-32768", SettingText::Value, -32768},
      {"altitudeOffset", "1.5", SettingText::TooPrecise, 0},
      {"altitudeOffset", "1.0", SettingText::Value, 1},
      {"lineAMode", "apogee", SettingText::Value, Apogee},
      {"lineAMode", "AltitudeBeforeApogee", SettingText::Value, AltitudeBeforeApogee},
      {"lineAMode", "5", SettingText::Value, PeakClimbVelocity},
      {"lineAMode", "6", SettingText::OutOfRange, 0},
      {"lineAMode", "apogee!", SettingText::Malformed, 0},
      {"deviceParam1", "65535", SettingText::Value, 65535},
      {"imperialUnits", "1", SettingText::Value, 1},
      {"imperialUnits", "2", SettingText::OutOfRange, 0},
  };
  for (const Case& c : cases) {
    long value = 0;
    EXPECT_EQ(ParseSetting(Of(c.field), c.text, value), c.read) << c.field << " \"" << c.text << "\"";
    // value is compared only on success, since a refusal promises nothing about it.
    if (c.read == SettingText::Value) {
      EXPECT_EQ(value, c.value) << c.field << " \"" << c.text << "\"";
    }
  }
}

TEST(SettingsFields, ShownWithOneDecimalWhereTheDeviceKeepsTenths) {
  SettingsRecord r;
  r.machInhibit = 25;
  r.minBattery = 84;
  r.altitudeOffset = -7;
  r.lineAMode = Time;
  r.lineAValue = 155;
  r.lineBMode = Apogee;
  r.lineBValue = 155;  // kept, in metres as the altitude modes read it
  r.lineADelay = 5;
  // Each value field takes the unit of its own line's mode, so 155 prints as 15.5 s under time and
  // as 155 m under apogee.
  const char* const expected[] = {"deviceFlag = 1",          "deviceParam1 = 60",   "machInhibit = 2.5 s",
                                  "minBattery = 8.4 V",      "altitudeOffset = -7 m", "lineAMode = time",
                                  "lineBMode = apogee",      "lineAValue = 15.5 s", "lineBValue = 155 m",
                                  "imperialUnits = 0",       "deviceParam2 = 1024", "lineADelay = 0.5 s",
                                  "lineBDelay = 0.0 s",      "lineAOnTime = 2.0 s", "lineBOnTime = 2.0 s"};
  // The expected array must list kSettingsFieldCount lines in the table's order.
  for (size_t i = 0; i < kSettingsFieldCount; ++i) EXPECT_EQ(SettingLine(kSettingsFields[i], r), expected[i]);
}

// A refusal names the field, its unit and its range, or why the value is too fine.
TEST(SettingsFields, ARefusalSaysWhy) {
  SettingsRecord timed;
  // With Line A timed and Line B left at altitude, each value field is judged in its mode's unit,
  // and the message names that mode.
  timed.lineAMode = Time;
  struct Case {
    const char* field;
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"machInhibit", "7000",
       "machInhibit must be a number of seconds (s) from 0 to 6553.5, in tenths of a second, not \"7000\""},
      {"minBattery", "8.25", "minBattery is kept in tenths of a volt: \"8.25\" has more than one decimal"},
      {"lineAMode", "up",
       "lineAMode must be one of disabled, time, apogee, altitude, altitudeBeforeApogee, peakClimbVelocity (or 0 "
       "to 5), not \"up\""},
      {"lineBValue", "150.5", "lineBValue is kept in whole metres: \"150.5\" is not a whole number (lineBMode is altitude)"},
      {"lineAValue", "150 m",
       "lineAValue must be a number of seconds (s) from 0 to 6553.5, in tenths of a second, not \"150 m\" (lineAMode "
       "is time)"},
      {"deviceParam2", "-1", "deviceParam2 must be a whole number from 0 to 65535, not \"-1\""},
  };
  for (const Case& c : cases) {
    long value = 0;
    std::string problem;
    EXPECT_FALSE(ParseField(*FindSettingsField(c.field), timed, c.text, value, problem));
    EXPECT_EQ(problem, c.problem);
  }
  long value = 0;
  // A value that reads correctly empties problem, even when it held text from before.
  std::string problem = "stale";
  EXPECT_TRUE(ParseField(*FindSettingsField("lineAValue"), timed, "2.5", value, problem));
  EXPECT_EQ(value, 25);
  EXPECT_EQ(problem, "");
}

}  // namespace
