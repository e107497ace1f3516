/*
 * Turns argv into a Command. Each option writes its field directly or through a callback that
 * checks the value first, so a field whose option is absent keeps the default declared in Command.
 * Rules that involve several options wait for checkTogether, once parsing has filled in all the
 * fields. The output is chosen last, from the fields that were set.
 */
#include "tools/replay/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "tools/cli.h"

namespace replay {
namespace {

// For a value judged inside an option's callback, while CLI11 is still parsing; checks made after
// the parse use usage() instead.
[[noreturn]] void refuse(const std::string& message) { throw CLI::ValidationError(message); }

// A number of seconds from the first fix, or "end" (infinity) where `end` is allowed.
double secondsOption(const std::string& name, const std::string& text, bool endAllowed) {
  // Infinity needs no special case later: the shot takes the smaller of first fix plus this value
  // and the last fix, which gives the last fix.
  if (endAllowed && text == "end") return std::numeric_limits<double>::infinity();
  std::size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stod stops at the first character it cannot use, so the count must reach the end of the text:
  // \"12s\" gives 12 with 2 of 3 characters used and is refused. stod also reads \"inf\" and
  // \"nan\", which isfinite turns away.
  if (used != text.size() || !std::isfinite(value) || value < 0)
    refuse(name + " takes seconds from the first fix" + (endAllowed ? " or end" : "") +
           ", not '" + text + "'");
  return value;
}

void parseSize(const std::string& text, Command& command) {
  int w = 0, h = 0;
  char x = 0, rest = 0;
  // Exactly three conversions must succeed. \"1280x\" gives two, and \"1280x640p\" gives four
  // because the last %c catches what trails the height. The separator must be a small x.
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 16 ||
      h < 16 || w > 8192 || h > 8192)
    refuse("--size takes WIDTHxHEIGHT, each from 16 to 8192 pixels, not '" + text + "'");
  command.width = w;
  command.height = h;
}

// "track, readout and barograph": the overlays' names as a sentence lists them.
std::string overlayList() {
  std::string list;
  for (std::size_t i = 0; i < std::size(kOverlayNames); ++i) {
    // With three names, the second is preceded by a comma and the third by \" and \".
    if (i > 0) list += i + 1 == std::size(kOverlayNames) ? " and " : ", ";
    list += kOverlayNames[i].name;
  }
  return list;
}

// Collects into a fresh set and assigns it whole at the end, so a refused list leaves the
// command's overlays as they were.
void parseOverlays(const std::string& text, Command& command) {
  Overlays chosen;
  // A new Overlays has its flags on, so they are cleared here before a list turns on the ones it
  // names. The member pointer in the table picks the flag, which lets one loop serve all of them.
  for (const OverlayName& overlay : kOverlayNames) chosen.*overlay.shown = text == "all";
  if (text != "none" && text != "all") {
    std::size_t start = 0;
    while (start <= text.size()) {
      // The last name has no comma after it, so npos is cut to the text's length. For
      // \"track,readout\" (13 characters) the commas are taken at 5 and 13, and start goes 0, 6,
      // 14, which ends the loop. With \"track,\" start reaches 6, equal to the length, so an empty
      // name is looked up and refused. A repeated name just sets its flag again.
      const std::size_t comma = std::min(text.find(',', start), text.size());
      const std::string name = text.substr(start, comma - start);
      const auto named = std::find_if(std::begin(kOverlayNames), std::end(kOverlayNames),
                                      [&](const OverlayName& o) { return o.name == name; });
      if (named == std::end(kOverlayNames))
        refuse("--overlay takes none, all or a list of " + overlayList() + ", not '" + name + "'");
      chosen.*named->shown = true;
      start = comma + 1;
    }
  }
  command.overlays = chosen;
}

// An option that takes one of two words, the first by default; `choose` learns whether the
// second was given.
void addChoice(CLI::App& app, const std::string& name, const std::string& typeName,
               const std::array<std::string, 2>& words, const std::string& help,
               std::function<void(bool)> choose) {
  // The lambda runs during the parse, after addChoice has returned, so it holds copies of its
  // arguments. It is not called for an absent option, and default_str only fills in the help: the
  // field's initial value in Command must therefore agree with words[0].
  app.add_option_function<std::string>(
         name,
         [name, words, choose](const std::string& text) {
           if (text != words[0] && text != words[1])
             refuse(name + " takes " + words[0] + " or " + words[1] + ", not '" + text + "'");
           choose(text == words[1]);
         },
         help)
      ->type_name(typeName)
      ->default_str(words[0]);
}

// The text must be longer than the ending, so a bare \".mp4\" does not count. Case matters:
// \"a.MP4\" does not end with \".mp4\".
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void usage(const std::string& message) { throw cli::UsageError(message); }

// What only the whole command line can tell.
void checkTogether(const Command& command) {
  // Runs even when --summary-only is given, so a contradictory --record or --shot is refused there
  // too.
  if (!command.record.empty() && !command.shot.empty())
    usage("--record and --shot make one output each: give one of them");
  // Tests whether --at was given, not its value, so --at 0 without --shot is refused as well.
  if (command.at && command.shot.empty()) usage("--at names the frame of --shot: give --shot FILE too");
  if (!command.record.empty() && !endsWith(command.record, ".mp4") &&
      !endsWith(command.record, ".webm"))
    usage("--record writes FILE.mp4 or FILE.webm, not '" + command.record + "'");
  if (!command.record.empty() && (command.width % 2 != 0 || command.height % 2 != 0))
    usage("--record needs an even --size, not " + std::to_string(command.width) + "x" +
           std::to_string(command.height));
  // Equal times are refused too. Either option alone passes here, and the timeline later limits it
  // to the flight's duration.
  if (command.from && command.to && !(*command.from < *command.to))
    usage("--from must come before --to");
}

}  // namespace

