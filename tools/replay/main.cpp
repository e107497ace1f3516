// ornilo-replay: GPX or IGC tracks replayed over their world by the flight view's own scene.
// Reads the world's location and the tracks, prints each flight's summary, works out the
// flight state for every frame from the tracks alone, and draws the frames in a window,
// into a video through ffmpeg, or as one picture; the last two off screen, with no X server.
#include <cpl_error.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "WIN/flavour.h"
#include "WIN/layers.h"
#include "tools/cli.h"
#include "tools/replay/analysis.h"
#include "tools/replay/encoder.h"
#include "tools/replay/frame.h"
#include "tools/replay/framelog.h"
#include "tools/replay/interrupt.h"
#include "tools/replay/offscreen.h"
#include "tools/replay/options.h"
#include "tools/replay/overlay.h"
#include "tools/replay/picture.h"
#include "tools/replay/pilots.h"
#include "tools/replay/placement.h"
#include "tools/replay/timeline.h"
#include "tools/replay/window.h"

namespace replay {
namespace {

namespace fs = std::filesystem;

// Everything a replay shows: where the world lies and who flies in it.
struct Replay {
  dem::WorldLocation location;
  std::vector<Pilot> pilots;
  double first = 0.0, last = 0.0;  // the first and the last fix of any pilot
};

// Every file the scene reads, for a data root the program could fly.
void requireSceneFiles(const std::string& data) {
  std::vector<std::string> files;
  for (const layers::Layer& layer : layers::kLayers) files.push_back(layers::dataPath(layer));
  for (const layers::Picture& picture : layers::kPictures) files.push_back(flavour::picturePath(picture));
  for (const std::string& file : files) {
    std::error_code error;
    if (!fs::is_regular_file(fs::path(data) / file, error))
      throw InputError(data + " has no " + file + ": not a data root that ornilo-datagen wrote");
  }
}

Replay loadReplay(const Command& command) {
  Replay replay;
  replay.location = loadWorld(command.data);
  requireSceneFiles(command.data);
  replay.pilots = loadPilots(command.tracks, replay.location, command.data);
  replay.first = firstFix(replay.pilots);
  replay.last = lastFix(replay.pilots);
  return replay;
}

Units unitsOf(const Command& command) { return command.imperial ? Units::Imperial : Units::Metric; }

// Each pilot's summary, and with several pilots one line each after them.
std::string summaryOf(const Replay& replay, Units units) {
  std::string text;
  for (const Pilot& pilot : replay.pilots) {
    if (!text.empty()) text += "\n";
    text += summaryText(pilot.name, pilot.flight, units, pilot.utcOffsetHours);
  }
  if (replay.pilots.size() > 1) text += "\n" + groupTable(replay.pilots, units);
  return text;
}

Timeline timelineOf(const Command& command, const Replay& replay) {
  Timeline timeline;
  timeline.fps = command.fps;
  const double duration = replay.last - replay.first;
  timeline.from = replay.first + std::min(command.from.value_or(0.0), duration);
  timeline.to = replay.first + std::min(command.to.value_or(duration), duration);
  if (timeline.to < timeline.from) timeline.to = timeline.from;
  const double span = timeline.to - timeline.from;
  timeline.speed = command.speed.value_or(span > 0 ? span / kDefaultReplaySeconds : 1.0);
  return timeline;
}

Group groupOf(const Command& command, const Replay& replay) {
  Group group;
  group.followed = command.follow.empty() ? 0 : pilotNamed(replay.pilots, command.follow);
  group.shown.assign(replay.pilots.size(), true);
  group.rank = command.rankByHeight ? Rank::Height : Rank::Distance;
  return group;
}

PilotView viewOf(const Pilot& pilot, View view, double seconds) {
  const FlightPath& path = pilot.path;
  PilotView shown{view, path.positionAt(seconds), path.attitudeAt(seconds), {}, path.unitsPerMetre(),
                  {pilot.colour.r, pilot.colour.g, pilot.colour.b}};
  shown.camera = cameraFor(view, shown.position, shown.attitude, path.unitsPerMetre());
  return shown;
}

// The scene and the overlays: what every output draws a frame with. Made once the context is
// current and the working directory is the data root.
class Frames {
 public:
  Frames(const Command& command, const Replay& replay)
      : replay_(replay), renderer_({command.night, command.clouds}),
        overlay_(command.overlays, unitsOf(command), replay.location, replay.pilots) {}

