/*
 * Finds the thermals in a flight's fixes and works out the figures, text and colours shown with
 * them. Rates and positions in time rest on valueAt, which interpolates one column of per-fix
 * values, and on rateBefore, which compares two such values. findThermals takes the fixes through
 * unwrapped headings, circling flags and runs, and thermalOf keeps the runs that qualify. The
 * Flight constructor does this work once, and readoutAt then searches the stored columns. The
 * searches need two fixes or more, in time order.
 */
#include "tools/replay/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace replay {
namespace {

// ---- Values between fixes -------------------------------------------------------------

// The index i of the segment from fix i to i + 1 that holds t (clamped to the fixes).
std::size_t segmentAt(const std::vector<double>& times, double t) {
  // upper_bound finds the first fix later than t, so the one before it is the last at or before t.
  // With times 0, 1, 1, 2 and t = 1 it stops at index 3 and i is 2, the later fix of second 1.
  const auto after = std::upper_bound(times.begin(), times.end(), t);
  const std::size_t i = after == times.begin() ? 0 : after - times.begin() - 1;
  // Keeps i + 1 a valid index at and after the last fix. The subtraction is unsigned and would
  // wrap round for a single time.
  return std::min(i, times.size() - 2);
}

// A per-fix value at t, linear between fixes, the end values outside them. Two fixes at the
// same second give the later one's value.
double valueAt(const std::vector<double>& times, const std::vector<double>& values, double t) {
  const std::size_t i = segmentAt(times, t);
  const double span = times[i + 1] - times[i];
  // Reached when the clamp picks a first or last segment whose two fixes share a second; it also
  // prevents a division by zero.
  if (span <= 0.0) return values[i + 1];
  const double f = std::clamp((t - times[i]) / span, 0.0, 1.0);
  return values[i] + f * (values[i + 1] - values[i]);
}

// The change of a per-fix value a second over the `window` seconds before t (a shorter
// window at the start of the flight); 0 when there is no time before t.
double rateBefore(const std::vector<double>& times, const std::vector<double>& values,
                  double t, double window) {
  const double from = std::max(t - window, times.front());
  const double span = t - from;
  return span > 0.0 ? (valueAt(times, values, t) - valueAt(times, values, from)) / span : 0.0;
}

// The best rate of a per-fix value over any `window` seconds ending at a fix; over the whole
// flight when it is shorter.
double bestRateOver(const std::vector<double>& times, const std::vector<double>& values,
                    double window) {
  if (times.back() - times.front() <= window) {
    return rateBefore(times, values, times.back(), window);
  }
  // Starts at the lowest double rather than 0, so a flight that only sinks reports a negative best
  // rate.
  double best = std::numeric_limits<double>::lowest();
  for (double t : times) {
    if (t - times.front() >= window) best = std::max(best, rateBefore(times, values, t, window));
  }
  return best;
}

// ---- The thermal rule -----------------------------------------------------------------

struct Columns {
  std::vector<double> seconds, east, north, metres;
};

Columns columnsOf(const std::vector<FlightFix>& fixes) {
  Columns c;
  for (const FlightFix& f : fixes) {
    c.seconds.push_back(f.seconds);
    c.east.push_back(f.east);
    c.north.push_back(f.north);
    c.metres.push_back(f.metres);
  }
  return c;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// An angle's difference brought into (-180, 180].
double wrapDegrees(double d) {
  // remainder gives -180 to 180 with both ends possible, hence the next line. From heading 170 to
  // -170 the difference -340 becomes 20.
  d = std::remainder(d, 360.0);
  return d <= -180.0 ? d + 360.0 : d;
}

// The unwrapped heading at each fix, degrees clockwise from north, from the chord of
// kHeadingChordSeconds centred on it. A short chord keeps the heading before; fixes before
// the first long chord take its heading, and a flight that never moves heads north.
std::vector<double> unwrappedHeadings(const Columns& c) {
  const double start = c.seconds.front(), end = c.seconds.back();
  std::vector<double> unwrapped(c.seconds.size(), 0.0);
  std::optional<double> previous;  // the last chord's heading, wrapped
  std::size_t firstMoving = c.seconds.size();
  for (std::size_t i = 0; i < c.seconds.size(); ++i) {
    const double a = std::max(c.seconds[i] - kHeadingChordSeconds / 2, start);
    const double b = std::min(c.seconds[i] + kHeadingChordSeconds / 2, end);
    const double east = valueAt(c.seconds, c.east, b) - valueAt(c.seconds, c.east, a);
    const double north = valueAt(c.seconds, c.north, b) - valueAt(c.seconds, c.north, a);
    const double before = i > 0 ? unwrapped[i - 1] : 0.0;
    if (std::hypot(east, north) < kMinChordMetres) {
      // previous is left alone here, so the next long chord is compared with the last real
      // direction and a turn made during the pause still counts.
      unwrapped[i] = before;
      continue;
    }
    const double heading = degrees(std::atan2(east, north));
    if (previous) {
      // Only the change is wrapped; the sum runs on without limit. Two full right turns end 720
      // above the start, so later steps can measure turning by subtraction and interpolate between
      // fixes.
      unwrapped[i] = before + wrapDegrees(heading - *previous);
    } else {
      unwrapped[i] = heading;
      firstMoving = i;
    }
    previous = heading;
  }
  // Without this, the zeros before the first movement would look like a turn: a jump from 0 to 120
  // inside the 10 s turn window reads as 12 degrees a second, twice the circling threshold. If
  // nothing moved, firstMoving equals the size and the loop does not run.
  for (std::size_t i = 0; i < firstMoving && firstMoving < unwrapped.size(); ++i) {
    unwrapped[i] = unwrapped[firstMoving];
  }
  return unwrapped;
}

// -1 circling left, +1 right, 0 not circling, at each fix: the heading's change over
// kTurnWindowSeconds centred on it against kCirclingDegreesPerSecond.
std::vector<int> circlingAtFixes(const Columns& c, const std::vector<double>& headings) {
  const double start = c.seconds.front(), end = c.seconds.back();
  std::vector<int> circling(c.seconds.size(), 0);
  for (std::size_t i = 0; i < c.seconds.size(); ++i) {
    const double a = std::max(c.seconds[i] - kTurnWindowSeconds / 2, start);
    const double b = std::min(c.seconds[i] + kTurnWindowSeconds / 2, end);
    if (b <= a) continue;
    // Divides by the actual width, because the window is cut at the flight's ends: at the first
    // fix of a long flight 30 degrees in 5 s are enough, against 60 in 10 s further on.
    const double rate =
        (valueAt(c.seconds, headings, b) - valueAt(c.seconds, headings, a)) / (b - a);
    if (rate >= kCirclingDegreesPerSecond) circling[i] = 1;
    if (rate <= -kCirclingDegreesPerSecond) circling[i] = -1;
  }
  return circling;
}

struct Run {
  std::size_t first, last;
  int way;
};

// Consecutive circling fixes the same way, with runs the same way less than kMergeGapSeconds
// apart joined.
std::vector<Run> circlingRuns(const Columns& c, const std::vector<int>& circling) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < circling.size(); ++i) {
    if (circling[i] == 0) continue;
    // Neighbouring fixes join whatever the time between them; the merge gap below matters only
    // when fixes that are not circling lie between.
    if (!runs.empty() && runs.back().last + 1 == i && runs.back().way == circling[i]) {
      runs.back().last = i;
    } else if (!runs.empty() && runs.back().way == circling[i] &&
               c.seconds[i] - c.seconds[runs.back().last] <= kMergeGapSeconds) {
      // The straight fixes in between become part of the run. A right turn that stops at 20 s and
      // resumes at 32 s stays one run; had a left-turning fix come between, runs.back() would be
      // that left run and the resumed turn would start a new one.
      runs.back().last = i;
    } else {
      runs.push_back({i, i, circling[i]});
    }
  }
  return runs;
}

