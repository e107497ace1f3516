// The moments a replay draws: frame k shows the flight at `from` + k * speed / fps seconds,
// k = 0 up to the last that does not pass `to`. Computed from k alone, so a recording has the
// same frames on a quiet machine and on a loaded one.
#pragma once

#include <cmath>
#include <cstddef>

namespace replay {

struct Timeline {
  double from = 0.0, to = 0.0;  // seconds on the track's clock
  double speed = 1.0;           // times real time
  double fps = 25.0;

  std::size_t frames() const {
    return static_cast<std::size_t>(std::floor((to - from) * fps / speed + 1e-9)) + 1;
  }
  double secondsOf(std::size_t frame) const {
    return from + static_cast<double>(frame) * speed / fps;
  }
};

// Without --speed a replay lasts about this long.
inline constexpr double kDefaultReplaySeconds = 60.0;

}  // namespace replay
