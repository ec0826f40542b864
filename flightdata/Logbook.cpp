#include "flightdata/Logbook.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/Utf8.h"
#include "flightdata/FlightJson.h"
#include "flightdata/Export.h"
#include "flightdata/DataSetFile.h"
#include "flightdata/DataSets.h"
#include "flightdata/SimulationCsv.h"

namespace fs = std::filesystem;

namespace {

std::string PathText(const fs::path& path) {
#ifdef _WIN32
  return ToUtf8(path.wstring());
#else
  return path.string();
#endif
}

bool HasDataSetExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == ".ulk";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool NaturalNameLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
      continue;
    }
    // A run of digits against a run of digits: by value, however long.
    size_t aEnd = i, bEnd = j;
    while (aEnd < a.size() && IsDigit(a[aEnd])) ++aEnd;
    while (bEnd < b.size() && IsDigit(b[bEnd])) ++bEnd;
    while (i + 1 < aEnd && a[i] == '0') ++i;
    while (j + 1 < bEnd && b[j] == '0') ++j;
    const std::string_view aRun = a.substr(i, aEnd - i), bRun = b.substr(j, bEnd - j);
    if (aRun.size() != bRun.size()) return aRun.size() < bRun.size();
    if (aRun != bRun) return aRun < bRun;
    i = aEnd, j = bEnd;
  }
  if ((i == a.size()) != (j == b.size())) return i == a.size();
  // Names that count alike ("flight-01", "flight-1") still have one order.
  return a < b;
}

namespace {

class LogbookRun {
 public:
  LogbookRun(const std::function<void(const LogbookRow&)>& row, std::istream* standardInput)
      : row_(row), standardInput_(standardInput) {}

  void Path(const fs::path& path) {
    if (standardInput_ && path == "-") return Read(path, *standardInput_);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return Folder(path);
    if (IsSimulationName(PathText(path))) return SimulationFile(path);
    DataSetFileContents contents;
    std::string reason;
    Take(path, ReadNamedDataSetFile(path, contents, reason), contents, reason);
  }

  bool AllRead() const { return allRead_; }

 private:
  void Error(const fs::path& path, std::string reason) {
    allRead_ = false;
    LogbookRow row;
    row.file = PathText(path);
    row.error = std::move(reason);
    row_(row);
  }

  // Only the names of one folder are held at a time, sorted so that the walk
  // goes in path order, numbers in names as people count them. A link to a
  // folder is not followed: it could loop.
  void Folder(const fs::path& folder) {
    struct Entry {
      fs::path path;
      bool folder;
      std::string name;  // what the entries are ordered by
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        entries.push_back({it->path(), true, PathText(it->path().filename())});
      } else if (HasDataSetExtension(it->path())) {
        // A dangling link is listed, with the reason it cannot be read; a
        // pipe or a device is not a file to open.
        fs::file_type type = it->status(typeError).type();
        if (type == fs::file_type::regular || type == fs::file_type::not_found)
          entries.push_back({it->path(), false, PathText(it->path().filename())});
      }
    }
    // What could be listed before a failure is still read.
    if (ec) Error(folder, "the folder cannot be read: " + ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return NaturalNameLess(a.name, b.name); });
    for (const Entry& entry : entries) {
      if (entry.folder) {
        Folder(entry.path);
      } else {
        File(entry.path);
      }
    }
  }

  void File(const fs::path& path) {
    DataSetFileContents contents;
    std::string reason;
    Take(path, ReadDataSetFile(path, contents, reason), contents, reason);
  }

  void Read(const fs::path& path, std::istream& in) {
    DataSetFileContents contents;
    std::string reason;
    Take(path, ReadDataSet(in, contents, reason), contents, reason);
  }

  void Take(const fs::path& path, DataSetFileStatus status, DataSetFileContents& contents, std::string& reason) {
    // A settings record that fails its checksum does not touch the flights.
    if (status != DataSetFileStatus::Read && status != DataSetFileStatus::InvalidSettings)
      return Error(path, std::move(reason));

    LogbookRow row;
    row.file = PathText(path);
    const int32_t sets = CountSets(contents.packets);
    if (sets == 0) {
      // Listed all the same, so that a file without a flight is seen.
      row.comment = contents.comment;
      row_(row);
      return;
    }
    FlightData flight;
    for (int32_t set = 0; set < sets; ++set) {
      // As a fresh process decodes a file: an implausible first sample takes
      // 0, not the altitude of whatever was decoded before.
      float lastValidAltitude = 0.0f;
      DecodeDataSet(contents.packets, set, flight, lastValidAltitude);
      row.set = set + 1;
      row.summary = SummariseFlight(flight);
      row.analysis = AnalyseFlight(flight);
      if (set == 0) {
        row.comment = contents.comment;
      } else {
        row.comment.reset();
      }
      row_(row);
    }
  }

  void SimulationFile(const fs::path& path) {
    Simulation simulation;
    std::string error;
    if (!ReadSimulationFile(path, std::nullopt, simulation, error)) return Error(path, error);
    LogbookRow row;
    row.file = PathText(path);
    row.set = 1;
    row.summary = SummariseFlight(simulation.flight);
    // Nothing recorded a battery, nor perhaps a temperature.
    row.summary.batteryMin.reset();
    if (!simulation.hasTemperature) row.summary.temperatureMin.reset(), row.summary.temperatureMax.reset();
    row.analysis = AnalyseFlight(simulation.flight, {false, simulation.hasTemperature});
    row.comment = simulation.name;
    row_(row);
  }

  const std::function<void(const LogbookRow&)>& row_;
  std::istream* standardInput_;
  bool allRead_ = true;
};

