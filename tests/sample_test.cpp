// The repository's real sample place, samples/salish-sea.tif, imported with ornilo_datagen
// --dem and flown: from above its south edge the window must show its own sea and land where
// they lie, so an import that mirrored, flipped, shifted or lost the place fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/screenshot.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

const std::string kSample = "samples/salish-sea.tif";  // relative to the repository root

using test::pixelOf;
using test::Rgb;

// The day sky is the cleared background, (0.3, 0.5, 0.7): where no ground was drawn.
bool sky(const Rgb& p) {
  return std::abs(p.r - 77) < 6 && std::abs(p.g - 128) < 6 && std::abs(p.b - 179) < 6;
}
// The translucent sea over the sea floor: bluish grey to blue.
bool sea(const Rgb& p) { return !sky(p) && p.b > p.r + 20 && p.b >= p.g; }
bool forest(const Rgb& p) { return p.g > p.r + 15 && p.g > p.b + 15; }

enum class Ground { Sea, Land };

// A part of the 1280x640 window, outside the cockpit, and what the place shows there when
// the view is lifted 5 units and pitched 30 degrees down from the start, just south of the
// place, looking north: the open strait to the west, the southern end of the big island
// beyond it, the shore of the peninsula right below, the island-studded strait to the east.
struct Region {
  const char* name;
  int x0, y0, x1, y1;
  Ground ground;
};
constexpr Region kRegions[] = {
    {"strait to the west", 0, 390, 200, 470, Ground::Sea},
    {"island beyond the strait", 240, 280, 415, 340, Ground::Land},
    {"strait to the east", 1110, 460, 1280, 540, Ground::Sea},
    {"shore below on the left", 60, 590, 300, 640, Ground::Land},
    {"water below on the right", 990, 590, 1270, 640, Ground::Sea},
};

// The share of the region's pixels (every 4th each way) that show its kind of ground.
double share(XImage* image, const Region& region) {
  int all = 0, matching = 0;
  for (int y = region.y0; y < region.y1; y += 4)
    for (int x = region.x0; x < region.x1; x += 4) {
      const Rgb p = pixelOf(image, x, y);
      ++all;
      if (region.ground == Ground::Sea ? sea(p) : forest(p)) ++matching;
    }
  return static_cast<double>(matching) / all;
}

// A fresh folder for the imported trees, removed with everything in it at the end.
struct ScratchFolder {
  const std::string path = test::makeTempDir();
  ~ScratchFolder() { fs::remove_all(path); }
};

int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Sample, ImportedAndFlownShowsItsSeaAndLand) {
  const ScratchFolder out;
  const test::RunResult import = test::run({test::kDatagen, "--dem", kSample, "--out", out.path});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out.substr(0, import.out.find('\n')),
            kSample + ": 120x91 cells, geographic, scaled at latitude 49.00");

  test::XServer server({"-screen", "0", "1600x1200x24"});  // room for the whole window
  test::RunOptions options;
  options.cwd = out.path;
  options.env["DISPLAY"] = server.display();
  // Argument 0 is "ornilo", without a C: no clouds over the place.
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  ASSERT_TRUE(flight->waitForLines(5)) << flight->out();
  // s lifts the view, Up pitches it down; a tap is a press and a release, two steps each.
  ASSERT_EQ(test::xdotool(server.display(), {"mousemove", "100", "100", "key", "--delay", "2",
                                             "--repeat", "250", "s"}),
            0);
  ASSERT_EQ(test::xdotool(server.display(), {"key", "--delay", "2", "--repeat", "150", "Up"}), 0);
  // The event pump empties the queue every frame: a few frames later every key shows.
  ASSERT_TRUE(flight->waitForLines(lineCount(flight->out()) + 3)) << flight->out();

  const test::WindowReader reader(server.display());
  ASSERT_TRUE(reader.found());
  ASSERT_EQ(reader.width(), 1280);
  ASSERT_EQ(reader.height(), 640);
  XImage* shot = reader.shot();
  ASSERT_NE(shot, nullptr);
  for (const Region& region : kRegions)
    EXPECT_GE(share(shot, region), 0.8)
        << region.name << " should be " << (region.ground == Ground::Sea ? "sea" : "land");
  XDestroyImage(shot);

  EXPECT_EQ(test::xdotool(server.display(), {"key", "Escape"}), 0);
  const test::RunResult result = flight->wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
