/*
 * Runs the checks an update makes on a firmware file, without touching the device.
 * CheckFirmwareFile loads the file and maps each load failure to an UpdateResult. It then hands
 * the loaded image to CheckFirmwareImage, where the first failing check decides the result. Only
 * the versions that the update would have reached are copied into the caller's struct.
 */
#include "firmware/UpdateFileCheck.h"

#include "base/TraceLog.h"

UpdateResult CheckFirmwareImage(const FirmwareImage& image, const UpdateVersions& versions,
                                FirmwareImageFault& fault) {
  // Cleared first, so a version failure returns with no image fault and the caller's switch logs
  // nothing.
  fault = FirmwareImageFault::None;
  if ((versions.requiredBootloaderVersion & kVersionMask) != kRequiredVersion) return UpdateWrongBootloaderVersion;
  if ((versions.firmwareVersion & kVersionMask) != kRequiredVersion) return UpdateWrongFirmwareVersion;
  // An update that would program part of the image, or none of it, is never
  // begun: a device left so has no whole application to start.
  if (FirmwareLastBlock(image.length) < 0) {
    fault = FirmwareImageFault::LengthOutsideImage;
  } else if (FirmwareDataBeyondLength(image)) {
    fault = FirmwareImageFault::DataPastLength;
  } else if (FirmwareProgrammedBlocks(image) == 0) {
    fault = FirmwareImageFault::NoBlock;
  }
  return fault == FirmwareImageFault::None ? UpdateOk : UpdateNotFirmwareFile;
}

UpdateResult CheckFirmwareFile(const std::wstring& path, FirmwareImage& image, UpdateVersions& versions) {
  UpdateVersions read;
  switch (LoadFirmwareFile(path, image, read.formatVersion, read.requiredBootloaderVersion, read.firmwareVersion)) {
    case FirmwareFileNotOpened:
      return UpdateFileNotOpened;
    case FirmwareFileWrongMagic:
      return UpdateNotFirmwareFile;
    case FirmwareFileEndedEarly:
      return UpdateProtocolError;
    case FirmwareFileWrongFormat:
      // The format version is reported even though it is wrong, so its message can show the file's
      // value.
      versions.formatVersion = read.formatVersion;
      return UpdateWrongFormatVersion;
    case FirmwareFileRead:
      versions.formatVersion = read.formatVersion;
      break;
  }
  FirmwareImageFault fault;
  const UpdateResult result = CheckFirmwareImage(image, read, fault);
  versions.requiredBootloaderVersion = read.requiredBootloaderVersion;
  // The bootloader check comes before the firmware check, so after UpdateWrongBootloaderVersion
  // the firmware version was never reached and the caller's value stays as it was.
  if (result != UpdateWrongBootloaderVersion) versions.firmwareVersion = read.firmwareVersion;
  switch (fault) {
    case FirmwareImageFault::LengthOutsideImage:
      TraceLog << "Invalid image length: " << image.length << std::endl;
      break;
    case FirmwareImageFault::DataPastLength:
      TraceLog << "The image holds data past its length: " << image.length << std::endl;
      break;
    case FirmwareImageFault::NoBlock:
      TraceLog << "The image programs no block." << std::endl;
      break;
    case FirmwareImageFault::None:
      break;
  }
  return result;
}