// The callbacks below capture command by reference, which holds because cli::parse runs them
// before this function returns.
Command parseCommand(const std::string& program, int argc, const char* const* argv) {
  Command command;
  CLI::App app(
      "Replays a GPX or IGC track over the world of DIR (one that ornilo-datagen --track\n"
      "made, or any world with a DIR/source/world.json), drawn by the flight view's own\n"
      "scene: in a window, as a video (--record) or as one picture (--shot). Every frame\n"
      "places the view on the track exactly, in the cockpit or behind the pilot.\n",
      program);
  app.formatter(std::make_shared<cli::HelpFormatter>(" --data DIR --track FILE [options]"));
  // Options inherit these defaults when they are added, so this must stay ahead of them. A
  // repeated option then overrides the earlier one.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--data", command.data, "the data root of the world")->type_name("DIR")->required();
  // Differs from the rest: TakeAll keeps the file of each repeated --track where TakeLast would
  // keep one, and expected(1) stops the vector option from swallowing several arguments after a
  // single --track.
  app.add_option("--track", command.tracks,
                 "a track: GPX or IGC; give it again for more pilots, all on the\n"
                 "one UTC timeline of their fixes")
      ->type_name("FILE")
      ->required()
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--follow", command.follow,
                 "the pilot the camera follows: a name, or its place among the\n"
                 "tracks from 1 (default: the first)")
      ->type_name("PILOT");
  addChoice(app, "--rank", "BY", {"distance", "height"}, "the order of the group's standings",
            [&command](bool height) { command.rankByHeight = height; });
  addChoice(app, "--view", "VIEW", {"cockpit", "chase"},
            "cockpit: the eye at the pilot, looking along the track;\n"
            "chase: behind and above the pilot, looking at the glider",
            [&command](bool chase) { command.view = chase ? View::Chase : View::Cockpit; });
  app.add_option_function<double>(
         "--speed",
         [&command](double speed) {
           // Written as a negated range so that NaN, for which both comparisons are false, is
           // refused as well. The window's Up and Down keys keep the speed within the same limits.
           if (!(speed >= 1e-3 && speed <= 1e6)) refuse("--speed takes a number from 0.001 to 1e6");
           command.speed = speed;
         },
         "times real time (default: a replay of about a minute)")
      ->type_name("N");
  // The \"25\" here is help text; the value used without --fps is Command's initializer, so change
  // the two together. The same goes for --size below.
  app.add_option_function<double>(
         "--fps",
         [&command](double fps) {
           if (!(fps >= 1 && fps <= 120)) refuse("--fps takes a number from 1 to 120");
           command.fps = fps;
         },
         "frames a second of --record, --log and the window")
      ->type_name("N")
      ->default_str("25");
  app.add_option_function<std::string>(
         "--size", [&command](const std::string& text) { parseSize(text, command); },
         "the picture's size in pixels")
      ->type_name("WxH")
      ->default_str("1280x640");
  app.add_option_function<std::string>(
         "--from",
         [&command](const std::string& text) { command.from = secondsOption("--from", text, false); },
         "start this many seconds after the first fix")
      ->type_name("T");
  app.add_option_function<std::string>(
         "--to", [&command](const std::string& text) { command.to = secondsOption("--to", text, false); },
         "end this many seconds after the first fix")
      ->type_name("T");
  app.add_option("--record", command.record,
                 "record the replay as a video, MP4 or WebM by FILE's extension,\n"
                 "frame by frame off screen (no X server needed; ffmpeg encodes)")
      ->type_name("FILE");
  app.add_option("--shot", command.shot,
                 "draw the one frame at --at off screen and save it as PNG")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--at", [&command](const std::string& text) { command.at = secondsOption("--at", text, true); },
         "the moment of --shot: seconds from the first fix, or end\n(default: 0)")
      ->type_name("T");
  app.add_option("--log", command.log,
                 "write a CSV row for each frame drawn: its moment, the track's\n"
                 "position and the flight state the frame was drawn with")
      ->type_name("FILE");
  // The names come from kOverlayNames, so a row added there shows up in this help, in the parser
  // and in its error message.
  app.add_option_function<std::string>(
         "--overlay", [&command](const std::string& text) { parseOverlays(text, command); },
         "what to draw over the scene: all, none, or a list of\n" + overlayList() +
             ", with commas")
      ->type_name("LIST")
      ->default_str("all");
  addChoice(app, "--units", "UNITS", {"metric", "imperial"},
            "metric: m, m/s, km/h, km; imperial: ft, ft/min, mph, miles",
            [&command](bool imperial) { command.imperial = imperial; });
  app.add_flag_callback("--summary-only", [&command] { command.summaryOnly = true; },
                        "print the flight's summary and end, drawing nothing");
  app.add_flag_callback("--night", [&command] { command.night = true; }, "the scene by night");
  app.add_flag_callback("--clouds", [&command] { command.clouds = true; }, "draw the clouds");
  app.set_help_flag("--help", "print this text and exit");
  app.footer(
      "In the window: Space pauses and resumes, Left and Right seek 30 s, Up and Down\n"
      "double or halve the speed, v switches the view, Tab and Shift+Tab follow the\n"
      "next or previous pilot, 1 to 9 and 0 hide or show pilots 1 to 10, Escape quits.\n"
      "\n"
      "A pilot who has not started yet waits at the first fix, one who has landed stays\n"
      "at the last.\n"
      "\n"
      "Exit status: 0 when the replay ran to its end or was quit; 1 when an input was\n"
      "refused or an output failed; 2 for a usage error; 130 or 143 when interrupted.\n");
  command.help = cli::parse(app, argc, argv);
  // Help skips the cross checks, and the output keeps its default.
  if (!command.help.empty()) return command;
  checkTogether(command);
  // The order sets the precedence: --summary-only with --record a.mp4 records nothing. With none
  // of the three the output stays Window.
  if (command.summaryOnly) command.output = Output::SummaryOnly;
  else if (!command.record.empty()) command.output = Output::Record;
  else if (!command.shot.empty()) command.output = Output::Shot;
  return command;
}

}  // namespace replay