  void draw(const Group& group, View view, double seconds, int width, int height) {
    const PilotView pilot = viewOf(replay_.pilots[group.followed], view, seconds);
    renderer_.draw(pilot, width, height, [&] { overlay_.drawInWorld(pilot, group, seconds); });
    overlay_.drawOnTop(pilot, group, seconds, width, height);
  }

 private:
  const Replay& replay_;
  SceneRenderer renderer_;
  Overlay overlay_;
};

// A row a pilot: where each is and the view that would follow it.
void logFrame(FrameLog& log, const Replay& replay, View view, double seconds) {
  if (!log.on()) return;
  for (const Pilot& pilot : replay.pilots) {
    const PilotView shown = viewOf(pilot, view, seconds);
    log.row(seconds - replay.first, shown.position, shown.camera, pilot.name);
  }
}

// Outputs named on the command line are relative to where the replay was started; the scene
// is read relative to the data root.
std::string absolute(const std::string& path) {
  return path.empty() ? path : fs::absolute(path).string();
}

void enterDataRoot(const std::string& data) {
  if (chdir(data.c_str()) != 0) throw InputError("cannot enter " + data);
}

void record(const Command& command, const Replay& replay, const Group& group) {
  const Timeline timeline = timelineOf(command, replay);
  VideoEncoder encoder(absolute(command.record), command.width, command.height, command.fps);
  FrameLog log(absolute(command.log));
  enterDataRoot(command.data);
  OffscreenContext context(command.width, command.height);
  Frames frames(command, replay);
  std::vector<unsigned char> rgb;
  const std::size_t count = timeline.frames();
  Progress progress(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (interrupted()) throw Interrupted{};
    const double seconds = timeline.secondsOf(k);
    frames.draw(group, command.view, seconds, command.width, command.height);
    context.readPixels(rgb);
    encoder.write(rgb);
    logFrame(log, replay, command.view, seconds);
    progress.at(k + 1);
  }
  encoder.finish();
  log.close();
}

void shoot(const Command& command, const Replay& replay, const Group& group) {
  const std::string target = absolute(command.shot);
  FrameLog log(absolute(command.log));
  const double seconds = std::min(replay.first + command.at.value_or(0.0), replay.last);
  enterDataRoot(command.data);
  OffscreenContext context(command.width, command.height);
  Frames frames(command, replay);
  frames.draw(group, command.view, seconds, command.width, command.height);
  std::vector<unsigned char> rgb;
  context.readPixels(rgb);
  savePng(target, command.width, command.height, rgb);
  logFrame(log, replay, command.view, seconds);
  log.close();
}

// The window's state between frames.
struct Playback {
  double seconds, speed;
  View view;
  Group group;
  bool paused = false;
  bool quit = false;
  std::string news;  // a pilot hidden or shown, said once
};

constexpr double kSeekSeconds = 30.0;

// The next shown pilot after (or before) the followed one; the followed one when none is.
std::size_t nextShown(const Group& group, int step) {
  const std::size_t n = group.shown.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t i = (group.followed + n + (step > 0 ? k : n - k)) % n;
    if (group.shown[i]) return i;
  }
  return group.followed;
}

// 1 to 9 and then 0 for the tenth: the number keys that hide or show a pilot.
int pilotKey(unsigned long keysym) {
  if (keysym >= XK_1 && keysym <= XK_9) return static_cast<int>(keysym - XK_1);
  if (keysym == XK_0) return 9;
  return -1;
}

void applyKey(const Key& key, const Timeline& timeline, const Replay& replay, Playback& play) {
  const int pilot = pilotKey(key.keysym);
  if (pilot >= 0 && static_cast<std::size_t>(pilot) < replay.pilots.size()) {
    play.group.shown[pilot] = !play.group.shown[pilot];
    play.news = "pilot " + std::to_string(pilot + 1) + " " + replay.pilots[pilot].name +
                (play.group.shown[pilot] ? " shown" : " hidden");
    return;
  }
  switch (key.keysym) {
    case XK_Escape: play.quit = true; break;
    case XK_space:
      if (play.paused && play.seconds >= timeline.to) play.seconds = timeline.from;
      play.paused = !play.paused;
      break;
    case XK_Left: play.seconds = std::max(timeline.from, play.seconds - kSeekSeconds); break;
    case XK_Right: play.seconds = std::min(timeline.to, play.seconds + kSeekSeconds); break;
    case XK_Up: play.speed = std::min(1e6, play.speed * 2); break;
    case XK_Down: play.speed = std::max(1e-3, play.speed / 2); break;
    case XK_v: play.view = play.view == View::Cockpit ? View::Chase : View::Cockpit; break;
    case XK_Tab: play.group.followed = nextShown(play.group, key.shift ? -1 : 1); break;
    default: break;
  }
}

std::string status(const Playback& play, const Timeline& timeline, const Replay& replay) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.4g", play.speed);
  std::string text = clockText(play.seconds) + " UTC" + ", " + durationText(play.seconds - replay.first) + " of " +
                     durationText(replay.last - replay.first) + ", " + speed + " times real time";
  if (replay.pilots.size() > 1)
    text += ", following " + replay.pilots[play.group.followed].name + " (" +
            std::to_string(play.group.followed + 1) + " of " + std::to_string(replay.pilots.size()) + ")";
  if (play.paused) text += play.seconds >= timeline.to ? ", at the end" : ", paused";
  return text;
}

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void fly(const std::string& program, const Command& command, const Replay& replay,
         const Group& group) {
  const Timeline timeline = timelineOf(command, replay);
  FrameLog log(absolute(command.log));
  enterDataRoot(command.data);
  ReplayWindow window(command.width, command.height, program);
  Frames frames(command, replay);
  Playback play{timeline.from, timeline.speed, command.view, group, false, false, ""};
  std::string said;
  double last = monotonicSeconds(), lastSaid = -1.0;
  while (!window.shouldClose() && !play.quit) {
    if (interrupted()) throw Interrupted{};
    // Paused, a frame is drawn again only now and then, and always the same one.
    window.pollEvents(play.paused ? 0.25 : 0.0);
    const std::vector<Key> keys = window.takeKeys();
    for (const Key& key : keys) applyKey(key, timeline, replay, play);
    const double now = monotonicSeconds();
    if (!play.paused) {
      play.seconds = std::min(timeline.to, play.seconds + (now - last) * play.speed);
      if (play.seconds >= timeline.to) play.paused = true;
    }
    last = now;
    frames.draw(play.group, play.view, play.seconds, window.width(), window.height());
    window.swapBuffers();
    if (!play.paused) logFrame(log, replay, play.view, play.seconds);
    if (!play.news.empty()) say(play.news);
    play.news.clear();
    // The title and the console follow the flight's clock: at every key, else once a second.
    const std::string saying = status(play, timeline, replay);
    if (saying != said && (!keys.empty() || play.paused || now - lastSaid >= 1.0)) {
      said = saying;
      lastSaid = now;
      window.setTitle(program + ": " + said);
      say(said);
    }
  }
  log.close();
}

int run(const std::string& program, const Command& command) {
  catchInterrupts();
  // GDAL's own messages would come before the replay's one line on what went wrong.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  try {
    const Replay replay = loadReplay(command);
    // Before the summary: a --follow that names nobody is refused with nothing printed.
    const Group group = groupOf(command, replay);
    // The summary comes before the first frame of every output.
    std::fputs(summaryOf(replay, unitsOf(command)).c_str(), stdout);
    std::fflush(stdout);
    switch (command.output) {
      case Output::Record: record(command, replay, group); break;
      case Output::Shot: shoot(command, replay, group); break;
      case Output::Window: fly(program, command, replay, group); break;
      case Output::SummaryOnly: break;
    }
  } catch (const Interrupted&) {
    return 128 + caughtSignal;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    return interrupted() ? 128 + caughtSignal : 1;
  }
  return interrupted() ? 128 + caughtSignal : 0;
}

}  // namespace
}  // namespace replay

int main(int argc, char** argv) {
  return cli::runTool(argc, argv, replay::parseCommand, replay::run);
}
