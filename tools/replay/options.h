// ornilo-replay's command line: every option declared and checked once here (CLI11), so the
// help, the parse and the defaults come from the same declarations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/replay/camera.h"

namespace replay {

// What the replay shows over the scene.
struct Overlays {
  bool track = true, readout = true, barograph = true;
  bool any() const { return track || readout || barograph; }
};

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
