// The settings as the user reads and types them: each field's name, unit,
// scale and range, once, for the "Program Chip" form, ulktool and settings
// files alike, so that a number means the same thing wherever it is typed.
// The device keeps tenths of a second and of a volt; the user sees seconds
// and volts with one decimal, metres whole, and a line's mode by name.
#pragma once

#include <cstddef>
#include <string>

#include "records/SettingsRecord.h"

enum class SettingUnit { None, Seconds, Volts, Metres, Mode };

// A kind of number: its unit, how many device steps make one unit (10 where
// the device keeps tenths), and its range in device steps.
struct SettingQuantity {
  SettingUnit unit;
  int scale;
  long minimum;
  long maximum;
};

// A line's value is a time in seconds in the mode Time and an altitude in
// metres otherwise (where the altitude modes use it and the others keep it).
inline constexpr SettingQuantity kLineTime = {SettingUnit::Seconds, 10, 0, 65535};
inline constexpr SettingQuantity kLineAltitude = {SettingUnit::Metres, 1, 0, 65535};

struct SettingsField {
  const char* name;  // as ulktool and settings files name it
  SettingQuantity quantity;
  bool lineValue;       // a line's value: the quantity follows the line's mode
  const char* modeName; // for a line's value, the field of its mode
  long (*get)(const SettingsRecord&);
  void (*set)(SettingsRecord&, long);
};

inline constexpr size_t kSettingsFieldCount = 15;
// In the packet's order.
extern const SettingsField kSettingsFields[kSettingsFieldCount];

const SettingsField* FindSettingsField(const std::string& name);

// The field's quantity for a record (a line's value by its mode there).
SettingQuantity QuantityOf(const SettingsField& field, const SettingsRecord& record);
SettingQuantity LineValueQuantity(long mode);

// "s", "V", "m", or "" for a plain number and a mode.
const char* UnitSymbol(SettingUnit unit);

// A device value as the user sees it: "2.5" for 25 tenths of a second, "150"
// for metres, "apogee" for a mode.
std::string FormatSetting(const SettingQuantity& quantity, long value);
// The same followed by its unit where it has one: "2.5 s", "150 m", "apogee".
std::string FormatSettingWithUnit(const SettingQuantity& quantity, long value);

// "name = value unit", as ulktool lists a field and a settings file keeps it.
std::string SettingLine(const SettingsField& field, const SettingsRecord& record);

// The range as the user types it: "0 to 25.5", or the modes' names.
std::string SettingRange(const SettingQuantity& quantity);

// A value typed by the user into device steps. Blanks around it are allowed,
// and so is the quantity's unit after it ("2.5 s", "2.5s"); a mode is taken
// by its name (in any letter case) or its number.
enum class SettingText { Value, Malformed, TooPrecise, OutOfRange };
SettingText ParseSetting(const SettingQuantity& quantity, const std::string& text, long& value);

// Why a typed value was refused, naming the field, its unit and its range;
// "" when it was taken.
std::string SettingProblem(const char* name, const SettingQuantity& quantity, const std::string& text,
                           SettingText read);

// A value typed for a field of the record (a line's value in the unit of its
// mode there): true with the value, else false and why, the mode named too.
bool ParseField(const SettingsField& field, const SettingsRecord& record, const std::string& text, long& value,
                std::string& problem);

// The names of the line modes, by LineMode.
extern const char* const kLineModeNames[6];
