/*
 * Turns a simulation export into the packets of one data set, as if the device had recorded it.
 * Reader walks the text a line at a time: the first line fixes the comment prefix, comments give
 * the name, the header and the events, and the first row fixes the separator and which columns
 * hold time, altitude, vertical velocity and air temperature. Each row is converted to the
 * program's units and resampled onto a 0.1 s grid. Finish sets line bits from the first two
 * deployments, packs altitudes in tenths of a metre and decodes them.
 */
#include "flightdata/SimulationCsv.h"

#include "flightdata/DataSetFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <charconv>
#include <cmath>
#include <string_view>

#include "flightdata/DataSets.h"
#include "flightdata/Export.h"

namespace {

// The input is refused once it would pass 256 MB (256 × 2^20 bytes).
constexpr size_t kMaxInputBytes = 256u << 20;  // far beyond the longest export of a flight
constexpr size_t kMaxEvents = 10000;
// HeaderColumns stops one item past this, so that Columns can tell a header that names too many.
constexpr size_t kMaxColumns = 1000;
constexpr double kSampleSeconds = 0.1;
// Beyond a million seconds (eleven days) from zero no row is a flight's.
constexpr double kLatestSimulationTime = 1e6;
// In metres above sea level; Finish compares in tenths, so 32760.04 m rounds to 327600 and passes.
constexpr double kHighestAltitude = 32760.0;  // what a decoded record keeps
constexpr size_t kLineOnSamples = 20;         // a deployment's line is on for 2 s, as the device's default

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A number as any version writes it: 0.012, 2e-3, 1.112e4, NaN, Inf, -Inf.
std::optional<double> Number(std::string_view text) {
  // A leading '+' is dropped as from_chars does not take one; the whole trimmed text must be read,
  // so "12.5 m" or an empty field is not a number.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    // Out of range: as large or as small as a double goes.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) return value;
    return std::nullopt;
  }
  return value;
}

std::string LineText(size_t line) { return "line " + std::to_string(line); }

// A column's factor to the program's unit, by the names each version writes.
struct Unit {
  const char* name;
  double factor;
  // A value in the program's unit is value × factor + offset, and only temperatures use the
  // offset: 212 F gives 212 × 5/9 − 32 × 5/9 = 100 C.
  double offset = 0;
};
constexpr Unit kTimeUnits[] = {{"s", 1}, {"ms", 0.001}, {"min", 60}};
constexpr Unit kLengthUnits[] = {{"m", 1}, {"km", 1000}, {"cm", 0.01}, {"mm", 0.001}, {"ft", 0.3048},
                                 {"in", 0.0254}, {"yd", 0.9144}, {"mi", 1609.344}};
constexpr Unit kVelocityUnits[] = {{"m/s", 1}, {"km/h", 1 / 3.6}, {"ft/s", 0.3048}, {"mph", 0.44704},
                                   {"mi/h", 0.44704}, {"kt", 1852.0 / 3600}, {"in/s", 0.0254}};
// Lower-case letters without a degree sign, as HeaderColumns leaves a unit, so "(°C)", "(C)" and
// "(c)" all find the first entry.
constexpr Unit kTemperatureUnits[] = {{"c", 1}, {"f", 5.0 / 9, -32.0 * 5 / 9}, {"k", 1, -273.15}};

template <size_t N>
const Unit* FindUnit(const Unit (&units)[N], const std::string& name) {
  for (const Unit& unit : units)
    if (name == unit.name) return &unit;
  return nullptr;
}

struct Column {
  std::string label;  // as the header writes it
  std::string name;   // lower case
  std::string unit;   // lower case, without a degree sign
};

// "Name (unit)" items, each ending at a ")" that the separator or the line's
// end follows; so a space between columns does not split "Vertical velocity".
std::vector<Column> HeaderColumns(std::string_view header, const std::string& separator) {
  std::vector<Column> columns;
  while (!header.empty() && columns.size() <= kMaxColumns) {
    size_t end = header.find(")" + separator);
    // With the separator ",", "Time (s),Altitude (m),Vertical velocity (m/s)" gives "Time (s)",
    // then "Altitude (m)", then the rest, which holds no ")," and is the last item.
    std::string_view item = end == std::string_view::npos ? header : header.substr(0, end + 1);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1 + separator.size());
    Column column;
    column.label = std::string(Trim(item));
    const size_t open = item.rfind('(');
    // An item without a bracketed unit at its end keeps its whole text as its name and an empty
    // unit, which matches no unit table should Columns need that column.
    if (open != std::string_view::npos && item.back() == ')') {
      column.name = Lower(Trim(item.substr(0, open)));
      std::string unit = Lower(Trim(item.substr(open + 1, item.size() - open - 2)));
      // The degree sign in cp1252 (B0) or UTF-8 (C2 B0).
      std::erase_if(unit, [](char c) { return c == '\xB0' || c == '\xC2'; });
      column.unit = unit;
    } else {
      column.name = Lower(Trim(item));
    }
    columns.push_back(column);
  }
  return columns;
}

