// Reading a data set file without touching the memory image.
#pragma once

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
