#include "flightdata/SimulationCsv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "flightdata/FlightAnalysis.h"
#include "tests/TestSupport.h"

namespace {

bool Read(const std::string& text, Simulation& s, std::string& error, std::optional<double> ground = std::nullopt) {
  std::istringstream in(text);
  return ReadSimulationCsv(in, ground, s, error);
}

Simulation ReadFixture(const char* name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  Simulation s;
  std::string error;
  EXPECT_TRUE(ReadSimulationCsv(in, std::nullopt, s, error)) << name << ": " << error;
  return s;
}

// The two fixtures hold one simulated flight, written as an older version
// writes it (metric, '#', ',', five significant digits, LF, UTF-8) and as a
// newer one does (imperial, '%', tab, fixed decimals and exponents, CR LF,
// cp1252): both read as the same flight.
TEST(SimulationCsv, MetricAndImperialExportsReadAsTheSameFlight) {
  const Simulation metric = ReadFixture("simulation-metric.csv");
  const Simulation imperial = ReadFixture("simulation-imperial.csv");
  ASSERT_EQ(metric.flight.altitudeAgl.size(), imperial.flight.altitudeAgl.size());
  // 46.3 s of flight at ten samples a second, from t = 0.
  EXPECT_EQ(metric.flight.altitudeAgl.size(), 463u);
  for (size_t i = 0; i < metric.flight.altitudeAgl.size(); ++i) {
    ASSERT_NEAR(metric.flight.altitudeAgl[i], imperial.flight.altitudeAgl[i], 0.15) << i;
    ASSERT_NEAR(metric.flight.velocity[i], imperial.flight.velocity[i], 0.01) << i;
  }
  EXPECT_NEAR(metric.flight.temperature[0], 18.0, 0.05);
  EXPECT_NEAR(imperial.flight.temperature[0], 18.0, 0.05);
  EXPECT_TRUE(metric.hasTemperature);
  EXPECT_TRUE(metric.groundChosen);
  EXPECT_EQ(metric.groundMsl, 0.0);
  EXPECT_EQ(metric.name, "Simulation 1 (simulation-metric.csv)");

  ASSERT_EQ(metric.events.size(), imperial.events.size());
  ASSERT_EQ(metric.events.size(), 9u);
  for (size_t i = 0; i < metric.events.size(); ++i) {
    EXPECT_EQ(metric.events[i].name, imperial.events[i].name);
    EXPECT_NEAR(metric.events[i].time, imperial.events[i].time, 0.001);
  }
  EXPECT_EQ(metric.events[4].name, "APOGEE");
  EXPECT_NEAR(metric.events[4].time, 9.515, 1e-9);

  // As a flight: the deployments fire the lines, and the analysis finds the
  // simulation's own events.
  const FlightAnalysis a = AnalyseFlight(metric.flight, {false, true});
  ASSERT_TRUE(a.apogeeTime && a.lineAFiredTime && a.lineBFiredTime && a.landingTime && a.descentRateLineB);
  EXPECT_NEAR(*a.apogeeTime, 9.515, 0.2);  // the top's samples lie within the 0.1 m a record keeps
  EXPECT_DOUBLE_EQ(*a.lineAFiredTime, 9.6);  // the first sample at or after 9.515 s
  EXPECT_DOUBLE_EQ(*a.lineBFiredTime, 21.9);
  EXPECT_NEAR(*a.lineBFiredAltitude, 150.0, 2.0);
  EXPECT_NEAR(*a.descentRateLineB, 6.0, 0.1);
  EXPECT_NEAR(*a.landingTime, 46.287, 0.5);
  EXPECT_NEAR(*a.launchTime, 0.0, 0.1);
  EXPECT_FALSE(a.batteryAtLaunch);
}

// Forms of the same small flight: prefixes, separators, numbers, line ends.
TEST(SimulationCsv, EveryFormOfTheExportIsRead) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"comma", "# Sim\n# Time (s),Altitude (m)\n0,0\n0.1,1\n0.2,2.5\n0.3,4\n"},
      {"semicolon and ';' comments", "; Sim\n; Time (s);Altitude (m)\n0;0\n0.1;1\n0.2;2.5\n0.3;4\n"},
      {"tab and '%' comments, CR LF", "% Sim\r\n% Time (s)\tAltitude (m)\r\n0\t0\r\n0.1\t1\r\n0.2\t2.5\r\n0.3\t4\r\n"},
      {"space", "# Sim\n# Time (s) Mach number () Altitude (m)\n0 NaN 0\n0.1 0.1 1\n0.2 0.1 2.5\n0.3 0.1 4\n"},
      {"any string", "# Sim\n# Time (s) | Altitude (m)\n0 | 0\n0.1 | 1\n0.2 | 2.5\n0.3 | 4\n"},
      {"exponents and a byte order mark",
       "\xEF\xBB\xBF# Sim\n# Time (s),Altitude (m)\n0.000,0.000\n1.000e-1,1.000\n2e-1,2.5e0\n3.000e-1,4.000\n"},
      {"kilometres and milliseconds", "# Sim\n# Time (ms),Altitude (km)\n0,0\n100,0.001\n200,0.0025\n300,0.004\n"},
      {"a NaN and an Inf altitude are bridged",
       "# Sim\n# Time (s),Altitude (m)\n0,0\n0.05,NaN\n0.1,1\n0.15,-Inf\n0.2,2.5\n0.3,4\n"},
      {"warnings and events before the header's rows",
       "# Sim\n# 4 data points\n#\n# Simulation warnings:\n#   Odd\n#\n# Time (s),Altitude (m),Stability ()\n"
       "# Event LAUNCH occurred at t=0 seconds\n0,0,\xE2\x80\x8B\n0.1,1,x\n0.2,2.5,\n0.3,4,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simulation s;
    std::string error;
    ASSERT_TRUE(Read(c.text, s, error)) << error;
    ASSERT_EQ(s.flight.altitudeAgl.size(), 4u);
    EXPECT_NEAR(s.flight.altitudeAgl[1], 1.0, 0.01);
    EXPECT_NEAR(s.flight.altitudeAgl[2], 2.5, 0.01);
    EXPECT_NEAR(s.flight.altitudeAgl[3], 4.0, 0.01);
  }
}

