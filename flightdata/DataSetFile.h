// Reading a data set file without touching the memory image.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "records/FlightData.h"
#include "records/SettingsRecord.h"

// What a data set file holds, read without touching the memory image.
enum class DataSetFileStatus {
  Read,             // header, packets and a settings record with a valid checksum
  InvalidSettings,  // everything read, but the settings record fails its checksum
  CannotOpen,
  NotDataSetFile,   // wrong magic
  WrongVersion,
  Truncated,        // ends inside the header or the packets
};

struct DataSetFileContents {
  std::vector<CFlashPacket> packets;
  SettingsRecord settings;  // as far as the file holds it, over the record passed in
  std::string comment;
};

// Reads a data set file with the loader's trace lines; `contents.settings`
// comes in as the record that the file's bytes overwrite.
DataSetFileStatus ReadDataSetFile(const std::wstring& path, DataSetFileContents& contents);
// The same from a stream positioned at the file's first byte.
DataSetFileStatus ReadDataSet(std::istream& in, DataSetFileContents& contents);

// The same for a user, with why the file cannot be used in words ("empty
// file", "not a data set file", "damaged: ..."; empty when it was read), as
// the logbook and ulktool tell it. A settings record that fails its checksum
// has a reason too, for a caller that needs the settings.
DataSetFileStatus ReadDataSet(std::istream& in, DataSetFileContents& contents, std::string& reason);
// A file as found in a folder.
DataSetFileStatus ReadDataSetFile(const std::filesystem::path& path, DataSetFileContents& contents,
                                  std::string& reason);
// A file the user named: a missing one and a folder are told as such.
DataSetFileStatus ReadNamedDataSetFile(const std::filesystem::path& path, DataSetFileContents& contents,
                                       std::string& reason);

// Whether the file begins as a data set file does, whatever its name and
// whether or not the rest of it reads.
bool IsDataSetFile(const std::filesystem::path& path);
