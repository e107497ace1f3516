// A real place seen from the start: imported with ornilo_datagen and flown with `ornilo -T`,
// the first frames (no key pressed) show ground below the horizon and sky above it, whether
// the place lies by the sea, among inland hills or on a high plain. Read back as pixels.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/rasters.h"
#include "tests/screenshot.h"
#include "tests/support.h"

namespace {

using test::pixelOf;
using test::Rgb;

// The day's clear colour, (0.3, 0.5, 0.7): where nothing was drawn.
bool clearColour(const Rgb& p) {
  return std::abs(p.r - 77) <= 2 && std::abs(p.g - 128) <= 2 && std::abs(p.b - 179) <= 2;
}

// A square place of `cells` x `cells` cells of 100 m in UTM 32 north, heights from `metres`.
std::string writePlace(const std::string& folder, const std::string& name, int cells,
                       const std::function<double(int, int)>& metres) {
  GDALAllRegister();
  const std::string path = folder + "/" + name + ".tif";
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cells, cells, 1,
                                    GDT_Float32, nullptr);
  EXPECT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  if (dataset == nullptr) return path;
  test::georeference(dataset, 32632, {500000.0, 100.0, 0, 5300000.0, 0, -100.0});
  EXPECT_TRUE(test::fillBand(GDALGetRasterBand(dataset, 1), cells, cells, metres));
  GDALClose(dataset);
  return path;
}

// Hills from 100 to 550 m over 20 km, valleys and ridges running across the view.
double hills(int column, int row) {
  return 325 + 225 * (0.6 * std::sin(column * 0.05) * std::cos(row * 0.04) +
                      0.4 * std::sin((column + row) * 0.021 + 1.0));
}

// A high plain from 1500 to 1650 m over 30 km, gently rolling.
double highPlain(int column, int row) {
  return 1575 + 75 * (0.7 * std::sin(column * 0.02 + row * 0.013) + 0.3 * std::cos(row * 0.05));
}

// Cells without data, as a masked or clipped raster has them.
double noData(double metres, bool missing) { return missing ? std::nan("") : metres; }

struct SkyShares {
  double lower, upper;  // of the pixels of the window's lower and upper halves
};

// Imports `raster`, starts the program on the imported trees and reads a frame of the start
// view: the shares of the clear colour in each half of the window.
SkyShares startViewSky(const std::string& raster) {
  const std::string out = test::scratchFolder();
  const test::RunResult import = test::run({test::kDatagen, "--dem", raster, "--out", out});
  EXPECT_EQ(import.status, 0) << import.err;
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.cwd = out;
  options.env["DISPLAY"] = server.display();
  // Argument 0 is "ornilo", without a C: no clouds.
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  // The very first frame is drawn before any projection is set; the frames after it show
  // the start view.
  EXPECT_TRUE(flight->waitForLines(4)) << flight->out();
  const test::WindowReader reader(server.display());
  EXPECT_TRUE(reader.found());
  SkyShares shares{1.0, 0.0};
  if (XImage* shot = reader.shot()) {
    const int w = reader.width(), h = reader.height();
    int lower = 0, upper = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) (y < h / 2 ? upper : lower) += clearColour(pixelOf(shot, x, y));
    XDestroyImage(shot);
    const double half = static_cast<double>(w) * (h / 2);
    shares = {lower / half, upper / half};
  }
  EXPECT_EQ(test::xdotool(server.display(), {"mousemove", "100", "100", "key", "Escape"}), 0);
  EXPECT_EQ(flight->wait().status, 0);
  return shares;
}

struct Place {
  const char* name;
  std::function<std::string(const std::string& folder)> raster;
};

// Ground fills the lower half of the start view (at most 3% of it is sky: no sky under the
// ground or beyond its edge), and the upper half shows the sky (at least 20% of it): a
// horizon, not a wall of ground.
TEST(StartView, GroundBelowTheHorizonAndSkyAboveIt) {
  const Place places[] = {
      {"the shipped real sample, by the sea",
       [](const std::string&) { return test::kRoot + "/samples/salish-sea.tif"; }},
      {"inland hills, 100 to 550 m",
       [](const std::string& folder) {
         const std::string path = writePlace(folder, "hills", 200, hills);
         test::keepForPictures(path);
         return path;
       }},
      {"a high plain, 1500 to 1650 m",
       [](const std::string& folder) { return writePlace(folder, "plain", 300, highPlain); }},
      // A country's heights masked at its border: data inside a polygon, none outside.
      {"hills masked at a border",
       [](const std::string& folder) {
         return writePlace(folder, "masked", 200, [](int c, int r) {
           const bool outside = c + 0.6 * r > 230 || r < 20 + 0.3 * c || c < 15;
           return noData(hills(c, r), outside);
         });
       }},
      {"a high plain masked at a border",
       [](const std::string& folder) {
         return writePlace(folder, "maskedplain", 300, [](int c, int r) {
           return noData(highPlain(c, r), std::hypot(c - 150.0, r - 150.0) > 140.0);
         });
       }},
      {"hills with voids of a few cells",
       [](const std::string& folder) {
         return writePlace(folder, "voided", 200, [](int c, int r) {
           return noData(hills(c, r), (c % 37 < 3 && r % 29 < 4) || (c % 53 == 7 && r % 41 < 9));
         });
       }},
      {"a square past the source's coverage",
       [](const std::string& folder) {
         return writePlace(folder, "past", 200,
                           [](int c, int r) { return noData(hills(c, r), c > 140 || r > 170); });
       }},
  };
  const std::string folder = test::scratchFolder();
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const SkyShares sky = startViewSky(place.raster(folder));
    std::printf("%s: sky %.1f%% of the lower half, %.1f%% of the upper half\n", place.name,
                100 * sky.lower, 100 * sky.upper);
    EXPECT_LE(sky.lower, 0.03);
    EXPECT_GE(sky.upper, 0.20);
  }
}

}  // namespace