// --- formats

// The keys of a row in their order, each with its value as the CSV has it:
// null (an empty field), a number's text, or a string.
struct Field {
  const char* key;
  enum Kind { Null, Number, Text } kind;
  std::string value;
};

std::vector<Field> FieldsOf(const LogbookRow& row) {
  const FlightSummary& s = row.summary;
  const FlightAnalysis& a = row.analysis;
  const bool flight = !row.error;
  auto number = [](const char* key, const std::optional<double>& value) {
    // Empty where JSON has null, a value that is not finite too.
    return value && std::isfinite(*value) ? Field{key, Field::Number, FormatStreamNumber(*value)}
                                          : Field{key, Field::Null, {}};
  };
  auto text = [](const char* key, const std::optional<std::string>& value) {
    return value ? Field{key, Field::Text, *value} : Field{key, Field::Null, {}};
  };
  return {
      {"file", Field::Text, row.file},
      row.set ? Field{"set", Field::Number, std::to_string(*row.set)} : Field{"set", Field::Null, {}},
      flight ? Field{"samples", Field::Number, std::to_string(s.samples)} : Field{"samples", Field::Null, {}},
      number("duration", flight ? std::optional<double>(s.duration) : std::nullopt),
      number("groundAltitudeMsl", s.groundAltitudeMsl),
      number("apogeeAgl", s.apogeeAgl),
      number("apogeeTime", s.apogeeTime),
      number("maxVelocity", s.maxVelocity),
      number("maxVelocityTime", s.maxVelocityTime),
      number("lineAFirstFired", s.lineAFirstFired),
      number("lineBFirstFired", s.lineBFirstFired),
      number("batteryMin", s.batteryMin),
      number("temperatureMin", s.temperatureMin),
      number("temperatureMax", s.temperatureMax),
      number("launchTime", a.launchTime),
      number("burnoutTime", a.burnoutTime),
      number("timeToApogee", a.timeToApogee),
      number("maxAcceleration", a.maxAcceleration),
      number("maxMach", a.maxMach),
      number("lineAFiredAltitude", a.lineAFiredAltitude),
      number("lineBFiredAltitude", a.lineBFiredAltitude),
      number("descentRateLineA", a.descentRateLineA),
      number("descentRateLineB", a.descentRateLineB),
      number("landingTime", a.landingTime),
      number("landingSpeed", a.landingSpeed),
      number("flightTime", a.flightTime),
      number("batteryAtLaunch", a.batteryAtLaunch),
      text("comment", row.comment),
      text("error", row.error),
  };
}

