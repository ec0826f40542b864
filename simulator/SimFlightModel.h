// Recorded flights of the simulated flight computer, written into its flash
// memory when it is made, by the scenario's word (three, empty, full, glitch).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class SimFlightComputer;

void RecordScenarioFlights(SimFlightComputer& device);

// One flight as the device records it: a sample word every 0.1 s from a
// second on the pad to a few seconds after landing, and the temperature of
// each sample in tenths of a degree.
struct SimRecordedFlight {
  std::vector<uint32_t> words;
  std::vector<int16_t> temperatures;
  // What the model did, in seconds from the record's first sample, so that
  // what is read back from the record can be checked against it.
  struct Truth {
    double launch = -1, burnout = -1, apogee = -1;
    double lineAFired = -1, lineBFired = -1;  // the first sample each line is on; -1 never
    double landed = -1;                       // the first sample on the ground again; -1 never
    double liftOffAcceleration = 0;           // m/s², the greatest of the boost
    double drogueRate = 0, mainRate = 0;      // m/s, what each deployment slows the descent to
    std::vector<double> height;               // each sample's height above ground, without noise
  } truth;
};

// A flight towards about apogeeTarget metres above a ground at groundMsl,
// with the line rules of a 22-byte settings packet. Deterministic for a seed.
SimRecordedFlight SimulateFlight(double groundMsl, double apogeeTarget, double burnSeconds,
                                 const std::array<uint8_t, 22>& settings, uint32_t seed);
