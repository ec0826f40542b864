// ulktool firmware pack / firmware info / update / leave-bootloader.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "base/TraceLog.h"
#include "base/Utf8.h"
#include "firmware/FirmwareFile.h"
#include "firmware/UpdateFileCheck.h"
#include "firmware/UpdateMessages.h"
#include "firmware/UpdateTask.h"
#include "tool/ProgressBar.h"
#include "tool/ToolDevice.h"

namespace {

// Base 0 lets strtoll read decimal, hex with 0x and octal with a leading 0; for example "0x0401"
// gives 1025 and "010" gives 8. The whole text must be used up, so "12abc" fails. An overflowing
// value comes back clamped to the long long limits, which the range test then rejects.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return end && *end == '\0' && value >= low && value <= high;
}

// A version option's text as a number; false (with why) when it is not one.
bool ParseVersionOption(const std::string& name, const std::string& text, uint16_t& version, std::string& problem) {
  // An empty option leaves version as the caller set it, so the default stands; for example,
  // bootloaderVersion stays kRequiredVersion.
  if (text.empty()) return true;
  long long value = 0;
  if (!ParseInteger(text, 0, 0xFFFF, value)) {
    problem = name + " takes a 16-bit number such as 0x0401";
    return false;
  }
  version = static_cast<uint16_t>(value);
  return true;
}

void PrintLines(std::ostream& out, const std::vector<std::wstring>& lines) {
  for (const std::wstring& line : lines) out << Narrow(line) << "\n";
}

// --- firmware pack / firmware info

struct PackOptions {
  std::string image, out;
  // Kept as text and parsed in RunPack, so a bad value is reported through Usage with its own
  // message.
  std::string firmwareVersion, bootloaderVersion, formatVersion, length;
};

int RunPack(ToolContext& context, const PackOptions& o) {
  std::string problem;
  uint16_t firmwareVersion = 0, bootloaderVersion = kRequiredVersion, formatVersion = kFirmwareFormatVersion;
  // The || chain stops at the first bad option, so problem holds only that option's message.
  if (!ParseVersionOption("--firmware-version", o.firmwareVersion, firmwareVersion, problem) ||
      !ParseVersionOption("--bootloader-version", o.bootloaderVersion, bootloaderVersion, problem) ||
      !ParseVersionOption("--format-version", o.formatVersion, formatVersion, problem))
    return context.Usage(problem);
  long long length = 0;
  const bool hasLength = !o.length.empty();
  // --length may be negative; any value in the int32 range is written as given.
  if (hasLength && !ParseInteger(o.length, INT32_MIN, INT32_MAX, length))
    return context.Usage("--length takes a signed 32-bit number");
  const std::string& imagePath = o.image;
  const std::string& outPath = o.out;
  if (!MayWriteExport(context, outPath, imagePath)) return kExitFailed;

  std::ifstream file;
  if (!IsStandardStream(imagePath)) {
    file.open(FilePath(Widen(imagePath)), std::ios::binary);
    if (!file.is_open()) {
      context.err << "ulktool: cannot open " << imagePath << "\n";
      return kExitFailed;
    }
  } else {
    context.BinaryIn();
  }
  // The reference is bound after the file has opened, or after standard input has been switched to
  // binary.
  std::istream& in = IsStandardStream(imagePath) ? context.in : file;
  // One byte more than an image can hold tells a file that is too large.
  std::vector<uint8_t> image(static_cast<size_t>(kFirmwareImageSize) + 1);
  // A short read sets eofbit and failbit but not badbit, so only bad() counts as an error here,
  // and gcount() gives the number of bytes actually read.
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (in.bad()) {
    context.err << "ulktool: cannot read " << imagePath << "\n";
    return kExitFailed;
  }
  image.resize(static_cast<size_t>(in.gcount()));
  // A read that fills the extra byte means the source held more than kFirmwareImageSize bytes.
  if (image.size() > static_cast<size_t>(kFirmwareImageSize)) {
    context.err << "ulktool: " << imagePath << " is larger than the 131072-byte flash image\n";
    return kExitFailed;
  }
  // Without --length, the length is the number of bytes read; an empty image gives 0.
  if (!hasLength) length = static_cast<long long>(image.size());
  if (IsStandardStream(outPath)) {
    context.BinaryOut();
    // The flush is checked too, so a write to standard output that fails in the buffer is still
    // reported.
    if (!WriteFirmware(context.out, image, static_cast<int32_t>(length), bootloaderVersion, firmwareVersion,
                       formatVersion) ||
        !context.out.flush()) {
      context.err << "ulktool: cannot write to standard output\n";
      return kExitFailed;
    }
  } else if (!WriteFirmwareFile(Widen(outPath), image, static_cast<int32_t>(length), bootloaderVersion,
                                firmwareVersion, formatVersion)) {
    context.err << "ulktool: cannot write " << outPath << "\n";
    return kExitFailed;
  }
  // With the file on standard output, what it holds is told on standard error.
  std::ostream& told = IsStandardStream(outPath) ? context.err : context.out;
  told << "Wrote " << outPath << ": firmware " << Narrow(FormatVersion(firmwareVersion)) << ", bootloader "
       << Narrow(FormatVersion(bootloaderVersion)) << ", length " << length << "\n";
  return kExitOk;
}

