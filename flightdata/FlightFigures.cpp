/*
 * Turns one analysed flight, or two, into the text lines of the figures box and the compare
 * command. AnalyseRecorded copies a decoded flight and attaches its summary, with the unrecorded
 * figures removed, and its analysis. FigureLines formats those figures. ComparisonLines pairs the
 * same figures from two flights through CompareFigures, adds signed differences and per cents,
 * then gives the RMS altitude difference with both flights aligned at their launch samples. Every
 * number passes through Fixed, so rounding is decided in one place; figures stay in SI and are
 * converted only as they are printed.
 */
#include "flightdata/FlightFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Fixed(double value, int decimals = 1) {
  char text[64];
  // -0.04 at one decimal prints "-0.0"; the check below reads that back as zero and returns the
  // text from its second character, "0.0", while -0.06 keeps "-0.1".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // A value that rounds to nothing has no sign.
  if (text[0] == '-' && std::strtod(text, nullptr) == 0) return text + 1;
  return text;
}

bool Imperial(ShownUnits units) { return units == ShownUnits::Imperial; }

std::string Length(double metres, ShownUnits units) {
  // Feet are metres over 0.3048, so 100 m shows as "328.1 ft".
  return Imperial(units) ? Fixed(metres / kMetresPerFoot) + " ft" : Fixed(metres) + " m";
}

std::string Speed(double metresPerSecond, ShownUnits units) {
  // Imperial speed here is feet per second; mph appears only beside it in FastSpeed.
  return Imperial(units) ? Fixed(metresPerSecond / kMetresPerFoot) + " ft/s" : Fixed(metresPerSecond) + " m/s";
}

// With its road speed beside it, as a rocketeer says it.
std::string FastSpeed(double metresPerSecond, ShownUnits units) {
  // 50 m/s reads "50.0 m/s (180.0 km/h)" in metric and "164.0 ft/s (111.8 mph)" in imperial.
  return Speed(metresPerSecond, units) + (Imperial(units) ? " (" + Fixed(metresPerSecond / kMetresPerSecondPerMph) + " mph)"
                                                          : " (" + Fixed(metresPerSecond * 3.6) + " km/h)");
}

std::string Temperature(double celsius, ShownUnits units) {
  // 20 °C shows as "68.0 °F".
  return Imperial(units) ? Fixed(celsius * 9 / 5 + 32) + " \u00B0F" : Fixed(celsius) + " \u00B0C";
}

std::string LineFired(const char* line, const std::optional<double>& time, const std::optional<double>& altitude,
                      ShownUnits units) {
  std::string text = std::string("Line ") + line + " fired: ";
  // A line with no firing time reads "never", and its altitude is then not printed.
  if (!time) return text + "never";
  text += "at " + Fixed(*time) + " s";
  // The altitude is optional on its own: a time without an altitude still prints.
  if (altitude) text += ", " + Length(*altitude, units);
  return text;
}

template <class F>
std::string OrNone(const std::optional<double>& value, F text) {
  // "none" marks a figure the flight lacks here, where QuantityText uses "-".
  return value ? text(*value) : "none";
}

long LaunchSample(const AnalysedFlight& f) {
  // The launch sample index, from the launch time at 10 samples a second; 12.3 s gives sample 123,
  // and a flight without a launch aligns at sample 0.
  return static_cast<long>(std::lround(f.analysis.launchTime.value_or(0) * 10));
}

