// A recorded flight relived: tracks the test writes (GPX and IGC of the same fixes) become a
// world with ornilo_datagen --track over elevation tiles the test makes, and a replay with
// tools/fly --track, whose last frame is compared, pixel for pixel, with a flight flown by
// hand with the same keys. Also the plan's arithmetic, the IGC reader, where world.json puts
// a cell of the cut raster, and the tracks the generator refuses.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rasters.h"
#include "tests/screenshot.h"
#include "tests/support.h"
#include "tools/dem/location.h"
#include "tools/dem/track.h"
#include "tools/replay/plan.h"

namespace {

namespace fs = std::filesystem;
using replay::WorldFix;

const std::string kFly = test::kRoot + "/tools/fly";
constexpr double kPi = std::numbers::pi;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The plan -------------------------------------------------------------------------

// A wandering flight of many fixes: turns both ways, climbs and sinks, stops a while.
std::vector<WorldFix> wanderingFlight() {
  std::vector<WorldFix> fixes;
  double x = -15, y = 4, z = 12, heading = 0.3;
  for (int i = 0; i < 2000; ++i) {
    const bool resting = i > 700 && i < 760;
    heading += 0.05 * std::sin(i / 37.0) + 0.02;
    if (!resting) {
      x += 0.013 * std::sin(heading);
      z -= 0.013 * std::cos(heading);
      y += 0.004 * std::sin(i / 91.0);
    }
    fixes.push_back({1000.0 + 2.0 * i, x, y, z});
  }
  return fixes;
}

replay::Strokes sum(const std::vector<replay::Batch>& batches) {
  replay::Strokes total{};
  for (const replay::Batch& batch : batches)
    for (std::size_t k = 0; k < replay::kChannelCount; ++k) total[k] += batch.strokes[k];
  return total;
}

// Whole strokes from the start: what the batches add up to at the end is what the last fix
// asks for, however many batches there were, and at every fix the plan is within a step.
TEST(ReplayPlan, StrokesFromTheStartKeepEveryFixWithinAKeyStep) {
  const std::vector<WorldFix> fixes = wanderingFlight();
  const std::vector<replay::Bearing> bearings = replay::bearings(fixes);
  for (const replay::View view : {replay::View::Cockpit, replay::View::Chase}) {
    const replay::Plan plan = replay::planReplay(fixes, {.speed = 0.0, .view = view});
    EXPECT_NEAR(plan.seconds, replay::kDefaultSeconds, 1e-9);
    EXPECT_NEAR(plan.speed, (fixes.back().seconds - fixes.front().seconds) / 60.0, 1e-9);
    EXPECT_LE(plan.worstSteps, 1.0);
    EXPECT_GT(plan.worstSteps, 0.5);  // many fixes: some fall near the middle of a stroke
    ASSERT_GT(plan.batches.size(), 500u);
    EXPECT_EQ(plan.batches.front().atMs, 0);
    for (std::size_t i = 1; i < plan.batches.size(); ++i)
      ASSERT_GT(plan.batches[i].atMs, plan.batches[i - 1].atMs);
    EXPECT_LE(plan.batches.back().atMs, 60000);
    EXPECT_EQ(sum(plan.batches), plan.total);
    EXPECT_EQ(plan.total,
              replay::strokesFor(replay::steerFor(fixes.back(), bearings.back(), view)));
  }
}

TEST(ReplayPlan, SpeedSetsTheReplaysLength) {
  const std::vector<WorldFix> fixes{{0, 0, 1, 0}, {100, 0, 1, -2}};
  const replay::Plan plan = replay::planReplay(fixes, {.speed = 10.0, .view = replay::View::Chase});
  EXPECT_EQ(plan.speed, 10.0);
  EXPECT_EQ(plan.seconds, 10.0);
  EXPECT_GT(plan.batches.back().atMs, 9800);
  EXPECT_LE(plan.batches.back().atMs, 10000);
  // Up to the first fix, then north, level: toward -z (space), turning nothing.
  EXPECT_EQ(replay::batchLine(plan.batches.front()), "at 0 w 50");
  for (std::size_t i = 1; i < plan.batches.size(); ++i) {
    const replay::Batch& batch = plan.batches[i];
    const std::string line = replay::batchLine(batch);
    EXPECT_EQ(line, "at " + std::to_string(batch.atMs) + " space " +
                        std::to_string(-batch.strokes[2]));
  }
  EXPECT_EQ(plan.total[3], 0);
  EXPECT_EQ(plan.total[4], 0);
}

// Headings turn the short way across north, and a way shorter than a step keeps the bearing.
TEST(ReplayPlan, BearingsTurnTheShortWayAndKeepThroughStops) {
  const std::vector<WorldFix> fixes{
      {0, 0, 0, 0}, {1, -1, 0, -1}, {2, -1, 0, -1}, {3, 0, 0, -2}, {4, 1, 1, -3 + 0.0}};
  const std::vector<replay::Bearing> b = replay::bearings(fixes);
  EXPECT_NEAR(b[0].heading, 315.0 - 360.0, 1e-9);  // north-west
  EXPECT_NEAR(b[1].heading, b[0].heading, 1e-9);   // stopped: keeps it
  EXPECT_NEAR(b[2].heading, 45.0, 1e-9);           // north-east, through north
  EXPECT_NEAR(b[3].climb, std::atan2(1.0, std::sqrt(2.0)) * 180 / kPi, 1e-9);
  EXPECT_NEAR(b[4].heading, b[3].heading, 1e-9);  // the last looks along the way to it
}

// In the cockpit the eye, 2 above and 20 behind the steered point turned by the held
// angles, lands on the fix; in the chase view the steered point is the fix.
TEST(ReplayPlan, CockpitPutsTheEyeOnTheFix) {
  const WorldFix fix{0, 3, 4, 5};
  struct Case {
    double heading, climb;
  };
  for (const Case c : {Case{0, 0}, Case{90, 0}, Case{-135, 0}, Case{0, 10}, Case{180, -8}}) {
    SCOPED_TRACE(c.heading);
    const replay::Steer cockpit = replay::steerFor(fix, {c.heading, c.climb}, replay::View::Cockpit);
    const replay::Strokes held = replay::strokesFor(cockpit);
    const double stroke = 2 * replay::kChannels[3].step * kPi / 180;
    const double yaw = held[3] * stroke, pitch = held[4] * stroke;
    // Rx(pitch) Ry(yaw) (0, 2, 20), as the world camera turns its eye.
    const double x1 = 20 * std::sin(yaw), z1 = 20 * std::cos(yaw);
    const double eye[3] = {cockpit[0] + x1, cockpit[1] + 2 * std::cos(pitch) - z1 * std::sin(pitch),
                           cockpit[2] + 2 * std::sin(pitch) + z1 * std::cos(pitch)};
    EXPECT_NEAR(eye[0], fix.x, 1e-9);
    EXPECT_NEAR(eye[1], fix.y, 1e-9);
    EXPECT_NEAR(eye[2], fix.z, 1e-9);
    EXPECT_NEAR(cockpit[3], -c.heading, 1e-9);
    const replay::Steer chase = replay::steerFor(fix, {c.heading, c.climb}, replay::View::Chase);
    EXPECT_EQ(chase[0], fix.x);
    EXPECT_EQ(chase[2], fix.z);
    EXPECT_NEAR(chase[4], c.climb * std::cos(c.heading * kPi / 180), 1e-9);
  }
}

// ---- Tracks, worlds and replays as a user makes them ----------------------------------

// A fix as loggers store it: whole seconds after 10:00 and thousandths of a minute, so the
// GPX and the IGC of a flight hold the very same numbers.
struct LoggedFix {
  long seconds;
  long lat, lon;  // thousandths of a minute north and east
  long metres;
};

std::string igcText(const std::vector<LoggedFix>& fixes) {
  std::string text = "AXXXTST test logger\r\nHFDTE010524\r\n";
  for (const LoggedFix& f : fixes) {
    const long t = 36000 + f.seconds;
    char line[128];
    std::snprintf(line, sizeof line, "B%02ld%02ld%02ld%02ld%05ldN%03ld%05ldEA%05ld%05ld\r\n",
                  t / 3600, t / 60 % 60, t % 60, f.lat / 60000, f.lat % 60000, f.lon / 60000,
                  f.lon % 60000, f.metres, f.metres);
    text += line;
  }
  return text;
}

std::string gpxText(const std::vector<LoggedFix>& fixes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<trk><name>test</name><trkseg>\n";
  for (const LoggedFix& f : fixes) {
    const long t = 36000 + f.seconds;
    char line[256];
    std::snprintf(line, sizeof line,
                  "<trkpt lat=\"%.12f\" lon=\"%.12f\"><ele>%ld</ele>"
                  "<time>2024-05-01T%02ld:%02ld:%02ldZ</time></trkpt>\n",
                  f.lat / 60000.0, f.lon / 60000.0, f.metres, t / 3600, t / 60 % 60, t % 60);
    text += line;
  }
  return text + "</trkseg></trk></gpx>\n";
}

constexpr long kStartLat = 47 * 60000 + 30000, kStartLon = 11 * 60000 + 30000;

// North-east in a straight line, climbing steadily: every value the keys steer moves one way.
std::vector<LoggedFix> straightFlight() {
  std::vector<LoggedFix> fixes;
  for (long i = 0; i <= 20; ++i) fixes.push_back({30 * i, kStartLat + 40 * i, kStartLon + 55 * i, 1500 + 5 * i});
  return fixes;
}

// A level quarter turn from north to east on a circle of 1 km.
std::vector<LoggedFix> turningFlight() {
  std::vector<LoggedFix> fixes;
  const double latPerMetre = 60000 / 111200.0, lonPerMetre = 60000 / (111320.0 * std::cos(47.5 * kPi / 180));
  for (long i = 0; i <= 20; ++i) {
    const double angle = kPi / 2 * i / 20;
    fixes.push_back({20 * i, kStartLat + std::lround(1000 * std::sin(angle) * latPerMetre),
                     kStartLon + std::lround(1000 * (1 - std::cos(angle)) * lonPerMetre),
                     1500});
  }
  return fixes;
}

// MIRROR/{lat}{lon}.tif: the elevation tile under the flights, rolling hills of 800 to
// 1200 m in cells of 1/600 degree.
const std::string& elevationTiles() {
  static const std::string folder = [] {
    const std::string root = test::scratchFolder();
    GDALAllRegister();
    constexpr int kCells = 600;
    const double cell = 1.0 / kCells;
    const std::array<double, 6> transform{11 - cell / 2, cell, 0, 48 + cell / 2, 0, -cell};
    GDALDatasetH memory =
        GDALCreate(GDALGetDriverByName("MEM"), "", kCells, kCells, 1, GDT_Float32, nullptr);
    test::georeference(memory, 4326, transform);
    test::fillBand(GDALGetRasterBand(memory, 1), kCells, kCells, [&](int i, int j) {
      const double lat = transform[3] + (j + 0.5) * transform[5];
      const double lon = transform[0] + (i + 0.5) * transform[1];
      return 1000 + 200 * std::sin(lat * 300) * std::cos(lon * 200);
    });
    test::copyRaster(memory, "COG", root + "/N47E011.tif", {"COMPRESS=DEFLATE"});
    GDALClose(memory);
    return root;
  }();
  return folder;
}

test::RunResult makeWorld(const std::string& track, const std::string& out,
                          const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv{test::kDatagen, "--track", track, "--out", out,
                                "--dem-source", elevationTiles() + "/{lat}{lon}.tif",
                                "--landcover-source", "none", "--quiet"};
  argv.insert(argv.end(), more.begin(), more.end());
  return test::run(argv);
}

struct Replay {
  test::RunResult result;
  std::vector<unsigned char> lastFrame;
};

// tools/fly --track on a private server, the key script taking the last frame.
Replay runReplay(const std::string& world, const std::string& track,
                 const std::vector<std::string>& options) {
  const std::string folder = test::makeTempDir();
  test::writeFile(folder + "/end.fly", "shot end.png\n");
  std::vector<std::string> argv{kFly, "--private", "--binary", test::kProgramCPP, "--planner",
                                ORNILO_REPLAY, "--argv0", "ornilo", "--options", "-T",
                                "--data", world, "--track", track};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("end.fly");
  test::RunOptions run;
  run.cwd = folder;
  run.env["DISPLAY"] = std::nullopt;
  run.timeout = std::chrono::seconds(300);
  Replay replay{test::run(argv, run), {}};
  replay.lastFrame = test::rgbPixels(folder + "/end.png");
  fs::remove_all(folder);
  return replay;
}

struct Planned {
  std::string summary;
  replay::Strokes first{};  // of the first batch, at 0 ms
  replay::Strokes total{};
};

// The planner's lines, added up: the strokes a hand flight presses to reach the same state.
Planned plan(const std::string& world, const std::string& track, const std::string& view) {
  const test::RunResult result =
      test::run({ORNILO_REPLAY, "--data", world, "--track", track, "--view", view});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  Planned planned;
  std::getline(lines, planned.summary);
  std::map<std::string, std::pair<std::size_t, int>> keys;
  for (std::size_t k = 0; k < replay::kChannelCount; ++k) {
    keys[replay::kChannels[k].plusKey] = {k, 1};
    keys[replay::kChannels[k].minusKey] = {k, -1};
  }
  std::vector<int> signs(replay::kChannelCount, 0);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string at, key;
    long ms, count;
    words >> at >> ms;
    while (words >> key >> count) {
      const auto [channel, sign] = keys.at(key);
      planned.total[channel] += sign * count;
      // After the first batch each value moves one way only, so the program's float sums
      // are those of the hand flight's two runs of strokes: to the first fix, then on.
      if (ms == 0) {
        planned.first[channel] += sign * count;
        continue;
      }
      EXPECT_NE(signs[channel], -sign) << line;
      signs[channel] = sign;
    }
  }
  return planned;
}

