// What the replay shows beside its picture: the thermals in the fixes, the readout's figures
// and text, the summary printed before the first frame, the track line's climb colours. Plain
// computation, no drawing: tools/replay/main.cpp builds a Flight and asks it every frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace replay {

// A fix in the flight's own terms: seconds (UTC since 1970, or from midnight when undated),
// position in metres of the world's local grid (east, north), altitude in metres.
struct FlightFix {
  double seconds, east, north, metres;
};

// A period of circling with a net climb.
struct Thermal {
  std::size_t first, last;  // fix indices, inclusive
  double startSeconds, endSeconds;
  double turns;       // full turns flown: the heading's change from first to last / 360
  double gainMetres;  // altitude at the end less at the start
  double climb;       // average climb, m/s
  double east, north; // where: the mean position of its fixes
};

// The thermal rule, in the order findThermals applies it:
//  1. The heading at each fix is the direction (atan2 of east and north) of the chord from
//     the track's point kHeadingChordSeconds / 2 before the fix to the one as long after it
//     (both interpolated, within the flight): a chord spans several fixes 1 s apart, so a few
//     metres of GPS noise tilt it by a few degrees only. A chord shorter than
//     kMinChordMetres (standing still, hovering) keeps the heading from before.
//  2. Headings are unwrapped: each differs from the one before by at most 180 degrees.
//  3. The turn rate at a fix is the change of the unwrapped heading over kTurnWindowSeconds
//     centred on it. A fix is circling when the rate is kCirclingDegreesPerSecond or more
//     (a full turn in a minute), either way.
//  4. Consecutive circling fixes turning the same way make a run; two runs the same way with
//     at most kMergeGapSeconds between them (recentring) are one. A turn the other way, or a
//     longer glide, starts another run.
//  5. A run is a thermal when its heading changes by kMinTurnDegrees or more and it gains
//     kMinGainMetres or more from its first fix to its last; a circling descent is none.
inline constexpr double kHeadingChordSeconds = 4.0;
inline constexpr double kMinChordMetres = 2.0;
inline constexpr double kTurnWindowSeconds = 10.0;
inline constexpr double kCirclingDegreesPerSecond = 6.0;
inline constexpr double kMergeGapSeconds = 15.0;
inline constexpr double kMinTurnDegrees = 270.0;
inline constexpr double kMinGainMetres = 10.0;

// The thermals of fixes in time order, in time order; none for fewer than two fixes.
std::vector<Thermal> findThermals(const std::vector<FlightFix>& fixes);

// The readout's averaging windows, seconds, each ending at the moment shown (shorter at the
// start of the flight): climb (the vario), ground speed, glide ratio, and the best climb of
// the summary. A glide ratio is shown only while sinking at kMinGlideSink or faster and
// moving at kMinGlideSpeed or faster.
inline constexpr double kClimbWindowSeconds = 10.0;
inline constexpr double kSpeedWindowSeconds = 10.0;
inline constexpr double kGlideWindowSeconds = 60.0;
inline constexpr double kBestClimbWindowSeconds = 20.0;
inline constexpr double kMinGlideSink = 0.1;   // m/s
inline constexpr double kMinGlideSpeed = 1.0;  // m/s

// Metric: m, m/s, km/h, km. Imperial is what pilots in the US read: altitude in feet, climb
// in feet a minute (whole), ground speed in miles an hour, distance in miles.
enum class Units { Metric, Imperial };

// How each system of units writes a height, a climb, a speed and a distance.
struct UnitSystem {
  const char* height;
  double heightPerMetre;
  const char* climb;
  double climbPerMetreSecond;
  int climbDecimals;
  const char* speed;
  double speedPerMetreSecond;
  const char* distance;
  double distancePerMetre;
};
const UnitSystem& systemOf(Units units);

// "1:02:05": a number of seconds in hours, minutes and seconds.
std::string durationText(double seconds);
// "14:05:09": the time of day of a moment (seconds from a midnight), the second that has begun.
std::string clockText(double seconds);

