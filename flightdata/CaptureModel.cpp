/*
 * Holds the Download Data dialog's decisions as plain functions over values, so they run without a
 * window. The strip is coloured from the packets' set starts, and a click is mapped back to a
 * packet with the same column scale. Saved files get a proposed flight name from a scan of their
 * folder and a CSV path beside them. A set's summary is decoded from a copy of the altimeter's
 * packets taken under its lock.
 */
#include "flightdata/CaptureModel.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <mutex>

#include "device/Altimeter.h"
#include "base/Utf8.h"
#include "flightdata/DataSets.h"

void StripColumnColours(const std::vector<CFlashPacket>& packets, int32_t selectedSet, StripColumns& columns) {
  columns.fill(kStripBlack);
  // set starts at -1, so the first set-start packet makes it 0 with odd true. Packets before any
  // set start stay in set -1 and are drawn even blue, or red when selectedSet is -1.
  int32_t set = -1;
  bool odd = false;
  // Columns past the last packet keep the black from fill, and packets beyond the column count are
  // not drawn.
  const size_t n = std::min(packets.size(), columns.size());
  for (size_t i = 0; i < n; ++i) {
    if (packets[i].type == kSetStartType) {
      ++set;
      odd = !odd;
    }
    if (set == selectedSet)
      columns[i] = kStripSelected;
    else
      columns[i] = odd ? kStripOddBlue : kStripEvenBlue;
  }
}

int32_t StripPacketAt(uint32_t x, int32_t clientWidth) {
  // Pixels per column. With a drawn width of twice the column count, scale is 2, and x = 5 gives
  // 2.5 + 0.5, which truncates to packet 3.
  const float scale = static_cast<float>(clientWidth + 2) / static_cast<float>(kStripColumns);
  // This also catches a client width of -2 or less, which would make scale zero or negative.
  if (!(scale > 0.0f)) return 0;
  return static_cast<int32_t>(static_cast<float>(x) / scale + 0.5);
}

std::wstring CsvPathBeside(const std::wstring& dataSetPath) {
  static const std::wstring kExtension = L".ulk";
  const size_t name = dataSetPath.find_last_of(L"\\/");
  // The index where ".ulk" would start. It must lie after the last separator, so "x.ulk\\" is not
  // matched, while "Flight-3.ULK" gives "Flight-3.csv" and "data" gives "data.csv".
  const size_t dot =
      dataSetPath.size() >= kExtension.size() ? dataSetPath.size() - kExtension.size() : std::wstring::npos;
  bool ulk = dot != std::wstring::npos && (name == std::wstring::npos || dot > name);
  for (size_t i = 0; ulk && i < kExtension.size(); ++i)
    ulk = std::towlower(static_cast<wint_t>(dataSetPath[dot + i])) == static_cast<wint_t>(kExtension[i]);
  if (ulk) return dataSetPath.substr(0, dot) + L".csv";
  return dataSetPath + L".csv";
}

CaptureLook CaptureButtonStates(bool busy, bool connected, bool image, bool valid) {
  CaptureLook look;
  // busy disables every control; reading and clearing also need the channel, and the per-set save
  // and comment controls also need the selected set to exist.
  look.readData = connected && !busy;
  look.clearDevice = connected && !busy;
  look.liveUpdate = !busy;
  look.selectAndClose = !busy && image;
  look.saveSelected = !busy && image && valid;
  look.saveComment = !busy && image && valid;
  look.comment = !busy && image && valid;
  look.saveAll = !busy && image;
  return look;
}