// Pixels that differ between two pictures of the same size, for the failure message.
std::string differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::size_t count = 0, first = a.size();
  for (std::size_t i = 0; i < a.size(); i += 3) {
    if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
    ++count;
    first = std::min(first, i / 3);
  }
  return std::to_string(count) + " pixels differ, the first at x " + std::to_string(first % 1280) +
         ", y " + std::to_string(first / 1280) + ": " + std::to_string(a[first * 3]) + "," +
         std::to_string(a[first * 3 + 1]) + "," + std::to_string(a[first * 3 + 2]) + " and " +
         std::to_string(b[first * 3]) + "," + std::to_string(b[first * 3 + 1]) + "," +
         std::to_string(b[first * 3 + 2]);
}

// The program on a server of its own, flown by hand to the plan's first fix and then on to
// its end, each in one xdotool call: its window's pixels, as RGB rows from the top.
std::vector<unsigned char> handFlown(const std::string& world, const Planned& planned) {
  // A screen wider than the window, whose border would otherwise lie off it.
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.cwd = world;
  options.env["DISPLAY"] = server.display();
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  EXPECT_TRUE(flight->waitForLines(2)) << flight->out();
  for (const bool toStart : {true, false}) {
    std::vector<std::string> keys{"mousemove", "10", "10", "key", "--delay", "0"};
    for (std::size_t k = 0; k < replay::kChannelCount; ++k) {
      const long count = toStart ? planned.first[k] : planned.total[k] - planned.first[k];
      for (long i = 0; i < std::labs(count); ++i)
        keys.push_back(count > 0 ? replay::kChannels[k].plusKey : replay::kChannels[k].minusKey);
    }
    EXPECT_EQ(test::xdotool(server.display(), keys), 0);
  }
  const int frames = static_cast<int>(std::count(flight->out().begin(), flight->out().end(), '\n'));
  EXPECT_TRUE(flight->waitForLines(frames + 4));
  std::vector<unsigned char> pixels;
  {
    const test::WindowReader reader(server.display());
    EXPECT_TRUE(reader.found());
    XImage* shot = reader.shot();
    for (int y = 0; shot && y < reader.height(); ++y) {
      for (int x = 0; x < reader.width(); ++x) {
        const test::Rgb rgb = test::pixelOf(shot, x, y);
        pixels.insert(pixels.end(), {static_cast<unsigned char>(rgb.r),
                                     static_cast<unsigned char>(rgb.g),
                                     static_cast<unsigned char>(rgb.b)});
      }
    }
    if (shot) XDestroyImage(shot);
  }
  test::xdotool(server.display(), {"key", "Escape"});
  EXPECT_EQ(flight->wait().status, 0);
  return pixels;
}

