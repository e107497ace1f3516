// The replay, ornilo_replay: the view it computes from a track (plain, in process), and the
// tool as a user runs it on worlds that ornilo_datagen --track makes over elevation tiles the
// test writes: where every fix puts the eye, recordings that are the same frame for frame on
// a loaded machine, a bare frame that is the program's own frame flown by hand, the window's
// keys, and the inputs and failures it refuses in one line. No X server runs unless a test
// starts one for the window or the program.
#include <gtest/gtest.h>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_spatialref.h>
#include <signal.h>

#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/rasters.h"
#include "tests/screenshot.h"
#include "tests/support.h"
#include "tests/tracks.h"
#include "tools/dem/location.h"
#include "tools/replay/camera.h"
#include "tools/replay/font.h"
#include "tools/replay/overlay.h"
#include "tools/replay/path.h"
#include "tools/replay/timeline.h"

namespace {

namespace fs = std::filesystem;
using replay::Attitude;
using replay::Point;
using replay::WorldFix;

const std::string kReplay = ORNILO_REPLAY;
constexpr double kPi = std::numbers::pi;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The view, in process -------------------------------------------------------------

Point forwardOf(const Attitude& a) {
  const double h = a.heading * kPi / 180, c = a.climb * kPi / 180;
  return {std::sin(h) * std::cos(c), std::sin(c), -std::cos(h) * std::cos(c)};
}

// Whatever the attitude, the world camera's eye lands on the asked-for point and looks along
// the heading and climb; a right bank lowers the right of the view. Headings east and west
// put the world camera's turn at its degenerate yaw of a quarter turn.
TEST(ReplayCamera, TheEyeIsWhereAskedAndLooksAlongTheFlight) {
  const Point eye{3.25, 4.5, -7.75};
  const Attitude cases[] = {{0, 0, 0},    {90, 0, 0},   {-90, 0, 25},  {45, 10, 0},
                            {200, -8, -30}, {90, 12, 35}, {359, 44, 60}, {-135, -45, -60}};
  for (const Attitude& a : cases) {
    SCOPED_TRACE(testing::Message() << a.heading << " " << a.climb << " " << a.bank);
    const replay::CameraState state = replay::cameraLookingFrom(eye, a);
    const Point at = replay::eyeOf(state), look = replay::lookOf(state), want = forwardOf(a);
    EXPECT_NEAR(at.x, eye.x, 1e-9);
    EXPECT_NEAR(at.y, eye.y, 1e-9);
    EXPECT_NEAR(at.z, eye.z, 1e-9);
    EXPECT_NEAR(look.x, want.x, 1e-9);
    EXPECT_NEAR(look.y, want.y, 1e-9);
    EXPECT_NEAR(look.z, want.z, 1e-9);
    // The view's up, from the eye's offset (0, 2, 20) and the gaze (0, 0, -1) both turned:
    // tilted to the pilot's right by the bank.
    const Point up{(at.x - state.planeX + 20 * look.x) / 2, (at.y - state.planeY + 20 * look.y) / 2,
                   (at.z - state.planeZ + 20 * look.z) / 2};
    const double h = a.heading * kPi / 180;
    EXPECT_NEAR(up.x * std::cos(h) + up.z * std::sin(h), std::sin(a.bank * kPi / 180), 1e-9);
  }
  // Level and north: the program's own start angles.
  const replay::CameraState north = replay::cameraLookingFrom(eye, {0, 0, 0});
  EXPECT_NEAR(north.yaw, 0, 1e-12);
  EXPECT_NEAR(north.pitch, 0, 1e-12);
  EXPECT_NEAR(north.roll, 0, 1e-12);
  EXPECT_NEAR(north.planeZ, eye.z - 20, 1e-12);
}

// A glider that stands still before take-off, flies north, then circles right at a steady
// rate: the heading is kept while it stands, follows the way it flies, and the bank is that
// of a coordinated turn; at every fix's time the position is the fix.
TEST(ReplayPath, HeadingKeptStandingStillAndBankedInTurns) {
  const double u = 0.002;  // units a metre: a world of 20 km
  std::vector<WorldFix> fixes;
  for (int i = 0; i < 30; ++i) fixes.push_back({1.0 * i, 0, 1, 0});  // on the ground
  double x = 0, z = 0;
  for (int i = 30; i < 90; ++i) fixes.push_back({1.0 * i, x, 1, z -= 10 * u});  // north, 10 m/s
  const double r = 100, period = 30;  // m, s: 20.9 m/s, a turn in 30 s
  const double cx = x + r * u, cz = z;
  for (int i = 1; i <= 300; ++i) {
    const double a = 2 * kPi * i / period;
    fixes.push_back({89.0 + i, cx - r * u * std::cos(a), 1, cz - r * u * std::sin(a)});
  }
  const replay::FlightPath path(fixes, u);
  for (const WorldFix& f : fixes) {
    const Point p = path.positionAt(f.seconds);
    ASSERT_EQ(p.x, f.x);
    ASSERT_EQ(p.z, f.z);
  }
  for (double t = 0; t <= path.end(); t += 0.37) {
    const Attitude a = path.attitudeAt(t);
    ASSERT_TRUE(std::isfinite(a.heading) && std::isfinite(a.climb) && std::isfinite(a.bank)) << t;
  }
  EXPECT_NEAR(path.attitudeAt(5).heading, 0, 1e-6);  // kept from the first move, north
  EXPECT_NEAR(path.attitudeAt(60).heading, 0, 1e-6);
  EXPECT_NEAR(path.attitudeAt(60).bank, 0, 1e-6);
  const double speed = 2 * kPi * r / period, rate = 2 * kPi / period;
  const double bank = std::atan(speed * rate / 9.81) * 180 / kPi;
  for (double t = 200; t < 380; t += 7) {
    SCOPED_TRACE(t);
    const Attitude a = path.attitudeAt(t);
    EXPECT_NEAR(a.bank, bank, 0.5);
    EXPECT_NEAR(a.climb, 0, 1e-9);
    // Clockwise from north through east: the heading grows by a turn every 30 s.
    EXPECT_NEAR(a.heading, path.attitudeAt(t - 30).heading + 360, 0.5);
  }
}

TEST(ReplayTimeline, FramesFromTheFirstMomentToTheLast) {
  const replay::Timeline t{.from = 100, .to = 700, .speed = 20, .fps = 10};
  EXPECT_EQ(t.frames(), 301u);  // floor(600 * 10 / 20) + 1
  EXPECT_EQ(t.secondsOf(0), 100);
  EXPECT_EQ(t.secondsOf(300), 700);
  EXPECT_EQ((replay::Timeline{.from = 0, .to = 10, .speed = 3, .fps = 1}.frames()), 4u);
}

// ---- Tracks and worlds as a user makes them -------------------------------------------

using tracks::igcText;
using tracks::kStartLat;
using tracks::kStartLon;
using tracks::LoggedFix;
using tracks::straightFlight;
const double kLatPerMetre = 60000 / 111200.0;
const double kLonPerMetre = 60000 / (111320.0 * std::cos(47.5 * kPi / 180));

// 25 turns to the right on a circle of 150 m, climbing 1.5 m/s, a fix every 2 s.
std::vector<LoggedFix> circlingClimb() {
  std::vector<LoggedFix> fixes;
  for (long i = 0; i <= 25 * 15; ++i) {
    const double a = 2 * kPi * i / 15.0;
    fixes.push_back({2 * i, kStartLat + std::lround(150 * std::sin(a) * kLatPerMetre),
                     kStartLon + std::lround(150 * (1 - std::cos(a)) * kLonPerMetre), 1300 + 3 * i});
  }
  return fixes;
}

// Due north and level, a fix every 10 s: the view the program starts with, moved.
std::vector<LoggedFix> northFlight() {
  std::vector<LoggedFix> fixes;
  for (long i = 0; i <= 30; ++i) fixes.push_back({10 * i, kStartLat + 100 * i, kStartLon, 1400});
  return fixes;
}

// A folder with the track as FILE.gpx and FILE.igc, and the world made around it.
struct Flown {
  std::string folder, gpx, igc, world;
};

Flown makeFlight(const std::string& name, const std::vector<LoggedFix>& fixes) {
  Flown flown;
  flown.folder = test::makeTempDir();
  flown.gpx = flown.folder + "/" + name + ".gpx";
  flown.igc = flown.folder + "/" + name + ".igc";
  flown.world = flown.folder + "/world";
  test::writeFile(flown.gpx, tracks::gpxText(fixes));
  test::writeFile(flown.igc, igcText(fixes));
  const test::RunResult made = tracks::makeWorld({flown.igc}, flown.world);
  EXPECT_EQ(made.status, 0) << made.err;
  return flown;
}

// The replay as a user runs it, with no X server to be had.
test::RunResult replayRun(const std::vector<std::string>& arguments, test::RunOptions options = {}) {
  std::vector<std::string> argv{kReplay};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.env["DISPLAY"] = std::nullopt;
  options.timeout = std::chrono::seconds(300);
  return test::run(argv, options);
}

// Where world.json puts a logged fix, worked out here with OGR from the file itself.
class WorldPlace {
 public:
  explicit WorldPlace(const std::string& world)
      : location_(dem::readWorldJson(world + "/source/world.json")) {
    wgs84_.importFromEPSG(4326);
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    grid_.importFromWkt(location_.crs.c_str());
    grid_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform_.reset(OGRCreateCoordinateTransformation(&wgs84_, &grid_));
  }
  Point of(const LoggedFix& fix) const {
    double e = fix.lon / 60000.0, n = fix.lat / 60000.0;
    EXPECT_TRUE(transform_->Transform(1, &e, &n));
    const double u = location_.unitsPerMetre;
    return {(e - location_.originE) * u,
            (fix.metres - location_.baseMetres) * u * location_.exaggeration,
            -(n - location_.originN) * u};
  }

