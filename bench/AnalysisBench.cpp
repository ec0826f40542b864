// The flight analysis of a full memory's set (22,800 samples) against the
// decode it follows, and reading a 1 MB simulation export.
//   shareOfDecode  analysis time / decode time of the same set; the goal is at most 0.1
//   megabytes      the export's size; the goal is under 20 ms a read
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "flightdata/FlightAnalysis.h"
#include "flightdata/SimulationCsv.h"
#include "flightdata/DataSets.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

namespace {

// Flights of the model one after another, as one set that fills the memory.
std::vector<CFlashPacket> FullMemorySet() {
  std::vector<uint32_t> words;
  std::vector<int16_t> temperatures;
  for (uint32_t seed = 1; words.size() < kMaxSimulationSamples; ++seed) {
    const SimRecordedFlight r = SimulateFlight(1320.0, 300.0 + 150.0 * (seed % 11), 1.5, kDefaultSettingsPacket, seed);
    words.insert(words.end(), r.words.begin(), r.words.end());
    temperatures.insert(temperatures.end(), r.temperatures.begin(), r.temperatures.end());
  }
  std::vector<CFlashPacket> packets;
  for (size_t first = 0; first < kMaxSimulationSamples; first += kSamplesPerPacket) {
    CFlashPacket p;
    p.type = first == 0 ? kSetStartType : 3;
    p.temperature = temperatures[first];
    for (size_t k = 0; k < kSamplesPerPacket; ++k) p.samples[k] = words[first + k];
    packets.push_back(p);
  }
  return packets;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_AnalyseFullMemorySet(benchmark::State& state) {
  const std::vector<CFlashPacket> packets = FullMemorySet();
  FlightData flight;
  double decodeSeconds = 0, analysisSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    float lastValid = 0;
    DecodeDataSet(packets, 0, flight, lastValid);
    decodeSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(AnalyseFlight(flight));
    analysisSeconds += Seconds(start);
  }
  if (flight.altitudeMsl.size() != kMaxSimulationSamples) state.SkipWithError("the set is not a full memory");
  state.counters["shareOfDecode"] = analysisSeconds / decodeSeconds;
}
BENCHMARK(BM_AnalyseFullMemorySet)->Unit(benchmark::kMillisecond);

// An export as a newer version writes it: a row every 10 ms, six columns.
std::string MegabyteExport() {
  std::string text = "# Simulation 1\n# 20000 data points written for 6 variables.\n"
                     "# Time (s),Altitude (m),Vertical velocity (m/s),Vertical acceleration (m/s²),Mach number (),"
                     "Air temperature (°C)\n";
  char row[160];
  for (int i = 0; text.size() < (1u << 20); ++i) {
    const double t = i * 0.01, h = 900 * std::sin(t / 60), v = 15 * std::cos(t / 60);
    if (i % 1000 == 0) text += "# Event ALTITUDE occurred at t=" + std::to_string(t) + " seconds\n";
    std::snprintf(row, sizeof row, "%.3f,%.3f,%.3f,%.3e,%.3f,%.3f\n", t, h, v, -v / 60, v / 340, 18 - 0.0065 * h);
    text += row;
  }
  return text;
}

void BM_ReadOneMegabyteSimulation(benchmark::State& state) {
  const std::string text = MegabyteExport();
  size_t samples = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    Simulation simulation;
    std::string error;
    if (!ReadSimulationCsv(in, std::nullopt, simulation, error)) state.SkipWithError(error.c_str());
    samples = simulation.flight.altitudeMsl.size();
  }
  state.counters["megabytes"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_ReadOneMegabyteSimulation)->Unit(benchmark::kMillisecond);

}  // namespace