// The replays of a GPX track and of the IGC track of the same fixes end in the same view,
// the view of the hand flight with the planned strokes; and the plan's last strokes are
// where world.json puts the last fix.
TEST(ReplayFlight, GpxAndIgcEndWhereTheHandFlightEnds) {
  const std::string folder = test::makeTempDir();
  const std::string gpx = folder + "/straight.gpx", igc = folder + "/straight.igc";
  test::writeFile(gpx, gpxText(straightFlight()));
  test::writeFile(igc, igcText(straightFlight()));
  const std::string world = folder + "/world";
  const test::RunResult made = makeWorld(igc, world);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(contains(made.out, "track " + igc + ": 21 fixes over 0:10:00")) << made.out;

  const Planned planned = plan(world, igc, "cockpit");
  EXPECT_EQ(plan(world, gpx, "cockpit").total, planned.total);
  EXPECT_TRUE(contains(planned.summary, "21 fixes over 0:10:00 at 10 times real time, 60.0 s")) << planned.summary;

  const Replay fromIgc = runReplay(world, igc, {"--speed", "300"});
  ASSERT_EQ(fromIgc.result.status, 0) << fromIgc.result.out << fromIgc.result.err;
  EXPECT_TRUE(contains(fromIgc.result.out, "fly: replay of " + igc +
                                               ": 21 fixes over 0:10:00 at 300 times real time, 2.0 s; "
                                               "at every fix within 0."))
      << fromIgc.result.out;
  EXPECT_TRUE(contains(fromIgc.result.out, "fly: saved end.png\nfly: ornilo -T ended with status 0\n"));
  const Replay fromGpx = runReplay(world, gpx, {"--speed", "300"});
  ASSERT_EQ(fromGpx.result.status, 0) << fromGpx.result.err;
  ASSERT_EQ(fromIgc.lastFrame.size(), 1280u * 640 * 3);
  EXPECT_TRUE(fromGpx.lastFrame == fromIgc.lastFrame);
  const std::vector<unsigned char> byHand = handFlown(world, planned);
  EXPECT_TRUE(byHand == fromIgc.lastFrame) << differences(byHand, fromIgc.lastFrame);
  fs::remove_all(folder);
}

