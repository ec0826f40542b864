/*
 * Builds the JSON parts of an exported flight: text made valid UTF-8, numbers rounded as the text
 * forms print them, and objects for the summary, the analysis and the settings. The Put functions
 * write keys into a caller's object. When given a null pointer, they write the same keys with null
 * values, so every export has the same shape. JsonLine then writes any value on one line, with its
 * own printing of doubles.
 */
#include "flightdata/FlightJson.h"

#include <charconv>
#include <cmath>

#include "settings/SettingsFields.h"
#include "flightdata/Export.h"

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// (stray continuation bytes, overlong forms, surrogates, past U+10FFFF).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  // The caller keeps i below text.size(); bytes past i are read only after the length has been
  // checked against the size.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // After E0 the second byte must be at least A0, which excludes overlong three-byte forms;
    // after ED it must be at most 9F, which excludes the surrogates D800 to DFFF.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    // After F0 the second byte must be at least 90, which excludes overlong four-byte forms; after
    // F4 it must be at most 8F, which stops at U+10FFFF; leads above F4 fall to the rejecting
    // branch.
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  // The third and fourth bytes are plain continuation bytes, 80 to BF.
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string TextAsUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // A valid sequence is copied unchanged; anything else is converted one byte at a time, so the
    // output is always valid UTF-8 and at most twice the input's length.
    const size_t length = Utf8SequenceAt(bytes, i);
    if (length > 0) {
      out.append(bytes, i, length);
      i += length;
    } else {
      // A byte of a code page: U+0080 to U+00FF, two bytes of UTF-8.
      const unsigned char c = static_cast<unsigned char>(bytes[i++]);
      // 0xE9, for example, becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Json JsonText(const std::string& bytes) { return TextAsUtf8(bytes); }

Json JsonFigure(double value) {
  // NaN and the infinities, which JSON cannot hold, become null.
  if (!std::isfinite(value)) return nullptr;
  // Rounded to six significant digits, as the text forms show it, so the JSON agrees with them:
  // 12.345678 becomes 12.3457.
  const std::string text = FormatStreamNumber(value);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Text with neither a point nor an exponent is stored as an integer, so 1004 is written as 1004,
  // not 1004.0.
  if (text.find_first_of(".e") == std::string::npos) {
    long long whole = 0;
    if (std::from_chars(begin, end, whole).ec == std::errc()) return whole;
  }
  double rounded = value;
  // Should the parse fail, rounded keeps the unrounded value.
  std::from_chars(begin, end, rounded);
  return rounded;
}

Json JsonFigure(const std::optional<double>& value) { return value ? JsonFigure(*value) : Json(nullptr); }

void PutSummary(Json& object, const FlightSummary* summary) {
  // With no summary, samples and duration are set to null explicitly, and the other keys become
  // null through the empty figures of none.
  const FlightSummary none;
  const FlightSummary& s = summary ? *summary : none;
  object["samples"] = summary ? Json(s.samples) : Json(nullptr);
  object["duration"] = summary ? JsonFigure(s.duration) : Json(nullptr);
  object["groundAltitudeMsl"] = JsonFigure(s.groundAltitudeMsl);
  object["apogeeAgl"] = JsonFigure(s.apogeeAgl);
  object["apogeeTime"] = JsonFigure(s.apogeeTime);
  object["maxVelocity"] = JsonFigure(s.maxVelocity);
  object["maxVelocityTime"] = JsonFigure(s.maxVelocityTime);
  object["lineAFirstFired"] = JsonFigure(s.lineAFirstFired);
  object["lineBFirstFired"] = JsonFigure(s.lineBFirstFired);
  object["batteryMin"] = JsonFigure(s.batteryMin);
  object["temperatureMin"] = JsonFigure(s.temperatureMin);
  object["temperatureMax"] = JsonFigure(s.temperatureMax);
}

void PutAnalysis(Json& object, const FlightAnalysis* analysis) {
  // With no analysis, the empty figures of none write every key as null and events as an empty
  // array.
  const FlightAnalysis none;
  const FlightAnalysis& a = analysis ? *analysis : none;
  object["launchTime"] = JsonFigure(a.launchTime);
  object["burnoutTime"] = JsonFigure(a.burnoutTime);
  object["timeToApogee"] = JsonFigure(a.timeToApogee);
  object["maxAcceleration"] = JsonFigure(a.maxAcceleration);
  object["maxMach"] = JsonFigure(a.maxMach);
  object["lineAFiredAltitude"] = JsonFigure(a.lineAFiredAltitude);
  object["lineBFiredAltitude"] = JsonFigure(a.lineBFiredAltitude);
  object["descentRateLineA"] = JsonFigure(a.descentRateLineA);
  object["descentRateLineB"] = JsonFigure(a.descentRateLineB);
  object["landingTime"] = JsonFigure(a.landingTime);
  object["landingSpeed"] = JsonFigure(a.landingSpeed);
  object["flightTime"] = JsonFigure(a.flightTime);
  object["batteryAtLaunch"] = JsonFigure(a.batteryAtLaunch);
  Json events = Json::array();
  // An event's time and altitude are plain doubles, so only a non-finite one becomes null.
  for (const FlightEvent& event : a.events)
    events.push_back(Json{{"event", event.event}, {"time", JsonFigure(event.time)}, {"altitude", JsonFigure(event.altitude)}});
  object["events"] = events;
}

void PutSettings(Json& object, const SettingsPacket& packet, bool valid, const SettingsRecord& record) {
  // Lower-case hex, two digits for each byte, in packet order.
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : packet) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  object["settingsValid"] = valid;
  object["settingsPacket"] = hex;
  Json fields = Json::object(), values = Json::object(), units = Json::object();
  for (const SettingsField& field : kSettingsFields) {
    // Each field's raw number goes into settings. Its shown value is text for a mode, the number
    // itself at scale 1, and otherwise the raw number over the scale: 125 at scale 10 gives 12.5.
    const long raw = field.get(record);
    const SettingQuantity quantity = QuantityOf(field, record);
    fields[field.name] = raw;
    if (quantity.unit == SettingUnit::Mode)
      values[field.name] = FormatSetting(quantity, raw);
    else if (quantity.scale == 1)
      values[field.name] = raw;
    else
      values[field.name] = static_cast<double>(raw) / quantity.scale;
    units[field.name] = UnitSymbol(quantity.unit);
  }
  // The device's own numbers, and beside them the values in the units the program shows.
  object["settings"] = fields;
  object["settingsValues"] = values;
  object["settingsUnits"] = units;
}

std::string JsonLine(const Json& value) {
  if (value.is_object() || value.is_array()) {
    const bool object = value.is_object();
    std::string line = object ? "{" : "[";
    bool first = true;
    // Members follow the Json value's own iteration order, separated by ", ".
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) line += ", ";
      first = false;
      // A key is dumped on its own so that it is quoted and escaped; invalid UTF-8 in it is
      // replaced instead of throwing.
      if (object) line += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
      line += JsonLine(*it);
    }
    return line + (object ? "}" : "]");
  }
  if (value.is_number_float()) {
    // The shortest text that reads back as the same double: the library's
    // own writer now and then gives 0.6053230000000001 for 0.605323.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value.get<double>());
    // to_chars without a format gives the shortest text that reads back as the same double; if it
    // fails, the library's dump below is used.
    if (result.ec == std::errc()) return std::string(text, result.ptr);
  }
  // Strings, integers, booleans and null use the library's compact dump, with invalid UTF-8
  // replaced.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