 private:
  dem::WorldLocation location_;
  OGRSpatialReference wgs84_, grid_;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
};

// The rows of a --log file, each its ten numbers, of the pilot named (all pilots when empty).
std::vector<std::array<double, 10>> logRows(const std::string& path, const std::string& pilot = "") {
  std::istringstream lines(test::readFile(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "seconds,fix_x,fix_y,fix_z,yaw,pitch,roll,plane_x,plane_y,plane_z,pilot");
  std::vector<std::array<double, 10>> rows;
  while (std::getline(lines, line)) {
    std::array<double, 10> row{};
    std::istringstream cells(line);
    std::string cell;
    for (double& value : row) {
      std::getline(cells, cell, ',');
      value = std::stod(cell);
    }
    std::getline(cells, cell);
    if (pilot.empty() || cell == pilot) rows.push_back(row);
  }
  return rows;
}

replay::CameraState stateOf(const std::array<double, 10>& row) {
  return {row[4], row[5], row[6], row[7], row[8], row[9]};
}

// ---- Where the eye is -----------------------------------------------------------------

// At every fix of a straight flight and of a climb of 25 turns, from GPX and IGC alike, the
// eye of the state each frame was drawn with is where world.json puts the fix.
TEST(ReplayFlight, EveryFixPutsTheEyeOnTheFix) {
  struct Case {
    std::string name;
    std::vector<LoggedFix> fixes;
    std::string speed;  // so that frames fall on the fixes: a frame every 30 s or 2 s
  };
  for (const Case& c : {Case{"straight", straightFlight(), "750"}, Case{"circling", circlingClimb(), "50"}}) {
    SCOPED_TRACE(c.name);
    const Flown flown = makeFlight(c.name, c.fixes);
    const WorldPlace place(flown.world);
    for (const std::string& track : {flown.gpx, flown.igc}) {
      SCOPED_TRACE(track);
      const std::string log = flown.folder + "/frames.csv";
      const test::RunResult result =
          replayRun({"--data", flown.world, "--track", track, "--record", flown.folder + "/v.mp4",
                     "--size", "32x16", "--speed", c.speed, "--log", log, "--overlay", "none"});
      ASSERT_EQ(result.status, 0) << result.err;
      const std::vector<std::array<double, 10>> rows = logRows(log);
      ASSERT_EQ(rows.size(), c.fixes.size());
      double worst = 0;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_NEAR(rows[i][0], c.fixes[i].seconds, 1e-9);
        const Point want = place.of(c.fixes[i]);
        const Point eye = replay::eyeOf(stateOf(rows[i]));
        worst = std::max({worst, std::fabs(eye.x - want.x), std::fabs(eye.y - want.y),
                          std::fabs(eye.z - want.z)});
        EXPECT_NEAR(rows[i][1], want.x, 1e-6);
        EXPECT_NEAR(rows[i][3], want.z, 1e-6);
      }
      EXPECT_LT(worst, 0.001);
    }
    fs::remove_all(flown.folder);
  }
}

// ---- Recordings -----------------------------------------------------------------------

// The decoded frames of a video, one checksum line a frame.
std::vector<std::string> frameSums(const std::string& video) {
  const test::RunResult sums =
      test::run({"/usr/bin/ffmpeg", "-v", "error", "-i", video, "-f", "framemd5", "-"});
  EXPECT_EQ(sums.status, 0) << sums.err;
  std::vector<std::string> frames;
  std::istringstream lines(sums.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') frames.push_back(line);
  return frames;
}

// Processes that keep every core busy while they live.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
      spinners_.push_back(std::make_unique<test::Child>(
          std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}));
  }

 private:
  std::vector<std::unique_ptr<test::Child>> spinners_;  // killed as they go
};

