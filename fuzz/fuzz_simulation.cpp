// A simulation export as someone may share it: read as a flight, or refused
// with a reason and nothing kept. The first byte picks the form: bit 0 feeds
// the rest as rows of a well-formed export (which must be read, its first
// altitude where the rows put it), else the rest is the file as it stands;
// bit 1 gives a ground altitude. Every flight read is analysed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "flightdata/DataSets.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/SimulationCsv.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Generated {
  std::string text;
  double firstAltitude = 0;  // metres, as the text writes it
  double span = 0;           // seconds from the first row to the last
  double lowest = 0;         // metres
};

// An export in one of the forms the simulator writes, its rows from the input.
Generated Generate(FuzzReader& in) {
  static const char* const kPrefixes[] = {"#", "%", ";"};
  static const char* const kSeparators[] = {",", ";", "\t", " ", " | "};
  const std::string prefix = kPrefixes[in.Byte() % 3];
  const std::string separator = kSeparators[in.Byte() % 5];
  const bool feet = in.Bit(), crlf = in.Bit(), exponents = in.Bit();
  const char* eol = crlf ? "\r\n" : "\n";
  Generated g;
  g.text = prefix + " Simulation" + eol + prefix + " Time (s)" + separator + "Altitude (" + (feet ? "ft" : "m") + ")" +
           separator + "Vertical velocity (m/s)" + eol;
  double time = 0, firstTime = 0, lastTime = 0;
  bool first = true;
  while (in.Left() >= 3) {
    time += (in.Byte() % 25 + 1) * 0.01;
    const double altitude = static_cast<int16_t>(in.Word()) / 10.0;
    char row[128];
    std::snprintf(row, sizeof row, exponents ? "%.3e%s%.3e%s%.3e%s" : "%.5g%s%.5g%s%.5g%s", time, separator.c_str(),
                  altitude, separator.c_str(), altitude / 7, eol);
    const std::string line(row);
    // What the text says, rounded as it is written.
    double writtenTime = 0, written = 0;
    std::sscanf(line.c_str(), "%lf", &writtenTime);
    std::sscanf(line.c_str() + line.find(separator) + separator.size(), "%lf", &written);
    written *= feet ? 0.3048 : 1.0;
    if (first) g.firstAltitude = written, firstTime = writtenTime;
    lastTime = writtenTime;
    g.lowest = first ? written : std::min(g.lowest, written);
    first = false;
    g.text += line;
  }
  g.span = lastTime - firstTime;
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietFuzzing();
  FuzzReader reader(data, size);
  const uint8_t mode = reader.Byte();
  std::optional<double> ground;
  if (mode & 2) ground = 1320.0;
  Generated generated;
  std::string text;
  if (mode & 1) {
    generated = Generate(reader);
    text = generated.text;
  } else {
    size_t got = 0;
    const uint8_t* rest = reader.Take(size, got);
    text.assign(reinterpret_cast<const char*>(rest), got);
  }

  MemoryStream in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  Simulation simulation;
  simulation.name = "untouched";
  std::string error;
  const bool read = ReadSimulationCsv(in, ground, simulation, error);
  if (!read) {
    // A refusal says why and keeps nothing.
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(simulation.name == "untouched" && simulation.packets.empty() && simulation.flight.altitudeMsl.empty());
    // Rows 0.1 s apart or more, within what a record holds, are a flight.
    if (mode & 1)
      FUZZ_CHECK(generated.span < 0.11 || generated.span > kMaxSimulationSamples / 10.0 - 1 ||
                 (ground && *ground + generated.lowest < 0.05));
    return 0;
  }
  const FlightData& f = simulation.flight;
  const size_t n = f.altitudeMsl.size();
  FUZZ_CHECK(n >= 2 && n <= kMaxSimulationSamples);
  FUZZ_CHECK(simulation.packets.size() == (n + kSamplesPerPacket - 1) / kSamplesPerPacket);
  FUZZ_CHECK(f.altitudeAgl.size() == n && f.velocity.size() == n && f.rawSamples.size() == n);
  FUZZ_CHECK(simulation.groundChosen == !ground);
  for (double msl : f.altitudeMsl) FUZZ_CHECK(msl >= 0 && msl <= 32760);
  // The packets decode to the flight the reader gave.
  FlightData again;
  float lastValid = 0;
  DecodeDataSet(simulation.packets, 0, again, lastValid);
  FUZZ_CHECK(again.altitudeMsl == f.altitudeMsl);
  if (mode & 1) FUZZ_CHECK(std::fabs(f.altitudeMsl[0] - simulation.groundMsl - generated.firstAltitude) <= 0.06);

  const FlightAnalysis a = AnalyseFlight(f, {false, simulation.hasTemperature});
  FUZZ_CHECK(!a.batteryAtLaunch);
  for (size_t i = 1; i < a.events.size(); ++i) FUZZ_CHECK(a.events[i - 1].time <= a.events[i].time);
  return 0;
}