// A turn in the chase view, recorded: the last frame is the hand flight's, and the strokes
// of the last fix are where world.json puts it, within a step each.
TEST(ReplayFlight, TurningChaseEndsOnTheLastFix) {
  const std::string folder = test::makeTempDir();
  const std::string igc = folder + "/turn.igc";
  const std::vector<LoggedFix> fixes = turningFlight();
  test::writeFile(igc, igcText(fixes));
  const std::string world = folder + "/world";
  ASSERT_EQ(makeWorld(igc, world).status, 0);

  const Planned planned = plan(world, igc, "chase");
  const dem::WorldLocation location = dem::readWorldJson(world + "/source/world.json");
  OGRSpatialReference wgs84, grid;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  grid.importFromWkt(location.crs.c_str());
  grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&wgs84, &grid));
  double e = fixes.back().lon / 60000.0, n = fixes.back().lat / 60000.0;
  ASSERT_TRUE(transform->Transform(1, &e, &n));
  const double u = location.unitsPerMetre;
  const double last[3] = {(e - location.originE) * u,
                          (fixes.back().metres - location.baseMetres) * u * location.exaggeration,
                          -(n - location.originN) * u};
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_LE(std::fabs(planned.total[k] * 2 * replay::kChannels[k].step - last[k]),
              std::fabs(replay::kChannels[k].step)) << replay::kChannels[k].value;
  // Heading east at the end: yaw -90 degrees.
  EXPECT_NEAR(planned.total[3] * 0.2, -90, 4);

  const std::string video = folder + "/turn.webm";
  const Replay replayed = runReplay(world, igc, {"--view", "chase", "--speed", "200", "--record", video});
  ASSERT_EQ(replayed.result.status, 0) << replayed.result.out << replayed.result.err;
  EXPECT_TRUE(contains(replayed.result.out, "fly: recorded " + video + "\n"));
  const std::string webm = test::readFile(video);
  ASSERT_GE(webm.size(), 1000u);
  EXPECT_EQ(webm.substr(0, 4), "\x1a\x45\xdf\xa3");
  ASSERT_EQ(replayed.lastFrame.size(), 1280u * 640 * 3);
  const std::vector<unsigned char> byHand = handFlown(world, planned);
  EXPECT_TRUE(byHand == replayed.lastFrame) << differences(byHand, replayed.lastFrame);
  fs::remove_all(folder);
}