int RunFirmwareInfo(ToolContext& context, const std::string& path) {
  FirmwareImage image;
  UpdateVersions versions;
  FirmwareFileResult read;
  if (IsStandardStream(path)) {
    context.BinaryIn();
    read = ReadFirmware(context.in, image, versions.formatVersion, versions.requiredBootloaderVersion,
                        versions.firmwareVersion);
  } else {
    read = LoadFirmwareFile(Widen(path), image, versions.formatVersion, versions.requiredBootloaderVersion,
                            versions.firmwareVersion);
  }
  // Read results are mapped onto UpdateResult values so that UpdateResultLines gives the same
  // messages the update would. A file that ends early has no such value and gets its own line.
  UpdateResult problem = UpdateOk;
  switch (read) {
    case FirmwareFileNotOpened:
      problem = UpdateFileNotOpened;
      break;
    case FirmwareFileWrongMagic:
      problem = UpdateNotFirmwareFile;
      break;
    case FirmwareFileEndedEarly:
      context.err << "The firmware file ends early.\n";
      return kExitFailed;
    case FirmwareFileWrongFormat:
      problem = UpdateWrongFormatVersion;
      break;
    case FirmwareFileRead:
      break;
  }
  if (problem != UpdateOk) {
    PrintLines(context.err, UpdateResultLines(problem, versions));
    return kExitFailed;
  }
  auto version = [](uint16_t v) { return Narrow(FormatVersion(v)); };
  context.out << "File version: " << version(versions.formatVersion) << "\n"
              << "Required bootloader version: " << version(versions.requiredBootloaderVersion) << "\n"
              << "Firmware version: " << version(versions.firmwareVersion) << "\n"
              << "Length: " << image.length << "\n";
  // A negative last block means the length covers no block, and the block summary is left out.
  const int32_t lastBlock = FirmwareLastBlock(image.length);
  if (lastBlock >= 0) {
    // The programmed blocks as ranges; erased blocks are skipped by the update.
    std::ostringstream ranges;
    int32_t programmed = 0, start = -1;
    // The loop runs one step past lastBlock, where sent is false, so a run that reaches the last
    // block is still closed. For example, with blocks 0 to 2 and block 4 programmed, block 3
    // erased and lastBlock 4, this gives "0-2, 4" and 4 programmed.
    for (int32_t block = 0; block <= lastBlock + 1; ++block) {
      bool sent = block <= lastBlock && !image.BlockIsErased(block);
      if (sent && start < 0) start = block;
      if (!sent && start >= 0) {
        // programmed is still zero only before the first range, so the comma goes before every
        // range but the first.
        ranges << (programmed ? ", " : "") << start;
        if (block - 1 > start) ranges << "-" << block - 1;
        programmed += block - start;
        start = -1;
      }
    }
    context.out << "Blocks: 0 to " << lastBlock << ", " << programmed << " programmed";
    if (programmed) context.out << " (" << ranges.str() << ")";
    context.out << "\n";
  }
  // The update's own checks, each image fault named.
  FirmwareImageFault fault;
  // A named fault is printed on its own line ahead of the general lines for problem.
  problem = CheckFirmwareImage(image, versions, fault);
  switch (fault) {
    case FirmwareImageFault::LengthOutsideImage:
      context.err << "The length lies outside the 131072-byte image.\n";
      break;
    case FirmwareImageFault::DataPastLength:
      context.err << "The image holds data past the blocks its length programs.\n";
      break;
    case FirmwareImageFault::NoBlock:
      context.err << "The image programs no block.\n";
      break;
    case FirmwareImageFault::None:
      break;
  }
  if (problem != UpdateOk) {
    PrintLines(context.err, UpdateResultLines(problem, versions));
    return kExitFailed;
  }
  return kExitOk;
}