// Everything about one flight the replay needs every frame, computed once when it is built
// (a few binary searches a fix), so that a frame costs O(log n): binary searches only.
class Flight {
 public:
  // Throws std::invalid_argument for fewer than two fixes. The fixes are in time order.
  explicit Flight(std::vector<FlightFix> fixes);

  const std::vector<FlightFix>& fixes() const { return fixes_; }
  const std::vector<Thermal>& thermals() const { return thermals_; }
  // Climb rate at each fix, m/s, over the kClimbWindowSeconds before it.
  const std::vector<double>& climbAtFixes() const { return climbAtFixes_; }
  double duration() const { return fixes_.back().seconds - fixes_.front().seconds; }
  double distanceMetres() const { return along_.back(); }  // along the track, horizontal
  double highestMetres() const { return highest_; }
  // The best climb, m/s, over any kBestClimbWindowSeconds ending at a fix (over the whole
  // flight when it is shorter).
  double bestClimb() const { return bestClimb_; }

  // The readout's values at a moment (seconds on the flight's clock, clamped to the flight).
  struct Readout {
    double seconds;            // the moment
    double altitude;           // m
    double heightAboveGround;  // m: altitude - groundMetres (given by the caller)
    double climb;              // m/s over kClimbWindowSeconds
    double groundSpeed;        // m/s over kSpeedWindowSeconds, along the track
    std::optional<double> glideRatio;  // over kGlideWindowSeconds; none climbing or still
    double distanceMetres;     // flown so far, along the track
    const Thermal* thermal;    // the thermal the pilot is in, or null
    double thermalGain;        // m gained in it so far (0 outside one)
    double thermalClimb;       // m/s: its average climb so far (0 outside one)
  };
  Readout readoutAt(double seconds, double groundMetres) const;

 private:
  double altitudeAt(double seconds) const;
  double alongAt(double seconds) const;

  std::vector<FlightFix> fixes_;
  std::vector<double> seconds_, metres_, along_;  // per fix, for the searches
  std::vector<double> climbAtFixes_;
  std::vector<Thermal> thermals_;
  double highest_ = 0.0, bestClimb_ = 0.0;
};

// The readout as lines of ASCII text, in this order:
//   "12:34:56 UTC  14:34:56 local" (the local time only when utcOffsetHours is known)
//   "ALT 1520 m", "AGL 830 m", "VARIO +2.3 m/s", "GS 34 km/h", "L/D 8.5" (or "L/D --"),
//   "DIST 12.4 km", and while in a thermal "THERMAL +1.8 m/s +420 m" (its climb and gain
//   so far). Imperial: "ALT 4987 ft", "VARIO +453 ft/min", "GS 21 mph", "DIST 7.7 mi",
//   "THERMAL +354 ft/min +1378 ft". The clock shows the second that has begun.
std::vector<std::string> readoutLines(const Flight::Readout& r, Units units,
                                      std::optional<double> utcOffsetHours);

// The flight summary printed before the first frame, lines ending in '\n':
//   "pilot: NAME" (left out when the name is empty)
//   "duration 1:02:05, distance 34.2 km, highest 2310 m, best climb +3.4 m/s over 20 s"
//   "thermal 1 at 12:03:10 UTC: 0:04:30, 6.5 turns, +620 m, +2.3 m/s" (one a thermal; the
//    start in local time, "14:03:10 local", when utcOffsetHours is known)
//   "thermals: N (average climb X.X m/s, total gain Y m)"
// The average climb is the total gain over the total time in thermals. Imperial: distance in
// miles, heights and gains in ft, climbs in whole ft/min, e.g.
//   "thermals: 3 (average climb 374 ft/min, total gain 5052 ft)".
std::string summaryText(const std::string& pilot, const Flight& flight, Units units,
                        std::optional<double> utcOffsetHours);

// The climb colour scale of the track line: sink blue, level white, climb red, linear in
// between and saturating at +-kClimbScale m/s. RGB in 0..1.
inline constexpr double kClimbScale = 3.0;
struct Rgb {
  float r, g, b;
};
Rgb climbColour(double climb);

}  // namespace replay