// world.json places a cell of the cut raster where the layers have it: a ground vertex of
// the layer files lies on a cell's centre, at that cell's height.
TEST(ReplayWorld, WorldJsonPutsTheCutRastersCellsWhereTheLayersAre) {
  const std::string folder = test::makeTempDir();
  const std::string igc = folder + "/straight.igc";
  test::writeFile(igc, igcText(straightFlight()));
  const std::string world = folder + "/world";
  ASSERT_EQ(makeWorld(igc, world).status, 0);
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

// A track that cannot be flown again: one line, status 1, nothing written; and a world that
// does not say where it lies cannot be replayed.
TEST(ReplayWorld, BadTracksAreRefusedInOneLine) {
  const std::string folder = test::makeTempDir();
  // The synthetic world lies nowhere.
  ASSERT_EQ(test::run({test::kDatagen, "--out", folder + "/synthetic", "--quiet"}).status, 0);
  EXPECT_FALSE(fs::exists(folder + "/synthetic/source/world.json"));
  const Replay replay = runReplay(folder + "/synthetic", folder + "/t.igc", {});
  EXPECT_EQ(replay.result.status, 1);
  EXPECT_EQ(replay.result.err,
            "fly: " + folder + "/synthetic has no source/world.json, which says where its world "
            "lies (a synthetic world cannot be replayed); make one with ornilo-datagen --track FILE\n");
  fs::remove_all(folder);
}

}  // namespace