ToolRunner DeclareFirmware(CLI::App& command) {
  struct Options {
    PackOptions pack;
    std::string info;
    CLI::App* packCommand = nullptr;
  };
  auto o = std::make_shared<Options>();
  // require_subcommand(1) means exactly one of pack or info is given. packCommand is kept so that
  // the runner can ask, after parsing, which one it was; anything other than pack runs info.
  command.require_subcommand(1);
  o->packCommand = command.add_subcommand("pack", "write a firmware file from a flash image");
  CLI::App& pack = *o->packCommand;
  pack.add_option("IMAGE", o->pack.image, "the flash image, at most 131072 bytes (- for standard input)")->required();
  pack.add_option("OUT", o->pack.out, "the firmware file to write (- for standard output)")->required();
  pack.add_option("--firmware-version", o->pack.firmwareVersion, "the firmware's version, such as 0x0401")
      ->type_name("0xNNNN")
      ->required();
  pack.add_option("--bootloader-version", o->pack.bootloaderVersion, "the bootloader it needs (default 0x0400)")
      ->type_name("0xNNNN");
  pack.add_option("--length", o->pack.length, "the length field (default: the image's size)")->type_name("N");
  pack.add_option("--format-version", o->pack.formatVersion, "the file's format (default 0x0100)")->type_name("0xNNNN");
  CLI::App* info = command.add_subcommand("info", "describe a firmware file");
  info->add_option("FILE", o->info, "the firmware file (- for standard input)")->required();
  return [o](ToolContext& context) {
    return o->packCommand->parsed() ? RunPack(context, o->pack) : RunFirmwareInfo(context, o->info);
  };
}

// --- update

// On a terminal, a bar for the update's progress instead of its lines.
class ToolUpdateBar : public UpdateView {
 public:
  explicit ToolUpdateBar(ProgressBar& bar) : bar_(bar) {}
  // Draws only when the whole percentage changes, and lastPercent_ starts at -1 so the first call
  // always draws. The bar is 40 cells wide; for example, 50% fills 20.
  void ShowProgress(int blocksDone, int blocksInAll) override {
    const int percent = UpdatePercentage(blocksDone, blocksInAll);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    bar_.Draw(percent * 40 / 100, ' ', std::to_string(percent) + "%");
  }

 private:
  ProgressBar& bar_;
  int lastPercent_ = -1;
};

// Connects to the bootloader as the update dialog does; an application
// firmware is sent into its bootloader first, and the bootloader awaited on
// the host clock. An application newer than the file's firmware is asked
// about before it is sent anywhere (answered by yes): refused, it is left as
// it was.
int ConnectForUpdate(ToolContext& context, CAltimeter& altimeter, uint16_t fileVersion, bool yes) {
  // Both streams are standard error here, so connection messages stay off standard output.
  ToolTaskHost status(context.err, context.err);
  bool declined = false;
  BootloaderWait wait;
  // declined is captured by reference. It is set only when this callback runs and refuses, and it
  // is checked after the connect returns.
  wait.mayEnter = [&](uint16_t version) {
    ToolTaskHost question(context.err, context.out, yes);
    declined = !OlderFirmwareAgreed(question, version, fileVersion);
    return !declined;
  };
  const ConnectResult result = ConnectBootloaderDevice(altimeter, status, &wait);
  // A refusal ends with kExitUsage whatever the connect itself returned.
  if (declined) {
    context.err << "ulktool: run it with --yes to go ahead\n";
    return kExitUsage;
  }
  // Any result other than Connected gives kExitNoDevice. RunUpdate still goes on to the update
  // task in that case, so only a refusal stops it here.
  return result == Connected ? kExitOk : kExitNoDevice;
}

