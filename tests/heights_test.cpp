// How the elevation import holds heights in memory: whole metres, 16-bit steps of the place's
// range or floats, chosen by the range and the error bound; the steps read strip by strip
// against the same file read whole as floats; and the report's line for each.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/rasters.h"
#include "tests/support.h"
#include "tools/dem/raster.h"

namespace {

using dem::HeightHolding;

TEST(Heights, HoldingChosenByRangeAndBound) {
  struct Case {
    double low, high;
    bool whole;
    double bound;
    HeightHolding::Kind kind;
    std::string line;
  };
  const Case cases[] = {
      // No bound given: 2 m, so steps up to 0.2 m; 4300 m of range take steps of 1/8 m.
      {-114.3, 4185.6, false, 0.0, HeightHolding::kSteps,
       "heights: 16-bit steps of 0.125 m (range -114.3 to 4185.6 m)"},
      {0.0, 500.0, false, 0.0, HeightHolding::kSteps,
       "heights: 16-bit steps of 0.0078125 m (range 0.0 to 500.0 m)"},
      // 8,200 m need steps of 1/4 m: more than a tenth of 2 m.
      {0.0, 8200.0, false, 0.0, HeightHolding::kFloats,
       "heights: 32-bit floats (a 16-bit step would be 0.25 m, more than a tenth of the 2 m "
       "error bound)"},
      {0.0, 500.0, false, 0.05, HeightHolding::kFloats,
       "heights: 32-bit floats (a 16-bit step would be 0.0078125 m, more than a tenth of the "
       "0.05 m error bound)"},
      // Whole metres lie on any step of at most a metre: nothing is lost whatever the bound.
      {-68.0, 3872.0, true, 0.05, HeightHolding::kSteps,
       "heights: 16-bit steps of 0.0625 m (range -68.0 to 3872.0 m), every height on a step"},
      // Beyond 2^24 steps from 0 a step is not an exact float: coarser steps for a flat place.
      {4000.0, 4000.0, false, 0.0, HeightHolding::kSteps,
       "heights: 16-bit steps of 0.000244141 m (range 4000.0 to 4000.0 m)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const HeightHolding holding = dem::chooseHolding(c.low, c.high, c.whole, c.bound);
    EXPECT_EQ(holding.kind, c.kind);
    EXPECT_EQ(dem::describeHolding(holding), c.line);
    // Every height of the range is a step that fits 16 bits, kNoStep aside.
    const double first = std::floor(c.low / holding.step + 0.5);
    EXPECT_LE(std::floor(c.high / holding.step + 0.5) - first, dem::kNoStep - 1);
    EXPECT_LT(std::fabs(first) + dem::kNoStep, 1 << 24);
  }
  HeightHolding whole;
  whole.kind = HeightHolding::kWholeMetres;
  EXPECT_EQ(dem::describeHolding(whole), "heights: whole metres in 16 bits");
}

constexpr float kNoData = -32768.0f;

// Rough fractional ground from 0 to about 1400 m, a different range in every strip of rows.
float ground(int column, int row) {
  return static_cast<float>(700 + 600 * std::sin(column * 0.05) * std::cos(row * 0.031) +
                            row * 0.4 + 0.37 * std::sin(column * 1.7 + row * 2.3));
}

struct File {
  std::string name;
  std::function<float(int, int)> at;
  bool statesNoData;
  int maxSide;
};

void writeFloat32(const std::string& path, int width, int height, const File& file) {
  GDALAllRegister();
  GDALDatasetH memory =
      GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Float32, nullptr);
  ASSERT_NE(memory, nullptr);
  test::georeference(memory, 32632, {500000, 30, 0, 5300000, 0, -30});
  GDALRasterBandH band = GDALGetRasterBand(memory, 1);
  if (file.statesNoData) GDALSetRasterNoDataValue(band, kNoData);
  ASSERT_TRUE(test::fillBand(band, width, height, file.at));
  ASSERT_TRUE(test::copyRaster(memory, "GTiff", path, {"TILED=YES", "BLOCKYSIZE=64"}));
  GDALClose(memory);
}

// The same file read as steps and, with a bound no step meets, as floats (read whole, as
// before steps were made): the same cells without data, the same counts of why, and every
// height within one step (rounded twice in a strip of finer steps: 3/4 of a step).
TEST(Heights, StepsReadInStripsAsTheFloatsReadWhole) {
  constexpr int kWidth = 300, kHeight = 333;  // strips of 128 rows, the last one short
  const std::vector<File> files = {
      {"full resolution, no-data value", [](int c, int r) {
         return (c - 150) * (c - 150) + (r - 160) * (r - 160) < 100 ? kNoData : ground(c, r);
       }, true, 4000},
      {"decimated", ground, false, 111},
      // -9999 is a height in the middle of the place, a fill only when it fills an edge.
      {"-9999 inside", [](int c, int r) { return c == 40 && r < 200 ? -9999.0f : ground(c, r); },
       false, 4000},
      {"-9999 along the top", [](int c, int r) { return r < 3 ? -9999.0f : ground(c, r); }, false,
       4000},
      {"NaN and beyond", [](int c, int r) {
         if (r == 200 && c < 10) return std::nanf("");
         return c == 7 && r == 7 ? 20000.0f : ground(c, r);
       }, false, 4000},
  };
  const std::string folder = test::scratchFolder();
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder + "/" + std::to_string(&file - files.data()) + ".tif";
    writeFloat32(path, kWidth, kHeight, file);
    dem::ReadOptions read;
    read.maxSide = file.maxSide;
    read.errorBound = 5.0;  // so that -9999 m as a height still takes steps (of 1/4 m)
    const dem::ElevationRaster steps = dem::readRaster(path, read);
    read.errorBound = 1e-6;
    const dem::ElevationRaster floats = dem::readRaster(path, read);
    ASSERT_EQ(steps.holding.kind, HeightHolding::kSteps);
    ASSERT_EQ(floats.holding.kind, HeightHolding::kFloats);
    EXPECT_FALSE(steps.raster.stepCells.empty());
    EXPECT_TRUE(steps.raster.heights.empty());
    EXPECT_EQ(steps.holding.step, floats.holding.step);
    EXPECT_EQ(steps.holding.low, floats.holding.low);
    EXPECT_EQ(steps.holding.high, floats.holding.high);
    EXPECT_EQ(dem::describeNoData(steps.noData), dem::describeNoData(floats.noData));
    ASSERT_EQ(steps.raster.width, floats.raster.width);
    ASSERT_EQ(steps.raster.height, floats.raster.height);
    double worst = 0.0;
    for (int row = 0; row < floats.raster.height; ++row)
      for (int column = 0; column < floats.raster.width; ++column) {
        const float expected = floats.raster.at(column, row), held = steps.raster.at(column, row);
        ASSERT_EQ(std::isnan(held), std::isnan(expected)) << column << "," << row;
        if (!std::isnan(expected)) worst = std::max(worst, std::fabs(double(held) - expected));
      }
    EXPECT_LE(worst, 0.75 * steps.holding.step);
    EXPECT_GT(worst, 0.0);
  }
}

