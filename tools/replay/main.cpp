// ornilo-replay: a GPX or IGC track replayed over its world by the flight view's own scene.
// Reads the world's location and the track, works out the flight state for every frame from
// the track alone, and draws the frames in a window, into a video through ffmpeg, or as one
// picture; the last two off screen, with no X server.
#include <cpl_error.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WIN/flavour.h"
#include "WIN/layers.h"
#include "tools/cli.h"
#include "tools/replay/encoder.h"
#include "tools/replay/analysis.h"
#include "tools/replay/frame.h"
#include "tools/replay/interrupt.h"
#include "tools/replay/offscreen.h"
#include "tools/replay/options.h"
#include "tools/replay/overlay.h"
#include "tools/replay/picture.h"
#include "tools/replay/placement.h"
#include "tools/replay/timeline.h"
#include "tools/replay/window.h"

namespace replay {
namespace {

namespace fs = std::filesystem;

// The flight as the frames show it: its path in the world and what the overlays tell of it.
struct Replayed {
  std::string pilot;
  std::optional<double> utcOffsetHours;
  dem::WorldLocation location;
  FlightPath path;
  Flight analysis;
};

std::vector<FlightFix> flightFixes(const std::vector<GridFix>& grid) {
  std::vector<FlightFix> fixes;
  fixes.reserve(grid.size());
  for (const GridFix& f : grid) fixes.push_back({f.seconds, f.east, f.north, f.metres});
  return fixes;
}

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

Replayed loadFlight(const Command& command) {
  const dem::WorldLocation location = loadWorld(command.data);
  requireSceneFiles(command.data);
  const std::string& file = command.tracks.front();
  const dem::Track track = dem::readTrack(file);
  PlacedTrack placed = placeTrack(track, location, file, command.data);
  return {track.pilot, track.utcOffsetHours, location,
          FlightPath(std::move(placed.world), location.unitsPerMetre),
          Flight(flightFixes(placed.grid))};
}

Timeline timelineOf(const Command& command, const FlightPath& path) {
  Timeline timeline;
  timeline.fps = command.fps;
  const double duration = path.end() - path.start();
  timeline.from = path.start() + std::min(command.from.value_or(0.0), duration);
  timeline.to = path.start() + std::min(command.to.value_or(duration), duration);
  if (timeline.to < timeline.from) timeline.to = timeline.from;
  const double span = timeline.to - timeline.from;
  timeline.speed = command.speed.value_or(span > 0 ? span / kDefaultReplaySeconds : 1.0);
  return timeline;
}

PilotView viewAt(const FlightPath& path, View view, double seconds) {
  PilotView pilot{view, path.positionAt(seconds), path.attitudeAt(seconds), {}, path.unitsPerMetre()};
  pilot.camera = cameraFor(view, pilot.position, pilot.attitude, path.unitsPerMetre());
  return pilot;
}

// The scene and the overlays of a flight: what every output draws a frame with. Made once the
// context is current and the working directory is the data root.
class Frames {
 public:
  Frames(const Command& command, const Replayed& flight)
      : flight_(flight), renderer_({command.night, command.clouds}),
        overlay_(command.overlays, command.imperial ? Units::Imperial : Units::Metric,
                 flight.utcOffsetHours, flight.location, flight.path, flight.analysis) {}

  PilotView draw(View view, double seconds, int width, int height) {
    const PilotView pilot = viewAt(flight_.path, view, seconds);
    renderer_.draw(pilot, width, height, [&] { overlay_.drawInWorld(pilot, seconds); });
    overlay_.drawOnTop(pilot, seconds, width, height);
    return pilot;
  }

 private:
  const Replayed& flight_;
  SceneRenderer renderer_;
  Overlay overlay_;
};

// "h:mm:ss" of a number of seconds.
std::string clock(double seconds) {
  const long whole = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// The time of day at `seconds` on the track's clock, in UTC.
std::string timeOfDay(double seconds) {
  return clock(std::fmod(std::fmod(seconds, 86400.0) + 86400.0, 86400.0)) + " UTC";
}

// One CSV row a frame: the moment, the track's position and the state drawn with.
class FrameLog {
 public:
  explicit FrameLog(const std::string& path) {
    if (path.empty()) return;
    file_.open(path);
    if (!file_) throw InputError("cannot write " + path);
    file_ << "seconds,fix_x,fix_y,fix_z,yaw,pitch,roll,plane_x,plane_y,plane_z\n";
  }
  void row(double fromStart, const PilotView& pilot) {
    if (!file_.is_open()) return;
    // The state as the frame used it: the FlightState's floats.
    const float state[] = {static_cast<float>(pilot.camera.yaw), static_cast<float>(pilot.camera.pitch),
                           static_cast<float>(pilot.camera.roll), static_cast<float>(pilot.camera.planeX),
                           static_cast<float>(pilot.camera.planeY), static_cast<float>(pilot.camera.planeZ)};
    char line[400];
    int n = std::snprintf(line, sizeof line, "%.10g,%.10g,%.10g,%.10g", fromStart, pilot.position.x,
                          pilot.position.y, pilot.position.z);
    for (const float value : state) n += std::snprintf(line + n, sizeof line - n, ",%.9g", value);
    file_ << line << '\n';
  }
  void close(const std::string& path) {
    if (!file_.is_open()) return;
    file_.close();
    if (!file_) throw std::runtime_error("cannot write " + path);
  }

 private:
  std::ofstream file_;
};

// Outputs named on the command line are relative to where the replay was started; the scene
// is read relative to the data root.
std::string absolute(const std::string& path) {
  return path.empty() ? path : fs::absolute(path).string();
}

void enterDataRoot(const std::string& data) {
  if (chdir(data.c_str()) != 0) throw InputError("cannot enter " + data);
}

// The progress of a recording, on a terminal only: one line, rewritten.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {
    clock_gettime(CLOCK_MONOTONIC, &start_);
  }
  void at(std::size_t done) {
    if (!shown_) return;
    const double elapsed = secondsSince(start_);
    if (done != total_ && elapsed - last_ < 0.25) return;
    last_ = elapsed;
    const double left = done > 0 ? elapsed / done * (total_ - done) : 0.0;
    std::fprintf(stderr, "\rrecording: frame %zu of %zu (%.0f%%), about %s left ", done, total_,
                 100.0 * done / total_, clock(left).c_str());
    if (done == total_) std::fputc('\n', stderr);
  }

