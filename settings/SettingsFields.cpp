/*
 * Describes each setting of SettingsRecord as a table entry: its name, a SettingQuantity (unit,
 * scale, minimum and maximum, in stored steps), and a getter and setter that pass the value as
 * long. Scale 10 means tenths, so a stored 205 is shown as 20.5. FormatSetting and SettingRange
 * turn steps into text, ParseSetting turns typed text into steps, SettingProblem words a failed
 * parse, and ParseField chains all three for one field. The two line values take their quantity
 * from the record's current line mode at the moment of the call.
 */
#include "settings/SettingsFields.h"

#include <cctype>

namespace {

// Ranges are in steps: kShortTime's 0–255 tenths are 0.0 to 25.5 seconds, the most a byte holds.
constexpr SettingQuantity kFlag = {SettingUnit::None, 1, 0, 1};
constexpr SettingQuantity kWord = {SettingUnit::None, 1, 0, 65535};
constexpr SettingQuantity kMode = {SettingUnit::Mode, 1, 0, 5};
constexpr SettingQuantity kShortTime = {SettingUnit::Seconds, 10, 0, 255};

}  // namespace

// The name is the field's own spelling. The setter narrows with a plain cast and no check, so
// values are meant to come through ParseField, whose ranges fit each type.
#define ULK_FIELD(field, type, quantity, lineValue, modeName)                                            \
  SettingsField {                                                                                        \
    #field, quantity, lineValue, modeName, [](const SettingsRecord& r) { return static_cast<long>(r.field); }, \
        [](SettingsRecord& r, long v) { r.field = static_cast<type>(v); }                                \
  }

// Ranges are what the packet can carry, narrowed where a wider value would be
// no setting: the line modes stop at 5, the minimum battery at the 14 V the
// settings dialog accepts, and the offset at what reads back unchanged.
const SettingsField kSettingsFields[kSettingsFieldCount] = {
    ULK_FIELD(deviceFlag, bool, kFlag, false, nullptr),
    ULK_FIELD(deviceParam1, uint16_t, kWord, false, nullptr),
    ULK_FIELD(machInhibit, uint16_t, (SettingQuantity{SettingUnit::Seconds, 10, 0, 65535}), false, nullptr),
    ULK_FIELD(minBattery, uint8_t, (SettingQuantity{SettingUnit::Volts, 10, 0, 140}), false, nullptr),
    ULK_FIELD(altitudeOffset, int32_t, (SettingQuantity{SettingUnit::Metres, 1, -32768, 32767}), false, nullptr),
    ULK_FIELD(lineAMode, uint8_t, kMode, false, nullptr),
    ULK_FIELD(lineBMode, uint8_t, kMode, false, nullptr),
    ULK_FIELD(lineAValue, uint16_t, kLineAltitude, true, "lineAMode"),
    ULK_FIELD(lineBValue, uint16_t, kLineAltitude, true, "lineBMode"),
    ULK_FIELD(imperialUnits, bool, kFlag, false, nullptr),
    ULK_FIELD(deviceParam2, uint16_t, kWord, false, nullptr),
    ULK_FIELD(lineADelay, uint8_t, kShortTime, false, nullptr),
    ULK_FIELD(lineBDelay, uint8_t, kShortTime, false, nullptr),
    ULK_FIELD(lineAOnTime, uint8_t, kShortTime, false, nullptr),
    ULK_FIELD(lineBOnTime, uint8_t, kShortTime, false, nullptr),
};

#undef ULK_FIELD

// Indexed by LineMode value, so the order has to follow the enum from 0 to 5.
const char* const kLineModeNames[6] = {"disabled", "time", "apogee", "altitude", "altitudeBeforeApogee",
                                       "peakClimbVelocity"};

