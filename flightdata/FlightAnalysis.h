// What a rocketeer judges a flight by, computed once over a decoded flight for
// info, the logbook and compare. Times are seconds from the set's first
// sample, altitudes metres above the first sample. A figure a flight does not
// have is empty, never guessed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/FlightData.h"

struct FlightEvent {
  std::string event;  // launch, burnout, apogee, lineA, lineB, landing
  double time = 0;
  double altitude = 0;
};

// What was recorded besides the altitude: a simulation has no battery, and a
// temperature only when it exported the air's.
struct FlightRecorded {
  bool battery = true;
  bool temperature = true;
};

struct FlightAnalysis {
  // In time order; only the events the flight has.
  std::vector<FlightEvent> events;

  // launch: the start of the climb that reaches apogee, the first sample of
  // the climb velocity's run above 2 m/s that leads up to it.
  std::optional<double> launchTime;
  // burnout: the peak of the climb velocity between launch and apogee.
  std::optional<double> burnoutTime;
  // apogee: the highest sample, once the altitude has fallen at least 2.5 m
  // below it afterwards (a record that ends climbing has none).
  std::optional<double> apogeeTime, apogeeAltitude;
  // apogee − launch.
  std::optional<double> timeToApogee;
  // The greatest climb acceleration (m/s²) from launch to burnout; G is it / 9.80665.
  std::optional<double> maxAcceleration;
  // The peak velocity (FlightData::velocity at its maximum) over the speed of
  // sound then, 331.3 × √(1 + T/273.15) m/s at the recorded temperature.
  std::optional<double> maxMach;
  // Each line's firing: the first sample it is on from launch on, else (a line
  // only fired on the pad, or a record without a flight) the first it is on.
  std::optional<double> lineAFiredTime, lineAFiredAltitude;
  std::optional<double> lineBFiredTime, lineBFiredAltitude;
  // The mean descent rate (m/s, positive down) under a line that fired no
  // earlier than 1 s before apogee: from 1 s after it fired (or after apogee,
  // if later) to the other line's later firing, or to 1 s before landing, or
  // to the end of a record that never landed; at least 1 s of it.
  std::optional<double> descentRateLineA, descentRateLineB;
  // landing: the first sample after apogee from which the altitude stays
  // within 2.5 m of the level the record ends at, when it ends with 2 s at
  // that level, or of the launch site's when the record ends there (a
  // simulation stops as it touches the ground). A record that ends in the air
  // has none.
  std::optional<double> landingTime;
  // The mean descent rate over the last 2 s before landing.
  std::optional<double> landingSpeed;
  // landing − launch.
  std::optional<double> flightTime;
  std::optional<double> batteryAtLaunch;

  // Beside FlightData::velocity, a sample each: the climb velocity (m/s, a
  // centred least-squares slope of the altitude over 7 samples, without the lag of
  // the plotted velocity's filter) and the acceleration (m/s², the same slope
  // of the climb velocity).
  std::vector<double> climbVelocity;
  std::vector<double> acceleration;
};

constexpr double kStandardGravity = 9.80665;

// What the text forms show figures in; JSON and CSV stay SI.
enum class ShownUnits { Metric, Imperial };
constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerSecondPerMph = 0.44704;

FlightAnalysis AnalyseFlight(const FlightData& flight, const FlightRecorded& recorded = {});

// 331.3 × √(1 + T/273.15) m/s.
double SpeedOfSound(double celsius);