 private:
  static double secondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
  }
  std::size_t total_;
  bool shown_;
  timespec start_{};
  double last_ = -1.0;
};

void record(const Command& command, const Replayed& flight) {
  const Timeline timeline = timelineOf(command, flight.path);
  const std::string target = absolute(command.record);
  const std::string logPath = absolute(command.log);
  VideoEncoder encoder(target, command.width, command.height, command.fps);
  FrameLog log(logPath);
  enterDataRoot(command.data);
  OffscreenContext context(command.width, command.height);
  Frames drawer(command, flight);
  std::vector<unsigned char> rgb;
  const std::size_t frames = timeline.frames();
  Progress progress(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    if (interrupted()) throw Interrupted{};
    const double seconds = timeline.secondsOf(k);
    const PilotView pilot = drawer.draw(command.view, seconds, command.width, command.height);
    context.readPixels(rgb);
    encoder.write(rgb);
    log.row(seconds - flight.path.start(), pilot);
    progress.at(k + 1);
  }
  encoder.finish();
  log.close(logPath);
}

void shoot(const Command& command, const Replayed& flight) {
  const std::string target = absolute(command.shot);
  const std::string logPath = absolute(command.log);
  FrameLog log(logPath);
  const double seconds =
      std::min(flight.path.start() + command.at.value_or(0.0), flight.path.end());
  enterDataRoot(command.data);
  OffscreenContext context(command.width, command.height);
  Frames drawer(command, flight);
  const PilotView pilot = drawer.draw(command.view, seconds, command.width, command.height);
  std::vector<unsigned char> rgb;
  context.readPixels(rgb);
  savePng(target, command.width, command.height, rgb);
  log.row(seconds - flight.path.start(), pilot);
  log.close(logPath);
}

// The window's state between frames.
struct Playback {
  double seconds, speed;
  View view;
  bool paused = false;
  bool quit = false;
};

constexpr double kSeekSeconds = 30.0;

void applyKey(const Key& key, const Timeline& timeline, Playback& play) {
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
    default: break;
  }
}

std::string status(const Playback& play, const Timeline& timeline, const FlightPath& path) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.4g", play.speed);
  return timeOfDay(play.seconds) + ", " + clock(play.seconds - path.start()) + " of " +
         clock(path.end() - path.start()) + ", " + speed + " times real time" +
         (play.paused ? (play.seconds >= timeline.to ? ", at the end" : ", paused") : "");
}

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

void fly(const std::string& program, const Command& command, const Replayed& flight) {
  const Timeline timeline = timelineOf(command, flight.path);
  const std::string logPath = absolute(command.log);
  FrameLog log(logPath);
  enterDataRoot(command.data);
  ReplayWindow window(command.width, command.height, program);
  Frames drawer(command, flight);
  Playback play{timeline.from, timeline.speed, command.view};
  std::string said;
  double last = monotonicSeconds(), lastSaid = -1.0;
  while (!window.shouldClose() && !play.quit) {
    if (interrupted()) throw Interrupted{};
    // Paused, a frame is drawn again only now and then, and always the same one.
    window.pollEvents(play.paused ? 0.25 : 0.0);
    const std::vector<Key> keys = window.takeKeys();
    for (const Key& key : keys) applyKey(key, timeline, play);
    const double now = monotonicSeconds();
    if (!play.paused) {
      play.seconds = std::min(timeline.to, play.seconds + (now - last) * play.speed);
      if (play.seconds >= timeline.to) play.paused = true;
    }
    last = now;
    const PilotView pilot = drawer.draw(play.view, play.seconds, window.width(), window.height());
    window.swapBuffers();
    if (!play.paused) log.row(play.seconds - flight.path.start(), pilot);
    // The title and the console follow the flight's clock: at every key, and else once a
    // second at most.
    const std::string saying = status(play, timeline, flight.path);
    if (saying != said && (!keys.empty() || play.paused || now - lastSaid >= 1.0)) {
      said = saying;
      lastSaid = now;
      window.setTitle(program + ": " + said);
      std::printf("%s\n", said.c_str());
      std::fflush(stdout);
    }
  }
  log.close(logPath);
}

int run(const std::string& program, const Command& command) {
  catchInterrupts();
  // GDAL's own messages would come before the replay's one line on what went wrong.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  try {
    const Replayed flight = loadFlight(command);
    // The summary comes before the first frame of every output.
    std::fputs(summaryText(flight.pilot, flight.analysis,
                           command.imperial ? Units::Imperial : Units::Metric, flight.utcOffsetHours)
                   .c_str(),
               stdout);
    std::fflush(stdout);
    switch (command.output) {
      case Output::Record: record(command, flight); break;
      case Output::Shot: shoot(command, flight); break;
      case Output::Window: fly(program, command, flight); break;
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