TEST(SimulationCsv, ResamplesToTenSamplesASecondAndPlacesTheFlightAboveTheGround) {
  Simulation s;
  std::string error;
  // Rows at uneven steps; the launch site is below the start (a dip to -2 m).
  const std::string text =
      "# Sim\n# Time (s),Altitude (ft),Vertical velocity (mph)\n0,0,0\n0.1,-6.56168,10\n0.25,32.8084,20\n0.5,0,0\n";
  ASSERT_TRUE(Read(text, s, error)) << error;
  ASSERT_EQ(s.flight.altitudeMsl.size(), 6u);
  EXPECT_EQ(s.groundMsl, 2.0);
  EXPECT_TRUE(s.groundChosen);
  EXPECT_NEAR(s.flight.altitudeMsl[0], 2.0, 1e-4);
  EXPECT_NEAR(s.flight.altitudeMsl[1], 0.0, 1e-4);
  // t = 0.2 lies 2/3 of the way from (0.1 s, -2 m) to (0.25 s, 10 m).
  EXPECT_NEAR(s.flight.altitudeMsl[2], 2.0 + 6.0, 1e-4);
  EXPECT_NEAR(s.flight.velocity[2], (10 + 10 * 0.1 / 0.15) * 0.44704, 1e-9);

  ASSERT_TRUE(Read(text, s, error, 1320.0)) << error;
  EXPECT_EQ(s.groundMsl, 1320.0);
  EXPECT_FALSE(s.groundChosen);
  EXPECT_NEAR(s.flight.altitudeMsl[0], 1320.0, 1e-3);
}

// A file that is not a flight is refused with what is wrong, and nothing of it is kept.
TEST(SimulationCsv, MalformedExportsAreRefusedWithTheReason) {
  struct Case {
    std::string text;
    std::optional<double> ground;
    const char* reason;
  } cases[] = {
      {"", {}, "no header naming the columns, and no rows"},
      {"0,0\n0.1,1\n", {}, "no header naming the columns before the first row"},
      {"# Sim\n# Time (s),Altitude (m)\n", {}, "no rows of data"},
      {"# Sim\n# Time (s),Height (m)\n0,0\n0.1,1\n", {}, "no column named Altitude in the header"},
      {"# Sim\n# Seconds (s),Altitude (m)\n0,0\n0.1,1\n", {}, "no column named Time in the header"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n0.2,1\n0.1,2\n", {}, "the time goes backwards on line 5 (0.1)"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n", {}, "too few rows"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n0.1,1,2\n", {}, "line 4 has 3 fields where the header names 2 columns"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n0.1,high\n", {}, "line 4: \"high\" is not a number"},
      {"# Sim\n# Time (s),Altitude (m)\nNaN,0\n0.1,1\n", {}, "line 3: the time is not a number"},
      {"# Sim\n# Time (s),Altitude (furlong)\n0,0\n0.1,1\n", {}, "the unit of Altitude (furlong) is not one"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n0.1,-5\n", 3.0, "with the ground at 3 m the flight goes 2 m below sea level"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n0.1,40000\n", {}, "the flight reaches 40000 m above sea level"},
      {"# Sim\n# Time (s),Altitude (m)\n0,0\n3000,1\n", {}, "lasts longer than the 2280 s a flight memory holds"},
      // So far from zero that a tenth of a second is lost in the rounding.
      {"# Sim\n# Time (s),Altitude (m)\n5e106,0\n5e106,1\n", {}, "line 3: the time 5e106 is not a time within a flight"},
      {"# Sim\n# Time (s),Altitude (m)\n-2e7,0\n-2e7,1\n", {}, "line 3: the time -2e7 is not a time within a flight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Simulation s;
    s.name = "untouched";
    std::string error;
    EXPECT_FALSE(Read(c.text, s, error, c.ground));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(s.name, "untouched");
    EXPECT_TRUE(s.packets.empty());
  }
}

TEST(SimulationCsv, OnlyNamesEndingInCsvAreSimulations) {
  EXPECT_TRUE(IsSimulationName("flight.csv"));
  EXPECT_TRUE(IsSimulationName("FLIGHT.CSV"));
  EXPECT_FALSE(IsSimulationName("flight.ulk"));
  EXPECT_FALSE(IsSimulationName("csv"));
}

}  // namespace