namespace {

// Strips spaces and tabs only; an all-blank text gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Matches the whole text, ignoring case: "Apogee" matches "apogee", but "apog" does not.
bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// The value without a ".0" where it is whole: ranges read "0 to 14".
std::string Short(const SettingQuantity& q, long value) {
  // With scale 10, 140 gives "14", while 255 goes through FormatSetting and gives "25.5".
  if (q.unit == SettingUnit::Mode || value % q.scale != 0) return FormatSetting(q, value);
  return std::to_string(value / q.scale);
}

const char* UnitWords(SettingUnit unit) {
  switch (unit) {
    case SettingUnit::Seconds:
      return "seconds";
    case SettingUnit::Volts:
      return "volts";
    case SettingUnit::Metres:
      return "metres";
    default:
      return "";
  }
}

const char* StepWords(SettingUnit unit) {
  switch (unit) {
    case SettingUnit::Seconds:
      return "tenths of a second";
    case SettingUnit::Volts:
      return "tenths of a volt";
    case SettingUnit::Metres:
      return "whole metres";
    default:
      return "whole numbers";
  }
}

}  // namespace

// Matches the exact, case-sensitive name; returns nullptr when no field has it.
const SettingsField* FindSettingsField(const std::string& name) {
  for (const SettingsField& field : kSettingsFields)
    if (name == field.name) return &field;
  return nullptr;
}

// Every mode except Time, Disabled included, reads the line value as an altitude.
SettingQuantity LineValueQuantity(long mode) { return mode == Time ? kLineTime : kLineAltitude; }

SettingQuantity QuantityOf(const SettingsField& field, const SettingsRecord& record) {
  if (!field.lineValue) return field.quantity;
  // The dereference relies on modeName naming a table field, as "lineAMode" and "lineBMode" do.
  return LineValueQuantity(FindSettingsField(field.modeName)->get(record));
}

const char* UnitSymbol(SettingUnit unit) {
  switch (unit) {
    case SettingUnit::Seconds:
      return "s";
    case SettingUnit::Volts:
      return "V";
    case SettingUnit::Metres:
      return "m";
    default:
      return "";
  }
}

std::string FormatSetting(const SettingQuantity& q, long value) {
  if (q.unit == SettingUnit::Mode)
    return value >= 0 && value <= PeakClimbVelocity ? kLineModeNames[value] : std::to_string(value);
  if (q.scale == 1) return std::to_string(value);
  // The sign is set aside so the digits come from the magnitude: -15 gives "-1.5", and 5 gives
  // "0.5".
  const long whole = (value < 0 ? -value : value) / q.scale;
  const long tenths = (value < 0 ? -value : value) % q.scale;
  return (value < 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(tenths);
}

std::string FormatSettingWithUnit(const SettingQuantity& q, long value) {
  const std::string symbol = UnitSymbol(q.unit);
  // With no symbol there is no trailing space: 205 seconds at scale 10 gives "20.5 s", while a
  // flag gives just "1".
  return FormatSetting(q, value) + (symbol.empty() ? "" : " " + symbol);
}

std::string SettingLine(const SettingsField& field, const SettingsRecord& record) {
  // machInhibit holding 20 gives "machInhibit = 2.0 s".
  return std::string(field.name) + " = " + FormatSettingWithUnit(QuantityOf(field, record), field.get(record));
}

std::string SettingRange(const SettingQuantity& q) {
  if (q.unit != SettingUnit::Mode) return Short(q, q.minimum) + " to " + Short(q, q.maximum);
  std::string names;
  // For modes, all six names are listed, separated by commas.
  for (const char* name : kLineModeNames) names += std::string(names.empty() ? "" : ", ") + name;
  return names;
}

SettingText ParseSetting(const SettingQuantity& q, const std::string& typed, long& value) {
  std::string text = Trim(typed);
  if (q.unit == SettingUnit::Mode) {
    // Mode names are tried first. A mode may also be typed as a number, which is checked against
    // 0–5 below.
    for (long mode = 0; mode <= PeakClimbVelocity; ++mode)
      if (SameLetters(text, kLineModeNames[mode])) {
        value = mode;
        return SettingText::Value;
      }
  }
  // The unit after the number, where the quantity has one.
  const std::string symbol = UnitSymbol(q.unit);
  // The symbol is dropped, ignoring case, only when something comes before it: "2.5 s" and "2.5S"
  // both become "2.5", but a lone "s" stays and ends as Malformed.
  if (!symbol.empty() && text.size() > symbol.size() &&
      SameLetters(text.substr(text.size() - symbol.size()), symbol.c_str()))
    text = Trim(text.substr(0, text.size() - symbol.size()));

  size_t i = 0;
  // Only a leading minus is accepted, so "+5" is Malformed.
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  long long whole = 0;
  int digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
    if (whole < 100000000000LL) whole = whole * 10 + (text[i] - '0');
  long long tenths = 0;
  bool finer = false;  // a digit after the tenths that is not 0
  if (i < text.size() && text[i] == '.') {
    ++i;
    int decimals = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++decimals, ++digits) {
      // Only the first decimal is kept: "1.50" is accepted, while "1.55" sets finer.
      if (decimals == 0)
        tenths = text[i] - '0';
      else if (text[i] != '0')
        finer = true;
    }
    // A dot with no digit after it, as in "5.", is Malformed.
    if (decimals == 0) return SettingText::Malformed;
  }
  // Decimals count as digits, so ".5" reads as 0.5. Anything left over, as in "5x", is Malformed.
  if (digits == 0 || i != text.size()) return SettingText::Malformed;
  // A whole-step quantity accepts "150.0" but rejects "150.5".
  if (finer || (q.scale == 1 && tenths != 0)) return SettingText::TooPrecise;
  // "2.5" at scale 10 gives 25 steps.
  long long steps = whole * q.scale + (q.scale == 10 ? tenths : 0);
  if (negative) steps = -steps;
  // The range is checked on the steps, before narrowing. value is written only on success.
  if (steps < q.minimum || steps > q.maximum) return SettingText::OutOfRange;
  value = static_cast<long>(steps);
  return SettingText::Value;
}