std::optional<Thermal> thermalOf(const Run& run, const Columns& c,
                                 const std::vector<double>& headings) {
  // The net change, so heading swung back while recentring lowers it; abs treats left and right
  // circles alike.
  const double turned = std::abs(headings[run.last] - headings[run.first]);
  const double gain = c.metres[run.last] - c.metres[run.first];
  const double seconds = c.seconds[run.last] - c.seconds[run.first];
  if (turned < kMinTurnDegrees || gain < kMinGainMetres || seconds <= 0.0) return std::nullopt;
  // The values follow the order of Thermal's members, so the two must change together. A turn of
  // 540 degrees gaining 100 m in 50 s gives 1.5 turns and 2 m/s.
  Thermal t{run.first, run.last, c.seconds[run.first], c.seconds[run.last],
            turned / 360.0, gain, gain / seconds, 0.0, 0.0};
  const double count = static_cast<double>(run.last - run.first + 1);
  for (std::size_t i = run.first; i <= run.last; ++i) {
    t.east += c.east[i] / count;
    t.north += c.north[i] / count;
  }
  return t;
}

// ---- Text -----------------------------------------------------------------------------

constexpr double kFoot = 0.3048, kMile = 1609.344;
// The rows must keep the order of Units, because systemOf indexes them by the enum's value. Each
// factor multiplies a metric value: 1 m/s is 60 / 0.3048, about 197 ft/min.
constexpr UnitSystem kUnitSystems[] = {
    /* Metric   */ {"m", 1.0, "m/s", 1.0, 1, "km/h", 3.6, "km", 0.001},
    /* Imperial */ {"ft", 1.0 / kFoot, "ft/min", 60.0 / kFoot, 0, "mph", 3600.0 / kMile, "mi",
                    1.0 / kMile},
};