// The report's line, right before the working resolution, for each way of holding heights.
TEST(Heights, ReportSaysHowTheHeightsAreHeld) {
  const std::string folder = test::scratchFolder();
  const File fractional{"fractional", ground, false, 4000};
  writeFloat32(folder + "/float.tif", 120, 100, fractional);
  const File whole{"whole", [](int c, int r) { return std::round(ground(c, r)); }, false, 4000};
  writeFloat32(folder + "/whole.tif", 120, 100, whole);
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 120, 100, 1, GDT_Int16, nullptr);
  ASSERT_NE(memory, nullptr);
  ASSERT_TRUE(test::fillBand(GDALGetRasterBand(memory, 1), 120, 100,
                             [](int c, int r) { return std::round(ground(c, r)); }));
  ASSERT_TRUE(test::copyRaster(memory, "GTiff", folder + "/int16.tif"));
  GDALClose(memory);
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string line;
  };
  const Case cases[] = {
      {"int16.tif", {}, "heights: whole metres in 16 bits"},
      {"float.tif", {}, "heights: 16-bit steps of 0.03125 m (range 100.1 to 1337.6 m)"},
      {"float.tif", {"--max-error", "0.25"},
       "heights: 32-bit floats (a 16-bit step would be 0.03125 m, more than a tenth of the "
       "0.25 m error bound)"},
      {"whole.tif", {"--max-error", "0.25"},
       "heights: 16-bit steps of 0.03125 m (range 100.0 to 1338.0 m), every height on a step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> argv = {test::kDatagen, "--dem", folder + "/" + c.file, "--out",
                                     folder + "/out", "--vertices", "3000"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const test::RunResult result = test::run(argv);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\n" + c.line + "\nworked at 120x100 cells"), std::string::npos)
        << result.out;
  }
}

}  // namespace
