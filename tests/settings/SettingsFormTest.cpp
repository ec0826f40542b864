#include "settings/SettingsForm.h"

#include <tuple>
#include <vector>

#include "resources/resource.h"
#include "tests/TestSupport.h"

namespace {

// Every working field, for whole-record comparisons.
auto Fields(const SettingsRecord& r) {
  return std::make_tuple(r.deviceFlag, r.deviceParam1, r.machInhibit, r.minBattery, r.altitudeOffset, r.lineAMode,
                         r.lineBMode, r.lineAValue, r.lineBValue, r.imperialUnits, r.deviceParam2, r.lineADelay,
                         r.lineBDelay, r.lineAOnTime, r.lineBOnTime);
}

// The form as the user would fill it.
SettingsControls Typed(int modeA, const wchar_t* timeA, const wchar_t* altA, const wchar_t* delayA, const wchar_t* onA,
                       int modeB, const wchar_t* timeB, const wchar_t* altB, const wchar_t* delayB, const wchar_t* onB,
                       const wchar_t* inhibit, bool imperial, const wchar_t* battery) {
  SettingsControls c;
  c.lineA = {modeA, timeA, altA, delayA, onA};
  c.lineB = {modeB, timeB, altB, delayB, onB};
  c.machInhibit = inhibit;
  c.imperial = imperial;
  c.minBattery = battery;
  return c;
}

SettingsControls Valid() {
  return Typed(Time, L"5", L"150", L"1", L"2", Altitude, L"0", L"300", L"2", L"3.0", L"3", false, L"8");
}

}  // namespace

// The form shows what the device holds: seconds and volts with their tenths.
TEST(SettingsFormTest, ShowPutsEachWorkingFieldInItsControl) {
  SettingsRecord r;
  r.lineAMode = Time;
  r.lineAValue = 155;
  r.lineADelay = 25;
  r.lineAOnTime = 17;
  r.lineBMode = 9;  // not a mode of this program: no radio
  r.lineBValue = 65535;
  r.lineBDelay = 255;
  r.lineBOnTime = 255;
  r.machInhibit = 65535;
  r.imperialUnits = true;
  r.minBattery = 84;
  const SettingsControls c = ShowSettingsForm(r);
  EXPECT_EQ(c.lineA.checkedMode, Time);
  EXPECT_EQ(c.lineA.time, L"15.5");
  EXPECT_EQ(c.lineA.altitude, L"155");
  EXPECT_EQ(c.lineA.delay, L"2.5");
  EXPECT_EQ(c.lineA.onTime, L"1.7");
  EXPECT_EQ(c.lineB.checkedMode, -1);
  EXPECT_EQ(c.lineB.time, L"6553.5");
  EXPECT_EQ(c.lineB.altitude, L"65535");
  EXPECT_EQ(c.lineB.delay, L"25.5");
  EXPECT_EQ(c.lineB.onTime, L"25.5");
  EXPECT_EQ(c.machInhibit, L"6553.5");
  EXPECT_TRUE(c.imperial);
  EXPECT_EQ(c.minBattery, L"8.4");
}