// v with `decimals` decimals, with its sign when `sign` ("+0.0", never "-0.0").
std::string fixed(double v, int decimals, bool sign = false) {
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(v * scale) / scale;
  // Drops a minus sign: -0.04 at one decimal rounds to -0.0, which compares equal to 0.0 and is
  // replaced by positive zero before snprintf can print its sign.
  if (rounded == 0.0) rounded = 0.0;
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, rounded);
  return text;
}

// "12:03:10 UTC", or "14:03:10 local" when the zone is known.
std::string zonedClock(double utc, std::optional<double> offsetHours) {
  return offsetHours ? clockText(utc + *offsetHours * 3600.0) + " local"
                     : clockText(utc) + " UTC";
}

std::string height(double metres, const UnitSystem& u, bool sign = false) {
  return fixed(metres * u.heightPerMetre, 0, sign) + " " + u.height;
}
std::string climbText(double climb, const UnitSystem& u, bool sign = true) {
  return fixed(climb * u.climbPerMetreSecond, u.climbDecimals, sign) + " " + u.climb;
}
std::string distanceText(double metres, const UnitSystem& u) {
  return fixed(metres * u.distancePerMetre, 1) + " " + u.distance;
}

}  // namespace

const UnitSystem& systemOf(Units units) { return kUnitSystems[static_cast<int>(units)]; }