// Root mean square of the altitudes' difference, k samples from the launch
// of each, over [from, to).
std::optional<double> RmsDifference(const AnalysedFlight& a, const AnalysedFlight& b, long from, long to) {
  const std::vector<double>& x = a.flight.altitudeAgl;
  const std::vector<double>& y = b.flight.altitudeAgl;
  const long la = LaunchSample(a);
  const long lb = LaunchSample(b);
  // k counts samples from each launch and may be negative, so both ends are clamped to keep la + k
  // and lb + k inside both series. With launches at 30 and 50 and sizes 400 and 300, from is at
  // least -30 and to at most min(370, 250) = 250.
  from = std::max({from, -la, -lb});
  to = std::min({to, static_cast<long>(x.size()) - la, static_cast<long>(y.size()) - lb});
  // No overlap, or an empty range, gives no figure instead of a division by zero.
  if (to <= from) return std::nullopt;
  double sum = 0;
  for (long k = from; k < to; ++k) {
    const double d = x[static_cast<size_t>(la + k)] - y[static_cast<size_t>(lb + k)];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace

FlightSummary SummariseRecorded(const FlightData& flight, const FlightRecorded& recorded) {
  // SummariseFlight fills every figure it can; the ones that were not recorded are emptied
  // afterwards, so a simulation shows no battery or temperature.
  FlightSummary s = SummariseFlight(flight);
  if (!recorded.battery) s.batteryMin.reset();
  if (!recorded.temperature) s.temperatureMin.reset(), s.temperatureMax.reset();
  return s;
}

AnalysedFlight AnalyseRecorded(const FlightData& flight, const FlightRecorded& recorded) {
  AnalysedFlight a;
  // The flight is copied in, so the result does not refer back to the caller's data.
  a.flight = flight;
  a.recorded = recorded;
  a.summary = SummariseRecorded(flight, recorded);
  a.analysis = AnalyseFlight(flight, recorded);
  return a;
}

std::optional<double> ComparedFigure::Difference() const {
  // Either side missing gives no difference.
  if (!flight || !other) return std::nullopt;
  return *flight - *other;
}

std::optional<double> ComparedFigure::Percent() const {
  // Dividing by the other's magnitude keeps the sign of flight − other: 90 against 100 is −10 %,
  // and 90 against −100 is +190 %.
  if (!flight || !other || *other == 0) return std::nullopt;
  return (*flight - *other) / std::fabs(*other) * 100;
}

std::vector<ComparedFigure> CompareFigures(const AnalysedFlight& a, const AnalysedFlight& b) {
  // Apogee and peak velocity come from the summary, the rest from the analysis; the order here is
  // the order the comparison lines print in.
  return {
      {"apogeeAgl", "Apogee", FigureQuantity::Length, a.summary.apogeeAgl, b.summary.apogeeAgl},
      {"timeToApogee", "Time to apogee", FigureQuantity::Time, a.analysis.timeToApogee, b.analysis.timeToApogee},
      {"maxVelocity", "Peak velocity", FigureQuantity::Speed, a.summary.maxVelocity, b.summary.maxVelocity},
      {"descentRateLineA", "Descent under line A", FigureQuantity::Speed, a.analysis.descentRateLineA,
       b.analysis.descentRateLineA},
      {"descentRateLineB", "Descent under line B", FigureQuantity::Speed, a.analysis.descentRateLineB,
       b.analysis.descentRateLineB},
      {"flightTime", "Flight time", FigureQuantity::Time, a.analysis.flightTime, b.analysis.flightTime},
  };
}

std::optional<double> RmsAltitudeOverClimb(const AnalysedFlight& a, const AnalysedFlight& b) {
  if (!a.analysis.timeToApogee || !b.analysis.timeToApogee) return std::nullopt;
  // The earlier apogee's offset from launch, plus one, so that the apogee sample falls inside [0,
  // end); times to apogee of 12.3 s and 14.0 s give end 124.
  const long end = std::lround(std::min(*a.analysis.timeToApogee, *b.analysis.timeToApogee) * 10) + 1;
  return RmsDifference(a, b, 0, end);
}

std::optional<double> RmsAltitudeOverAll(const AnalysedFlight& a, const AnalysedFlight& b) {
  // Bounds of ±2^30 samples stand for no bound; RmsDifference clamps them to the samples both
  // records have.
  return RmsDifference(a, b, -(1L << 30), 1L << 30);
}

std::string QuantityText(const std::optional<double>& value, FigureQuantity quantity, ShownUnits units) {
  // Time falls out of the switch and prints as seconds with one decimal.
  if (!value) return "-";
  switch (quantity) {
    case FigureQuantity::Length:
      return Length(*value, units);
    case FigureQuantity::Speed:
      return Speed(*value, units);
    case FigureQuantity::Time:
      break;
  }
  return Fixed(*value) + " s";
}

std::string PercentText(const std::optional<double>& percent) {
  if (!percent) return "-";
  char text[32];
  // Per cents under 0.05 in magnitude print as "+0.0", not "-0.0"; the + flag gives every result a
  // sign.
  std::snprintf(text, sizeof text, "%+.1f", std::fabs(*percent) < 0.05 ? 0.0 : *percent);
  return text;
}

std::vector<std::string> FigureLines(const AnalysedFlight& f, ShownUnits units) {
  const FlightSummary& s = f.summary;
  const FlightAnalysis& a = f.analysis;
  // With no samples the summary's figures are never dereferenced; with any samples, apogee, its
  // time and the peak velocity are taken as present.
  if (s.samples == 0) return {"No samples"};
  std::vector<std::string> lines;
  lines.push_back("Apogee: " + Length(*s.apogeeAgl, units) + " at " + Fixed(*s.apogeeTime) + " s");
  lines.push_back("Time to apogee: " + OrNone(a.timeToApogee, [](double t) { return Fixed(t) + " s"; }));
  std::string peak = "Peak velocity: " + FastSpeed(*s.maxVelocity, units);
  // Mach is the only figure here with two decimals.
  if (a.maxMach) peak += ", Mach " + Fixed(*a.maxMach, 2);
  lines.push_back(peak);
  lines.push_back("Peak acceleration: " + OrNone(a.maxAcceleration, [units](double v) {
                    const std::string g = Fixed(v / kStandardGravity) + " G";
                    // Imperial puts G first and ft/s² in brackets; metric puts m/s² first, so
                    // 98.0665 m/s² reads "98.1 m/s² (10.0 G)".
                    return Imperial(units) ? g + " (" + Fixed(v / kMetresPerFoot) + " ft/s\u00B2)"
                                           : Fixed(v) + " m/s\u00B2 (" + g + ")";
                  }));
  lines.push_back(LineFired("A", a.lineAFiredTime, a.lineAFiredAltitude, units));
  lines.push_back("Descent under line A: " + OrNone(a.descentRateLineA, [units](double v) { return Speed(v, units); }));
  lines.push_back(LineFired("B", a.lineBFiredTime, a.lineBFiredAltitude, units));
  lines.push_back("Descent under line B: " + OrNone(a.descentRateLineB, [units](double v) { return Speed(v, units); }));
  lines.push_back("Landing speed: " + OrNone(a.landingSpeed, [units](double v) { return Speed(v, units); }));
  lines.push_back("Flight time: " + OrNone(a.flightTime, [](double t) { return Fixed(t) + " s"; }));
  std::string battery = "Battery: ";
  // A flight without a battery record says "not recorded" rather than "none".
  if (!f.recorded.battery) {
    battery += "not recorded";
  } else {
    battery += OrNone(a.batteryAtLaunch, [](double v) { return Fixed(v) + " V at launch"; });
    if (s.batteryMin) battery += ", lowest " + Fixed(*s.batteryMin) + " V";
  }
  lines.push_back(battery);
  // temperatureMax is read whenever temperatureMin is present, because SummariseRecorded resets
  // the two together.
  lines.push_back("Temperature: " + (s.temperatureMin ? Temperature(*s.temperatureMin, units) + " to " +
                                                            Temperature(*s.temperatureMax, units)
                                                      : std::string("not recorded")));
  return lines;
}

std::vector<std::string> ComparisonLines(const AnalysedFlight& a, const AnalysedFlight& b, const std::string& otherName,
                                         ShownUnits units) {
  std::vector<std::string> lines{"Compared with " + otherName + " (this flight / that one, the difference):"};
  for (const ComparedFigure& figure : CompareFigures(a, b)) {
    std::string line = std::string(figure.label) + ": " + QuantityText(figure.flight, figure.quantity, units) + " / " +
                       QuantityText(figure.other, figure.quantity, units);
    if (const auto difference = figure.Difference()) {
      // A difference says which way: "+817.2 m".
      const std::string text = QuantityText(difference, figure.quantity, units);
      // A plus is added when the text is not negative and has a non-zero digit before the unit. If
      // find_first_not_of("0.") lands on the space, the text holds only zeros, so "0.0 m" stays
      // unsigned while "817.2 m" becomes "+817.2 m".
      line += ", " + (text[0] != '-' && text.find_first_not_of("0.", 0) != text.find(' ') ? "+" + text : text);
      // The per cent appears only with a difference and only when the other value is non-zero.
      if (const auto percent = figure.Percent()) line += " (" + PercentText(percent) + " %)";
    }
    lines.push_back(line);
  }
  // Each RMS prints "-" when the flights share no samples; the one over the climb also prints "-"
  // when either flight lacks a time to apogee.
  lines.push_back("RMS altitude difference: " + QuantityText(RmsAltitudeOverClimb(a, b), FigureQuantity::Length, units) +
                  " over the climb, " + QuantityText(RmsAltitudeOverAll(a, b), FigureQuantity::Length, units) +
                  " over the time in common");
  return lines;
}
