// The checks of a firmware file that an update makes before it sends anything
// to the device, for callers that must know before they touch the device.
#pragma once

#include <string>

#include "firmware/FirmwareFile.h"
#include "firmware/UpdateMessages.h"

// Which check of the image itself failed, for a caller that names it.
enum class FirmwareImageFault {
  None,
  LengthOutsideImage,  // the length lies outside the 131072-byte image
  DataPastLength,      // the image holds data past the blocks its length programs
  NoBlock,             // the image programs no block
};

// The checks of a file read whole, in the update's order: the bootloader and
// firmware versions, then the image. UpdateOk when an update would go on.
UpdateResult CheckFirmwareImage(const FirmwareImage& image, const UpdateVersions& versions,
                                FirmwareImageFault& fault);

// Reads the file into image and answers UpdateOk when an update would go on to
// the device with it; otherwise the result UpdateFirmware answers for it, with
// the versions it would have set (the others stay as they were).
UpdateResult CheckFirmwareFile(const std::wstring& path, FirmwareImage& image, UpdateVersions& versions);