bool StoreComment(std::vector<std::string>& comments, int32_t set, const std::string& text) {
  if (set < 0) return false;
  // New slots between the old end and set become empty strings.
  if (comments.size() <= static_cast<size_t>(set)) comments.resize(static_cast<size_t>(set) + 1);
  comments[static_cast<size_t>(set)] = text;
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  // The separator is kept, so ProposedDataSetName can append a bare name to the folder.
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

namespace {

// N of "flight-N.ulk" or "flight-N.csv" in any letter case; 0 for any other name.
uint64_t FlightNumberOf(const std::wstring& name) {
  std::wstring lower(name.size(), L'\0');
  std::transform(name.begin(), name.end(), lower.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
  static const std::wstring kPrefix = L"flight-";
  // At least one character must lie between the prefix and the four-character extension, so
  // "flight-.ulk" gives 0.
  if (lower.size() <= kPrefix.size() + 4 || lower.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  const std::wstring extension = lower.substr(lower.size() - 4);
  if (extension != L".ulk" && extension != L".csv") return 0;
  const std::wstring digits = lower.substr(kPrefix.size(), lower.size() - kPrefix.size() - 4);
  // Nine digits at most: a number that fits, whatever the folder holds.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
    return 0;
  // Leading zeros are accepted: "flight-007.csv" gives 7. A file numbered 0 counts the same as any
  // other name.
  return std::wcstoull(digits.c_str(), nullptr, 10);
}

std::wstring FlightName(uint64_t number) { return L"flight-" + std::to_wstring(number) + L".ulk"; }

}  // namespace

std::wstring ProposedDataSetName(const std::wstring& folder, int32_t set) {
  // A negative set is treated as set 0.
  const uint64_t wanted = static_cast<uint64_t>(std::max(set, 0)) + 1;
  if (folder.empty()) return FlightName(wanted);
  std::error_code error;
  // The error_code overloads report failures instead of throwing, so an unreadable folder only
  // loses the folder path and the numbering.
  std::filesystem::directory_iterator entries(FilePath(folder), error);
  if (error) return FlightName(wanted);
  bool taken = false;
  uint64_t highest = 0;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const uint64_t number = FlightNumberOf(WideName(entries->path().filename()));
    // Example: the folder holds flight-2.ulk and FLIGHT-5.CSV. For set 1, wanted is 2, which is
    // taken, so the proposal is flight-6.ulk. Gaps below the highest number are not reused.
    taken = taken || number == wanted;
    highest = std::max(highest, number);
  }
  // An error part way through the scan also falls back to the bare name, since the highest number
  // seen may be short of the real one.
  if (error) return FlightName(wanted);
  return folder + FlightName(taken ? highest + 1 : wanted);
}

FlightSummary SummariseSet(const CAltimeter& altimeter, int32_t set) {
  std::vector<CFlashPacket> packets;
  {
    // The lock is held only while the packets are copied; decoding works on the copy.
    std::lock_guard<std::recursive_mutex> lock(altimeter.dataLock);
    packets = altimeter.packets;
  }
  // As a fresh process decodes it, into a flight of its own.
  FlightData flight;
  // A fresh starting altitude on each call, so repeated summaries of the same set agree.
  float lastValidAltitude = 0.0f;
  DecodeDataSet(packets, set, flight, lastValidAltitude);
  return SummariseFlight(flight);
}

namespace {

// A figure rounded to tenths, always with its one decimal ("84.1", "12.0").
std::wstring Tenths(double value) {
  // llround rounds halves away from zero. The sign is printed separately because dividing a
  // negative count would lose it for values between -1 and 0: -1.25 gives -13 tenths and prints
  // "-1.3", while -0.04 rounds to 0 and prints "0.0".
  const long long tenths = std::llround(value * 10.0);
  const long long size = tenths < 0 ? -tenths : tenths;
  return (tenths < 0 ? L"-" : L"") + std::to_wstring(size / 10) + L"." + std::to_wstring(size % 10);
}

}  // namespace

std::wstring SetSummaryLine(int32_t set, const FlightSummary& summary) {
  // Widened so that set + 1 cannot overflow for the largest int32_t.
  const std::wstring name = L"Data set " + std::to_wstring(int64_t{set} + 1) + L": ";
  if (summary.samples == 0 || !summary.apogeeAgl) return name + L"no samples\r\n";
  return name + std::to_wstring(summary.samples) + L" samples, " + Tenths(summary.duration) + L" s, apogee " +
         Tenths(*summary.apogeeAgl) + L" m\r\n";
}
