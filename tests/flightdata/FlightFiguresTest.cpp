/*
 * Tests the text lines shown for an analysed flight. Each flight is simulated, decoded from its
 * packet words into FlightData, passed to AnalyseRecorded, and then turned into lines by
 * FigureLines (one figure a line, metric or imperial) or by ComparisonLines (two flights side by
 * side). The tests check the label order, the foot conversion through kMetresPerFoot, the wording
 * for figures a flight lacks, and that a flight compared with itself differs by zero.
 */
#include "flightdata/FlightFigures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "flightdata/DataSets.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

namespace {

// Decodes from packet index 0 with a local lastValid that starts at 0, so every call begins from
// the same state.
FlightData Decode(const SimRecordedFlight& r) {
  FlightData flight;
  float lastValid = 0.0f;
  DecodeDataSet(PacketsOfSet(r.words, r.temperatures), 0, flight, lastValid);
  return flight;
}

// The number after "label: " in the line that starts with it.
double NumberAfter(const std::vector<std::string>& lines, const std::string& label) {
  // rfind(..., 0) == 0 holds only when the line starts with the label and ": ". The first such
  // line is read by strtod from just past ": ", so "Apogee: 700.3 m at ..." gives 700.3.
  for (const std::string& line : lines)
    if (line.rfind(label + ": ", 0) == 0) return std::strtod(line.c_str() + label.size() + 2, nullptr);
  // A missing label fails the test but returns 0, so the caller's check goes on and reports too.
  ADD_FAILURE() << "no line " << label;
  return 0;
}

// Byte 8 holds the line modes, line A in the low nibble and line B in the high one. 0x32 sets A to
// 2 and B to 3.
SettingsPacket Modes(uint8_t lineModes) {
  SettingsPacket s = kDefaultSettingsPacket;
  s[8] = lineModes;
  return s;
}

TEST(FlightFigures, OneFigureALineInTheUnitsShown) {
  const AnalysedFlight f = AnalyseRecorded(Decode(SimulateFlight(1050, 700, 2.2, Modes(0x32), 2)), {});
  const std::vector<std::string> metric = FigureLines(f, ShownUnits::Metric);
  const std::vector<std::string> imperial = FigureLines(f, ShownUnits::Imperial);
  const char* labels[] = {"Apogee",        "Time to apogee",       "Peak velocity", "Peak acceleration",
                          "Line A fired",  "Descent under line A", "Line B fired",  "Descent under line B",
                          "Landing speed", "Flight time",          "Battery",       "Temperature"};
  // The twelve labels come in a fixed order, so the indices below rely on it: 0 apogee, 2 peak
  // velocity, 3 acceleration, 4 line A fired, 11 temperature.
  ASSERT_EQ(metric.size(), std::size(labels));
  ASSERT_EQ(imperial.size(), std::size(labels));
  for (size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(metric[i].rfind(std::string(labels[i]) + ": ", 0), 0u) << metric[i];
    EXPECT_EQ(imperial[i].rfind(std::string(labels[i]) + ": ", 0), 0u) << imperial[i];
  }
  EXPECT_NEAR(NumberAfter(metric, "Apogee"), *f.summary.apogeeAgl, 0.05);
  // The imperial figure is the metric one divided by kMetresPerFoot. A tolerance of 0.05 allows
  // for rounding to one decimal.
  EXPECT_NEAR(NumberAfter(imperial, "Apogee"), *f.summary.apogeeAgl / kMetresPerFoot, 0.05);
  EXPECT_NE(metric[0].find(" m at "), std::string::npos);
  EXPECT_NE(imperial[0].find(" ft at "), std::string::npos);
  EXPECT_NE(metric[2].find("km/h), Mach "), std::string::npos) << metric[2];
  EXPECT_NE(imperial[2].find(" ft/s ("), std::string::npos) << imperial[2];
  EXPECT_NE(imperial[2].find(" mph)"), std::string::npos) << imperial[2];
  EXPECT_NE(imperial[3].find(" G ("), std::string::npos) << imperial[3];
  EXPECT_NE(metric[4].find("at " ), std::string::npos) << metric[4];
  EXPECT_NEAR(NumberAfter(imperial, "Descent under line B"), *f.analysis.descentRateLineB / kMetresPerFoot, 0.05);
  EXPECT_NE(imperial[11].find("\u00B0F"), std::string::npos) << imperial[11];
}

TEST(FlightFigures, WhatAFlightDoesNotHaveIsSaidNotGuessed) {
  {
    SCOPED_TRACE("no line fired, a simulation without battery or temperature");
    const AnalysedFlight f = AnalyseRecorded(Decode(SimulateFlight(420, 300, 1.4, Modes(0x00), 1)), {false, false});
    const std::vector<std::string> lines = FigureLines(f, ShownUnits::Metric);
    // Missing figures keep all twelve lines and say so in words instead of dropping the line.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[4], "Line A fired: never");
    EXPECT_EQ(lines[5], "Descent under line A: none");
    EXPECT_EQ(lines[10], "Battery: not recorded");
    EXPECT_EQ(lines[11], "Temperature: not recorded");
  }
  // A flight with no samples gives one line and no figures.
  EXPECT_EQ(FigureLines(AnalysedFlight{}, ShownUnits::Metric), std::vector<std::string>{"No samples"});
}

TEST(FlightFigures, AFlightComparedWithItselfDiffersByNothing) {
  const AnalysedFlight f = AnalyseRecorded(Decode(SimulateFlight(1050, 700, 2.2, Modes(0x32), 2)), {});
  const AnalysedFlight other = AnalyseRecorded(Decode(SimulateFlight(980, 700, 2.2, Modes(0x32), 3)), {});
  const std::vector<std::string> same = ComparisonLines(f, f, "flight-3.ulk", ShownUnits::Metric);
  // A heading, six figure lines and the RMS line.
  ASSERT_EQ(same.size(), 8u);
  EXPECT_EQ(same[0], "Compared with flight-3.ulk (this flight / that one, the difference):");
  EXPECT_NE(same[1].find(", 0.0 m (+0.0 %)"), std::string::npos) << same[1];
  EXPECT_EQ(same[7], "RMS altitude difference: 0.0 m over the climb, 0.0 m over the time in common");

  const std::vector<std::string> lower = ComparisonLines(f, other, "sim.csv", ShownUnits::Imperial);
  // The difference is this flight minus the other, in feet. Its sign must appear as the first
  // character after the comma, even when it is positive.
  const double difference = (*f.summary.apogeeAgl - *other.summary.apogeeAgl) / kMetresPerFoot;
  const std::string apogee = lower[1];
  const size_t comma = apogee.find(", ");
  ASSERT_NE(comma, std::string::npos) << apogee;
  EXPECT_NEAR(std::strtod(apogee.c_str() + comma + 2, nullptr), difference, 0.05) << apogee;
  EXPECT_EQ(apogee[comma + 2], difference > 0 ? '+' : '-') << apogee;
  EXPECT_NE(apogee.find(" ft / "), std::string::npos) << apogee;
}

}  // namespace
