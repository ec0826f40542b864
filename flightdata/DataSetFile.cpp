// The data set file: one flight's raw packets, the settings record as it stood
// and the user's comment.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "device/Altimeter.h"
#include "base/TraceLog.h"
#include "base/Utf8.h"
#include "flightdata/ReplacingFile.h"
#include "flightdata/DataSetFile.h"

namespace {

// The sixteen bytes every data set file starts with; ReadDataSet and IsDataSetFile compare them
// byte for byte.
constexpr uint8_t kMagic[16] = {0x78, 0x5A, 0xA7, 0xFF, 0x32, 0x04, 0x82, 0x4C,
                                0x93, 0x9F, 0x89, 0x2D, 0x31, 0xA4, 0x7A, 0xBC};
constexpr uint16_t kFileVersion = 0x0200;
// Only the top twelve bits of the version must match: with this mask 0x0200 through 0x020F all
// read, while 0x0210 gives WrongVersion.
constexpr uint16_t kFileVersionMask = 0xFFF0;
constexpr uint16_t kReservedWord = 0x0400;
// Size of one packet on disk; WriteDataSet writes the 64 bytes ToBytes gives, so reader and writer
// agree only while the two sizes stay equal.
constexpr size_t kPacketBytes = 64;

// Little-endian: 0x0200 goes out as the bytes 0x00, 0x02, which Read16 turns back into 0x0200.
void Write16(std::ostream& out, uint16_t v) {
  const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(bytes, 2);
}

void Write32(std::ostream& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}

// On a short read v is left untouched and false is returned, so a caller that ignores the result
// keeps its initial value.
bool Read16(std::istream& in, uint16_t& v) {
  uint8_t b[2];
  if (!in.read(reinterpret_cast<char*>(b), 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool Read32(std::istream& in, uint32_t& v) {
  uint8_t b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
      (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// Cuts at the first NUL; find gives npos when there is none, which min turns into the whole
// length.
std::string UpToNul(const std::string& text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

// What a seekable stream still holds; 0 when it cannot tell (a pipe), which
// only costs the reader its reservation.
uintmax_t BytesLeft(std::istream& in) {
  std::streampos at = in.tellg();
  // A failed tellg gives -1: the stream cannot say where it is.
  if (at < 0) return 0;
  in.seekg(0, std::ios::end);
  std::streampos end = in.tellg();
  in.seekg(at);
  if (!in || end < at) {
    // Only failbit is cleared, so reading goes on from the restored position; eofbit and badbit
    // stay as they were.
    in.clear(in.rdstate() & ~std::ios::failbit);
    return 0;
  }
  return static_cast<uintmax_t>(end - at);
}

}  // namespace

// False when the file cannot be opened; otherwise Commit's result decides, since WriteDataSet
// reports nothing.
bool CAltimeter::SaveDataSet(const std::wstring& path, int32_t set) {
  TraceLog << "Selected set to save: " << set << std::endl;
  CReplacingFile file(path);
  if (!file.IsOpen()) return false;
  WriteDataSet(file.Stream(), set);
  return file.Commit();
}

// Layout: 16 magic bytes, the version word, three reserved words, the packet count, count packets
// of 64 bytes, the settings record, then a 32-bit comment length and the comment with its NUL. The
// lock spans all of it, so packets, settings and comments come from one state.
void CAltimeter::WriteDataSet(std::ostream& out, int32_t set) {
  std::lock_guard<std::recursive_mutex> lock(dataLock);

  out.write(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  Write16(out, kFileVersion);
  for (int i = 0; i < 3; ++i) Write16(out, kReservedWord);
  int32_t s = FirstPacketOfSet(set);
  TraceLog << "Set address: " << s << std::endl;
  // For a set that does not exist FirstPacketOfSet gives -1 and PacketCountOfSet 0, so the loop
  // below never indexes packets.
  uint16_t count = PacketCountOfSet(set);
  TraceLog << "Packet Count: " << count << std::endl;
  Write16(out, count);
  // Stops at the first failed write instead of sending the rest into a broken stream.
  for (uint16_t i = 0; i < count && out.good(); ++i) {
    std::array<uint8_t, 64> bytes = packets[static_cast<size_t>(s) + i].ToBytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  settings.WriteToStream(out);

  std::string comment;
  // A set with no comment entry is saved with an empty comment, written as length 1 and a lone
  // NUL.
  if (set >= 0 && static_cast<size_t>(set) < comments.size()) comment = UpToNul(comments[static_cast<size_t>(set)]);
  TraceLog << "Comment: " << comment << std::endl;
  if (out.good()) {
    // The length counts the terminating NUL: a comment "abc" is written as length 4 and the bytes
    // a, b, c, 0.
    Write32(out, static_cast<uint32_t>(comment.size() + 1));
    out.write(comment.c_str(), static_cast<std::streamsize>(comment.size() + 1));
  }
}

DataSetFileStatus ReadDataSetFile(const std::wstring& path, DataSetFileContents& contents) {
  std::ifstream in(FilePath(path), std::ios::in | std::ios::binary);
  if (!in.is_open()) return DataSetFileStatus::CannotOpen;
  return ReadDataSet(in, contents);
}

DataSetFileStatus ReadDataSet(std::istream& in, DataSetFileContents& contents) {
  uint8_t magic[16] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  if (!in || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    TraceLog << "Not an ULK file." << std::endl;
    return DataSetFileStatus::NotDataSetFile;
  }
  uint16_t version = 0;
  if (!Read16(in, version)) return DataSetFileStatus::Truncated;
  if ((version & kFileVersionMask) != kFileVersion) return DataSetFileStatus::WrongVersion;
  uint16_t reserved = 0;
  // The reserved words are read and dropped; if the stream ends here, the failure shows at the
  // good() check before the settings.
  for (int i = 0; i < 3; ++i) Read16(in, reserved);
  TraceLog << "Correct version." << std::endl;

  uint16_t count = 0;
  // If this read fails, count stays 0, the loop is skipped and the check before the settings
  // returns Truncated.
  Read16(in, count);
  TraceLog << "Packet count: " << count << std::endl;
  contents.packets.clear();
  // The count is the file's word: reserve no more than the stream can hold.
  contents.packets.reserve(static_cast<size_t>(std::min<uintmax_t>(count, BytesLeft(in) / kPacketBytes)));
  for (uint16_t i = 0; i < count; ++i) {
    // Checked each turn, so a stream already at its end stops before another read.
    if (!in.good()) return DataSetFileStatus::Truncated;
    uint8_t bytes[kPacketBytes];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return DataSetFileStatus::Truncated;
    TraceLog << "Read packet " << i << std::endl;
    contents.packets.push_back(CFlashPacket::FromBytes(bytes));
  }

  if (!in.good()) return DataSetFileStatus::Truncated;
  // ReadFromStream writes over the record passed in as far as the file holds it; its result alone
  // decides between Read and InvalidSettings.
  bool settingsValid = contents.settings.ReadFromStream(in);

  // Likewise the comment length: it grows only by what actually arrives.
  contents.comment.clear();
  uint32_t length = 0;
  // A missing or short comment never changes the status: the comment just holds what arrived.
  if (in.good() && Read32(in, length)) {
    char chunk[4096];
    while (length > 0 && in) {
      // At most 4096 bytes a turn, and gcount is what really came: a length of 4,000,000 over a
      // 10-byte rest appends 10 bytes and ends when the read fails.
      in.read(chunk, std::min<std::streamsize>(length, sizeof chunk));
      contents.comment.append(chunk, static_cast<size_t>(in.gcount()));
      length -= static_cast<uint32_t>(in.gcount());
    }
    // Drops the NUL the writer adds, and anything after an earlier NUL.
    contents.comment = UpToNul(contents.comment);
  }
  return settingsValid ? DataSetFileStatus::Read : DataSetFileStatus::InvalidSettings;
}

namespace {

std::string ReasonOf(DataSetFileStatus status) {
  switch (status) {
    case DataSetFileStatus::Read: return "";
    case DataSetFileStatus::InvalidSettings: return "damaged: its settings record fails its checksum";
    case DataSetFileStatus::NotDataSetFile: return "not a data set file";
    case DataSetFileStatus::WrongVersion: return "a data set file of an unknown version";
    case DataSetFileStatus::Truncated: return "damaged: the file ends inside its flight data";
    case DataSetFileStatus::CannotOpen: break;
  }
  return "cannot be read";
}

}  // namespace

DataSetFileStatus ReadDataSet(std::istream& in, DataSetFileContents& contents, std::string& reason) {
  // Peeking first tells an empty file apart from a wrong magic, since both would fail the magic
  // read.
  if (in.peek() == std::istream::traits_type::eof()) {
    reason = in.bad() ? "cannot be read" : "empty file";
    return in.bad() ? DataSetFileStatus::CannotOpen : DataSetFileStatus::NotDataSetFile;
  }
  DataSetFileStatus status = ReadDataSet(in, contents);
  // A read error anywhere in the file outranks the status that the format checks gave.
  if (in.bad()) status = DataSetFileStatus::CannotOpen;
  reason = ReasonOf(status);
  return status;
}

DataSetFileStatus ReadDataSetFile(const std::filesystem::path& path, DataSetFileContents& contents,
                                  std::string& reason) {
  // Cleared first so that a value left by an earlier call is not reported as the cause; if the
  // open leaves it at 0, the reason names no cause.
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const int error = errno;
    reason = error ? "cannot be opened: " + std::generic_category().message(error) : "cannot be opened";
    return DataSetFileStatus::CannotOpen;
  }
  return ReadDataSet(in, contents, reason);
}

DataSetFileStatus ReadNamedDataSetFile(const std::filesystem::path& path, DataSetFileContents& contents,
                                       std::string& reason) {
  std::error_code ec;
  // The error_code overload does not throw; any error other than not found falls through, and the
  // open below reports it.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    reason = "no such file or folder";
    return DataSetFileStatus::CannotOpen;
  }
  if (std::filesystem::is_directory(status)) {
    reason = "a folder, not a data set file";
    return DataSetFileStatus::CannotOpen;
  }
  return ReadDataSetFile(path, contents, reason);
}

bool IsDataSetFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  uint8_t magic[sizeof kMagic] = {};
  // A file that cannot be opened, or that is shorter than 16 bytes, fails the read and counts as
  // no data set file.
  return in.read(reinterpret_cast<char*>(magic), sizeof magic) && std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

bool CAltimeter::LoadDataSet(const std::wstring& path) {
  std::ifstream in(FilePath(path), std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  return LoadDataSet(in);
}

bool CAltimeter::LoadDataSet(std::istream& in) {
  // Everything is read aside and taken over only when the whole file proved
  // sound, so a damaged file never destroys an unsaved download.
  DataSetFileContents contents;
  {
    std::lock_guard<std::recursive_mutex> lock(dataLock);
    // Seeded with the current settings because ReadFromStream writes over the record only as far
    // as the file holds it.
    contents.settings = settings;
  }
  // InvalidSettings is refused as well: only a fully valid file replaces the image.
  if (ReadDataSet(in, contents) != DataSetFileStatus::Read) return false;
  AdoptDataSet(std::move(contents));
  return true;
}

void CAltimeter::AdoptDataSet(DataSetFileContents contents) {
  std::lock_guard<std::recursive_mutex> lock(dataLock);
  packets = std::move(contents.packets);
  settings = contents.settings;
  // The comments become a single entry, at index 0, which holds the file's comment.
  comments.assign(1, contents.comment);
  TraceLog << "Comment: " << contents.comment << std::endl;
}
