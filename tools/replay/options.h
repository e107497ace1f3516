// ornilo-replay's command line: every option declared and checked once here (CLI11), so the
// help, the parse and the defaults come from the same declarations.
#pragma once

#include <iterator>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "tools/replay/camera.h"

namespace replay {

// What the replay shows over the scene.
struct Overlays {
  bool track = true, readout = true, barograph = true;
};

// The overlays by the names --overlay takes, in the order its help lists them; each is drawn
// by tools/replay/overlay.cpp when its flag is set.
struct OverlayName {
  std::string_view name;
  bool Overlays::*shown;
};
inline constexpr OverlayName kOverlayNames[] = {
    {"track", &Overlays::track},
    {"readout", &Overlays::readout},
    {"barograph", &Overlays::barograph},
};
static_assert(sizeof(Overlays) == std::size(kOverlayNames) * sizeof(bool),
              "give every flag of Overlays a row of kOverlayNames (tools/replay/options.h)");

enum class Output { Window, Record, Shot, SummaryOnly };

struct Command {
  std::string data;
  std::vector<std::string> tracks;
  View view = View::Cockpit;
  std::optional<double> speed;  // none: the replay lasts about a minute
  double fps = 25.0;
  int width = 1280, height = 640;
  std::optional<double> from, to;  // seconds from the first fix
  Output output = Output::Window;
  std::string record, shot, log;
  std::optional<double> at;  // --at: seconds from the first fix; infinity for "end"
  Overlays overlays;
  bool night = false, clouds = false;
  bool imperial = false;
  bool summaryOnly = false;
  std::string follow;         // a pilot's name or place from 1; empty: the first
  bool rankByHeight = false;  // the group's standings by height, not by distance flown
  std::string help;  // the help text, when asked for
};

// Parses argv; throws cli::UsageError for a command line that cannot be used.
Command parseCommand(const std::string& program, int argc, const char* const* argv);

}  // namespace replay
