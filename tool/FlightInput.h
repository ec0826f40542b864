// A flight named on the command line: a set of a data set file, or a
// simulation export read as a flight.
#pragma once

#include <optional>
#include <string>

#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightSummary.h"
#include "flightdata/SimulationCsv.h"
#include "records/SettingsRecord.h"
#include "tool/Tool.h"

class CAltimeter;

struct FlightInput {
  std::string name;  // as given
  std::vector<CFlashPacket> packets;
  std::string comment;
  SettingsRecord settings;
  bool settingsValid = false;
  int32_t set = 0;  // from 0
  std::optional<Simulation> simulation;
  FlightData flight;  // the set, decoded from a known start
  FlightRecorded recorded;
};

// NAME is a data set file (- for standard input) or a simulation (*.csv);
// with sets, NAME:N (N from 1) picks set N of a data set file. False with the
// error written on standard error, naming the file and the reason.
bool ReadFlightInput(ToolContext& context, const std::string& name, std::optional<double> groundMsl, bool sets,
                     FlightInput& input);

// For the commands that work on the program's own object (csv, xml, plot,
// emulate): NAME read into it as "Open..." would, a simulation as a data set
// file with the default settings and its name as the comment, its events kept
// in `events` when asked. False with the file and the reason on standard error.
bool LoadInputInto(ToolContext& context, const std::string& name, std::optional<double> groundMsl,
                   CAltimeter& altimeter, std::optional<std::vector<SimulationEvent>>* events = nullptr);

// "--ground METRES" on a command that reads simulations.
void AddGroundOption(CLI::App& command, std::optional<double>& groundMsl);

// "--units metric|imperial" on a command with a text form.
void AddUnitsOption(CLI::App& command, std::string& units);

// The summary and analysis of an input, without what a simulation did not record.
FlightSummary SummaryOf(const FlightInput& input);
