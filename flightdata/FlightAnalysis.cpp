#include "flightdata/FlightAnalysis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSampleSeconds = 0.1;
constexpr int kSecond = 10;                 // samples
constexpr int kSlopeReach = 3;              // 7 samples a slope
constexpr double kClimbingVelocity = 2.0;   // m/s: 3 × a barometer's noise in the slope
constexpr double kGroundBand = 2.5;         // m: the noise of a barometer at rest, with room
constexpr double kLeastApogee = 10.0;       // m: less is a pad, not a flight
constexpr int kLevelReach = 2;              // 5 samples a level

double TimeOf(size_t i) { return static_cast<double>(i) * kSampleSeconds; }

// A centred least-squares slope per second, over fewer samples at the ends.
// Not the plotted velocity: its filter lags the climb by about 0.4 s.
std::vector<double> CentredSlope(const std::vector<double>& series) {
  const size_t n = series.size();
  std::vector<double> slope(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    if (i >= kSlopeReach && i + kSlopeReach < n) {
      // A full window: its x values sum to 0 and their squares to 28.
      const double* y = series.data() + i;
      slope[i] = (3 * (y[3] - y[-3]) + 2 * (y[2] - y[-2]) + (y[1] - y[-1])) / (28 * kSampleSeconds);
      continue;
    }
    const size_t lo = i >= kSlopeReach ? i - kSlopeReach : 0;
    const size_t hi = std::min(n - 1, i + kSlopeReach);
    if (hi == lo) continue;
    const double mid = 0.5 * static_cast<double>(lo + hi);
    double mean = 0.0;
    for (size_t k = lo; k <= hi; ++k) mean += series[k];
    mean /= static_cast<double>(hi - lo + 1);
    double sxy = 0.0, sxx = 0.0;
    for (size_t k = lo; k <= hi; ++k) {
      const double x = static_cast<double>(k) - mid;
      sxy += x * (series[k] - mean);
      sxx += x * x;
    }
    slope[i] = sxy / sxx / kSampleSeconds;
  }
  return slope;
}

// The altitude about a sample, a little less noisy than the sample alone.
double Level(const std::vector<double>& agl, size_t i) {
  const size_t lo = i >= kLevelReach ? i - kLevelReach : 0;
  const size_t hi = std::min(agl.size() - 1, i + kLevelReach);
  double sum = 0.0;
  for (size_t k = lo; k <= hi; ++k) sum += agl[k];
  return sum / static_cast<double>(hi - lo + 1);
}

std::optional<size_t> FirstOn(const std::vector<uint32_t>& words, int bit, size_t from) {
  for (size_t i = from; i < words.size(); ++i)
    if ((words[i] >> bit) & 1u) return i;
  return std::nullopt;
}

// The first sample the line is on from launch on, else the first at all.
std::optional<size_t> Firing(const std::vector<uint32_t>& words, int bit, std::optional<size_t> launch) {
  if (launch) {
    if (auto inFlight = FirstOn(words, bit, *launch)) return inFlight;
  }
  return FirstOn(words, bit, 0);
}

}  // namespace

double SpeedOfSound(double celsius) { return 331.3 * std::sqrt(1.0 + celsius / 273.15); }

