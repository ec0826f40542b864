/*
 * Tests how a packet image is split into data sets and how a selected set is decoded into the
 * flight series. A type 2 packet starts a set, packets of other types belong to it until the next
 * start, and an erased packet or word ends what is read. SelectDataSet fills CAltimeter::flight
 * with raw words, altitudes, velocity, smoothed series, battery and temperature; the smoothing is
 * checked bit for bit against a one-sample-at-a-time reference kept here. The last valid altitude
 * carries from one decode to the next, so tests that reselect sets depend on their order.
 * LivePreview's plot bounds and its reset are checked last.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/Altimeter.h"
#include "tests/TestSupport.h"
#include "tests/flightdata/FlightTestSupport.h"
#include "flightdata/DataSets.h"

namespace {

// Each packet gets one valid sample so that only its type decides the layout.
std::vector<CFlashPacket> ImageOfTypes(const std::vector<uint8_t>& types) {
  std::vector<CFlashPacket> image;
  for (uint8_t t : types) image.push_back(MakePacket(t, {SampleWord(10000)}));
  return image;
}

struct LayoutCase {
  const char* name;
  std::vector<uint8_t> types;
  // Number of sets expected; each per-set vector holds that many entries.
  int32_t sets;
  std::vector<int32_t> firstPackets;   // per set
  std::vector<uint16_t> packetCounts;  // per set
  // -1 marks packets before the first start or past the end.
  std::vector<int32_t> setOfPacket;    // per packet index
};

TEST(DataSetLayout, SetsAreFoundCountedAndLocated) {
  // The erased packet stops set 0 at two packets, yet the packets after it still map to set 0
  // because no new start follows.
  const std::vector<LayoutCase> cases = {
      {"empty image", {}, 0, {}, {}, {}},
      {"no start packet", {5, 5}, 0, {}, {}, {-1, -1}},
      {"two adjacent starts", {2, 2, 5}, 2, {0, 1}, {1, 2}, {0, 1, 1}},
      {"leading further packets", {5, 2, 7, 2}, 2, {1, 3}, {2, 1}, {-1, 0, 0, 1}},
      {"erased packet ends a set", {2, 5, 0xFF, 5}, 1, {0}, {2}, {0, 0, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAltimeter alt;
    alt.packets = ImageOfTypes(c.types);
    EXPECT_EQ(alt.CountDataSets(), c.sets);
    for (int32_t s = 0; s < c.sets; ++s) {
      EXPECT_EQ(alt.FirstPacketOfSet(s), c.firstPackets[static_cast<size_t>(s)]);
      EXPECT_EQ(alt.PacketCountOfSet(s), c.packetCounts[static_cast<size_t>(s)]);
    }
    // One past the last set has no first packet.
    EXPECT_EQ(alt.FirstPacketOfSet(c.sets), -1);
    for (size_t p = 0; p < c.setOfPacket.size(); ++p) EXPECT_EQ(alt.SetOfPacket(static_cast<int32_t>(p)), c.setOfPacket[p]);
    EXPECT_EQ(alt.SetOfPacket(-1), -1);
    EXPECT_EQ(alt.SetOfPacket(static_cast<int32_t>(c.types.size())), -1);
  }
}

TEST(DataSetLayout, PacketCountOfSetTracesTheSetAndItsAddress) {
  CAltimeter alt;
  alt.packets = ImageOfTypes({2, 5, 2, 5, 5});
  TraceCapture trace;
  // Set 1 starts at packet 2 and runs to the end, three packets.
  EXPECT_EQ(alt.PacketCountOfSet(1), 3);
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Set: 1", "Set Address: 2"}));
}

TEST(DataSetDecode, MinusOneChangesNothingAndAMissingSetDecodesEmpty) {
  CAltimeter alt;
  alt.packets = {MakePacket(2, {SampleWord(10000), SampleWord(10010)})};
  ASSERT_TRUE(alt.SelectDataSet(0));
  // -1 is refused and the previous decode stays.
  EXPECT_FALSE(alt.SelectDataSet(-1));
  EXPECT_EQ(alt.flight.selectedSet, 0);
  EXPECT_EQ(alt.flight.altitudeMsl.size(), 2u);

  // A set past the end is accepted and decodes to empty series, after which IndexOfMaximum returns
  // -1.
  EXPECT_TRUE(alt.SelectDataSet(3));
  EXPECT_EQ(alt.flight.selectedSet, 3);
  EXPECT_TRUE(alt.flight.rawSamples.empty());
  EXPECT_TRUE(alt.flight.velocity.empty());
  EXPECT_EQ(alt.IndexOfMaximum(alt.flight.altitudeAgl), -1);

  // A set whose first word is erased also decodes to nothing.
  alt.packets = {MakePacket(2, {})};
  EXPECT_TRUE(alt.SelectDataSet(0));
  EXPECT_TRUE(alt.flight.altitudeMsl.empty());
  EXPECT_TRUE(alt.flight.smoothedAltitude.empty());
}

TEST(DataSetDecode, AnErasedWordEndsOnlyItsPacketAndTheSetEndsAtTheNextStart) {
  CAltimeter alt;
  alt.packets = {MakePacket(2, {SampleWord(10000), SampleWord(10010), kNoSample, SampleWord(99999)}, 200),
                 MakePacket(7, {SampleWord(10020), SampleWord(10030)}, -15),
                 MakePacket(2, {SampleWord(50000)})};
  // The erased third word ends packet 0's samples, so 99999 is never read; the type 7 packet
  // continues the set and the next type 2 packet ends it, giving 2 + 2 = 4 samples.
  ASSERT_TRUE(alt.SelectDataSet(0));
  const FlightData& f = alt.flight;
  ASSERT_EQ(f.rawSamples.size(), 4u);
  EXPECT_EQ(f.rawSamples[2], SampleWord(10020));
  // Words are tenths of a metre held as float: 10030 becomes 1003.0f.
  EXPECT_DOUBLE_EQ(f.altitudeMsl[3], static_cast<double>(1003.0f));
  // Temperature comes from the packet, in tenths of a degree, and applies to each of its samples.
  EXPECT_DOUBLE_EQ(f.temperature[1], 200 * 0.1);
  EXPECT_DOUBLE_EQ(f.temperature[2], -15 * 0.1);
  // Words made without a battery value carry 84, decoded as 8.4 V.
  EXPECT_DOUBLE_EQ(f.batteryVoltage[0], 84 * 0.1);
  for (const std::vector<double>* series : {&f.altitudeAgl, &f.smoothedAltitude, &f.velocity, &f.smoothedVelocity,
                                            &f.velocityKmh, &f.batteryVoltage, &f.temperature})
    EXPECT_EQ(series->size(), 4u);
  EXPECT_EQ(f.altitudeAgl[0], 0.0);
  // AGL subtracts the first MSL value, both taken as floats before widening.
  EXPECT_DOUBLE_EQ(f.altitudeAgl[3], static_cast<double>(1003.0f) - static_cast<double>(1000.0f));
  EXPECT_DOUBLE_EQ(f.velocityKmh[2], f.velocity[2] * 3.6);
}

TEST(DataSetDecode, ImplausibleAltitudesTakeTheLastValidOneAcrossSets) {
  CAltimeter alt;
  // 327600 tenths is 32760.0 m exactly; 327601 is 32760.1 m; 0xFFFFF is far above.
  alt.packets = {MakePacket(2, {SampleWord(12346), SampleWord(327600), SampleWord(327601), SampleWord(0xFFFFF)}),
                 MakePacket(2, {SampleWord(0xFFFFF), SampleWord(20000)})};
  ASSERT_TRUE(alt.SelectDataSet(0));
  // 32760.0 m is the highest value accepted; 32760.1 m and above take the last valid value.
  EXPECT_EQ(alt.flight.altitudeMsl[1], 32760.0);
  EXPECT_EQ(alt.flight.altitudeMsl[2], 32760.0);
  EXPECT_EQ(alt.flight.altitudeMsl[3], 32760.0);
  // The last valid value outlives the decode.
  EXPECT_EQ(LastValidAltitude(), 32760.0f);
  // The next decode starts from what the last one left.
  ASSERT_TRUE(alt.SelectDataSet(1));
  // Set 1's first word is out of range, so it takes 32760.0 from the previous decode, and AGL is
  // measured from that.
  EXPECT_EQ(alt.flight.altitudeMsl[0], 32760.0);
  EXPECT_EQ(alt.flight.altitudeAgl[0], 0.0);
  EXPECT_EQ(alt.flight.altitudeMsl[1], static_cast<double>(2000.0f));
  // Held at single precision before it is widened.
  ASSERT_TRUE(alt.SelectDataSet(0));
  EXPECT_EQ(alt.flight.altitudeMsl[0], static_cast<double>(static_cast<float>(12346 * 0.1)));
  EXPECT_NE(alt.flight.altitudeMsl[0], 12346 * 0.1);
}

TEST(DataSetDecode, TwoSamplesGiveTheHandComputedVelocityAndSmoothing) {
  CAltimeter alt;
  alt.packets = {MakePacket(2, {SampleWord(10000), SampleWord(10070)})};
  ASSERT_TRUE(alt.SelectDataSet(0));
  const FlightData& f = alt.flight;
  ASSERT_EQ(f.velocity.size(), 2u);
  // Windows centred 0..4 over 0, 7 give slopes 1.5, 1.5, 1.25, 0.75, 0;
  // element 0 holds the first output, element 1 the last (centre 4).
  EXPECT_FLOAT_EQ(static_cast<float>(f.velocity[0]), 3.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(f.velocity[1]), 5.5648f);
  // Each smoothing window holds the one other sample.
  EXPECT_EQ(f.smoothedAltitude[0], 0.0);
  double a = std::pow(0.95, 70.0);
  EXPECT_DOUBLE_EQ(f.smoothedAltitude[1], (1 - a) * 7.0);
  double a2 = std::min(std::pow(0.95, std::fabs(f.velocity[1] - f.velocity[0]) * 10), 0.8);
  // For velocity the weight is capped at 0.8, so the first output is 0.2 times the first velocity.
  EXPECT_DOUBLE_EQ(f.smoothedVelocity[0], (1 - 0.8) * f.velocity[0]);
  EXPECT_DOUBLE_EQ(f.smoothedVelocity[1], (1 - a2) * f.velocity[1] + a2 * f.smoothedVelocity[0]);
}

TEST(DataSetDecode, ASteadyClimbReachesItsVelocityAndAFlatSeriesHoldsStill) {
  CAltimeter alt;
  // 50 m/s: 5 m per sample, 60 samples.
  for (int p = 0; p < 4; ++p) alt.packets.push_back(RampPacket(p == 0 ? 2 : 3, 10000 + 750 * p, 50));
  ASSERT_TRUE(alt.SelectDataSet(0));
  const FlightData& f = alt.flight;
  ASSERT_EQ(f.velocity.size(), 60u);
  // The first and last four values are left out; between them velocity rises at every sample.
  for (size_t i = 4; i + 4 < f.velocity.size(); ++i) EXPECT_GT(f.velocity[i], f.velocity[i - 1]);
  EXPECT_NEAR(f.velocity[50], 50.0, 0.01);
  // It approaches 50 from below.
  EXPECT_LT(f.velocity[50], 50.0);

  // A flat set: every smoothing weight is 1, so the outputs stay at 0.
  alt.packets = {RampPacket(2, 10000, 0)};
  ASSERT_TRUE(alt.SelectDataSet(0));
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(alt.flight.smoothedAltitude[i], 0.0);
    EXPECT_EQ(alt.flight.velocity[i], 0.0);
  }
}

// The smoothing as it was first written, one sample at a time: the decode
// must give exactly its doubles.
std::vector<double> SmoothOneAtATime(const std::vector<double>& source, double cap) {
  // Sample i looks up to 40 samples back and 40 forward, clipped at the ends, so d is the window's
  // width; the sum runs from i + lo to one before i + hi.
  const int n = static_cast<int>(source.size());
  std::vector<double> output(source.size());
  double previous = 0.0;
  for (int i = 0; i < n; ++i) {
    int lo = i < 40 ? -i : -40;
    int hi = i + 40 < n ? 40 : n - 1 - i;
    int d = hi - lo;
    double here = source[static_cast<size_t>(i)];
    double a = 0.0;
    // With d = 0, a single sample, the weight stays 0 and the output is the source value, with no
    // division by zero.
    if (d > 0) {
      double sum = 0.0;
      for (int k = i + lo; k < i + hi; ++k) sum += std::fabs(here - source[static_cast<size_t>(k)]);
      // A weight near 1 keeps the previous output and one near 0 follows the source; larger
      // differences in the window give smaller weights, e.g. d = 1 and a sum of 7 give 0.95^70.
      a = std::pow(0.95, sum / d * 10 / d);
    }
    // cap is 1.0 for altitude and 0.8 for velocity.
    a = std::min(a, cap);
    double out = (1 - a) * here + a * previous;
    output[static_cast<size_t>(i)] = out;
    previous = out;
  }
  return output;
}

TEST(DataSetDecode, SmoothingGivesTheSameDoublesAsOneSampleAtATime) {
  // Lengths around the edges of the full windows (40 on each side) and of
  // the blocks of four, over a climb with noise, a drop and a glitch.
  for (size_t length : {1u, 2u, 3u, 40u, 41u, 80u, 81u, 82u, 83u, 84u, 85u, 86u, 87u, 88u, 123u, 1500u}) {
    CAltimeter alt;
    uint32_t noise = 12345;
    std::vector<uint32_t> words;
    for (size_t i = 0; i < length; ++i) {
      // A linear congruential step; its top four bits add 0 to 15 tenths of noise.
      noise = noise * 1103515245u + 12345u;
      // Climbs 9 tenths per sample for 600 samples, then drops 4 per sample.
      uint32_t altitude = 10000 + static_cast<uint32_t>(i < 600 ? 9 * i : 5400 - 4 * (i - 600)) + (noise >> 28);
      // A one-sample spike of 300 m at sample 97.
      if (i == 97) altitude += 3000;
      words.push_back(SampleWord(altitude));
    }
    // 15 words per packet; the first packet is type 2 and the rest type 3 so all stay in set 0.
    for (size_t p = 0; p * 15 < words.size(); ++p) {
      CFlashPacket packet = MakePacket(p == 0 ? 2 : 3);
      for (size_t j = 0; j < 15 && p * 15 + j < words.size(); ++j) packet.samples[j] = words[p * 15 + j];
      alt.packets.push_back(packet);
    }
    ASSERT_TRUE(alt.SelectDataSet(0));
    const FlightData& f = alt.flight;
    ASSERT_EQ(f.smoothedAltitude.size(), length);
    const std::vector<double> altitude = SmoothOneAtATime(f.altitudeAgl, 1.0);
    const std::vector<double> velocity = SmoothOneAtATime(f.velocity, 0.8);
    // memcmp demands identical bits, not closeness.
    EXPECT_EQ(std::memcmp(f.smoothedAltitude.data(), altitude.data(), length * sizeof(double)), 0) << length;
    EXPECT_EQ(std::memcmp(f.smoothedVelocity.data(), velocity.data(), length * sizeof(double)), 0) << length;
  }
}

TEST(DataSetDecode, OneSampleFollowsTheSource) {
  CAltimeter alt;
  alt.packets = {MakePacket(2, {SampleWord(10000)})};
  ASSERT_TRUE(alt.SelectDataSet(0));
  // One sample: its AGL is 0, and the zero-width window makes each smoothed value equal its
  // source, with no NaN from 0/0.
  EXPECT_EQ(alt.flight.smoothedAltitude, std::vector<double>{0.0});
  EXPECT_EQ(alt.flight.smoothedVelocity, alt.flight.velocity);
  EXPECT_FALSE(std::isnan(alt.flight.smoothedVelocity[0]));
}

TEST(DataSetDecode, IndexOfMaximumKeepsTheFirstOfEqualPeaks) {
  CAltimeter alt;
  alt.packets = {MakePacket(2, {SampleWord(10000)})};
  // Before any decode the answer is -1 whatever the argument.
  EXPECT_EQ(alt.IndexOfMaximum({1.0, 2.0}), -1);  // nothing decoded yet
  ASSERT_TRUE(alt.SelectDataSet(0));
  EXPECT_EQ(alt.IndexOfMaximum({1.0, 5.0, 3.0, 5.0, 4.0}), 1);
  EXPECT_EQ(alt.IndexOfMaximum({-3.0, -1.0, -2.0}), 1);
  // Once a flight is decoded an empty argument gives 0; -1 comes only from an empty decoded
  // flight.
  EXPECT_EQ(alt.IndexOfMaximum({}), 0);
}

TEST(LivePreviewTest, BoundsGrowInFiveSecondStepsAndResetKeepsThem) {
  struct Case {
    int samples;
    int32_t width;
  };
  // 1 to 49 samples give width 5, 50 to 99 give 10, and 100 gives 15; the last bound is the
  // maximum altitude.
  for (Case c : {Case{1, 5}, Case{49, 5}, Case{50, 10}, Case{99, 10}, Case{100, 15}}) {
    SCOPED_TRACE(c.samples);
    LivePreview live;
    for (int i = 0; i < c.samples; ++i) live.AddSample(SampleWord(static_cast<uint32_t>(13200 + i)));
    EXPECT_EQ(live.bounds, (std::array<int32_t, 4>{0, 0, c.width, static_cast<int32_t>(live.maxAltitude)}));
  }
  LivePreview live;
  live.AddSample(SampleWord(13200));
  EXPECT_EQ(live.bounds, (std::array<int32_t, 4>{0, 0, 5, 0}));
  // The first sample sets the ground level: 13200 tenths is 1320.0 m.
  EXPECT_DOUBLE_EQ(live.groundLevel, 13200 * 0.1);
  // An erased word adds nothing.
  live.AddSample(kNoSample);
  EXPECT_EQ(live.altitude.size(), 1u);
  // AGL 10, 25, 25 and 20 m after the first sample's 0; the maximum 25 is first reached at index
  // 2, 0.2 s.
  for (uint32_t a : {13300u, 13450u, 13450u, 13400u}) live.AddSample(SampleWord(a));
  EXPECT_FLOAT_EQ(live.maxAltitude, 25.0f);
  EXPECT_FLOAT_EQ(live.timeOfMax, 0.2f);  // the first of the equal peaks, sample 2
  EXPECT_EQ(live.bounds[3], 25);
  EXPECT_NEAR(live.altitude[4], 20.0, 1e-9);

  // Reset empties the series and the peak but keeps the bounds.
  live.Reset();
  EXPECT_TRUE(live.altitude.empty());
  EXPECT_EQ(live.maxAltitude, 0.0f);
  EXPECT_EQ(live.timeOfMax, 0.0f);
  EXPECT_EQ(live.bounds[3], 25);
  live.AddSample(SampleWord(20000));  // a new set takes a new ground level
  EXPECT_DOUBLE_EQ(live.groundLevel, 2000.0);
  EXPECT_EQ(live.altitude, std::vector<double>{0.0});
}

}  // namespace
