/*
 * Moves the settings record to and from the dialog's control texts, and checks the calibration
 * inputs. ShowSettingsForm formats each value in its quantity as wide text. CollectSettingsForm
 * parses line A, line B, Mach inhibit and minimum battery, in that order, into locals and writes
 * the record only when all of them are taken; otherwise it returns the first refusal, which
 * StringId turns into a message. The calibration helpers read the ground altitude and derive the
 * offset in wider integers, clamping each result to the range it must fit.
 */
#include "settings/SettingsForm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "resources/resource.h"

namespace {

// Each narrow char is widened as it is, which keeps ASCII text unchanged.
std::wstring Shown(const SettingQuantity& quantity, long value) {
  const std::string text = FormatSetting(quantity, value);
  return std::wstring(text.begin(), text.end());
}

// The table entry is used without a null check, so each name passed here must be in the table.
const SettingQuantity& QuantityOf(const char* name) { return FindSettingsField(name)->quantity; }

// The one stored value fills both the time box and the altitude box, so 25 shows as "2.5" and
// "25"; whichever mode radio the user then checks shows it in its own unit.
void ShowLine(uint8_t mode, uint16_t value, uint8_t delay, uint8_t onTime, LineControls& line) {
  // A mode past PeakClimbVelocity checks no radio.
  line.checkedMode = mode <= PeakClimbVelocity ? mode : -1;
  line.time = Shown(kLineTime, value);
  line.altitude = Shown(kLineAltitude, value);
  // Both lines show and read their delay and on-time with the quantities of the lineA fields.
  line.delay = Shown(QuantityOf("lineADelay"), delay);
  line.onTime = Shown(QuantityOf("lineAOnTime"), onTime);
}

// A field's text in device steps; a character outside ASCII is no number.
SettingText Take(const std::wstring& text, const SettingQuantity& quantity, long& value) {
  std::string narrow;
  // NUL and any character outside ASCII become '?', which ParseSetting refuses.
  for (wchar_t c : text) narrow += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
  // Empty is no number in the form: nothing is kept from before.
  if (narrow.find_first_not_of(" \t") == std::string::npos) return SettingText::Malformed;
  return ParseSetting(quantity, narrow, value);
}

struct CollectedLine {
  uint8_t mode;
  uint16_t value;
  uint8_t delay;
  uint8_t onTime;
};

// Relies on each line's FormField values running time, altitude, delay, on-time in a row:
// LineBTime + 2 is LineBDelay.
FormField Offset(FormField timeField, int by) { return static_cast<FormField>(static_cast<int>(timeField) + by); }

// One line's fields, or the first of them that cannot be taken.
FormRefusal CollectLine(const LineControls& line, uint8_t oldMode, uint16_t oldValue, FormField timeField,
                        CollectedLine& out) {
  // With no radio checked, the record's old mode stays.
  out.mode =
      line.checkedMode >= 0 && line.checkedMode <= PeakClimbVelocity ? static_cast<uint8_t>(line.checkedMode) : oldMode;
  // A mode that uses neither box keeps the stored value, so boxes it ignores are never read and
  // cannot refuse the form.
  out.value = oldValue;
  long n = 0;
  SettingText read = SettingText::Value;
  if (out.mode == Time) {
    if ((read = Take(line.time, kLineTime, n)) != SettingText::Value) return {timeField, read};
    // kLineTime's range is 0 to 65535, so the narrowing keeps n whole.
    out.value = static_cast<uint16_t>(n);
  } else if (out.mode == Altitude || out.mode == AltitudeBeforeApogee) {
    if ((read = Take(line.altitude, kLineAltitude, n)) != SettingText::Value) return {Offset(timeField, 1), read};
    out.value = static_cast<uint16_t>(n);
  }
  if ((read = Take(line.delay, QuantityOf("lineADelay"), n)) != SettingText::Value) return {Offset(timeField, 2), read};
  out.delay = static_cast<uint8_t>(n);
  if ((read = Take(line.onTime, QuantityOf("lineAOnTime"), n)) != SettingText::Value)
    return {Offset(timeField, 3), read};
  out.onTime = static_cast<uint8_t>(n);
  return {};
}

}  // namespace

uint32_t FormRefusal::StringId() const {
  // Indexed by FormField; None maps to 0, which is returned whatever read holds.
  static const uint32_t range[] = {0,
                                   IDS_LINE_A_TIME_RANGE,
                                   IDS_LINE_A_ALTITUDE_RANGE,
                                   IDS_LINE_A_DELAY_RANGE,
                                   IDS_LINE_A_ON_TIME_RANGE,
                                   IDS_LINE_B_TIME_RANGE,
                                   IDS_LINE_B_ALTITUDE_RANGE,
                                   IDS_LINE_B_DELAY_RANGE,
                                   IDS_LINE_B_ON_TIME_RANGE,
                                   IDS_MACH_INHIBIT_RANGE,
                                   IDS_MIN_BATTERY_RANGE};
  // The precision messages follow the range messages in the same order.
  const uint32_t id = range[static_cast<int>(field)];
  if (id == 0 || read != SettingText::TooPrecise) return id;
  // For MinBattery refused as TooPrecise, the distance of its range id from IDS_LINE_A_TIME_RANGE
  // is added to IDS_LINE_A_TIME_PRECISION. Malformed and OutOfRange both get the range message.
  return id - IDS_LINE_A_TIME_RANGE + IDS_LINE_A_TIME_PRECISION;
}