// The separator is what lies between the first row's first two numbers.
std::string SeparatorOf(std::string_view row) {
  // Letters count as part of a number so that "NaN", "Inf" and exponents stay inside it: "0.1,
  // 12.5" gives ", ". A row with a single number gives an empty separator.
  auto inNumber = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '+';
  };
  size_t i = 0;
  while (i < row.size() && inNumber(row[i])) ++i;
  size_t j = i;
  while (j < row.size() && !inNumber(row[j])) ++j;
  return std::string(row.substr(i, j - i));
}

// Values on the grid t0, t0 + 0.1 s, ..., linear between the rows that have
// one, held before the first.
struct Resampled {
  std::vector<double> values;
  bool any = false;
  double lastTime = 0, lastValue = 0;

  void Add(double time, double value, double start) {
    auto grid = [&](size_t k) { return start + static_cast<double>(k) * kSampleSeconds; };
    // Each grid point at or before the row's time is filled, interpolated from the previous row:
    // with start 0, rows (0, 10) and (0.25, 20) give 10, 14 and 18, and 0.3 waits for the next
    // row. The 1e-9 lets a row at 0.3 fill the point computed as 0.30000000000000004.
    while (grid(values.size()) <= time + 1e-9) {
      const double g = grid(values.size());
      double v = value;
      if (any && time > lastTime && g < time) v = lastValue + (value - lastValue) * (g - lastTime) / (time - lastTime);
      values.push_back(v);
    }
    any = true;
    lastTime = time;
    lastValue = value;
  }

  // Exactly n values: the last held where the column ended early.
  void Fit(size_t n) {
    if (values.empty()) return;
    // resize also cuts a column longer than the altitudes; a column with no finite value stays
    // empty, which Finish takes as no column.
    values.resize(n, values.back());
  }
};

// "Event NAME occurred at t=T seconds".
std::optional<SimulationEvent> EventOf(std::string_view text) {
  // "Event Recovery device deployment occurred at t=3.52 seconds" gives the name "Recovery device
  // deployment" and the time 3.52; the time ends at the first space, and one that is not finite
  // makes no event.
  constexpr std::string_view kEvent = "Event ", kAt = " occurred at t=";
  if (text.substr(0, kEvent.size()) != kEvent) return std::nullopt;
  const size_t at = text.find(kAt);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view time = text.substr(at + kAt.size());
  const size_t unit = time.find(' ');
  if (unit != std::string_view::npos) time = time.substr(0, unit);
  const std::optional<double> t = Number(time);
  if (!t || !std::isfinite(*t)) return std::nullopt;
  return SimulationEvent{std::string(Trim(text.substr(kEvent.size(), at - kEvent.size()))), *t};
}

bool IsDeployment(const std::string& name) {
  std::string key = Lower(name);
  std::replace(key.begin(), key.end(), ' ', '_');
  return key == "recovery_device_deployment";
}

// One Reader reads one text; a failure leaves its reason in the caller's error string, and rows_
// stays empty until the header has been matched to the first row.
class Reader {
 public:
  Reader(std::optional<double> ground, std::string& error) : ground_(ground), error_(error) {}

