// A flight's figures in words, a line each, and two flights side by side:
// what the analysis window's figures box shows and `ulktool compare` prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flightdata/FlightAnalysis.h"
#include "flightdata/FlightSummary.h"
#include "records/FlightData.h"

struct AnalysedFlight {
  FlightData flight;
  FlightRecorded recorded;
  FlightSummary summary;
  FlightAnalysis analysis;
};

// The summary without what was not recorded (a simulation's battery).
FlightSummary SummariseRecorded(const FlightData& flight, const FlightRecorded& recorded);
AnalysedFlight AnalyseRecorded(const FlightData& flight, const FlightRecorded& recorded);

enum class FigureQuantity { Length, Time, Speed };

struct ComparedFigure {
  const char* key;
  const char* label;
  FigureQuantity quantity;
  std::optional<double> flight, other;
  std::optional<double> Difference() const;
  // Of the other's value; none where it is 0.
  std::optional<double> Percent() const;
};

// Apogee, time to apogee, peak velocity, the descent rates and the flight time.
std::vector<ComparedFigure> CompareFigures(const AnalysedFlight& flight, const AnalysedFlight& other);
// The root mean square of the altitudes' difference, aligned at launch: over
// the climb (to the earlier apogee) and over all the time both have.
std::optional<double> RmsAltitudeOverClimb(const AnalysedFlight& flight, const AnalysedFlight& other);
std::optional<double> RmsAltitudeOverAll(const AnalysedFlight& flight, const AnalysedFlight& other);

// "1004.8 m", "12.3 s", "18.2 ft/s"; "-" for none; a difference that rounds
// to nothing has no sign.
std::string QuantityText(const std::optional<double>& value, FigureQuantity quantity, ShownUnits units);
// "+1.8", "-" for none.
std::string PercentText(const std::optional<double>& percent);

// One figure a line with its unit: apogee, time to apogee, peak velocity and
// Mach, peak acceleration, each line's firing time and altitude and the
// descent under it, landing speed, flight time, battery, temperature.
std::vector<std::string> FigureLines(const AnalysedFlight& flight, ShownUnits units);
// The comparison with another flight, a figure a line: both values, the
// difference and the per cent, then the altitudes' RMS difference.
std::vector<std::string> ComparisonLines(const AnalysedFlight& flight, const AnalysedFlight& other,
                                         const std::string& otherName, ShownUnits units);
