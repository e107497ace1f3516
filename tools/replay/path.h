// A track placed in the world: the fixes in world units, and at any moment of the flight the
// pilot's position (exactly on the line between two fixes) and attitude (heading, climb and
// bank, smoothed over a few seconds so that GPS noise does not shake the view). Plain
// computation, in double precision; the replay asks it for every frame anew, so nothing
// accumulates from frame to frame.
#pragma once

#include <cstddef>
#include <vector>

namespace replay {

// A fix in world units (x east, y up, z south) at `seconds` on the track's clock.
struct WorldFix {
  double seconds;
  double x, y, z;
};

struct Point {
  double x, y, z;
};

// Degrees: heading clockwise from north, climb above the horizontal, bank right wing down.
struct Attitude {
  double heading, climb, bank;
};

class FlightPath {
 public:
  // `fixes`: two or more, in time order (equal times allowed). `unitsPerMetre` turns the
  // world's horizontal units into metres, for speeds and the bank of a turn; `exaggeration`
  // the world's heights, so that the climb is the angle the pilot flew, not the lifted one.
  FlightPath(std::vector<WorldFix> fixes, double unitsPerMetre, double exaggeration = 1.0);

  const std::vector<WorldFix>& fixes() const { return fixes_; }
  double start() const { return fixes_.front().seconds; }
  double end() const { return fixes_.back().seconds; }
  double unitsPerMetre() const { return unitsPerMetre_; }

  // Where the pilot is at `seconds` (clamped to the flight): at a fix's time, that fix.
  Point positionAt(double seconds) const;
  // The smoothed attitude at `seconds` (clamped to the flight).
  Attitude attitudeAt(double seconds) const;
  // The attitude kept at each fix, before interpolation.
  const std::vector<Attitude>& attitudes() const { return attitudes_; }

 private:
  // The fix at or before `seconds` and the fraction of the way to the next one.
  std::pair<std::size_t, double> segmentAt(double seconds) const;

  std::vector<WorldFix> fixes_;
  double unitsPerMetre_;
  std::vector<Attitude> attitudes_;
};

// Slower than this over the ground a pilot stands still: the heading is kept from before.
inline constexpr double kStillMetresPerSecond = 1.0;
// The attitude's smoothing: a Gaussian of this many seconds (its standard deviation).
inline constexpr double kSmoothingSeconds = 2.0;
// The bank of a coordinated turn, at most this much either way.
inline constexpr double kMaxBankDegrees = 60.0;
// The climb angle shown, at most this much either way: a glider in a strong thermal climbs
// with the air, its nose near the horizon, and the view keeps the horizon in sight.
inline constexpr double kMaxClimbDegrees = 15.0;

}  // namespace replay