FlightAnalysis AnalyseFlight(const FlightData& f, const FlightRecorded& recorded) {
  FlightAnalysis a;
  const std::vector<double>& agl = f.altitudeAgl;
  const size_t n = agl.size();
  if (n == 0 || f.rawSamples.size() != n) return a;
  a.climbVelocity = CentredSlope(agl);
  a.acceleration = CentredSlope(a.climbVelocity);

  // The first of equal maxima, as the summary's apogee.
  const size_t top = static_cast<size_t>(std::max_element(agl.begin(), agl.end()) - agl.begin());
  const bool fallsAfter =
      std::any_of(agl.begin() + static_cast<std::ptrdiff_t>(top), agl.end(),
                  [&](double h) { return h <= agl[top] - kGroundBand; });
  std::optional<size_t> apogee, launch, burnout, landing;
  if (agl[top] >= kLeastApogee && fallsAfter) {
    apogee = top;
    // Back from apogee to where the climb is under way, then to its start:
    // an earlier hop or a drift on the pad is not this climb.
    size_t k = top;
    while (k > 0 && a.climbVelocity[k] <= kClimbingVelocity) --k;
    while (k > 0 && a.climbVelocity[k - 1] > kClimbingVelocity) --k;
    launch = k;
    burnout = static_cast<size_t>(std::max_element(a.climbVelocity.begin() + static_cast<std::ptrdiff_t>(k),
                                                   a.climbVelocity.begin() + static_cast<std::ptrdiff_t>(top) + 1) -
                                  a.climbVelocity.begin());

    // Landed when the record ends with 2 s at rest, or ends as it comes down
    // to the launch site's level (a simulation stops as it touches the ground).
    std::optional<double> rest;
    if (n > top + 2 * kSecond) {
      double mean = 0.0;
      for (size_t i = n - 2 * kSecond; i < n; ++i) mean += agl[i];
      mean /= 2 * kSecond;
      if (std::all_of(agl.end() - 2 * kSecond, agl.end(), [&](double h) { return std::fabs(h - mean) <= kGroundBand; }))
        rest = mean;
    }
    if (!rest && std::fabs(agl[n - 1]) <= kGroundBand) rest = 0.0;
    if (rest) {
      size_t first = n;
      while (first > top + 1 && std::fabs(agl[first - 1] - *rest) <= kGroundBand) --first;
      if (first < n) landing = first;
    }
  }

  auto event = [&](const char* name, std::optional<size_t> at) {
    if (at) a.events.push_back({name, TimeOf(*at), agl[*at]});
  };
  const std::optional<size_t> lineA = Firing(f.rawSamples, 31, launch);
  const std::optional<size_t> lineB = Firing(f.rawSamples, 30, launch);
  event("launch", launch);
  event("burnout", burnout);
  event("apogee", apogee);
  event("lineA", lineA);
  event("lineB", lineB);
  event("landing", landing);
  std::stable_sort(a.events.begin(), a.events.end(),
                   [](const FlightEvent& x, const FlightEvent& y) { return x.time < y.time; });

  if (lineA) {
    a.lineAFiredTime = TimeOf(*lineA);
    a.lineAFiredAltitude = agl[*lineA];
  }
  if (lineB) {
    a.lineBFiredTime = TimeOf(*lineB);
    a.lineBFiredAltitude = agl[*lineB];
  }
  if (!apogee) return a;

  a.launchTime = TimeOf(*launch);
  a.burnoutTime = TimeOf(*burnout);
  a.apogeeTime = TimeOf(*apogee);
  a.apogeeAltitude = agl[*apogee];
  a.timeToApogee = TimeOf(*apogee - *launch);
  a.maxAcceleration = *std::max_element(a.acceleration.begin() + static_cast<std::ptrdiff_t>(*launch),
                                        a.acceleration.begin() + static_cast<std::ptrdiff_t>(*burnout) + 1);
  if (recorded.temperature && f.velocity.size() == n && f.temperature.size() == n) {
    const size_t fastest = static_cast<size_t>(std::max_element(f.velocity.begin(), f.velocity.end()) - f.velocity.begin());
    // A temperature at or below absolute zero is a damaged record, not a speed of sound.
    const double sound = SpeedOfSound(f.temperature[fastest]);
    if (sound > 0) a.maxMach = f.velocity[fastest] / sound;
  }
  if (recorded.battery && f.batteryVoltage.size() == n) a.batteryAtLaunch = f.batteryVoltage[*launch];

  // The descent ends 1 s before landing, or where the record ends in the air.
  const size_t descentEnd = landing ? (*landing >= kSecond ? *landing - kSecond : 0) : n - 1;
  auto descentRate = [&](std::optional<size_t> fired, std::optional<size_t> other) -> std::optional<double> {
    if (!fired || *fired < *launch || *fired + kSecond < *apogee) return std::nullopt;
    const size_t start = std::max(*fired, *apogee) + kSecond;
    size_t end = descentEnd;
    if (other && *other > *fired) end = std::min(end, *other);
    if (end < start + kSecond) return std::nullopt;
    return (Level(agl, start) - Level(agl, end)) / TimeOf(end - start);
  };
  a.descentRateLineA = descentRate(lineA, lineB);
  a.descentRateLineB = descentRate(lineB, lineA);

  if (landing) {
    a.landingTime = TimeOf(*landing);
    a.flightTime = TimeOf(*landing - *launch);
    if (*landing >= *apogee + 2 * kSecond)
      a.landingSpeed = (Level(agl, *landing - 2 * kSecond) - Level(agl, *landing)) / (2 * kSecond * kSampleSeconds);
  }
  return a;
}