// Frame k shows the moment k * speed / fps: floor(duration * fps / speed) + 1 frames, and the
// very same frames from a run on a machine that is busy with other work.
TEST(ReplayRecord, TheSameFramesOnAQuietAndABusyMachine) {
  const Flown flown = makeFlight("straight", straightFlight());
  const auto recordTo = [&](const std::string& video) {
    const test::RunResult result =
        replayRun({"--data", flown.world, "--track", flown.igc, "--record", video, "--size",
                   "96x48", "--speed", "20", "--fps", "10", "--view", "chase"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,  // the summary alone
              "pilot: straight\nduration 0:10:00, distance 2.0 km, highest 1600 m, best climb "
              "+0.2 m/s over 20 s\nthermals: 0 (average climb 0.0 m/s, total gain 0 m)\n");
    EXPECT_EQ(result.err, "");  // no terminal: no progress line
  };
  const std::string quiet = flown.folder + "/quiet.webm", busy = flown.folder + "/busy.webm";
  recordTo(quiet);
  {
    const BusyMachine load;
    recordTo(busy);
  }
  const std::vector<std::string> a = frameSums(quiet), b = frameSums(busy);
  EXPECT_EQ(a.size(), 301u);  // 600 s at 20 times real time, 10 frames a second
  EXPECT_EQ(a, b);
  EXPECT_NE(a.front(), a.back());
  EXPECT_EQ(test::readFile(quiet).substr(0, 4), "\x1a\x45\xdf\xa3");  // WebM's EBML header
  for (const auto& entry : fs::directory_iterator(flown.folder))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();

  // --from and --to cut the same frames out of the flight: a minute at 20 times real time.
  const std::string cut = flown.folder + "/cut.mp4";
  const test::RunResult part =
      replayRun({"--data", flown.world, "--track", flown.igc, "--record", cut, "--size", "96x48",
                 "--speed", "20", "--fps", "10", "--view", "chase", "--from", "60", "--to", "120"});
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_EQ(frameSums(cut).size(), 31u);
  fs::remove_all(flown.folder);
}

// A disk that fills while ffmpeg writes: a failure, with ffmpeg's words, and nothing left.
TEST(ReplayRecord, AFullDiskIsAFailure) {
  const Flown flown = makeFlight("straight", straightFlight());
  const std::string disk = flown.folder + "/disk";
  fs::create_directories(disk);
  if (test::run({"/bin/mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}).status != 0) {
    fs::remove_all(flown.folder);
    GTEST_SKIP() << "a small file system needs mount, as root";
  }
  const test::RunResult result =
      replayRun({"--data", flown.world, "--track", flown.igc, "--record", disk + "/v.mp4",
                 "--size", "320x160", "--speed", "10"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.rfind("ornilo_replay: ffmpeg ", 0) == 0) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(fs::is_empty(disk));
  test::run({"/bin/umount", disk});
  fs::remove_all(flown.folder);
}

// ---- The same scene -------------------------------------------------------------------

// The mean difference of two pictures of the same size, over every channel of every pixel.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += std::abs(a[i] - b[i]);
  return a.empty() ? 255.0 : sum / static_cast<double>(a.size());
}

// The program on a server of its own, flown by hand to `state` in whole key strokes (a
// stroke, press and release, moves a value two steps): its window's pixels, RGB from the top.
std::vector<unsigned char> handFlown(const std::string& world, const replay::CameraState& state) {
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.cwd = world;
  options.env["DISPLAY"] = server.display();
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  EXPECT_TRUE(flight->waitForLines(2)) << flight->out();
  struct Steered {
    double value, step;
    const char *plus, *minus;
  };
  const Steered steered[] = {{state.yaw, 0.1, "e", "q"},       {state.pitch, 0.1, "Down", "Up"},
                             {state.roll, 0.2, "Left", "Right"}, {state.planeX, 0.02, "d", "a"},
                             {state.planeY, 0.01, "w", "s"},     {state.planeZ, 0.02, "b", "space"}};
  std::vector<std::string> keys{"mousemove", "10", "10", "key", "--delay", "0"};
  for (const Steered& s : steered) {
    const long strokes = std::lround(s.value / (2 * s.step));
    for (long i = 0; i < std::labs(strokes); ++i) keys.push_back(strokes > 0 ? s.plus : s.minus);
  }
  EXPECT_EQ(test::xdotool(server.display(), keys), 0);
  const int frames = static_cast<int>(std::count(flight->out().begin(), flight->out().end(), '\n'));
  EXPECT_TRUE(flight->waitForLines(frames + 4));
  const std::vector<unsigned char> pixels = test::windowPixels(server.display());
  EXPECT_FALSE(pixels.empty());
  test::xdotool(server.display(), {"key", "Escape"});
  EXPECT_EQ(flight->wait().status, 0);
  return pixels;
}

// With --overlay none the replay's frame is the program's frame: a flight north, level,
// shot off screen at a fix, against the program flown by hand to the nearest key strokes of
// the logged state. What is left apart is under a key stroke; a frame 30 s later, for
// comparison, is much further.
TEST(ReplayScene, TheBareFrameIsTheProgramsFrameFlownByHand) {
  const Flown flown = makeFlight("north", northFlight());
  const auto shotAt = [&](const std::string& at, const std::string& name) {
    const test::RunResult result =
        replayRun({"--data", flown.world, "--track", flown.igc, "--at", at, "--shot",
                   flown.folder + "/" + name + ".png", "--log", flown.folder + "/" + name + ".csv",
                   "--overlay", "none"});
    EXPECT_EQ(result.status, 0) << result.err;
    return test::rgbPixels(flown.folder + "/" + name + ".png");
  };
  const std::vector<unsigned char> replayed = shotAt("150", "at150");
  const std::vector<unsigned char> later = shotAt("180", "at180");
  ASSERT_EQ(replayed.size(), 1280u * 640 * 3);
  const std::vector<std::array<double, 10>> rows = logRows(flown.folder + "/at150.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0][4], 0, 1e-6);  // yaw: north
  EXPECT_NEAR(rows[0][5], 0, 1e-6);  // level
  const std::vector<unsigned char> byHand = handFlown(flown.world, stateOf(rows[0]));
  const double apart = meanDifference(byHand, replayed);
  const double moved = meanDifference(byHand, later);
  RecordProperty("apart", std::to_string(apart));
  RecordProperty("moved", std::to_string(moved));
  EXPECT_LT(apart, 2.0);
  EXPECT_GT(moved, 4 * apart);
  fs::remove_all(flown.folder);
}

// ---- What the replay refuses ----------------------------------------------------------

// Worlds and tracks that cannot be replayed: one line on standard error, status 1, nothing
// written, nothing drawn.
TEST(ReplayInput, BadWorldsAndTracksAreRefusedInOneLine) {
  const Flown flown = makeFlight("straight", straightFlight());
  const std::string good = test::readFile(flown.world + "/source/world.json");
  const dem::WorldLocation location = dem::readWorldJson(flown.world + "/source/world.json");
  const auto jsonWith = [&](const std::string& crs, const std::string& origin,
                            const std::string& units) {
    return "{\"crs\": " + crs + ", \"origin\": " + origin + ", \"units_per_metre\": " + units +
           ", \"exaggeration\": 1, \"base_metres\": 0}";
  };
  // The crs as world.json quotes it.
  const std::size_t crsAt = good.find("\"crs\":") + 6;
  const std::string crs = good.substr(crsAt, good.find(",\n", crsAt) - crsAt);
  const std::string origin = "[" + std::to_string(location.originE) + ", " +
                             std::to_string(location.originN) + "]";
  struct Case {
    std::string name;
    std::optional<std::string> json;  // none: no world.json at all
    std::string track;
    std::string message;  // after "ornilo_replay: "; WORLD and TRACK stand for the paths
  };
  const std::string json = "WORLD/source/world.json";
  const std::vector<Case> cases{
      {"no world.json", std::nullopt, flown.igc,
       "WORLD has no source/world.json, which says where its world lies (a synthetic world "
       "cannot be replayed); make one with ornilo-datagen --track FILE"},
      {"not JSON", "crs = here", flown.igc, "cannot read " + json + ": not a JSON file"},
      {"units 0", jsonWith(crs, origin, "0"), flown.igc,
       json + ": units_per_metre must be above 0, not 0.000000"},
      {"units negative", jsonWith(crs, origin, "-0.002"), flown.igc,
       json + ": units_per_metre must be above 0, not -0.002000"},
      {"units missing", "{\"crs\": " + crs + ", \"origin\": " + origin + "}", flown.igc,
       json + " has no number units_per_metre"},
      {"origin of text", jsonWith(crs, "[\"east\", 5]", "0.002"), flown.igc,
       json + " has no origin [E0, N0] of two finite numbers"},
      {"geographic", jsonWith("\"EPSG:4326\"", origin, "0.002"), flown.igc,
       json + ": its crs is geographic; a world lies on a projected grid"},
      {"unreadable crs", jsonWith("\"a grid of my own\"", origin, "0.002"), flown.igc,
       json + ": its crs is not a coordinate system GDAL can read"},
      {"not a track", good, flown.folder + "/notes.txt",
       "TRACK is not a track: neither GPX track points nor IGC B records"},
      {"elsewhere", good, flown.folder + "/far.igc",
       "TRACK leaves the world of WORLD at fix 1; make the world with ornilo-datagen --track"},
  };
  test::writeFile(flown.folder + "/notes.txt", "just some notes\n");
  test::writeFile(flown.folder + "/far.igc",
                  igcText({{0, kStartLat + 60000, kStartLon, 1000}, {60, kStartLat + 60100, kStartLon, 1000}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.json) test::writeFile(flown.world + "/source/world.json", *c.json);
    else fs::remove(flown.world + "/source/world.json");
    const std::string shot = flown.folder + "/shot.png";
    const test::RunResult result =
        replayRun({"--data", flown.world, "--track", c.track, "--shot", shot});
    std::string message = c.message;
    for (const auto& [word, path] : {std::pair<std::string, std::string>{"WORLD", flown.world},
                                     {"TRACK", c.track}})
      for (std::size_t at; (at = message.find(word)) != std::string::npos;) message.replace(at, word.size(), path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ornilo_replay: " + message + "\n");
    EXPECT_FALSE(fs::exists(shot));
  }
  test::writeFile(flown.world + "/source/world.json", good);
  // Without --record or --shot the replay opens a window, which needs a display.
  const test::RunResult windowless = replayRun({"--data", flown.world, "--track", flown.igc});
  EXPECT_EQ(windowless.status, 1);
  EXPECT_TRUE(contains(windowless.err, "cannot open the display")) << windowless.err;
  fs::remove(flown.world + "/CPP/PIXEL/sea.png");
  const test::RunResult lacking = replayRun({"--data", flown.world, "--track", flown.igc, "--shot", "x.png"});
  EXPECT_EQ(lacking.status, 1);
  EXPECT_EQ(lacking.err, "ornilo_replay: " + flown.world +
                             " has no CPP/PIXEL/sea.png: not a data root that ornilo-datagen wrote\n");

  fs::remove_all(flown.folder);
}

// Command lines that cannot be used: status 2, the reason and a pointer to the help.
TEST(ReplayInput, UsageErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--track", "t.igc"}, "--data is required"},
      {{"--data", "d", "--track", "t.igc", "--view", "sideways"}, "--view takes cockpit or chase, not 'sideways'"},
      {{"--data", "d", "--track", "t.igc", "--record", "v.avi"}, "--record writes FILE.mp4 or FILE.webm, not 'v.avi'"},
      {{"--data", "d", "--track", "t.igc", "--record", "v.mp4", "--size", "99x50"}, "--record needs an even --size, not 99x50"},
      {{"--data", "d", "--track", "t.igc", "--record", "v.mp4", "--shot", "s.png"}, "--record and --shot make one output each"},
      {{"--data", "d", "--track", "t.igc", "--at", "5"}, "--at names the frame of --shot"},
      {{"--data", "d", "--track", "t.igc", "--at", "soon", "--shot", "s.png"}, "--at takes seconds from the first fix or end, not 'soon'"},
      {{"--data", "d", "--track", "t.igc", "--from", "60", "--to", "30", "--shot", "s.png"}, "--from must come before --to"},
      {{"--data", "d", "--track", "t.igc", "--overlay", "clouds"}, "--overlay takes none, all or a list of track, readout and barograph, not 'clouds'"},
      {{"--data", "d", "--track", "t.igc", "--size", "10x10"}, "--size takes WIDTHxHEIGHT, each from 16 to 8192 pixels, not '10x10'"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const test::RunResult result = replayRun(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, message)) << result.err;
    EXPECT_TRUE(contains(result.err, "Run with --help for more information.")) << result.err;
  }
}

// A fake ffmpeg in a folder of its own, put first on the PATH: it notes its process id and
// then does what `body` says.
std::string fakeFfmpeg(const std::string& folder, const std::string& body) {
  const std::string bin = folder + "/bin";
  fs::create_directories(bin);
  test::writeFile(bin + "/ffmpeg", "#!/bin/sh\necho $$ > " + folder + "/ffmpeg.pid\n" + body + "\n");
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  return bin;
}

bool processAlive(const std::string& pidFile) {
  const std::string text = test::readFile(pidFile);
  return !text.empty() && ::kill(std::stoi(text), 0) == 0;
}

// A recording that cannot be made or fails on the way: one line, status 1 (or the signal's
// status), no ffmpeg left running, and nothing under the video's name or a temporary one.
TEST(ReplayRecord, FailuresLeaveNoVideoBehind) {
  const Flown flown = makeFlight("straight", straightFlight());
  const std::string video = flown.folder + "/out/v.mp4";
  fs::create_directories(flown.folder + "/out");
  const auto noVideo = [&] {
    for (const auto& entry : fs::directory_iterator(flown.folder + "/out")) ADD_FAILURE() << entry.path();
  };
  const std::vector<std::string> record{"--data", flown.world, "--track", flown.igc,
                                        "--size", "64x32", "--speed", "1", "--record", video};
  struct Case {
    std::string name, path, message;
  };
  const std::string bare = flown.folder + "/bare";
  fs::create_directories(bare);
  const std::vector<Case> cases{
      {"no ffmpeg", bare, "cannot record: ffmpeg is not on the PATH (install ffmpeg)"},
      {"fails at once", fakeFfmpeg(flown.folder + "/f1", "echo 'Unknown encoder' >&2; exit 1"),
       "ffmpeg stopped while recording " + video + " (ffmpeg: Unknown encoder)"},
      {"fails mid-way", fakeFfmpeg(flown.folder + "/f2", "head -c 500000 >/dev/null; echo 'No space left on device' >&2; exit 1"),
       "ffmpeg stopped while recording " + video + " (ffmpeg: No space left on device)"},
      {"fails at the end", fakeFfmpeg(flown.folder + "/f3", "cat >/dev/null; echo 'Conversion failed!' >&2; exit 1"),
       "ffmpeg failed to write " + video + " (ffmpeg: Conversion failed!)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options;
    options.env["PATH"] = c.path + ":/bin:/usr/bin";
    if (c.name == "no ffmpeg") options.env["PATH"] = c.path;
    std::vector<std::string> arguments = record;
    if (c.name == "fails at the end") arguments[7] = "600";
    const test::RunResult result = replayRun(arguments, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ornilo_replay: " + c.message + "\n");
    noVideo();
  }
  const test::RunResult nowhere = replayRun({"--data", flown.world, "--track", flown.igc, "--record",
                                             flown.folder + "/missing/v.webm"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "ornilo_replay: cannot write " + flown.folder +
                             "/missing/v.webm: No such file or directory\n");

  // SIGTERM and SIGINT in the middle of a long recording: ended within a second, ffmpeg gone.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string folder = flown.folder + "/s" + std::to_string(signal);
    test::RunOptions options;
    options.env["PATH"] = fakeFfmpeg(folder, "cat >/dev/null") + ":/bin:/usr/bin";
    options.env["DISPLAY"] = std::nullopt;
    std::vector<std::string> argv{kReplay};
    argv.insert(argv.end(), record.begin(), record.end());
    test::Child child(argv, options);
    for (int i = 0; i < 200 && !fs::exists(folder + "/ffmpeg.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child.pid(), signal);
    const test::RunResult result = child.wait(std::chrono::seconds(2));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_FALSE(processAlive(folder + "/ffmpeg.pid"));
    noVideo();
  }
  fs::remove_all(flown.folder);
}

}  // namespace

namespace {

// ---- The window -----------------------------------------------------------------------

// The replay's window on a private server, steered by real key events: Space pauses (and the
// paused window stands still), Right seeks, Up doubles the speed, v changes the view, and
// Escape ends it with status 0. The console follows the flight's clock.
TEST(ReplayWindow, KeysPauseSeekAndQuit) {
  const Flown flown = makeFlight("straight", straightFlight());
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.env["DISPLAY"] = server.display();
  test::Child replayed({kReplay, "--data", flown.world, "--track", flown.igc, "--speed", "10",
                        "--size", "320x160"},
                       options);
  ASSERT_TRUE(replayed.waitForLines(4)) << replayed.out();  // the summary, then the clock
  EXPECT_TRUE(contains(replayed.out(), "10:00:0")) << replayed.out();
  EXPECT_TRUE(contains(replayed.out(), " of 0:10:00, 10 times real time\n")) << replayed.out();
  const auto keys = [&](const std::vector<std::string>& names) {
    // No window manager: the keyboard goes to the window under the pointer.
    std::vector<std::string> arguments{"mousemove", "10", "10", "key", "--delay", "50"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    EXPECT_EQ(test::xdotool(server.display(), arguments), 0);
  };
  const auto window = [&] { return test::windowPixels(server.display()); };
  keys({"space"});
  ASSERT_TRUE(replayed.waitForLines(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string pausedAt = replayed.out();
  EXPECT_TRUE(contains(pausedAt, ", paused\n")) << pausedAt;
  const std::vector<unsigned char> first = window();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(window(), first);
  EXPECT_EQ(replayed.out(), pausedAt);

  keys({"Right", "Up"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(contains(replayed.out(), " 20 times real time, paused\n")) << replayed.out();
  keys({"v"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(window(), first);  // seeked 30 s and seen from behind
  keys({"Escape"});
  const test::RunResult result = replayed.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  fs::remove_all(flown.folder);
}

}  // namespace

namespace {

// ---- What a pilot sees ----------------------------------------------------------------

// The summary before the first frame lists the circling climb as one thermal of 25 turns at
// 1.5 m/s; --summary-only prints it and draws nothing.
TEST(ReplayOverlay, TheSummaryListsTheThermal) {
  const Flown flown = makeFlight("circling", circlingClimb());
  const test::RunResult result =
      replayRun({"--data", flown.world, "--track", flown.igc, "--summary-only"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "\nthermal 1 at 10:00:")) << result.out;
  EXPECT_TRUE(contains(result.out, "\nthermals: 1 (average climb 1.5 m/s, total gain ")) << result.out;
  double turns = 0;
  const std::size_t at = result.out.find("thermal 1 at ");
  ASSERT_NE(at, std::string::npos);
  std::sscanf(result.out.c_str() + result.out.find(", ", at) + 2, "%lf turns", &turns);
  EXPECT_NEAR(turns, 25, 1);
  EXPECT_EQ(result.err, "");
  fs::remove_all(flown.folder);
}

// The default frame differs from the bare one where the readout and the barograph stand and
// along the track; the readout's first digit reads back as the font's pixels.
TEST(ReplayOverlay, OverlaysAreDrawnAndTheirTextReads) {
  const Flown flown = makeFlight("circling", circlingClimb());
  const auto shot = [&](const std::string& overlay) {
    const std::string file = flown.folder + "/" + overlay + ".png";
    const test::RunResult result = replayRun({"--data", flown.world, "--track", flown.igc,
                                              "--at", "300", "--view", "chase", "--shot", file,
                                              "--overlay", overlay});
    EXPECT_EQ(result.status, 0) << result.err;
    return test::rgbPixels(file);
  };
  const std::vector<unsigned char> bare = shot("none"), all = shot("all"), track = shot("track");
  ASSERT_EQ(bare.size(), 1280u * 640 * 3);
  const auto differsIn = [&](const std::vector<unsigned char>& a, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) count += a[(y * 1280 + x) * 3 + c] != bare[(y * 1280 + x) * 3 + c];
    return count;
  };
  EXPECT_GT(differsIn(all, 0, 0, 200, 150), 1000);     // the readout
  EXPECT_GT(differsIn(all, 0, 560, 1280, 640), 10000);  // the barograph
  EXPECT_EQ(differsIn(track, 0, 0, 200, 150) + differsIn(track, 0, 600, 1280, 640) > 0,
            differsIn(track, 0, 0, 1280, 640) > 0);
  EXPECT_GT(differsIn(track, 0, 0, 1280, 640), 500);   // the line, the marks, the shadow

  // "10:05:00 UTC": the first glyph is a 1, drawn white at the readout's place.
  const replay::TextLayout layout = replay::readoutLayout(1280, 640);
  for (int row = 0; row < replay::kGlyphHeight; ++row) {
    for (int column = 0; column < replay::kGlyphWidth; ++column) {
      const int x = layout.left + column * layout.scale, y = layout.top + row * layout.scale;
      const unsigned char* p = &all[(y * 1280 + x) * 3];
      const bool white = p[0] > 240 && p[1] > 240 && p[2] > 240;
      EXPECT_EQ(white, replay::glyphPixel('1', column, row)) << column << ", " << row;
    }
  }
  fs::remove_all(flown.folder);
}

}  // namespace

namespace {

// ---- Several pilots -------------------------------------------------------------------

// Fixes `seconds` later and `metres` further east.
std::vector<LoggedFix> shifted(std::vector<LoggedFix> fixes, long seconds, double metres) {
  for (LoggedFix& f : fixes) {
    f.seconds += seconds;
    f.lon += std::lround(metres * kLonPerMetre);
  }
  return fixes;
}

// Two pilots who start ten minutes apart, named by their IGC headers: before the second one
// starts it waits at its first fix, and at every fix time each pilot is where world.json
// puts its fix; the summary has a block for each and a table.
TEST(ReplayGroup, TwoPilotsTenMinutesApartOnOneTimeline) {
  const std::string folder = test::makeTempDir();
  const std::vector<LoggedFix> early = straightFlight(), late = shifted(straightFlight(), 600, 500);
  test::writeFile(folder + "/anna.igc",
                  igcText(early, "HFDTE010524\r\nHFPLTPILOTINCHARGE:Anna Berg\r\nHFCIDCOMPETITIONID:AB1\r\n"));
  test::writeFile(folder + "/bo.igc", igcText(late, "HFDTE010524\r\nHFPLTPILOT:Bo Lind\r\n"));
  ASSERT_EQ(tracks::makeWorld({folder + "/anna.igc", folder + "/bo.igc"}, folder + "/world").status, 0);
  const WorldPlace place(folder + "/world");
  const std::string log = folder + "/frames.csv";
  const test::RunResult result = replayRun(
      {"--data", folder + "/world", "--track", folder + "/anna.igc", "--track", folder + "/bo.igc",
       "--record", folder + "/group.mp4", "--size", "64x32", "--speed", "750", "--log", log});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "pilot: Anna Berg (AB1)\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\npilot: Bo Lind\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\npilots: 2\n 1 Anna Berg (AB1): 0:10:00, ")) << result.out;
  EXPECT_TRUE(contains(result.out, "\n 2 Bo Lind: 0:10:00, ")) << result.out;

  // A frame every 30 s from 10:00 to 10:20: 41 frames, a row for each pilot in each.
  const std::vector<std::array<double, 10>> anna = logRows(log, "Anna Berg (AB1)"), bo = logRows(log, "Bo Lind");
  ASSERT_EQ(anna.size(), 41u);
  ASSERT_EQ(bo.size(), 41u);
  double worst = 0;
  const auto near = [&](const std::array<double, 10>& row, const LoggedFix& fix) {
    const Point want = place.of(fix);
    const Point eye = replay::eyeOf(stateOf(row));
    worst = std::max({worst, std::fabs(row[1] - want.x), std::fabs(row[3] - want.z),
                      std::fabs(eye.x - want.x), std::fabs(eye.y - want.y), std::fabs(eye.z - want.z)});
  };
  for (std::size_t k = 0; k < 41; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(anna[k][0], 30.0 * k);
    near(anna[k], early[std::min<std::size_t>(k, 20)]);   // landed: at its last fix
    near(bo[k], late[k < 20 ? 0 : k - 20]);               // not yet started: at its first fix
  }
  EXPECT_LT(worst, 0.001);

  // Tracks of different days share the one timeline: a day later is a day later.
  test::writeFile(folder + "/next.igc", igcText(straightFlight(), "HFDTE020524\r\n"));
  const test::RunResult days = replayRun({"--data", folder + "/world", "--track", folder + "/anna.igc",
                                          "--track", folder + "/next.igc", "--at", "end", "--shot",
                                          folder + "/end.png", "--log", log});
  ASSERT_EQ(days.status, 0) << days.err;
  const std::vector<std::array<double, 10>> end = logRows(log);
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0][0], 86400.0 + 600);
  // An undated IGC cannot join others; --follow must name a pilot there is.
  test::writeFile(folder + "/undated.igc", igcText(straightFlight(), ""));
  const test::RunResult undated = replayRun({"--data", folder + "/world", "--track", folder + "/anna.igc",
                                             "--track", folder + "/undated.igc", "--summary-only"});
  EXPECT_EQ(undated.status, 1);
  EXPECT_EQ(undated.err, "ornilo_replay: " + folder + "/undated.igc has no date (an IGC file's HFDTE "
                         "header): several tracks share one timeline only when each has its date\n");
  const test::RunResult nobody = replayRun({"--data", folder + "/world", "--track", folder + "/anna.igc",
                                            "--follow", "Cleo", "--summary-only"});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_EQ(nobody.err, "ornilo_replay: --follow Cleo: no such pilot; the pilots are 1 Anna Berg (AB1)\n");
  fs::remove_all(folder);
}

// In the window Tab follows the next pilot and a number key hides one, by real key events.
TEST(ReplayGroup, TabFollowsAndNumbersHide) {
  const std::string folder = test::makeTempDir();
  test::writeFile(folder + "/a.igc", igcText(straightFlight(), "HFDTE010524\r\nHFPLTPILOT:Ada\r\n"));
  test::writeFile(folder + "/b.igc", igcText(shifted(straightFlight(), 60, 300), "HFDTE010524\r\nHFPLTPILOT:Ben\r\n"));
  ASSERT_EQ(tracks::makeWorld({folder + "/a.igc", folder + "/b.igc"}, folder + "/world").status, 0);
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.env["DISPLAY"] = server.display();
  test::Child replayed({kReplay, "--data", folder + "/world", "--track", folder + "/a.igc", "--track",
                        folder + "/b.igc", "--size", "320x160", "--follow", "Ben"},
                       options);
  // Waits for `text` in what the replay says after the last thing waited for.
  std::size_t seen = 0;
  const auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 100 && replayed.out().find(text, seen) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t at = replayed.out().find(text, seen);
    if (at == std::string::npos) return false;
    seen = at + text.size();
    return true;
  };
  const auto keys = [&](const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"mousemove", "10", "10", "key", "--delay", "50"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    EXPECT_EQ(test::xdotool(server.display(), arguments), 0);
  };
  EXPECT_TRUE(waitFor(", following Ben (2 of 2)")) << replayed.out();
  keys({"Tab"});
  EXPECT_TRUE(waitFor(", following Ada (1 of 2)")) << replayed.out();
  keys({"shift+Tab"});
  EXPECT_TRUE(waitFor(", following Ben (2 of 2)")) << replayed.out();
  keys({"1"});
  EXPECT_TRUE(waitFor("pilot 1 Ada hidden\n")) << replayed.out();
  keys({"Tab"});  // the only one shown stays followed
  EXPECT_TRUE(waitFor(", following Ben (2 of 2)")) << replayed.out();
  keys({"2"});
  EXPECT_TRUE(waitFor("pilot 2 Ben hidden\n")) << replayed.out();
  keys({"2"});
  EXPECT_TRUE(waitFor("pilot 2 Ben shown\n")) << replayed.out();
  keys({"Escape"});
  const test::RunResult result = replayed.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  fs::remove_all(folder);
}

}  // namespace

namespace {

// ---- Where a world lies ---------------------------------------------------------------

// world.json places a cell of the cut raster where the layers have it: a ground vertex of
// the layer files lies on a cell's centre, at that cell's height.
TEST(ReplayWorld, WorldJsonPutsTheCutRastersCellsWhereTheLayersAre) {
  const Flown flown = makeFlight("straight", straightFlight());
  const std::string& folder = flown.folder;
  const std::string& world = flown.world;
  const dem::WorldLocation location = dem::readWorldJson(world + "/source/world.json");

  GDALAllRegister();
  GDALDatasetH cut = GDALOpen((world + "/source/dem.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(cut, nullptr);
  OGRSpatialReference cutSrs(GDALGetProjectionRef(cut)), jsonSrs(location.crs.c_str());
  EXPECT_TRUE(cutSrs.IsSame(&jsonSrs));
  std::array<double, 6> t{};
  GDALGetGeoTransform(cut, t.data());
  const int width = GDALGetRasterXSize(cut), height = GDALGetRasterYSize(cut);
  std::vector<float> cells(static_cast<std::size_t>(width) * height);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(cut, 1), GF_Read, 0, 0, width, height, cells.data(),
                         width, height, GDT_Float32, 0, 0), CE_None);
  GDALClose(cut);

  // Every vertex of the place's own ground in the forest and desert layers (not the ground
  // beyond it, nor the walls down to it); the files keep 4 significant digits.
  int checked = 0;
  for (const char* layer : {"/C/DATA/forest.fs", "/C/DATA/desert.fs"}) {
    std::istringstream records(test::readFile(world + layer));
    std::string word;
    double s, tt;
    std::vector<std::array<double, 3>> own;
    std::array<std::array<double, 3>, 3> corner;
    while (records >> word >> s >> tt >> corner[0][0] >> corner[0][1] >> corner[0][2] >> word >>
           s >> tt >> corner[1][0] >> corner[1][1] >> corner[1][2] >> word >> s >> tt >>
           corner[2][0] >> corner[2][1] >> corner[2][2]) {
      if (test::placesOwnGround({{{corner[0][0], corner[0][2]},
                                  {corner[1][0], corner[1][2]},
                                  {corner[2][0], corner[2][2]}}}))
        own.insert(own.end(), corner.begin(), corner.end());
    }
    for (const auto& [x, y, z] : own) {
      const double e = x / location.unitsPerMetre + location.originE;
      const double n = -z / location.unitsPerMetre + location.originN;
      const double column = (e - t[0]) / t[1] - 0.5, row = (n - t[3]) / t[5] - 0.5;
      ASSERT_NEAR(column, std::round(column), 0.05) << x << " " << z;
      ASSERT_NEAR(row, std::round(row), 0.05) << x << " " << z;
      const float metres = cells[std::lround(row) * width + std::lround(column)];
      const double expected = (metres - location.baseMetres) * location.unitsPerMetre * location.exaggeration;
      ASSERT_NEAR(y, expected, std::max(1e-3, std::fabs(expected) * 1e-3)) << x << " " << z;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  fs::remove_all(folder);
}

}  // namespace