std::string SettingProblem(const char* name, const SettingQuantity& q, const std::string& text, SettingText read) {
  // Malformed and OutOfRange share the same "must be" text below.
  if (read == SettingText::Value) return "";
  const std::string quoted = "\"" + Trim(text) + "\"";
  if (read == SettingText::TooPrecise)
    return std::string(name) + " is kept in " + StepWords(q.unit) + ": " + quoted +
           (q.scale == 1 ? " is not a whole number" : " has more than one decimal");
  std::string what;
  switch (q.unit) {
    case SettingUnit::Mode:
      // Numbers 0 to 5 are accepted too, because ParseSetting reads them.
      what = "one of " + SettingRange(q) + " (or 0 to 5)";
      break;
    case SettingUnit::None:
      what = "a whole number from " + SettingRange(q);
      break;
    case SettingUnit::Metres:
      what = "a whole number of metres (m) from " + SettingRange(q);
      break;
    default:
      // minBattery typed as "15" gives: minBattery must be a number of volts (V) from 0 to 14, in
      // tenths of a volt, not "15".
      what = std::string("a number of ") + UnitWords(q.unit) + " (" + UnitSymbol(q.unit) + ") from " +
             SettingRange(q) + ", in " + StepWords(q.unit);
      break;
  }
  return std::string(name) + " must be " + what + ", not " + quoted;
}

bool ParseField(const SettingsField& field, const SettingsRecord& record, const std::string& text, long& value,
                std::string& problem) {
  const SettingQuantity quantity = QuantityOf(field, record);
  const SettingText read = ParseSetting(quantity, text, value);
  problem = SettingProblem(field.name, quantity, text, read);
  if (field.lineValue && !problem.empty()) {
    const SettingsField& mode = *FindSettingsField(field.modeName);
    // The current mode is appended because the line value's range depends on it, e.g. " (lineAMode
    // is apogee)".
    problem += std::string(" (") + mode.name + " is " + FormatSetting(mode.quantity, mode.get(record)) + ")";
  }
  // value holds the parsed steps only when this returns true.
  return problem.empty();
}
