/*
 * Writes and reads the settings file as text. WriteSettingsFile builds the packet on a copy of the
 * record and prints the signature, one SettingLine for each field in table order, and the packet's
 * checksum. ReadSettingsFile reads the whole stream and picks the format from its first line. It
 * then fills a fresh record field by field, reading the second format's line values only after
 * every mode is in. Last, it rebuilds the packet and checks the checksum when one was given; the
 * caller's record is assigned only at the very end.
 */
#include "settings/SettingsFile.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// Far more than any settings file with notes; a larger input is something else.
constexpr size_t kMaxSettingsFileSize = 64 * 1024;

// Strips spaces and tabs from both ends; text of blanks only gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Masks to 16 bits and prints four lowercase digits, so 0x2e9 becomes "0x02e9"; eight chars hold
// "0x", four digits and the terminator.
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
  return text;
}

// Takes 0x or 0X followed by one to four hex digits and nothing else; the size bounds keep the
// value within 16 bits, and from_chars must consume the text up to its end.
bool ParseChecksum(const std::string& text, uint16_t& checksum) {
  if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data() + 2, end, checksum, 16);
  return ec == std::errc() && ptr == end;
}

// The first format's numbers are the device's own.
SettingQuantity RawQuantity(const SettingsField& field) {
  // The field's range with scale 1 and no unit, so ParseSetting takes the device's integer as it
  // is typed.
  return {SettingUnit::None, 1, field.quantity.minimum, field.quantity.maximum};
}

}  // namespace

void WriteSettingsFile(std::ostream& out, const SettingsRecord& record) {
  // The checksum is taken over a packet built on a copy, so the caller's record is left as it was.
  SettingsRecord built = record;
  built.BuildPacket();
  out << kSettingsFileSignature << "\n";
  for (const SettingsField& field : kSettingsFields) out << SettingLine(field, built) << "\n";
  out << "checksum = " << Hex4(built.ComputeChecksum()) << "\n";
}

bool ReadSettingsFile(std::istream& in, SettingsRecord& record, std::string& problem) {
  // One byte more than the limit is asked for: if that byte arrives, the file is too large, and
  // the rest is never read. A short read sets eof and fail, which are expected here; only bad is
  // an error.
  std::string text(kMaxSettingsFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    problem = "cannot be read";
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxSettingsFileSize) {
    problem = "too large to be a settings file";
    return false;
  }

  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) {
    // Drops the CR of CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const bool units = !lines.empty() && lines[0] == kSettingsFileSignature;
  // A first line that starts with the family prefix but names neither known format, such as "ULK
  // USB settings 3", gets its own message.
  if (!units && (lines.empty() || lines[0] != kRawSettingsFileSignature)) {
    problem = lines.empty() || lines[0].rfind("ULK USB settings ", 0) != 0
                  ? std::string("not a settings file (its first line is not \"") + kSettingsFileSignature + "\")"
                  : "a settings file of a format this version does not know (\"" + lines[0] + "\")";
    return false;
  }

  SettingsRecord read;
  bool seen[kSettingsFieldCount] = {};
  // A line's value is read once its mode is known: its unit follows the mode.
  std::string lineValueText[kSettingsFieldCount];
  size_t lineValueAt[kSettingsFieldCount] = {};
  bool haveChecksum = false;
  uint16_t checksum = 0;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problem = where + "expected NAME = VALUE, got \"" + line + "\"";
      return false;
    }
    const std::string name = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (name == "checksum") {
      if (haveChecksum) {
        problem = where + "a second checksum";
        return false;
      }
      if (!ParseChecksum(value, checksum)) {
        problem = where + "the checksum must be 0x and four hex digits, not \"" + value + "\"";
        return false;
      }
      haveChecksum = true;
      continue;
    }
    const SettingsField* field = FindSettingsField(name);
    if (!field) {
      problem = where + "unknown setting \"" + name + "\"";
      return false;
    }
    // The field's position in the table indexes both seen and the deferred line values.
    const size_t index = static_cast<size_t>(field - kSettingsFields);
    if (seen[index]) {
      problem = where + name + " appears a second time";
      return false;
    }
    seen[index] = true;
    // In the second format a line value's unit follows its mode, and the mode may come later in
    // the file, so its text and line number are kept for the loop after the scan.
    if (units && field->lineValue) {
      lineValueText[index] = value;
      lineValueAt[index] = n + 1;
      continue;
    }
    const SettingQuantity quantity = units ? field->quantity : RawQuantity(*field);
    long number = 0;
    const SettingText parsed = ParseSetting(quantity, value, number);
    if (parsed != SettingText::Value) {
      problem = where + SettingProblem(field->name, quantity, value, parsed);
      return false;
    }
    // Modes are set here, so by the time the deferred loop runs they are already in read.
    field->set(read, number);
  }
  for (size_t i = 0; i < kSettingsFieldCount; ++i) {
    if (!seen[i]) {
      problem = std::string(kSettingsFields[i].name) + " is missing";
      return false;
    }
  }
  // Every field is known to be present now; ParseField reads each deferred value in the unit its
  // mode gives, and its message already names the field.
  for (size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsFields[i];
    if (!units || !field.lineValue) continue;
    long number = 0;
    std::string refused;
    if (!ParseField(field, read, lineValueText[i], number, refused)) {
      problem = "line " + std::to_string(lineValueAt[i]) + ": " + refused;
      return false;
    }
    field.set(read, number);
  }
  // A file of the first format is always one this program wrote.
  if (!haveChecksum && !units) {
    problem = "the checksum is missing";
    return false;
  }
  // The checksum is compared against the packet these settings would make. A second-format file
  // without a checksum skips this check.
  read.BuildPacket();
  if (haveChecksum && read.ComputeChecksum() != checksum) {
    problem = "the checksum " + Hex4(checksum) + " does not match its settings (" + Hex4(read.ComputeChecksum()) +
              "): the file is damaged or was edited";
    return false;
  }
  // Only a file that passed every check reaches the caller's record.
  record = read;
  return true;
}
