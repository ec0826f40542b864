#include "flightdata/FlightAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "flightdata/DataSets.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

namespace {

// The record as the device stores it, decoded as a logbook decodes it.
FlightData Decode(const std::vector<uint32_t>& words, const std::vector<int16_t>& temperatures) {
  const std::vector<CFlashPacket> packets = PacketsOfSet(words, temperatures);
  FlightData flight;
  float lastValid = 0.0f;
  DecodeDataSet(packets, 0, flight, lastValid);
  return flight;
}

FlightData Decode(const SimRecordedFlight& r) { return Decode(r.words, r.temperatures); }

SettingsPacket Settings(uint8_t lineModes) {
  SettingsPacket s = kDefaultSettingsPacket;
  s[8] = lineModes;  // line A in the low nibble, line B in the high one
  return s;
}

// The model's mean descent over [from, to] seconds, from its heights without noise.
double TrueDescent(const SimRecordedFlight::Truth& t, double from, double to) {
  auto at = [&](double s) { return t.height[static_cast<size_t>(std::lround(s * 10))]; };
  return (at(from) - at(to)) / (to - from);
}

// Every figure against what the flight model did. The tolerances are what a
// barometer's noise (0.35 m in the model) and the 0.1 s between samples allow:
// launch 0.2 s; burnout 0.3 s (the climb velocity's peak comes up to 0.2 s after
// the motor's end, as the coast slows the rocket less than the boost sped it);
// apogee 0.5 s and 1.5 m (the top of a climb is flat),
// landing 0.5 s (the last metres under a main take 0.4 s), descent rates 5 %
// of the model's, the acceleration 10 % of lift-off's (the slope of a slope
// over 1.2 s sees the boost's drag begin).
TEST(FlightAnalysis, FiguresMatchTheFlightModel) {
  struct Case {
    double apogee, burn;
    uint8_t lineModes;
    uint32_t seed;
    bool descentA, descentB;
  } cases[] = {
      {420, 1.4, 0x32, 1, true, true},     // A at apogee, B at 150 m: drogue and main
      {1050, 2.2, 0x32, 2, true, true},
      {1900, 3.1, 0x32, 3, true, true},
      {650, 1.8, 0x02, 4, true, false},    // B never: the drogue to the ground
      {800, 2.0, 0x35, 5, false, true},    // A at burnout, before apogee: no descent under it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apogee);
    const SimRecordedFlight r = SimulateFlight(1320.0, c.apogee, c.burn, Settings(c.lineModes), c.seed);
    const SimRecordedFlight::Truth& t = r.truth;
    const FlightData flight = Decode(r);
    const FlightAnalysis a = AnalyseFlight(flight);

    ASSERT_TRUE(a.launchTime && a.burnoutTime && a.apogeeTime && a.landingTime);
    EXPECT_NEAR(*a.launchTime, t.launch, 0.2);
    EXPECT_NEAR(*a.burnoutTime, t.burnout, 0.3);
    EXPECT_NEAR(*a.apogeeTime, t.apogee, 0.5);
    const double trueApogee = *std::max_element(t.height.begin(), t.height.end());
    EXPECT_NEAR(*a.apogeeAltitude, trueApogee, 1.5);
    EXPECT_NEAR(*a.timeToApogee, t.apogee - t.launch, 0.6);
    EXPECT_NEAR(*a.maxAcceleration, t.liftOffAcceleration, 0.1 * t.liftOffAcceleration);
    EXPECT_NEAR(*a.landingTime, t.landed, 0.5);
    EXPECT_NEAR(*a.flightTime, t.landed - t.launch, 0.6);
    ASSERT_TRUE(a.landingSpeed);
    EXPECT_NEAR(*a.landingSpeed, c.lineModes & 0xF0 ? t.mainRate : t.drogueRate, 0.05 * t.mainRate + 0.5);
    ASSERT_TRUE(a.batteryAtLaunch);
    EXPECT_NEAR(*a.batteryAtLaunch, 8.4, 0.2);
    ASSERT_TRUE(a.maxMach);
    EXPECT_GT(*a.maxMach, 0.0);

    ASSERT_TRUE(a.lineAFiredTime);
    EXPECT_DOUBLE_EQ(*a.lineAFiredTime, t.lineAFired);
    EXPECT_NEAR(*a.lineAFiredAltitude, t.height[static_cast<size_t>(std::lround(t.lineAFired * 10))], 1.5);
    EXPECT_EQ(a.lineBFiredTime.has_value(), t.lineBFired >= 0);
    if (t.lineBFired >= 0) {
      EXPECT_DOUBLE_EQ(*a.lineBFiredTime, t.lineBFired);
      EXPECT_NEAR(*a.lineBFiredAltitude, t.height[static_cast<size_t>(std::lround(t.lineBFired * 10))], 1.5);
    }

    const double drogueEnd = t.lineBFired >= 0 ? t.lineBFired : t.landed - 1.0;
    EXPECT_EQ(a.descentRateLineA.has_value(), c.descentA);
    if (c.descentA) {
      const double trueRate = TrueDescent(t, std::max(t.lineAFired, *a.apogeeTime) + 1.0, drogueEnd);
      EXPECT_NEAR(*a.descentRateLineA, trueRate, 0.05 * trueRate);
    }
    EXPECT_EQ(a.descentRateLineB.has_value(), c.descentB);
    if (c.descentB) {
      const double trueRate = TrueDescent(t, t.lineBFired + 1.0, t.landed - 1.0);
      EXPECT_NEAR(*a.descentRateLineB, trueRate, 0.05 * trueRate);
      EXPECT_NEAR(*a.descentRateLineB, t.mainRate, 0.05 * t.mainRate);
    }

    // The events in time order, each at its figure.
    ASSERT_FALSE(a.events.empty());
    EXPECT_EQ(a.events.front().event, "launch");
    EXPECT_EQ(a.events.back().event, "landing");
    for (size_t i = 1; i < a.events.size(); ++i) EXPECT_LE(a.events[i - 1].time, a.events[i].time);
    ASSERT_EQ(a.acceleration.size(), flight.altitudeAgl.size());
  }
}

// Odd records: what exists is given, what does not is empty.
TEST(FlightAnalysis, OddRecordsGiveOnlyTheFiguresTheyHave) {
  const SimRecordedFlight r = SimulateFlight(1320.0, 600, 1.6, kDefaultSettingsPacket, 9);
  const SimRecordedFlight::Truth& t = r.truth;
  auto cut = [&](double seconds) {
    const size_t n = static_cast<size_t>(std::lround(seconds * 10));
    return Decode({r.words.begin(), r.words.begin() + static_cast<std::ptrdiff_t>(n)},
                  {r.temperatures.begin(), r.temperatures.begin() + static_cast<std::ptrdiff_t>(n)});
  };

  {
    SCOPED_TRACE("no samples");
    const FlightAnalysis a = AnalyseFlight(FlightData{});
    EXPECT_TRUE(a.events.empty());
    EXPECT_FALSE(a.launchTime || a.apogeeTime || a.lineAFiredTime || a.landingTime || a.maxMach);
  }
  {
    SCOPED_TRACE("a flat line: on the pad, a line fired for a test");
    std::vector<uint32_t> words(r.words.begin(), r.words.begin() + 10);
    std::vector<int16_t> temperatures(words.size(), 200);
    for (size_t i = 0; i < 200; ++i) {
      words.push_back(words[i % 10] | (i >= 50 && i < 70 ? 1u << 31 : 0));
      temperatures.push_back(200);
    }
    const FlightAnalysis a = AnalyseFlight(Decode(words, temperatures));
    EXPECT_FALSE(a.launchTime || a.burnoutTime || a.apogeeTime || a.landingTime || a.flightTime || a.maxMach ||
                 a.maxAcceleration || a.batteryAtLaunch || a.descentRateLineA);
    ASSERT_TRUE(a.lineAFiredTime);
    EXPECT_DOUBLE_EQ(*a.lineAFiredTime, 6.0);
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].event, "lineA");
  }
  {
    SCOPED_TRACE("cut short under the drogue");
    const FlightAnalysis a = AnalyseFlight(cut(t.lineBFired - 3.0));
    EXPECT_TRUE(a.launchTime && a.apogeeTime && a.lineAFiredTime);
    EXPECT_FALSE(a.landingTime || a.flightTime || a.landingSpeed || a.lineBFiredTime);
    // Measured to the end of the record.
    ASSERT_TRUE(a.descentRateLineA);
    EXPECT_NEAR(*a.descentRateLineA, TrueDescent(t, *a.apogeeTime + 1.0, t.lineBFired - 3.1), 1.0);
  }
  {
    SCOPED_TRACE("cut short in the climb");
    const FlightAnalysis a = AnalyseFlight(cut(t.apogee - 2.0));
    EXPECT_FALSE(a.launchTime || a.apogeeTime || a.timeToApogee || a.landingTime || a.descentRateLineA);
  }
  {
    SCOPED_TRACE("a line fired on the pad and again in flight; a hop before the climb");
    std::vector<uint32_t> words = r.words;
    words[3] |= 1u << 31;
    words[4] |= 1u << 31;
    // A 5 m hop and back down over the pad's first second.
    for (size_t i = 0; i < 8; ++i) words[i] += static_cast<uint32_t>(50 - std::abs(static_cast<int>(i) - 4) * 12);
    const FlightAnalysis a = AnalyseFlight(Decode(words, r.temperatures));
    ASSERT_TRUE(a.launchTime && a.lineAFiredTime);
    EXPECT_NEAR(*a.launchTime, t.launch, 0.2);
    EXPECT_DOUBLE_EQ(*a.lineAFiredTime, t.lineAFired);
    EXPECT_TRUE(a.descentRateLineA);
  }
}

TEST(FlightAnalysis, MachIsThePeakVelocityOverTheSpeedOfSoundAtItsTemperature) {
  EXPECT_DOUBLE_EQ(SpeedOfSound(0.0), 331.3);
  EXPECT_NEAR(SpeedOfSound(20.0), 343.2, 0.1);
  const SimRecordedFlight r = SimulateFlight(1320.0, 1500, 2.5, kDefaultSettingsPacket, 7);
  const FlightData flight = Decode(r);
  const size_t fastest =
      static_cast<size_t>(std::max_element(flight.velocity.begin(), flight.velocity.end()) - flight.velocity.begin());
  const FlightAnalysis a = AnalyseFlight(flight);
  ASSERT_TRUE(a.maxMach);
  EXPECT_DOUBLE_EQ(*a.maxMach, flight.velocity[fastest] / SpeedOfSound(flight.temperature[fastest]));
  // A simulation that recorded neither battery nor temperature has neither figure.
  const FlightAnalysis bare = AnalyseFlight(flight, {false, false});
  EXPECT_FALSE(bare.maxMach || bare.batteryAtLaunch);
  EXPECT_TRUE(bare.launchTime);
}

}  // namespace