  bool Read(std::string_view text, Simulation& out) {
    // A UTF-8 byte order mark is skipped so that the prefix is read from the first visible
    // character.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t lineNumber = 0;
    while (!text.empty()) {
      ++lineNumber;
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!Line(line, lineNumber)) return false;
    }
    return Finish(out);
  }

 private:
  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  bool Line(std::string_view line, size_t number) {
    if (Trim(line).empty()) return true;
    if (firstLine_) {
      // The prefix the user chose is whatever the first line starts with.
      firstLine_ = false;
      // The prefix is the run of leading characters that are not a space, a letter, a digit, '-',
      // '.' or '+': "# Time (s)" gives "#". A first line starting with a letter, digit or sign
      // gives none, and is then taken as a row with no header before it.
      size_t length = 0;
      while (length < line.size() && line[length] != ' ' && !std::isalnum(static_cast<unsigned char>(line[length])) &&
             line[length] != '-' && line[length] != '.' && line[length] != '+')
        ++length;
      prefix_ = std::string(line.substr(0, length));
    }
    if (!prefix_.empty() && line.substr(0, prefix_.size()) == prefix_) {
      const std::string_view comment = Trim(line.substr(prefix_.size()));
      if (std::optional<SimulationEvent> event = EventOf(comment)) {
        if (events_.size() >= kMaxEvents) return Fail("more than " + std::to_string(kMaxEvents) + " events");
        events_.push_back(*event);
      } else if (!rows_) {
        // The name is the first non-empty comment, the header the last one before the first row;
        // event lines change neither, and comments after the rows begin only add events.
        if (name_.empty() && !comment.empty()) name_ = std::string(comment);
        header_ = std::string(comment);
      }
      return true;
    }
    if (!rows_ && !Columns(line)) return false;
    return Row(line, number);
  }

  // The header is the last comment before the first row.
  bool Columns(std::string_view firstRow) {
    if (header_.empty()) return Fail("no header naming the columns before the first row");
    separator_ = SeparatorOf(Trim(firstRow));
    if (separator_.empty()) return Fail("the rows have one column only");
    const std::vector<Column> columns = HeaderColumns(header_, separator_);
    if (columns.size() > kMaxColumns) return Fail("more than " + std::to_string(kMaxColumns) + " columns");
    auto find = [&](const char* name) -> std::optional<size_t> {
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
      return std::nullopt;
    };
    // References into the members, so that one loop fills the index and unit of each column; the
    // label only names a required column that is missing.
    struct Wanted {
      const char* name;
      const char* label;
      std::optional<size_t>& index;
      const Unit*& unit;
      bool required;
    } wanted[] = {{"time", "Time", time_, timeUnit_, true},
                  {"altitude", "Altitude", altitude_, altitudeUnit_, true},
                  {"vertical velocity", "", velocity_, velocityUnit_, false},
                  {"air temperature", "", temperature_, temperatureUnit_, false}};
    for (Wanted& w : wanted) {
      w.index = find(w.name);
      if (!w.index) {
        if (w.required) return Fail(std::string("no column named ") + w.label + " in the header");
        continue;
      }
      const std::string& unit = columns[*w.index].unit;
      if (w.name == std::string("time")) w.unit = FindUnit(kTimeUnits, unit);
      else if (w.name == std::string("air temperature")) w.unit = FindUnit(kTemperatureUnits, unit);
      else if (w.name == std::string("vertical velocity")) w.unit = FindUnit(kVelocityUnits, unit);
      else w.unit = FindUnit(kLengthUnits, unit);
      if (!w.unit) return Fail("the unit of " + columns[*w.index].label + " is not one this program knows");
    }
    columnCount_ = columns.size();
    rows_ = 0;
    return true;
  }

  bool Row(std::string_view line, size_t number) {
    // The fields this program reads, found by walking the separators.
    std::string_view fields[4];
    const std::optional<size_t>* indexes[4] = {&time_, &altitude_, &velocity_, &temperature_};
    size_t column = 0;
    std::string_view rest = Trim(line);
    // Split on the exact separator text: with ",", "0.1,12.5,,3" has four fields, the third empty,
    // and a trailing separator makes one more empty field.
    for (;;) {
      const size_t end = rest.find(separator_);
      const std::string_view field = rest.substr(0, end);
      for (size_t k = 0; k < 4; ++k)
        if (*indexes[k] && **indexes[k] == column) fields[k] = field;
      ++column;
      if (end == std::string_view::npos) break;
      rest = rest.substr(end + separator_.size());
    }
    if (column != columnCount_)
      return Fail(LineText(number) + " has " + std::to_string(column) + " fields where the header names " +
                  std::to_string(columnCount_) + " columns");
    double values[4] = {};
    // Only the columns read must hold numbers; an empty one among them fails the line, while the
    // others may hold anything.
    for (size_t k = 0; k < 4; ++k) {
      if (!*indexes[k]) continue;
      const std::optional<double> value = Number(fields[k]);
      if (!value) return Fail(LineText(number) + ": \"" + std::string(Trim(fields[k])) + "\" is not a number");
      values[k] = *value;
    }
    // 1500 in a "(ms)" column is 1500 × 0.001 = 1.5 s.
    const double time = values[0] * timeUnit_->factor;
    if (!std::isfinite(time)) return Fail(LineText(number) + ": the time is not a number");
    // Far from zero a tenth of a second is lost in the number's rounding, and
    // the grid of samples would never reach the row: no flight's clock reads so.
    if (std::fabs(time) > kLatestSimulationTime)
      return Fail(LineText(number) + ": the time " + std::string(Trim(fields[0])) + " is not a time within a flight");
    if (*rows_ > 0 && time < lastTime_)
      return Fail("the time goes backwards on " + LineText(number) + " (" + std::string(Trim(fields[0])) + ")");
    if (*rows_ == 0) start_ = time;
    // (time − start) / 0.1 is the grid index this row reaches; beyond what a flight memory holds
    // the file is refused.
    if ((time - start_) / kSampleSeconds > static_cast<double>(kMaxSimulationSamples))
      return Fail("the simulation lasts longer than the " + std::to_string(kMaxSimulationSamples / 10) +
                  " s a flight memory holds");
    lastTime_ = time;
    ++*rows_;
    // NaN or infinity where a value is not defined: the rows around it carry the column.
    const double altitude = values[1] * altitudeUnit_->factor;
    // A row whose altitude is not finite adds nothing to the altitudes, yet its time still bounds
    // the next row and its other columns are still taken.
    if (std::isfinite(altitude)) altitudes_.Add(time, altitude, start_);
    if (velocity_) {
      const double v = values[2] * velocityUnit_->factor;
      if (std::isfinite(v)) velocities_.Add(time, v, start_);
    }
    if (temperature_) {
      const double t = values[3] * temperatureUnit_->factor + temperatureUnit_->offset;
      if (std::isfinite(t)) temperatures_.Add(time, t, start_);
    }
    return true;
  }

  bool Finish(Simulation& out) {
    if (!rows_) return Fail(header_.empty() ? "no header naming the columns, and no rows" : "no rows of data");
    const size_t n = altitudes_.values.size();
    // Rows at 0 and 0.05 s fill only the grid point at 0 and fail here.
    if (n < 2) return Fail("too few rows: a flight needs altitudes over at least 0.1 s");
    const std::vector<double>& agl = altitudes_.values;
    // Without a given ground, it is the fewest whole metres, at least 0, that lift the lowest
    // point to sea level: a lowest −3.2 m gives 4, −3.0000000001 gives 3, and 12 gives 0. Only a
    // given ground can fail the test below sea level.
    const auto [low, high] = std::minmax_element(agl.begin(), agl.end());
    // Whole metres; a unit conversion's last bit does not add one.
  const double ground = ground_ ? *ground_ : std::max(0.0, std::ceil(-*low - 1e-6));
    // As stored, in tenths of a metre.
  if (std::lround((ground + *low) * 10) < 0)
      return Fail("with the ground at " + FormatStreamNumber(ground) + " m the flight goes " +
                  FormatStreamNumber(-(ground + *low)) + " m below sea level");
    if (std::lround((ground + *high) * 10) > std::lround(kHighestAltitude * 10))
      return Fail("the flight reaches " + FormatStreamNumber(ground + *high) + " m above sea level; a record holds " +
                  FormatStreamNumber(kHighestAltitude) + " m at most");
    velocities_.Fit(n);
    temperatures_.Fit(n);

    Simulation s;
    s.name = name_;
    s.groundMsl = ground;
    s.groundChosen = !ground_;
    s.hasTemperature = !temperatures_.values.empty();
    // Event times are made relative to the first row, like the samples; an event before it goes
    // negative and fires no line.
    for (SimulationEvent& event : events_) event.time -= start_;
    s.events = std::move(events_);
    // The first deployment fires line A, the second line B.
    std::vector<uint32_t> lineBits(n, 0);
    int deployments = 0;
    for (const SimulationEvent& event : s.events) {
      if (!IsDeployment(event.name) || deployments >= 2 || event.time < 0) continue;
      const uint32_t bit = deployments++ == 0 ? 1u << 31 : 1u << 30;
      // The first grid point at or after the event: 3.52 s gives ceil(35.2) = 36, so samples 36 to
      // 55 carry the bit, cut at n; the 1e-9 keeps an event at 3.5 s on sample 35.
      const size_t first = static_cast<size_t>(std::ceil(event.time / kSampleSeconds - 1e-9));
      for (size_t i = first; i < std::min(n, first + kLineOnSamples); ++i) lineBits[i] |= bit;
    }
    // Packets of kSamplesPerPacket samples; only the first carries kSetStartType, and each takes
    // the temperature of its first sample in tenths of a degree, clamped to int16, so 21.37 C is
    // 214.
    for (size_t first = 0; first < n; first += kSamplesPerPacket) {
      CFlashPacket packet;
      packet.type = first == 0 ? kSetStartType : 0;
      packet.byte1 = 0;
      packet.temperature =
          s.hasTemperature
              ? static_cast<int16_t>(std::clamp(std::lround(temperatures_.values[first] * 10), -32768L, 32767L))
              : 0;
      packet.samples.fill(kNoSample);
      for (size_t k = 0; k < kSamplesPerPacket && first + k < n; ++k) {
        const size_t i = first + k;
        // Altitude above sea level in tenths of a metre with the line bits above it: ground 4 and
        // 120.34 m give 1243; the 32760 m limit keeps the value far below bit 30.
        packet.samples[k] = static_cast<uint32_t>(std::lround((ground + agl[i]) * 10)) | lineBits[i];
      }
      s.packets.push_back(packet);
    }
    float lastValid = 0.0f;
    DecodeDataSet(s.packets, 0, s.flight, lastValid);
    // An export's own vertical velocity replaces the decoded velocity and smoothed velocity, and
    // the km/h values are rewritten from it.
    if (!velocities_.values.empty()) {
      s.flight.velocity = velocities_.values;
      s.flight.smoothedVelocity = velocities_.values;
      for (size_t i = 0; i < n; ++i) s.flight.velocityKmh[i] = s.flight.velocity[i] * 3.6;
    }
    out = std::move(s);
    return true;
  }

  std::optional<double> ground_;
  std::string& error_;
  bool firstLine_ = true;
  std::string prefix_, name_, header_, separator_;
  std::optional<size_t> rows_;  // set at the first row
  size_t columnCount_ = 0;
  std::optional<size_t> time_, altitude_, velocity_, temperature_;
  const Unit *timeUnit_ = nullptr, *altitudeUnit_ = nullptr, *velocityUnit_ = nullptr, *temperatureUnit_ = nullptr;
  double start_ = 0, lastTime_ = 0;
  Resampled altitudes_, velocities_, temperatures_;
  std::vector<SimulationEvent> events_;
};

}  // namespace