std::string durationText(double seconds) {
  // Rounds the total before splitting it, so 59.6 s becomes 0:01:00 and not 0:00:60. Hours run on
  // past 24.
  const long s = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string clockText(double seconds) {
  const long day = 86400;
  // The second remainder handles moments before the midnight counted from: -0.5 is floored to -1,
  // which becomes 86399, shown as 23:59:59.
  const long s = (static_cast<long>(std::floor(seconds)) % day + day) % day;
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::vector<Thermal> findThermals(const std::vector<FlightFix>& fixes) {
  // The steps below read the first fix and the last segment, so they need two fixes.
  if (fixes.size() < 2) return {};
  const Columns c = columnsOf(fixes);
  const std::vector<double> headings = unwrappedHeadings(c);
  std::vector<Thermal> thermals;
  for (const Run& run : circlingRuns(c, circlingAtFixes(c, headings))) {
    if (std::optional<Thermal> t = thermalOf(run, c, headings)) thermals.push_back(*t);
  }
  return thermals;
}

Flight::Flight(std::vector<FlightFix> fixes) : fixes_(std::move(fixes)) {
  if (fixes_.size() < 2) throw std::invalid_argument("a flight needs two fixes or more");
  seconds_.reserve(fixes_.size());
  metres_.reserve(fixes_.size());
  along_.reserve(fixes_.size());
  climbAtFixes_.reserve(fixes_.size());
  double along = 0.0;
  highest_ = fixes_.front().metres;
  for (std::size_t i = 0; i < fixes_.size(); ++i) {
    const FlightFix& f = fixes_[i];
    if (i > 0) along += std::hypot(f.east - fixes_[i - 1].east, f.north - fixes_[i - 1].north);
    seconds_.push_back(f.seconds);
    metres_.push_back(f.metres);
    along_.push_back(along);
    highest_ = std::max(highest_, f.metres);
  }
  thermals_ = findThermals(fixes_);
  // A second loop, because rateBefore searches the seconds_ and metres_ columns, which must be
  // complete by then.
  for (double t : seconds_) {
    climbAtFixes_.push_back(rateBefore(seconds_, metres_, t, kClimbWindowSeconds));
  }
  bestClimb_ = bestRateOver(seconds_, metres_, kBestClimbWindowSeconds);
}

double Flight::altitudeAt(double seconds) const { return valueAt(seconds_, metres_, seconds); }
double Flight::alongAt(double seconds) const { return valueAt(seconds_, along_, seconds); }

Flight::Readout Flight::readoutAt(double seconds, double groundMetres) const {
  // Past the end valueAt holds the last value while the window would still count full seconds, so
  // without the clamp the rates would fade towards 0.
  const double t = std::clamp(seconds, seconds_.front(), seconds_.back());
  Readout r{t, altitudeAt(t), 0.0, rateBefore(seconds_, metres_, t, kClimbWindowSeconds),
            rateBefore(seconds_, along_, t, kSpeedWindowSeconds), std::nullopt, alongAt(t),
            nullptr, 0.0, 0.0};
  r.heightAboveGround = r.altitude - groundMetres;

  const double sink = -rateBefore(seconds_, metres_, t, kGlideWindowSeconds);
  const double speed = rateBefore(seconds_, along_, t, kGlideWindowSeconds);
  // Losing 60 m in 60 s while covering 600 m gives 10. In a climb or near-level flight the divisor
  // would be negative or close to 0.
  if (sink >= kMinGlideSink && speed >= kMinGlideSpeed) r.glideRatio = speed / sink;

  const auto startsAfter = [](double s, const Thermal& th) { return s < th.startSeconds; };
  const auto after = std::upper_bound(thermals_.begin(), thermals_.end(), t, startsAfter);
  // Thermals are in time order and share no fixes, so the last one begun by t is the one to test;
  // its end counts as inside.
  if (after != thermals_.begin() && t <= std::prev(after)->endSeconds) {
    // Points into thermals_, so the readout must not be used after this Flight is gone.
    r.thermal = &*std::prev(after);
    r.thermalGain = r.altitude - altitudeAt(r.thermal->startSeconds);
    const double inside = t - r.thermal->startSeconds;
    r.thermalClimb = inside > 0.0 ? r.thermalGain / inside : 0.0;
  }
  return r;
}

std::vector<std::string> readoutLines(const Flight::Readout& r, Units units,
                                      std::optional<double> utcOffsetHours) {
  const UnitSystem& u = systemOf(units);
  std::string clock = clockText(r.seconds) + " UTC";
  if (utcOffsetHours) clock += "  " + zonedClock(r.seconds, utcOffsetHours);
  std::vector<std::string> lines = {
      clock,
      "ALT " + height(r.altitude, u),
      "AGL " + height(r.heightAboveGround, u),
      "VARIO " + climbText(r.climb, u),
      "GS " + fixed(r.groundSpeed * u.speedPerMetreSecond, 0) + " " + u.speed,
      "L/D " + (r.glideRatio ? fixed(*r.glideRatio, 1) : std::string("--")),
      "DIST " + distanceText(r.distanceMetres, u),
  };
  if (r.thermal) {
    lines.push_back("THERMAL " + climbText(r.thermalClimb, u) + " " +
                    height(r.thermalGain, u, true));
  }
  return lines;
}

std::string summaryText(const std::string& pilot, const Flight& flight, Units units,
                        std::optional<double> utcOffsetHours) {
  const UnitSystem& u = systemOf(units);
  std::string text;
  if (!pilot.empty()) text += "pilot: " + pilot + "\n";
  text += "duration " + durationText(flight.duration()) + ", distance " +
          distanceText(flight.distanceMetres(), u) + ", highest " +
          height(flight.highestMetres(), u) + ", best climb " +
          climbText(flight.bestClimb(), u) + " over " + fixed(kBestClimbWindowSeconds, 0) +
          " s\n";
  // Totals for an average weighted by time: 100 m in 50 s and 300 m in 250 s give 400 / 300, about
  // 1.3 m/s, not 1.6, the mean of the two climbs.
  double gain = 0.0, seconds = 0.0;
  std::size_t number = 0;
  for (const Thermal& t : flight.thermals()) {
    char turns[32];
    std::snprintf(turns, sizeof turns, "%.1f turns", t.turns);
    text += "thermal " + std::to_string(++number) + " at " +
            zonedClock(t.startSeconds, utcOffsetHours) + ": " +
            durationText(t.endSeconds - t.startSeconds) + ", " + turns + ", " +
            height(t.gainMetres, u, true) + ", " + climbText(t.climb, u) + "\n";
    gain += t.gainMetres;
    seconds += t.endSeconds - t.startSeconds;
  }
  text += "thermals: " + std::to_string(number) + " (average climb " +
          climbText(seconds > 0.0 ? gain / seconds : 0.0, u, false) + ", total gain " +
          height(gain, u) + ")\n";
  return text;
}

Rgb climbColour(double climb) {
  // A climb of 1.5 gives c = 0.5 and the colour 1, 0.5, 0.5; a sink of 3 or more gives 0, 0, 1.
  // Both branches approach white at 0.
  const float c = static_cast<float>(std::clamp(climb / kClimbScale, -1.0, 1.0));
  return c >= 0.0f ? Rgb{1.0f, 1.0f - c, 1.0f - c} : Rgb{1.0f + c, 1.0f + c, 1.0f};
}

}  // namespace replay
