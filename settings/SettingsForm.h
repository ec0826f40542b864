// The "Program Chip" form without its windows: the settings record's working
// fields as the texts and radio states of the dialog's controls, and back.
// The dialog only moves these strings in and out of its controls.
#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsFields.h"
#include "records/SettingsRecord.h"

// One line's controls. The number fields hold seconds and metres as the user
// sees them, one decimal where the device keeps tenths.
struct LineControls {
  int checkedMode = -1;   // the LineMode whose radio is checked; -1 when none is
  std::wstring time;      // "Time [s]"
  std::wstring altitude;  // "Alt. [m AGL]"
  std::wstring delay;     // "Delay [s]"
  std::wstring onTime;    // "On [s]"
};

struct SettingsControls {
  LineControls lineA;
  LineControls lineB;
  std::wstring machInhibit;  // "Mach Inhibit [s]"
  bool imperial = false;     // "Imperial" checked, else "Metric"
  std::wstring minBattery;   // "Min battery [V]"
};

// The form fields whose number the device takes, in the order they are collected.
enum class FormField {
  None,
  LineATime,
  LineAAltitude,
  LineADelay,
  LineAOnTime,
  LineBTime,
  LineBAltitude,
  LineBDelay,
  LineBOnTime,
  MachInhibit,
  MinBattery,
};

// A field of the form that cannot be written, and why: no number in range
// (SettingText::Malformed or OutOfRange) or one finer than the device keeps.
struct FormRefusal {
  FormField field = FormField::None;
  SettingText read = SettingText::Value;
  explicit operator bool() const { return field != FormField::None; }
  // The message that names the field and says why, with the range or the
  // steps the device keeps.
  uint32_t StringId() const;
};

// The number fields accept digits only where they hold a whole number: the
// ground altitude. Surrounding blanks allowed. Empty and Malformed hold no
// number; a number too large for 32 bits is TooLarge.
enum class FieldText { Number, Empty, Malformed, TooLarge };
FieldText ReadNumberField(const std::wstring& text, uint32_t& value);

// What ShowSettings puts into the controls: each field in the units and
// steps of the settings table. A mode above 5 checks no radio.
SettingsControls ShowSettingsForm(const SettingsRecord& record);

// What CollectSettings takes into the working fields, all or nothing: when a
// number that is needed is missing, out of range or finer than the device
// keeps, the record is left as it was and that field is answered (the first in
// collect order). A value field is needed only in the mode that uses it; the
// other fields always.
FormRefusal CollectSettingsForm(const SettingsControls& controls, SettingsRecord& record);

// The two warnings after a collect: Mach inhibit over 20.0 s, a disabled line.
bool InhibitIsLarge(const SettingsRecord& record);
bool LineIsDisabled(const SettingsRecord& record);

// "Calibrate Device": string 110 when the ground altitude holds no number,
// 117 above 15500 m, else 0 with the altitude in metres.
uint32_t CheckGroundAltitude(const std::wstring& text, uint32_t& groundAltitude);

// The calibration: difference = ground altitude minus the measured MSL
// altitude truncated to whole metres; the new offset is the old one plus the
// difference, limited to -128 ... 127.
int32_t CalibrationDifference(uint32_t groundAltitude, float measuredAltitude);
int32_t CalibratedOffset(int32_t altitudeOffset, int32_t difference);
