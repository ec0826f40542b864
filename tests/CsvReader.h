// Records and fields of a CSV as RFC 4180 reads them, for the tests and the
// fuzz targets that check what the program writes.
#pragma once

#include <string>
#include <vector>

// Every record ends in CRLF; a field in quotes may hold commas, line breaks
// and doubled quotes. A bare line feed outside quotes stays in its field, so a
// record that a comment broke shows up; a last record without its CRLF is
// kept. ok, when given, tells whether the text was strictly that: a quote only
// opens a field, no line break outside quotes, every record ended.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text, bool* ok = nullptr) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, wasQuoted = false, strict = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      if (!field.empty() || wasQuoted) strict = false;
      quoted = wasQuoted = true;
    } else if (c == ',' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      record.push_back(field);
      field.clear();
      wasQuoted = false;
      if (c == '\r') {
        records.push_back(record);
        record.clear();
        ++i;
      }
    } else {
      if (c == '\n' || c == '\r' || wasQuoted) strict = false;
      field += c;
    }
  }
  if (quoted || !field.empty() || !record.empty()) {
    strict = false;
    record.push_back(field);
    records.push_back(record);
  }
  if (ok) *ok = strict;
  return records;
}
