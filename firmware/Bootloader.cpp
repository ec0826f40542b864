/*
 * Programs a firmware file into a device that is in bootloader mode, and leaves the bootloader.
 * UpdateFirmware checks the file first, then exchanges fixed-size reports with the device: it
 * reads the hardware version, erases the flash, then writes each block that is not erased and
 * checks the device's reply after every block. LeaveBootloader sends one command, closes the
 * channel and clears bootloaderMode. Every failure returns its own UpdateResult at once.
 */
#include "firmware/Bootloader.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "device/Altimeter.h"
#include "base/TraceLog.h"
#include "firmware/FirmwareFile.h"
#include "firmware/UpdateFileCheck.h"

namespace {

using BootloaderReport = std::array<uint8_t, kBootloaderReportSize>;

// Byte 0 stays zero and the command goes in byte 1; every report here carries its payload from
// byte 1 on.
BootloaderReport CommandReport(BootloaderCommand command) {
  BootloaderReport report{};
  report[1] = static_cast<uint8_t>(command);
  return report;
}

// Only the bits under kVersionMask are compared, so bits outside the mask never affect the match.
bool CompatibleVersion(uint16_t version) { return (version & kVersionMask) == kRequiredVersion; }

}  // namespace

// The channel is closed whether the write succeeds or fails. Only on success are cancelRequested
// and bootloaderMode cleared.
UpdateResult CAltimeter::LeaveBootloader() {
  if (!Open()) return UpdateChannelNotOpened;
  BootloaderReport report = CommandReport(BootloaderCommand::LeaveBootloader);
  if (WriteReport(report.data(), kBootloaderReportSize)) {
    Close();
    cancelRequested = false;
    bootloaderMode = false;
    return UpdateOk;
  }
  TraceLog << "Failed to write." << std::endl;
  // A channel whose write failed is not trusted with the next exchange.
  Close();
  return UpdateIoError;
}

UpdateResult CAltimeter::UpdateFirmware(UpdateProgress* listener, const std::wstring& path, uint16_t& formatVersion,
                                        uint16_t& hardwareVersion, uint16_t& requiredBootloaderVersion,
                                        uint16_t& firmwareVersion, int32_t* refusedBlock) {
  // Stays -1 unless the device refuses a block.
  if (refusedBlock) *refusedBlock = -1;
  FirmwareImage image;
  UpdateVersions file{formatVersion, hardwareVersion, requiredBootloaderVersion, firmwareVersion};
  const UpdateResult checked = CheckFirmwareFile(path, image, file);
  // The caller's hardwareVersion is not taken from the file; it is set below from the device's
  // reply.
  formatVersion = file.formatVersion;
  requiredBootloaderVersion = file.requiredBootloaderVersion;
  firmwareVersion = file.firmwareVersion;
  if (checked != UpdateOk) return checked;
  const int32_t lastBlock = FirmwareLastBlock(image.length);

  // An application firmware would take these reports for commands.
  if (!bootloaderMode) return UpdateNotInBootloaderMode;
  if (!Open()) return UpdateChannelNotOpened;
  TraceLog << "MaxBlockIndex: " << lastBlock << std::endl;
  TraceLog << "Connected to device." << std::endl;

  BootloaderReport report = CommandReport(BootloaderCommand::ReadHardwareVersion);
  if (!WriteReport(report.data(), kBootloaderReportSize)) {
    TraceLog << "Failed to write." << std::endl;
    return UpdateIoError;
  }
  report.fill(0);
  if (!ReadReport(report.data(), kBootloaderReportSize, kReplyTimeoutMs)) {
    TraceLog << "Failed to read." << std::endl;
    return UpdateIoError;
  }
  // Little-endian: report[1] = 0x34 and report[2] = 0x12 give 0x1234.
  hardwareVersion = static_cast<uint16_t>(report[1] | (report[2] << 8));
  if (!CompatibleVersion(hardwareVersion)) return UpdateWrongHardwareVersion;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(hardwareVersion));
  TraceLog << "Hardware Version: " << hex << std::endl;

  TraceLog << "Erasing... " << std::flush;
  if (!IsOpen()) {
    TraceLog << std::endl;
    return UpdateChannelNotOpened;
  }
  report = CommandReport(BootloaderCommand::EraseFlash);
  if (!WriteReport(report.data(), kBootloaderReportSize)) {
    TraceLog << "Failed to write." << std::endl;
    return UpdateIoError;
  }
  report.fill(0);
  // The erase reply waits kEraseTimeoutMs, not kReplyTimeoutMs. A reply whose byte 1 is not 1
  // counts as a refusal.
  if (!ReadReport(report.data(), kBootloaderReportSize, kEraseTimeoutMs)) {
    TraceLog << "Failed to read. Timeout." << std::endl;
    return UpdateIoError;
  }
  if (report[1] != 1) {
    TraceLog << std::endl;
    return UpdateProtocolError;
  }
  TraceLog << "done." << std::endl;

  for (int32_t block = 0; block <= lastBlock; ++block) {
    // Progress is reported for every block, including the erased ones that are skipped, so the
    // listener sees each block from 0 to lastBlock.
    if (listener) listener->OnUpdateProgress(block, lastBlock);
    if (image.BlockIsErased(block)) continue;
    const uint32_t address = static_cast<uint32_t>(block) * kFirmwareBlockSize;
    BootloaderReport command = CommandReport(BootloaderCommand::WriteBlock);
    BootloaderReport addressReport{};
    // The address goes into bytes 1 to 4, low byte first. For example, were kFirmwareBlockSize 64,
    // block 3 would give address 192, so byte 1 holds 0xC0 and bytes 2 to 4 hold zero.
    for (int i = 0; i < 4; ++i) addressReport[1 + i] = static_cast<uint8_t>(address >> (8 * i));
    BootloaderReport data{};
    std::memcpy(data.data() + 1, image.Block(block), kFirmwareBlockSize);
    // The command, address and data reports are sent before the single reply that covers the block
    // is read.
    for (const BootloaderReport* out : {&command, &addressReport, &data}) {
      if (!WriteReport(out->data(), kBootloaderReportSize)) {
        TraceLog << "Failed to write." << std::endl;
        return UpdateIoError;
      }
    }
    report.fill(0);
    if (!ReadReport(report.data(), kBootloaderReportSize, kReplyTimeoutMs)) {
      TraceLog << "Failed to read." << std::endl;
      return UpdateIoError;
    }
    if (report[1] != 1) {
      TraceLog << "Protocol error." << std::endl;
      // Blocks before this one were already written.
      if (refusedBlock) *refusedBlock = block;
      return UpdateProtocolError;
    }
  }
  return UpdateOk;
}
