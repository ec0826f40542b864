/*
 * Turns an update's result and versions into the lines the user reads, and cuts progress reports
 * down to one line per ten per cent. UpdateProgressLines keeps the last multiple of ten it told in
 * an atomic. Each report swaps in its own multiple, so only a change produces a line.
 * ProgramProgressLines hands out the one instance the whole program shares.
 */
#include "firmware/UpdateMessages.h"

#include "base/ToWideDecimal.h"
#include "base/TraceLog.h"
#include "firmware/FirmwareFile.h"

const wchar_t* const kUpdateFailed = L"Failed to update firmware.";

namespace {

// A block's flash address as five hex digits: block 3 is "0x000c0".
std::wstring BlockAddress(int32_t block) {
  static const wchar_t digits[] = L"0123456789abcdef";
  // Unsigned arithmetic. The digits run from bit 16 down to bit 0, so an address of up to 20 bits
  // prints in full.
  const uint32_t address = static_cast<uint32_t>(block) * static_cast<uint32_t>(kFirmwareBlockSize);
  std::wstring text = L"0x";
  for (int shift = 16; shift >= 0; shift -= 4) text += digits[(address >> shift) & 15];
  return text;
}

}  // namespace

std::vector<std::wstring> UpdateResultLines(UpdateResult result, const UpdateVersions& versions) {
  const std::wstring expected = L"Expected version: ";
  const std::wstring removed = L"This was most likely caused by prematurely removing the device.";
  const std::wstring retry = L"Please reconnect and try again.";
  switch (result) {
    case UpdateOk:
      return {L"New firmware version: " + FormatVersion(versions.firmwareVersion),
              L"Firmware updated successfully."};
    case UpdateFileNotOpened:
      return {L"The file could not be opened."};
    case UpdateNotFirmwareFile:
      return {L"This is not a valid firmware file."};
    case UpdateWrongFormatVersion:
      return {L"Incorrect file version.", L"File version: " + FormatVersion(versions.formatVersion),
              expected + FormatVersion(kFirmwareFormatVersion)};
    case UpdateWrongFirmwareVersion:
      return {L"The firmware version is not intended for use with this software version.",
              L"New firmware version: " + FormatVersion(versions.firmwareVersion),
              expected + FormatVersion(kRequiredVersion)};
    case UpdateWrongBootloaderVersion:
      // The bootloader connect accepts only 4.0x, so its version is told as 4.00.
      return {L"The firmware version is not intended for use with this bootloader version.",
              L"Your device bootloader version: " + FormatVersion(kRequiredVersion),
              expected + FormatVersion(versions.requiredBootloaderVersion)};
    case UpdateWrongHardwareVersion:
      return {L"The firmware version is not intended for use with your hardware version.",
              L"Your hardware version: " + FormatVersion(versions.hardwareVersion),
              expected + FormatVersion(kRequiredVersion)};
    case UpdateIoError:
      return {L"There was a timeout on a read operation.", removed, retry};
    case UpdateProtocolError:
      // The device answered, and said no: nothing was removed.
      if (versions.refusedBlock >= 0) {
        return {L"There was a protocol error.",
                L"The device refused block " + ToWideDecimal(versions.refusedBlock) + L" (address " +
                    BlockAddress(versions.refusedBlock) + L") of the firmware.",
                retry};
      }
      return {L"There was a protocol error.", removed, retry};
    case UpdateNotInBootloaderMode:
      return {L"The device is not in bootloader mode."};
    case UpdateChannelNotOpened:
    case UpdateDeclined:
      // UpdateFirmwareTask tells both of these itself, with the not-found line or the declined
      // line, so there are no lines here.
      return {};
  }
  // Reached only for a value outside the listed results.
  return {};
}

std::wstring OlderFirmwareQuestion(uint16_t deviceVersion, uint16_t fileVersion) {
  return L"The device was running firmware " + FormatVersion(deviceVersion) + L"; this file holds " +
         FormatVersion(fileVersion) + L", an older version.\r\nInstall it anyway?";
}

int UpdatePercentage(int blocksDone, int blocksInAll) {
  if (blocksInAll <= 0) return 100;
  // Widened so that blocksDone * 100 cannot overflow int. The division truncates, so 37 of 2048
  // blocks gives 3700 / 2048 = 1 per cent.
  return static_cast<int>(static_cast<long long>(blocksDone) * 100 / blocksInAll);
}

std::wstring UpdateProgressLines::OnProgress(int blocksDone, int blocksInAll) {
  const int percent = UpdatePercentage(blocksDone, blocksInAll);
  TraceLog << percent << std::endl;
  // Rounds down to a multiple of ten: 47 becomes 40.
  const int tens = percent / 10 * 10;
  // exchange stores the new value and returns the old one in one step, so two reports at once
  // cannot both tell the same multiple. Because the value starts at 0, the first update's reports
  // below 10% tell nothing.
  if (lastTens_.exchange(tens) == tens) return {};
  return ToWideDecimal(tens) + L"%";
}

UpdateProgressLines& ProgramProgressLines() {
  // A function-local static: it is built once, even if several threads make the first call, and
  // lasts until the program ends.
  static UpdateProgressLines lines;
  return lines;
}
