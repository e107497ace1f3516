// The replay of a track as key events: the fixes, placed in the world, become the values the
// program's keys steer (the position, yaw and pitch of the FlightState) and then whole key
// strokes from the start, sent in batches, one a frame of the replay. Plain computation; the
// flight tool sends the batches, tools/replay/main.cpp reads the files.
#pragma once

#include <X11/keysym.h>

#include <array>
#include <string>
#include <vector>

#include "WIN/flight.h"

namespace replay {

// The step one key event makes, from the key table.
constexpr double stepOf(unsigned long keysym) {
  for (const flight::KeyBinding& binding : flight::kKeyBindings) {
    if (binding.keysym == keysym) return binding.amount;
  }
  return 0.0;
}

// A FlightState value the replay steers and the two keys that move it up and down. A stroke
// (press and release) makes two steps.
struct Channel {
  const char* value;
  const char* plusKey;  // xdotool's name of the key that adds the step
  const char* minusKey;
  double step;
};
inline constexpr Channel kChannels[] = {
    {"planeX", "d", "a", stepOf(XK_d)},
    {"planeY", "w", "s", stepOf(XK_w)},
    {"planeZ", "b", "space", stepOf(XK_b)},
    {"yaw", "e", "q", stepOf(XK_e)},
    {"pitch", "Down", "Up", stepOf(XK_Down)},
};
inline constexpr std::size_t kChannelCount = std::size(kChannels);
static_assert(stepOf(XK_d) == -stepOf(XK_a) && stepOf(XK_w) == -stepOf(XK_s) &&
                  stepOf(XK_b) == -stepOf(XK_space) && stepOf(XK_e) == -stepOf(XK_q) &&
                  stepOf(XK_Down) == -stepOf(XK_Up),
              "each steered value has a key each way, with steps of the same size");

// The values of kChannels, in its order.
using Steer = std::array<double, kChannelCount>;
using Strokes = std::array<long, kChannelCount>;

// A fix placed in the world (tools/dem/location.h).
struct WorldFix {
  double seconds;
  double x, y, z;
};

// Where the fix puts the eye: `Cockpit` at the fix itself (the steered point is the fix less
// the world camera's offset, 2 above and 20 behind, turned), `Chase` 20 behind it (the
// steered point at the fix).
enum class View { Cockpit, Chase };

struct PlanOptions {
  double speed = 0.0;  // times real time; 0 picks one so the replay lasts kDefaultSeconds
  View view = View::Cockpit;
  long frameMs = 40;  // a batch each frame of the recording (25 a second)
};
inline constexpr double kDefaultSeconds = 60.0;

// Strokes to send at `atMs` milliseconds after the replay starts: negative counts are
// strokes of the channel's minus key.
struct Batch {
  long atMs = 0;
  Strokes strokes{};
};

struct Plan {
  std::vector<Batch> batches;  // the first at 0 ms takes the program from its start state
  double speed = 1.0;
  double seconds = 0.0;         // of the replay
  double worstSteps = 0.0;      // largest distance from the track at a fix, in key steps
  Strokes total{};              // strokes of each channel from the start to the end
};

// The headings (degrees clockwise from north, unwrapped so that neighbours differ by at most
// 180) and the climb angles (degrees) of the fixes: each fix looks along the way to the next
// one, the last along the way to it. A way shorter than a key step keeps the heading and
// climb before it.
struct Bearing {
  double heading, climb;
};
std::vector<Bearing> bearings(const std::vector<WorldFix>& fixes);

// The FlightState values that show the fix's position, heading and climb in `view`: yaw is
// minus the heading; pitch turns about the world's x axis (the world camera turns by pitch
// last), so it is the climb times the cosine of the heading, which leaves a flight east or
// west level rather than banked. In the cockpit the eye's offset is turned by the angles as
// the program will hold them, in whole strokes.
Steer steerFor(const WorldFix& fix, const Bearing& bearing, View view);

// Whole strokes from the start nearest to `steer`.
Strokes strokesFor(const Steer& steer);

// The whole plan. `fixes` has two or more in time order.
Plan planReplay(const std::vector<WorldFix>& fixes, const PlanOptions& options);

// "at MS KEY COUNT ..." for the flight tool; keys with no strokes left out.
std::string batchLine(const Batch& batch);

}  // namespace replay
