// The settings file: one rocket's configuration kept on disk and written to a
// device another day, by ulktool and by "Program Chip".
//
// A settings file is text, one "name = value" line a field, in the units the
// program shows (settings/SettingsFields.h):
//
//   ULK USB settings 2
//   deviceFlag = 1
//   machInhibit = 2.0 s
//   lineAMode = apogee
//   ...
//   lineBOnTime = 2.0 s
//   checksum = 0x02e9
//
// The first line names the format; every field appears once, in any order, in
// its range. The checksum, the one the device keeps over the packet those
// fields make, guards a saved file against damage; a file without one was
// written by hand and is taken when every field is there and in range. Blank
// lines and lines starting with "#" are notes. The first format ("ULK USB
// settings 1") held the device's own numbers (tenths of a second and of a
// volt, modes by number) and always its checksum; it is still read. A file
// that breaks any of this is refused whole.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "settings/SettingsFields.h"
#include "records/SettingsRecord.h"

inline constexpr const char* kSettingsFileSignature = "ULK USB settings 2";
inline constexpr const char* kRawSettingsFileSignature = "ULK USB settings 1";

// The record's fields as a settings file, with the checksum of the packet they make.
void WriteSettingsFile(std::ostream& out, const SettingsRecord& record);

// Reads a whole settings file. On success the record holds its fields and
// their packet; otherwise the record is untouched and problem says why.
bool ReadSettingsFile(std::istream& in, SettingsRecord& record, std::string& problem);
