// A simulation exported as CSV by OpenRocket, read as a flight: resampled to
// the device's ten samples a second and stored as the device would have
// recorded it, so that everything that takes a flight takes it.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "records/FlightData.h"

struct SimulationEvent {
  std::string name;  // as the file names it: APOGEE, RECOVERY_DEVICE_DEPLOYMENT, ...
  double time = 0;   // s from the flight's first sample
};

struct Simulation {
  std::string name;  // the first comment line, as it stands
  // One data set: altitude above sea level, the air's temperature where the
  // file has it, the first deployment as line A's firing and the second as
  // line B's; no battery.
  std::vector<CFlashPacket> packets;
  FlightData flight;  // the set decoded, its velocity the file's where it has one
  std::vector<SimulationEvent> events;
  double groundMsl = 0;
  bool groundChosen = false;  // no ground was given: the lowest that keeps every altitude at or above 0
  bool hasTemperature = false;
};

// At most the samples a flight memory holds.
constexpr size_t kMaxSimulationSamples = kMaxFlashPackets * kSamplesPerPacket;

// Reads the export; on a refusal answers false with `error` saying what is
// wrong and `simulation` untouched. `groundMsl` is the launch site's altitude
// above sea level, when given.
bool ReadSimulationCsv(std::istream& in, std::optional<double> groundMsl, Simulation& simulation, std::string& error);

// The same from a file; a file that cannot be opened is refused with why.
bool ReadSimulationFile(const std::filesystem::path& path, std::optional<double> groundMsl, Simulation& simulation,
                        std::string& error);

// Whether a file name is a simulation's: it ends in .csv, in any case.
bool IsSimulationName(const std::string& name);

struct DataSetFileContents;
// The simulation as "Open..." takes a data set file: its one set, the default
// settings, its name as the comment.
DataSetFileContents SimulationAsDataSet(const Simulation& simulation);