// What the user typed is exactly what the packet carries.
TEST(SettingsFormTest, TypedFieldsBuildTheirPacketByteForByte) {
  struct Case {
    SettingsControls typed;
    SettingsPacket packet;
  };
  const Case cases[] = {
      // Line A Time 5 s, Line B Altitude 300 m, delays 1 s and 2 s, on times 2 s and 3 s, Mach 3 s, Metric, 8 V.
      {Valid(), {0x01, 0x3C, 0x00, 0x1E, 0x00, 0x50, 0x00, 0x00, 0x31, 0x32, 0x00,
                 0x2C, 0x01, 0x00, 0x00, 0x04, 0x0A, 0x14, 0x14, 0x1E, 0x00, 0x00}},
      // Every field at the top of its range.
      {Typed(AltitudeBeforeApogee, L"0", L"65535", L"25.5", L"25.5", Time, L"6553.5", L"0", L"25.5", L"25.5",
             L"6553.5", true, L"14"),
       {0x01, 0x3C, 0x00, 0xFF, 0xFF, 0x8C, 0x00, 0x00, 0x14, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      // Tenths where the device keeps them: 2.5 s, 0.3 s, 8.4 V.
      {Typed(Time, L"2.5", L"", L"0.3", L"1.5", Apogee, L"", L"", L" 2.5 ", L"0.1", L"2.5", false, L"8.4"),
       {0x01, 0x3C, 0x00, 0x19, 0x00, 0x54, 0x00, 0x00, 0x21, 0x19, 0x00,
        0x96, 0x00, 0x00, 0x00, 0x04, 0x03, 0x19, 0x0F, 0x01, 0x00, 0x00}},
      // Zeros, Line A disabled and Line B at peak climb velocity keep their values.
      {Typed(Disabled, L"", L"", L"0", L"0", PeakClimbVelocity, L"x", L"", L"0", L"0", L"0", false, L"0"),
       {0x01, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x96, 0x00,
        0x96, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SettingsRecord r;
    ASSERT_FALSE(CollectSettingsForm(c.typed, r));
    TraceCapture quiet;
    r.BuildPacket();
    SettingsPacket expected = c.packet;
    uint16_t sum = 190;
    for (size_t i = 0; i < 20; ++i) sum = static_cast<uint16_t>(sum + expected[i]);
    expected[20] = static_cast<uint8_t>(sum & 0xFF);
    expected[21] = static_cast<uint8_t>(sum >> 8);
    EXPECT_EQ(r.packet, expected);
  }
}

TEST(SettingsFormTest, CollectKeepsWhatHasNoControlAndAModeWithoutARadio) {
  SettingsRecord r;
  r.deviceFlag = false;
  r.deviceParam1 = 7;
  r.deviceParam2 = 9;
  r.altitudeOffset = -300;
  r.lineAMode = 12;
  r.lineAValue = 4321;
  SettingsControls typed = Valid();
  typed.lineA.checkedMode = -1;
  typed.lineA.time = L"";  // not needed: the kept mode does not use it
  ASSERT_FALSE(CollectSettingsForm(typed, r));
  EXPECT_EQ(r.lineAMode, 12);
  EXPECT_EQ(r.lineAValue, 4321);
  EXPECT_FALSE(r.deviceFlag);
  EXPECT_EQ(r.deviceParam1, 7);
  EXPECT_EQ(r.deviceParam2, 9);
  EXPECT_EQ(r.altitudeOffset, -300);
  // And shown again, a record collects to itself.
  SettingsRecord shown;
  shown.lineAMode = Altitude;
  shown.lineAValue = 65535;
  shown.lineBMode = Time;
  shown.lineBValue = 65530;
  shown.lineADelay = 250;
  shown.machInhibit = 65530;
  shown.minBattery = 140;
  shown.imperialUnits = true;
  SettingsRecord again = shown;
  ASSERT_FALSE(CollectSettingsForm(ShowSettingsForm(shown), again));
  EXPECT_EQ(Fields(again), Fields(shown));
}

// The form shows what the device holds, so a form left as shown writes back
// exactly that, and one changed writes what was typed.
TEST(SettingsFormTest, AFormLeftAsShownWritesBackWhatTheDeviceHeld) {
  SettingsRecord device;
  device.lineAMode = Time;
  device.lineAValue = 25;  // 2.5 s
  device.lineADelay = 25;
  device.lineBDelay = 15;
  device.lineBOnTime = 7;
  device.machInhibit = 25;
  device.minBattery = 85;  // 8.5 V
  SettingsRecord untouched = device;
  ASSERT_FALSE(CollectSettingsForm(ShowSettingsForm(device), untouched));
  EXPECT_EQ(Fields(untouched), Fields(device));

  SettingsControls edited = ShowSettingsForm(device);
  edited.lineB.delay = L"2.5";
  SettingsRecord changed = device;
  ASSERT_FALSE(CollectSettingsForm(edited, changed));
  EXPECT_EQ(changed.lineBDelay, 25);
  EXPECT_EQ(changed.lineADelay, 25);

  // A value the device holds beyond the form's range is shown as it is, and
  // refused, not cut down, if written.
  device.minBattery = 145;
  SettingsRecord beyond = device;
  EXPECT_EQ(ShowSettingsForm(device).minBattery, L"14.5");
  const FormRefusal refusal = CollectSettingsForm(ShowSettingsForm(device), beyond);
  EXPECT_EQ(refusal.field, FormField::MinBattery);
  EXPECT_EQ(beyond.minBattery, 145);
}

// A number that is not there, does not fit or is finer than the device keeps
// is never stored in part, rounded or wrapped; its message says which and why.
TEST(SettingsFormTest, AFieldThatDoesNotFitIsNamedAndNothingChanges) {
  struct Case {
    void (*edit)(SettingsControls&);
    FormField field;
    uint32_t stringId;
  };
  const Case cases[] = {
      {[](SettingsControls& c) { c.lineA.time = L"6553.6"; }, FormField::LineATime, IDS_LINE_A_TIME_RANGE},
      {[](SettingsControls& c) { c.lineA.time = L""; }, FormField::LineATime, IDS_LINE_A_TIME_RANGE},
      {[](SettingsControls& c) { c.lineA.time = L"2.55"; }, FormField::LineATime, IDS_LINE_A_TIME_PRECISION},
      {[](SettingsControls& c) {
         c.lineA.checkedMode = Altitude;
         c.lineA.altitude = L"70000";
       },
       FormField::LineAAltitude, IDS_LINE_A_ALTITUDE_RANGE},
      {[](SettingsControls& c) {
         c.lineA.checkedMode = AltitudeBeforeApogee;
         c.lineA.altitude = L"150.5";
       },
       FormField::LineAAltitude, IDS_LINE_A_ALTITUDE_PRECISION},
      {[](SettingsControls& c) {
         c.lineA.checkedMode = Altitude;
         c.lineA.altitude = L"1-2";
       },
       FormField::LineAAltitude, IDS_LINE_A_ALTITUDE_RANGE},
      {[](SettingsControls& c) { c.lineA.delay = L"25.6"; }, FormField::LineADelay, IDS_LINE_A_DELAY_RANGE},
      {[](SettingsControls& c) { c.lineA.delay = L"2,5"; }, FormField::LineADelay, IDS_LINE_A_DELAY_RANGE},
      {[](SettingsControls& c) { c.lineA.onTime = L"26"; }, FormField::LineAOnTime, IDS_LINE_A_ON_TIME_RANGE},
      {[](SettingsControls& c) {
         c.lineB.checkedMode = Time;
         c.lineB.time = L"99999999999";
       },
       FormField::LineBTime, IDS_LINE_B_TIME_RANGE},
      {[](SettingsControls& c) { c.lineB.altitude = L"65536"; }, FormField::LineBAltitude,
       IDS_LINE_B_ALTITUDE_RANGE},
      {[](SettingsControls& c) { c.lineB.delay = L" "; }, FormField::LineBDelay, IDS_LINE_B_DELAY_RANGE},
      {[](SettingsControls& c) { c.lineB.delay = L"0.25"; }, FormField::LineBDelay, IDS_LINE_B_DELAY_PRECISION},
      {[](SettingsControls& c) { c.lineB.onTime = L"-1"; }, FormField::LineBOnTime, IDS_LINE_B_ON_TIME_RANGE},
      {[](SettingsControls& c) { c.lineB.onTime = L"\x0663"; }, FormField::LineBOnTime, IDS_LINE_B_ON_TIME_RANGE},
      {[](SettingsControls& c) { c.machInhibit = L"6554"; }, FormField::MachInhibit, IDS_MACH_INHIBIT_RANGE},
      {[](SettingsControls& c) { c.machInhibit = L"2.05"; }, FormField::MachInhibit, IDS_MACH_INHIBIT_PRECISION},
      // The device's limit, on every path that writes it.
      {[](SettingsControls& c) { c.minBattery = L"14.1"; }, FormField::MinBattery, IDS_MIN_BATTERY_RANGE},
      {[](SettingsControls& c) { c.minBattery = L""; }, FormField::MinBattery, IDS_MIN_BATTERY_RANGE},
      {[](SettingsControls& c) { c.minBattery = L"8.45"; }, FormField::MinBattery, IDS_MIN_BATTERY_PRECISION},
      // The first in collect order is named.
      {[](SettingsControls& c) {
         c.minBattery = L"99";
         c.lineB.onTime = L"999";
       },
       FormField::LineBOnTime, IDS_LINE_B_ON_TIME_RANGE},
  };
  for (const Case& c : cases) {
    SettingsControls typed = Valid();
    c.edit(typed);
    SettingsRecord r;
    const auto before = Fields(r);
    const FormRefusal refusal = CollectSettingsForm(typed, r);
    EXPECT_EQ(refusal.field, c.field) << static_cast<int>(c.field);
    EXPECT_EQ(refusal.StringId(), c.stringId) << static_cast<int>(c.field);
    EXPECT_EQ(Fields(r), before) << static_cast<int>(c.field);
  }
}

TEST(SettingsFormTest, NumberFieldsAcceptDigitsOnly) {
  struct Case {
    const wchar_t* text;
    FieldText read;
    uint32_t value;
  };
  const Case cases[] = {
      {L"0", FieldText::Number, 0},
      {L"007", FieldText::Number, 7},
      {L" 42 ", FieldText::Number, 42},
      {L"4294967295", FieldText::Number, 4294967295u},
      {L"4294967296", FieldText::TooLarge, 0},
      {L"", FieldText::Empty, 0},
      {L"  ", FieldText::Empty, 0},
      {L"-1", FieldText::Malformed, 0},
      {L"1.5", FieldText::Malformed, 0},
      {L"4 2", FieldText::Malformed, 0},
      {L"\x0663", FieldText::Malformed, 0},  // a digit of another script
  };
  for (const Case& c : cases) {
    uint32_t value = 99;
    EXPECT_EQ(ReadNumberField(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SettingsFormTest, TheButtonsOwnChecks) {
  struct Case {
    const wchar_t* text;
    uint32_t stringId;
    uint32_t altitude;
  };
  const Case cases[] = {
      {L"", IDS_ENTER_GROUND_ALTITUDE, 7},
      {L"abc", IDS_ENTER_GROUND_ALTITUDE, 7},
      {L"0", 0, 0},
      {L"15500", 0, 15500},
      {L"15501", IDS_ALTITUDE_OUT_OF_RANGE, 7},
      {L"99999999999", IDS_ALTITUDE_OUT_OF_RANGE, 7},
  };
  for (const Case& c : cases) {
    uint32_t altitude = 7;
    EXPECT_EQ(CheckGroundAltitude(c.text, altitude), c.stringId) << c.text;
    EXPECT_EQ(altitude, c.altitude) << c.text;
  }
}

TEST(SettingsFormTest, CalibrationTruncatesTheMeasurementAndLimitsTheOffset) {
  struct Case {
    uint32_t ground;
    float measured;
    int32_t offset;
    int32_t difference;
    int32_t newOffset;
  };
  const Case cases[] = {
      {300, 287.6f, 5, 13, 18},     {300, 287.6f, 120, 13, 127},           {0, 500.9f, 0, -500, -128},
      {10, -3.7f, 0, 13, 13},       {15500, -2147483.6f, 0, 2162983, 127}, {1320, 1320.0f, -4, 0, -4},
      {1320, 1320.4f, 300, 0, 127},  // an offset from elsewhere is limited too
  };
  for (const Case& c : cases) {
    const int32_t difference = CalibrationDifference(c.ground, c.measured);
    EXPECT_EQ(difference, c.difference) << c.ground << " " << c.measured;
    EXPECT_EQ(CalibratedOffset(c.offset, difference), c.newOffset) << c.ground << " " << c.measured;
  }
}