bool ReadSimulationCsv(std::istream& in, std::optional<double> groundMsl, Simulation& simulation, std::string& error) {
  std::string text;
  char block[65536];
  // read fails on a short last block, yet gcount still holds its bytes, so the loop runs once more
  // for them; the size is checked before each append.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    if (text.size() + static_cast<size_t>(in.gcount()) > kMaxInputBytes) {
      error = "larger than " + std::to_string(kMaxInputBytes >> 20) + " MB";
      return false;
    }
    text.append(block, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  if (groundMsl && !std::isfinite(*groundMsl)) {
    error = "the ground altitude is not a number";
    return false;
  }
  return Reader(groundMsl, error).Read(text, simulation);
}

bool ReadSimulationFile(const std::filesystem::path& path, std::optional<double> groundMsl, Simulation& simulation,
                        std::string& error) {
  // In the words the data set files' readers use.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    error = "no such file or folder";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = "a folder, not a simulation export";
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    const int cause = errno;
    error = cause ? "cannot be opened: " + std::generic_category().message(cause) : "cannot be opened";
    return false;
  }
  return ReadSimulationCsv(in, groundMsl, simulation, error);
}

bool IsSimulationName(const std::string& name) {
  return name.size() >= 4 && Lower(std::string_view(name).substr(name.size() - 4)) == ".csv";
}

DataSetFileContents SimulationAsDataSet(const Simulation& simulation) {
  // The name becomes the file's comment, and the settings are the defaults since nothing in an
  // export records any.
  DataSetFileContents contents;
  contents.packets = simulation.packets;
  contents.comment = simulation.name;
  contents.settings.LoadDefaults();
  return contents;
}