// Standard input kept in a temporary file, for the steps that read a firmware
// file by its name (the check, then the update); removed when done.
class SpooledInput {
 public:
  ~SpooledInput() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and nothing is removed if Spool
    // never set a path.
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  // Up to one byte more than a firmware file, which the reader takes as it
  // would take a longer file.
  bool Spool(std::istream& in) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    std::random_device random;
    // The temporary file's name is made from two numbers drawn from random_device.
    path_ = folder / ("ulktool-" + std::to_string(random()) + "-" + std::to_string(random()) + ".dat");
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    std::vector<char> bytes(kFirmwareFileSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // path_ is set before this point, so the destructor also removes a file that was opened but
    // never filled.
    if (in.bad() || !out.is_open()) return false;
    out.write(bytes.data(), in.gcount());
    out.close();
    // Closing before the check catches a failure to write the buffered bytes to disk.
    return !out.fail();
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

int RunUpdate(ToolContext& context, const std::string& path, bool yes) {
  if (!context.AttachDevice()) return kExitUsage;
  SpooledInput spooled;
  std::wstring file = Widen(path);
  if (IsStandardStream(path)) {
    context.BinaryIn();
    if (!spooled.Spool(context.in)) {
      context.err << "ulktool: standard input could not be kept in a temporary file\n";
      return kExitFailed;
    }
    // spooled lives until RunUpdate returns, so the temporary file outlives both the check and the
    // update task that read it by this name.
    file = WideName(spooled.Path());
  }
  // A file that cannot be programmed must not send an application firmware
  // into its bootloader, where it would stay without its application.
  FirmwareImage image;
  UpdateVersions checked;
  UpdateResult check = CheckFirmwareFile(file, image, checked);
  if (check != UpdateOk) {
    PrintLines(context.err, UpdateResultLines(check, checked));
    context.err << Narrow(kUpdateFailed) << "\n";
    return kExitFailed;
  }
  CAltimeter altimeter;
  int status = ConnectForUpdate(context, altimeter, checked.firmwareVersion, yes);
  // kExitNoDevice is allowed through, and the update task then reports the missing channel itself.
  if (status != kExitOk && status != kExitNoDevice) return status;

  UpdateResult result;
  {
    // The outcome on standard output, how it goes on standard error; the
    // percentages as a bar where standard error is a terminal, else not at all.
    const bool bar = context.ErrIsTerminal();
    // The bar, hosts and views are destroyed at the end of this block, before the altimeter is
    // closed.
    ProgressBar line(context.err);
    BarTaskHost host(context.err, context.out, line, yes);
    ToolUpdateBar drawn(line);
    UpdateProgressLines progressLines;
    // progressLines is always passed, while the bar view is passed only when standard error is a
    // terminal.
    result = UpdateFirmwareTask(altimeter, host, file, progressLines, bar ? &drawn : nullptr);
  }
  altimeter.Close();
  if (result == UpdateOk) return kExitOk;
  // A question of the task that --yes did not answer.
  if (result == UpdateDeclined) {
    context.err << "ulktool: run it with --yes to go ahead\n";
    return kExitUsage;
  }
  // A channel that never opened ends through EndWithoutDevice; every other failure gives
  // kExitFailed.
  return result == UpdateChannelNotOpened ? EndWithoutDevice(context) : kExitFailed;
}

ToolRunner DeclareUpdate(CLI::App& command) {
  struct Options {
    std::string path;
    bool yes = false;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FILE", o->path, "the firmware file (- for standard input)")->required();
  command.add_flag("--yes", o->yes, "go ahead with firmware older than the device runs");
  return [o](ToolContext& context) { return RunUpdate(context, o->path, o->yes); };
}

// --- leave-bootloader

int RunLeaveBootloader(ToolContext& context) {
  if (!context.AttachDevice()) return kExitUsage;
  CAltimeter altimeter;
  uint16_t version = 0;
  ConnectResult connected = altimeter.Connect(&version, true);
  ToolTaskHost status(context.err, context.err);
  // Reports the connection attempt on standard error before the result is checked.
  ReportBootloaderConnect(connected, version, status);
  if (connected != Connected) {
    // A device that was not found adds its own line before the general not-found message.
    if (connected == NotFound) context.err << "Device not found.\n";
    context.err << kAltimeterNotFound << "\n";
    return EndWithoutDevice(context);
  }
  UpdateResult result = altimeter.LeaveBootloader();
  altimeter.Close();
  if (result != UpdateOk) {
    context.err << "The bootloader could not be told to leave.\n";
    // A channel that did not open counts as no device; any other failure gives kExitFailed.
    return result == UpdateChannelNotOpened ? kExitNoDevice : kExitFailed;
  }
  context.out << "The device leaves its bootloader and starts its application firmware.\n";
  return kExitOk;
}

}  // namespace

ULK_TOOL_COMMAND("firmware",
                 "firmware pack IMAGE.bin OUT.dat --firmware-version 0xNNNN [--bootloader-version 0x0400] "
                 "[--length N] [--format-version 0x0100] | firmware info FILE.dat",
                 "write a firmware file from a flash image, or describe one", DeclareFirmware);
ULK_TOOL_COMMAND("update", "update FILE.dat [--yes]",
                 "update the device's firmware through its bootloader (older firmware than it runs: --yes)",
                 DeclareUpdate);
// The command takes no options, so the declaration just hands back RunLeaveBootloader as its
// runner.
ULK_TOOL_COMMAND("leave-bootloader", "leave-bootloader", "send the bootloader back to the application firmware",
                 [](CLI::App&) -> ToolRunner { return RunLeaveBootloader; });