FieldText ReadNumberField(const std::wstring& text, uint32_t& value) {
  // Zeroed first, so value reads 0 whenever no Number is returned.
  value = 0;
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return FieldText::Empty;
  const size_t last = text.find_last_not_of(L" \t");
  uint64_t n = 0;
  bool tooLarge = false;
  for (size_t i = first; i <= last; ++i) {
    const wchar_t c = text[i];
    // No sign, dot or inner blank is accepted. Scanning goes on past an overflow, so
    // "99999999999x" is Malformed rather than TooLarge.
    if (c < L'0' || c > L'9') return FieldText::Malformed;
    // Accumulation stops at the first value above 4294967295; anything multiplied before that is
    // at most that bound, so 64 bits cannot overflow.
    if (!tooLarge) {
      n = n * 10 + static_cast<uint64_t>(c - L'0');
      tooLarge = n > std::numeric_limits<uint32_t>::max();
    }
  }
  if (tooLarge) return FieldText::TooLarge;
  value = static_cast<uint32_t>(n);
  return FieldText::Number;
}

SettingsControls ShowSettingsForm(const SettingsRecord& r) {
  SettingsControls c;
  ShowLine(r.lineAMode, r.lineAValue, r.lineADelay, r.lineAOnTime, c.lineA);
  ShowLine(r.lineBMode, r.lineBValue, r.lineBDelay, r.lineBOnTime, c.lineB);
  c.machInhibit = Shown(QuantityOf("machInhibit"), r.machInhibit);
  c.imperial = r.imperialUnits;
  c.minBattery = Shown(QuantityOf("minBattery"), r.minBattery);
  return c;
}

FormRefusal CollectSettingsForm(const SettingsControls& c, SettingsRecord& r) {
  // a and b only stage the values; any refusal returns before a single record field is written.
  CollectedLine a{}, b{};
  FormRefusal bad = CollectLine(c.lineA, r.lineAMode, r.lineAValue, FormField::LineATime, a);
  if (bad) return bad;
  bad = CollectLine(c.lineB, r.lineBMode, r.lineBValue, FormField::LineBTime, b);
  if (bad) return bad;
  long inhibit = 0, battery = 0;
  SettingText read = Take(c.machInhibit, QuantityOf("machInhibit"), inhibit);
  if (read != SettingText::Value) return {FormField::MachInhibit, read};
  read = Take(c.minBattery, QuantityOf("minBattery"), battery);
  if (read != SettingText::Value) return {FormField::MinBattery, read};

  // Everything fits: only now does the record change.
  r.lineAMode = a.mode;
  r.lineAValue = a.value;
  r.lineADelay = a.delay;
  r.lineAOnTime = a.onTime;
  r.lineBMode = b.mode;
  r.lineBValue = b.value;
  r.lineBDelay = b.delay;
  r.lineBOnTime = b.onTime;
  r.machInhibit = static_cast<uint16_t>(inhibit);
  // The Imperial check cannot be refused and is taken as it is.
  r.imperialUnits = c.imperial;
  r.minBattery = static_cast<uint8_t>(battery);
  return {};
}

// machInhibit is in tenths: 201 (20.1 s) warns, while 200 (20.0 s) does not.
bool InhibitIsLarge(const SettingsRecord& r) { return r.machInhibit > 200; }

bool LineIsDisabled(const SettingsRecord& r) { return r.lineAMode == Disabled || r.lineBMode == Disabled; }

uint32_t CheckGroundAltitude(const std::wstring& text, uint32_t& groundAltitude) {
  uint32_t metres = 0;
  const FieldText read = ReadNumberField(text, metres);
  if (read == FieldText::Empty || read == FieldText::Malformed) return IDS_ENTER_GROUND_ALTITUDE;
  // 15500 itself is accepted; groundAltitude is written only on success.
  if (read == FieldText::TooLarge || metres > 15500) return IDS_ALTITUDE_OUT_OF_RANGE;
  groundAltitude = metres;
  return 0;
}

int32_t CalibrationDifference(uint32_t groundAltitude, float measuredAltitude) {
  // The device's altitude comes from 32 bits of tenths, so it always fits;
  // anything else (not a number) counts as no measurement at all.
  double measured = std::isfinite(measuredAltitude) ? std::trunc(static_cast<double>(measuredAltitude)) : 0.0;
  // trunc rounds toward zero, so 412.6 becomes 412 and -5.7 becomes -5. The clamp keeps the later
  // conversion to int64 defined for any finite float.
  measured = std::clamp(measured, -2147483648.0, 2147483647.0);
  // Computed in 64 bits, because a ground altitude of up to 4294967295 minus a reading as low as
  // -2147483648 can exceed int32 before the clamp. For example, ground 300 and measured 412.6 give
  // -112.
  const int64_t difference = static_cast<int64_t>(groundAltitude) - static_cast<int64_t>(measured);
  return static_cast<int32_t>(
      std::clamp<int64_t>(difference, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t CalibratedOffset(int32_t altitudeOffset, int32_t difference) {
  // Summed in 64 bits so extreme inputs cannot overflow, then held to -128 ... 127: an old offset
  // of 100 plus a difference of 60 gives 127, not 160.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{altitudeOffset} + difference, -128, 127));
}
