// The benchmarks' long flights: flights of the model one after another as one
// data set of a given number of samples.
#pragma once

#include <vector>

#include "flightdata/DataSets.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

inline std::vector<CFlashPacket> ModelFlightPackets(size_t samples, uint32_t firstSeed) {
  std::vector<uint32_t> words;
  std::vector<int16_t> temperatures;
  for (uint32_t seed = firstSeed; words.size() < samples; ++seed) {
    const SimRecordedFlight r = SimulateFlight(1320.0, 300.0 + 150.0 * (seed % 11), 1.5, kDefaultSettingsPacket, seed);
    words.insert(words.end(), r.words.begin(), r.words.end());
    temperatures.insert(temperatures.end(), r.temperatures.begin(), r.temperatures.end());
  }
  words.resize(samples);
  temperatures.resize(samples);
  return PacketsOfSet(words, temperatures);
}