// --- the table: fixed widths, so that a row is written as soon as its file is read

struct Column {
  const char* heading;
  int width;
};

// The figures first, so that they line up whatever the length of a path; then
// the set and the file, and the comment last. A heading's "m" is feet in
// imperial units.
constexpr Column kFigureColumns[] = {
    {"samples", 7},   {"time s", 7},   {"ground m", 8}, {"apogee m", 8}, {"at s", 6},     {"vmax m/s", 8},
    {"at s", 6},      {"line A s", 8}, {"line B s", 8}, {"batt V", 6},   {"tmin C", 6},   {"tmax C", 6},
    {"launch s", 8},  {"burn s", 6},   {"to apo s", 8}, {"amax G", 6},   {"Mach", 5},     {"A alt m", 8},
    {"B alt m", 8},   {"desc A m/s", 11}, {"desc B m/s", 11}, {"land s", 6}, {"vland m/s", 10}, {"flight s", 8},
    {"batt0 V", 7},
};
constexpr int kSetWidth = 3;
constexpr int kFileWidth = 32;
constexpr const char* kGap = "  ";

// Characters rather than bytes, as a terminal shows UTF-8.
size_t DisplayLength(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void PadRight(std::string& out, const std::string& text, int width) {
  out += text;
  size_t length = DisplayLength(text);
  if (length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, ' ');
}

void PadLeft(std::string& out, const std::string& text, int width) {
  size_t length = DisplayLength(text);
  if (length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, ' ');
  out += text;
}

// One line a flight: line breaks and other control characters become spaces.
std::string OnOneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string Fixed1(const std::optional<double>& value) {
  if (!value) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
}

std::string HeadingOf(const Column& column, ShownUnits units) {
  std::string heading = column.heading;
  if (units == ShownUnits::Imperial) {
    if (heading.ends_with(" m")) heading.replace(heading.size() - 1, 1, "ft");
    if (heading.ends_with(" m/s")) heading.replace(heading.size() - 3, 3, "ft/s");
  }
  return heading;
}

// Wide enough for the heading in either units.
int WidthOf(const Column& column, ShownUnits units) {
  return std::max(column.width, static_cast<int>(HeadingOf(column, units).size()));
}

std::string TableHeader(ShownUnits units) {
  std::string line;
  for (const Column& column : kFigureColumns) {
    PadLeft(line, HeadingOf(column, units), WidthOf(column, units));
    line += kGap;
  }
  PadLeft(line, "set", kSetWidth);
  line += kGap;
  PadRight(line, "file", kFileWidth);
  line += kGap;
  line += "comment";
  return line + "\n";
}

std::string TableLine(const LogbookRow& row, ShownUnits units) {
  std::string line;
  if (row.error) {
    int span = kSetWidth;
    for (const Column& column : kFigureColumns) span += WidthOf(column, units) + 2;
    PadRight(line, "error: " + OnOneLine(*row.error), span);
  } else {
    const FlightSummary& s = row.summary;
    const FlightAnalysis& a = row.analysis;
    // Lengths and speeds in feet in imperial units.
    const double scale = units == ShownUnits::Imperial ? 1 / kMetresPerFoot : 1.0;
    auto shown = [&](const std::optional<double>& value) {
      return Fixed1(value ? std::optional<double>(*value * scale) : std::nullopt);
    };
    auto g = [](const std::optional<double>& value) {
      return Fixed1(value ? std::optional<double>(*value / kStandardGravity) : std::nullopt);
    };
    auto mach = [](const std::optional<double>& value) {
      if (!value) return std::string("-");
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", *value);
      return std::string(text);
    };
    const std::string figures[] = {
        std::to_string(s.samples),    Fixed1(s.duration),          shown(s.groundAltitudeMsl),
        shown(s.apogeeAgl),           Fixed1(s.apogeeTime),        shown(s.maxVelocity),
        Fixed1(s.maxVelocityTime),    Fixed1(s.lineAFirstFired),   Fixed1(s.lineBFirstFired),
        Fixed1(s.batteryMin),         Fixed1(s.temperatureMin),    Fixed1(s.temperatureMax),
        Fixed1(a.launchTime),         Fixed1(a.burnoutTime),       Fixed1(a.timeToApogee),
        g(a.maxAcceleration),         mach(a.maxMach),             shown(a.lineAFiredAltitude),
        shown(a.lineBFiredAltitude),  shown(a.descentRateLineA),   shown(a.descentRateLineB),
        Fixed1(a.landingTime),        shown(a.landingSpeed),       Fixed1(a.flightTime),
        Fixed1(a.batteryAtLaunch),
    };
    static_assert(std::size(figures) == std::size(kFigureColumns));
    for (size_t i = 0; i < std::size(kFigureColumns); ++i) {
      PadLeft(line, figures[i], WidthOf(kFigureColumns[i], units));
      line += kGap;
    }
    PadLeft(line, row.set ? std::to_string(*row.set) : "-", kSetWidth);
  }
  line += kGap;
  PadRight(line, OnOneLine(row.file), kFileWidth);
  if (row.comment && !row.comment->empty()) {
    line += kGap;
    line += OnOneLine(*row.comment);
  }
  // What padding a short path left at the end of the line is not kept.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += fields[i];
  }
  return line + "\r\n";
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool ForEachLogbookRow(const std::vector<fs::path>& paths, const std::function<void(const LogbookRow&)>& row,
                       std::istream* standardInput) {
  LogbookRun run(row, standardInput);
  for (const fs::path& path : paths) run.Path(path);
  return run.AllRead();
}

LogbookWriter::LogbookWriter(std::ostream& out, LogbookFormat format, ShownUnits units)
    : out_(out), format_(format), units_(units) {}

void LogbookWriter::Begin() {
  if (format_ == LogbookFormat::Table) {
    out_ << TableHeader(units_);
  } else if (format_ == LogbookFormat::Csv) {
    std::vector<std::string> keys;
    for (const Field& field : FieldsOf(LogbookRow{})) keys.push_back(field.key);
    out_ << CsvRecord(keys);
  } else {
    out_ << "[";
  }
  out_.flush();
}

void LogbookWriter::Write(const LogbookRow& row) {
  if (format_ == LogbookFormat::Table) {
    out_ << TableLine(row, units_);
  } else if (format_ == LogbookFormat::Csv) {
    std::vector<std::string> values;
    for (const Field& field : FieldsOf(row)) values.push_back(field.kind == Field::Text ? CsvField(field.value) : field.value);
    out_ << CsvRecord(values);
  } else {
    // A row a line, with info's keys and values for what they share.
    Json object;
    object["file"] = JsonText(row.file);
    object["set"] = row.set ? Json(*row.set) : Json(nullptr);
    PutSummary(object, row.error ? nullptr : &row.summary);
    PutAnalysis(object, row.error ? nullptr : &row.analysis);
    object["comment"] = row.comment ? JsonText(*row.comment) : Json(nullptr);
    object["error"] = row.error ? JsonText(*row.error) : Json(nullptr);
    out_ << (first_ ? "\n" : ",\n") << JsonLine(object);
  }
  first_ = false;
  out_.flush();
}

void LogbookWriter::End() {
  if (format_ == LogbookFormat::Json) out_ << (first_ ? "]\n" : "\n]\n");
  out_.flush();
}

bool WriteLogbook(const std::vector<fs::path>& paths, LogbookFormat format, std::ostream& out,
                  std::istream* standardInput, ShownUnits units) {
  LogbookWriter writer(out, format, units);
  writer.Begin();
  bool allRead = ForEachLogbookRow(paths, [&](const LogbookRow& row) { writer.Write(row); }, standardInput);
  writer.End();
  return allRead;
}
