// ornilo_datagen --dem --landcover as a user runs it: class maps (parsed in process, and their
// effect on the layers), land cover in the elevation's coordinate system and warped into
// another, cells without a class left to the elevation rule, a lake on a hill that is water at
// its own height and shows as water from the air, and bad land cover refused clearly with the
// previous trees untouched.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/rasters.h"
#include "tests/screenshot.h"
#include "tests/support.h"
#include "tools/dem/landcover.h"

namespace {

namespace fs = std::filesystem;
using dem::Cover;
using dem::Fill;

// The covers the class maps' words name.
constexpr Cover kForest = dem::coverOf(Fill::Vegetation);
constexpr Cover kDesert = dem::coverOf(Fill::Bare);
constexpr Cover kWater = dem::coverOf(Fill::Water);

// The class maps' words as the messages list them, in the fill table's order, e.g. "forest,
// desert, water or none".
std::string tableWords() {
  std::string words;
  for (const dem::LayerFill& row : dem::kLayerFills) words += std::string(row.classWord) + ", ";
  return words.substr(0, words.size() - 2) + " or none";
}
const std::string kBadLayer = "': LAYER is " + tableWords();

// The message of an empty --classes, naming the presets of kClassPresets, e.g. "(worldcover,
// nlcd)".
std::string needsPreset() {
  std::string names;
  for (const dem::ClassPreset& preset : dem::kClassPresets)
    names += (names.empty() ? "" : ", ") + std::string(preset.name);
  return "--classes needs a preset (" + names + ") or CODE=LAYER,...";
}

// The report line's shares, "(forest 33.3%, desert 44.4%, water 22.2%)": every word of the
// fill table in its order, with its share from `shares`, 0.0% when not there.
std::string reportedShares(const std::map<std::string_view, std::string>& shares) {
  std::string text;
  for (const dem::LayerFill& row : dem::kLayerFills) {
    const auto share = shares.find(row.classWord);
    text += (text.empty() ? "(" : ", ") + std::string(row.classWord) + " " +
            (share == shares.end() ? "0.0%" : share->second);
  }
  return text + ")";
}


TEST(ClassMap, AnExplicitListEqualToAPresetIsThePreset) {
  EXPECT_EQ(dem::parseClassMap("worldcover"),
            dem::parseClassMap("95=forest,80=water,10=forest,*=desert,0=none"));
  EXPECT_EQ(dem::parseClassMap("nlcd"),
            dem::parseClassMap("0=none,11=water,41=forest,42=forest,43=forest,90=forest,*=desert"));
  EXPECT_FALSE(dem::parseClassMap("worldcover") == dem::parseClassMap("10=forest,95=forest,80=water"));
}

// Ranges that join, in any order, make one range; ranges of different layers stay apart.
TEST(ClassMap, NeighbouringRangesOfOneLayerAreOneRange) {
  EXPECT_EQ(dem::parseClassMap("3-4=forest,1-2=forest").ranges,
            (std::vector<dem::CodeRange>{{1, 4, kForest}}));
  EXPECT_EQ(dem::parseClassMap("1=forest,3=forest,2=forest,4-9=water").ranges,
            (std::vector<dem::CodeRange>{{1, 3, kForest}, {4, 9, kWater}}));
  EXPECT_EQ(dem::parseClassMap("1-2=forest,4=forest").ranges,
            (std::vector<dem::CodeRange>{{1, 2, kForest}, {4, 4, kForest}}));
}

TEST(ClassMap, MalformedMapsNameTheBadEntry) {
  const std::string kBadCode =
      "': CODE is a whole number from -2147483648 to 2147483647, a range FIRST-LAST of them, or *";
  const std::pair<std::string, std::string> cases[] = {
      {"10=lava", "--classes: bad entry '10=lava" + kBadLayer},
      {"10=Forest", "--classes: bad entry '10=Forest" + kBadLayer},
      {"10=sea", "--classes: bad entry '10=sea" + kBadLayer},
      {"10=", "--classes: bad entry '10=" + kBadLayer},
      {"x=forest", "--classes: bad entry 'x=forest" + kBadCode},
      {"1.5=forest", "--classes: bad entry '1.5=forest" + kBadCode},
      {"=forest", "--classes: bad entry '=forest" + kBadCode},
      {"2147483648=forest", "--classes: bad entry '2147483648=forest" + kBadCode},
      {"10-=forest", "--classes: bad entry '10-=forest" + kBadCode},
      {"1-2-3=forest", "--classes: bad entry '1-2-3=forest" + kBadCode},
      {"5-3=forest", "--classes: bad entry '5-3=forest': a range FIRST-LAST needs FIRST <= LAST"},
      {"111-142=desert,120=forest",
       "--classes: bad entry '120=forest': code 120 is given twice"},
      {"120-130=forest,111-142=desert",
       "--classes: bad entry '111-142=desert': code 120 is given twice"},
      {"1-5=forest,5-9=forest", "--classes: bad entry '5-9=forest': code 5 is given twice"},
      {"10", "--classes: bad entry '10': not CODE=LAYER"},
      {"forest", "--classes: bad entry 'forest': not CODE=LAYER"},
      {"10=forest,10=desert", "--classes: bad entry '10=desert': code 10 is given twice"},
      {"10=forest,10=forest", "--classes: bad entry '10=forest': code 10 is given twice"},
      {"*=forest,*=desert", "--classes: bad entry '*=desert': * is given twice"},
      {"10=forest,,80=water", "--classes: empty entry in '10=forest,,80=water'"},
      {"10=forest,", "--classes: empty entry in '10=forest,'"},
      {"", needsPreset()},
      {"  ", needsPreset()},
      {"WorldCover", "--classes: bad entry 'WorldCover': not CODE=LAYER"},
  };
  for (const auto& [map, message] : cases) {
    SCOPED_TRACE(map);
    try {
      dem::parseClassMap(map);
      ADD_FAILURE() << "accepted";
    } catch (const dem::ClassMapError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// ---- Writing rasters ---------------------------------------------------------------------

using test::scratchFolder;

constexpr int kUtm32 = 32632;

struct RasterPlan {
  int width = 0;
  int height = 0;
  GDALDataType type = GDT_Float32;
  std::function<double(int, int)> at;  // value at (column, row)
  bool georeferenced = true;           // in UTM 32 north, `cell` metres a cell
  double west = 500000.0, north = 5300000.0, cell = 30.0;
  std::optional<double> noData{};
};

void writeRaster(const std::string& path, const RasterPlan& plan) {
  GDALAllRegister();
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), plan.width,
                                    plan.height, 1, plan.type, nullptr);
  ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  if (plan.georeferenced)
    test::georeference(dataset, kUtm32, {plan.west, plan.cell, 0, plan.north, 0, -plan.cell});
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (plan.noData) GDALSetRasterNoDataValue(band, *plan.noData);
  EXPECT_TRUE(test::fillBand(band, plan.width, plan.height, plan.at));
  GDALClose(dataset);
}

// The same land cover in geographic coordinates, as gdalwarp would write it.
void warpToGeographic(const std::string& from, const std::string& to) {
  GDALDatasetH source = GDALOpen(from.c_str(), GA_ReadOnly);
  ASSERT_NE(source, nullptr);
  const char* argv[] = {"-t_srs", "EPSG:4326", "-r", "near", "-of", "GTiff", nullptr};
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
  GDALDatasetH warped = GDALWarp(to.c_str(), nullptr, 1, &source, options, nullptr);
  ASSERT_NE(warped, nullptr) << CPLGetLastErrorMsg();
  GDALWarpAppOptionsFree(options);
  GDALClose(warped);
  GDALClose(source);
}

// ---- Reading what the generator wrote ---------------------------------------------------

struct Point {
  double x, y, z;
};
using Triangle = std::array<Point, 3>;

std::vector<Triangle> readLayer(const std::string& path) {
  std::vector<Triangle> triangles;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return triangles;
  std::vector<Point> points;
  Point p{};
  double s = 0, t = 0;
  while (std::fscanf(file, " v %lf %lf %lf %lf %lf", &s, &t, &p.x, &p.y, &p.z) == 5)
    points.push_back(p);
  std::fclose(file);
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const Triangle t{points[i], points[i + 1], points[i + 2]};
    if (test::placesOwnGround({{{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}}))
      triangles.push_back(t);
  }
  return triangles;
}

double area(const Triangle& t) {
  return std::fabs((t[1].x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (t[1].z - t[0].z)) /
         2.0;
}

double totalArea(const std::vector<Triangle>& triangles) {
  double sum = 0;
  for (const Triangle& t : triangles) sum += area(t);
  return sum;
}

// A triangle's footprint seen from above, the same whatever its heights and corner order.
using Footprint = std::array<double, 6>;
Footprint footprint(const Triangle& t) {
  std::array<std::pair<double, double>, 3> corners{
      {{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}};
  std::sort(corners.begin(), corners.end());
  return {corners[0].first, corners[0].second, corners[1].first,
          corners[1].second, corners[2].first, corners[2].second};
}

struct Output {
  std::string folder;
  test::RunResult result;
  std::vector<Triangle> forest, desert, sea;
};

Output runDatagen(const std::vector<std::string>& options, std::string out = "") {
  Output output;
  output.folder = out.empty() ? scratchFolder() : out;
  std::vector<std::string> argv{test::kDatagen, "--out", output.folder, "--flavour", "C",
                                "--no-pictures"};
  argv.insert(argv.end(), options.begin(), options.end());
  test::RunOptions run;
  run.timeout = std::chrono::seconds(120);
  output.result = test::run(argv, run);
  const std::string data = output.folder + "/C/DATA/";
  output.forest = readLayer(data + "forest.fs");
  output.desert = readLayer(data + "desert.fs");
  output.sea = readLayer(data + "seaoce.fs");
  return output;
}

std::string line(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Where the generator puts cell (column, row) of a raster: the longer side fills the 40-unit
// square, centred.
struct WorldFrame {
  double x0, z0, cell;
  WorldFrame(int width, int height) {
    cell = 40.0 / (std::max(width, height) - 1);
    x0 = -cell * (width - 1) / 2.0;
    z0 = -cell * (height - 1) / 2.0;
  }
  double column(double x) const { return (x - x0) / cell; }
  double row(double z) const { return (z - z0) / cell; }
};

// ---- Land cover in stripes -----------------------------------------------------------------

// Hills of 120x90 cells of 30 m in UTM 32 north, steep in places (so the elevation rule
// makes both forest and desert), all well above the sea. The land cover has five stripes from
// west to east, 24 elevation cells wide each: WorldCover tree cover, NLCD deciduous forest,
// WorldCover water, NLCD open water, and a last stripe cut in two: 0 (no data in both
// presets) in the north, WorldCover mangroves in the south. Six regions in all.
constexpr int kWidth = 120, kHeight = 90, kStripeCells = 24;
constexpr int kRegions = 6;
constexpr std::array<int, kRegions> kRegionCodes{10, 41, 80, 11, 0, 95};

double hills(int column, int row) {
  return 500 + 300 * std::sin(column * 0.11) * std::cos(row * 0.07) +
         150 * std::sin((column + 2 * row) * 0.045);
}

// The code of land cover cell (column, row) on a grid `scale` times as fine as the elevation.
double regionCode(int column, int row, int scale) {
  const int stripe = std::min(column / (kStripeCells * scale), 4);
  const int region = stripe < 4 ? stripe : row < kHeight * scale / 2 ? 4 : 5;
  return kRegionCodes[static_cast<size_t>(region)];
}

struct Stripes {
  std::string folder, elevation, plainElevation, utm, geographic, plain, wide16, north;
};

const Stripes& stripes() {
  static const Stripes files = [] {
    Stripes s;
    s.folder = scratchFolder();
    s.elevation = s.folder + "/hills.tif";
    s.plainElevation = s.folder + "/plain-hills.tif";
    s.utm = s.folder + "/cover-utm.tif";
    s.geographic = s.folder + "/cover-wgs84.tif";
    s.plain = s.folder + "/cover-plain.tif";
    s.wide16 = s.folder + "/cover-16bit.tif";
    s.north = s.folder + "/cover-north.tif";
    RasterPlan elevation{.width = kWidth, .height = kHeight, .type = GDT_Float32, .at = hills};
    writeRaster(s.elevation, elevation);
    elevation.georeferenced = false;
    writeRaster(s.plainElevation, elevation);
    // 10 m cells over the same square, three a side for each elevation cell.
    RasterPlan cover{.width = 3 * kWidth,
                     .height = 3 * kHeight,
                     .type = GDT_Byte,
                     .at = [](int c, int r) { return regionCode(c, r, 3); },
                     .cell = 10.0,
                     .noData = 0};
    writeRaster(s.utm, cover);
    warpToGeographic(s.utm, s.geographic);
    // The northern third alone.
    RasterPlan north = cover;
    north.height = kHeight;
    writeRaster(s.north, north);
    // 16-bit codes with a no-data value of their own, shifted by 1000.
    cover.type = GDT_Int16;
    cover.at = [](int c, int r) { return regionCode(c, r, 3) + 1000.0; };
    cover.noData = 1000;
    writeRaster(s.wide16, cover);
    RasterPlan plain{.width = kWidth,
                     .height = kHeight,
                     .type = GDT_Byte,
                     .at = [](int c, int r) { return regionCode(c, r, 1); },
                     .georeferenced = false};
    writeRaster(s.plain, plain);
    return s;
  }();
  return files;
}

// What a region must become. Rule: what the elevation rule alone makes of it.
enum class Expect { Forest, Desert, Water, Rule };

struct StripeCase {
  std::string name;
  std::string elevation;
  std::vector<std::string> options;
  std::array<Expect, kRegions> expected;
  bool warned = false;  // most cells with data have codes without a class of their own
};

constexpr Expect F = Expect::Forest, D = Expect::Desert, W = Expect::Water, R = Expect::Rule;

// The region of a triangle whose corners all lie 1.5 cells or more inside one region; -1 for
// the others (along the borders, where the warp may move a border by a cell).
int regionOf(const Triangle& t, const WorldFrame& frame) {
  int region = -1;
  for (const Point& p : t) {
    // Cell edges, not centres: the first column's cell spans -0.5 to 0.5.
    const double x = frame.column(p.x) + 0.5, z = frame.row(p.z) + 0.5;
    const int stripe = std::clamp(static_cast<int>(std::floor(x / kStripeCells)), 0, 4);
    double fromBorder = std::min(stripe > 0 ? x - stripe * kStripeCells : INFINITY,
                                 stripe < 4 ? (stripe + 1) * kStripeCells - x : INFINITY);
    int r = stripe;
    if (stripe == 4) {
      r = z < kHeight / 2 ? 4 : 5;
      fromBorder = std::min(fromBorder, std::fabs(z - kHeight / 2));
    }
    if (fromBorder < 1.5 || (region != -1 && r != region)) return -1;
    region = r;
  }
  return region;
}

struct Shares {
  double forest, desert, water;
};

Shares shares(const Output& output) {
  const double forest = totalArea(output.forest), desert = totalArea(output.desert);
  const double ground = forest + desert;
  return {forest / ground, desert / ground, totalArea(output.sea) / ground};
}

// Checks every triangle well inside a region against what the region must become; `rule` is
// the run without land cover.
void expectRegions(const Output& output, const Output& rule,
                   const std::array<Expect, kRegions>& expected) {
  const WorldFrame frame(kWidth, kHeight);
  std::map<Footprint, char> ruleLayer;
  for (const Triangle& t : rule.forest) ruleLayer[footprint(t)] = 'f';
  for (const Triangle& t : rule.desert) ruleLayer[footprint(t)] = 'd';
  std::set<Footprint> water;
  for (const Triangle& t : output.sea) water.insert(footprint(t));
  std::array<int, kRegions> checked{};
  int ruleShared = 0, ruleRegions = 0;
  for (const Expect e : expected) ruleRegions += e == Expect::Rule;
  const auto check = [&](const std::vector<Triangle>& layer, char name) {
    for (const Triangle& t : layer) {
      const int region = regionOf(t, frame);
      if (region < 0) continue;
      ++checked[static_cast<size_t>(region)];
      const Footprint print = footprint(t);
      const bool underWater = water.count(print) > 0;
      switch (expected[static_cast<size_t>(region)]) {
        case Expect::Forest:
          EXPECT_TRUE(name == 'f' && !underWater) << "region " << region;
          break;
        case Expect::Desert:
          EXPECT_TRUE(name == 'd' && !underWater) << "region " << region;
          break;
        case Expect::Water:
          EXPECT_TRUE(name == 'd' && underWater) << "region " << region;
          break;
        case Expect::Rule:
          // The mesh follows the class borders too, so it may differ from the run without
          // land cover near them: the triangles both runs share are compared.
          if (ruleLayer.count(print) == 1) {
            ++ruleShared;
            EXPECT_EQ(name, ruleLayer[print]) << "region " << region;
          }
          EXPECT_FALSE(underWater);
          break;
      }
    }
  };
  check(output.forest, 'f');
  check(output.desert, 'd');
  for (int region = 0; region < kRegions; ++region)
    EXPECT_GT(checked[static_cast<size_t>(region)], 300) << "region " << region;
  EXPECT_GT(ruleShared, 300 * ruleRegions);
  // No water anywhere else.
  for (const Triangle& t : output.sea) {
    const int region = regionOf(t, frame);
    if (region >= 0) {
      EXPECT_EQ(expected[static_cast<size_t>(region)], Expect::Water);
    }
  }
}

const Output& withoutLandCover(const std::string& elevation) {
  static std::map<std::string, Output> runs;
  auto at = runs.find(elevation);
  if (at == runs.end()) at = runs.emplace(elevation, runDatagen({"--dem", elevation})).first;
  return at->second;
}

TEST(LandCover, EachTriangleTakesItsCellsClass) {
  const Stripes& s = stripes();
  const std::vector<StripeCase> cases = {
      {"worldcover by default, in the elevation's coordinate system", s.elevation,
       {"--landcover", s.utm}, {F, D, W, D, R, F}},
      {"worldcover, warped to geographic", s.elevation,
       {"--landcover", s.geographic, "--classes", "worldcover"}, {F, D, W, D, R, F}},
      // 10 and 80 are not NLCD codes, 95 is (herbaceous wetlands): 44% fall, no warning.
      {"nlcd", s.elevation, {"--landcover", s.utm, "--classes", "nlcd"}, {D, F, D, W, R, D}},
      {"explicit with *, the file's no-data value still without class", s.elevation,
       {"--landcover", s.utm, "--classes", "10=water,41=water,*=forest"}, {W, W, F, F, R, F},
       true},
      {"explicit without *", s.elevation, {"--landcover", s.geographic, "--classes", "80=forest"},
       {R, R, F, R, R, R}, true},
      {"16-bit codes with their own no-data value", s.elevation,
       {"--landcover", s.wide16, "--classes", "1010=desert,1041=water,1000=forest,*=forest"},
       {D, W, F, F, R, F}, true},
      {"no georeferencing: cell for cell", s.plainElevation, {"--landcover", s.plain},
       {F, D, W, D, R, F}},
  };
  for (const StripeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options{"--dem", c.elevation};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Output output = runDatagen(options);
    ASSERT_EQ(output.result.status, 0) << output.result.err;
    if (c.warned) {
      EXPECT_EQ(output.result.err.rfind("ornilo_datagen: warning: ", 0), 0u) << output.result.err;
      EXPECT_EQ(std::count(output.result.err.begin(), output.result.err.end(), '\n'), 1);
    } else {
      EXPECT_EQ(output.result.err, "");
    }
    expectRegions(output, withoutLandCover(c.elevation), c.expected);
  }
}

// In process: the land cover on the working grid, cell by cell, whether it is warped in one
// strip or in many (the last one shorter), in the elevation's coordinate system or another.
TEST(LandCover, StripsLayTheCellsWhereOnePassDoes) {
  const Stripes& s = stripes();
  dem::ReadOptions read;
  const dem::ElevationRaster elevation = dem::readRaster(s.elevation, read);
  const dem::ClassMap map = dem::parseClassMap("worldcover");
  const dem::CoverGrid whole = dem::readLandCover(s.utm, map, elevation, s.elevation);
  ASSERT_EQ(whole.width, kWidth);
  ASSERT_EQ(whole.height, kHeight);
  const Cover expected[kRegions] = {kForest, kDesert,  kWater,
                                    kDesert, Cover::NoClass, kForest};
  for (int row = 0; row < kHeight; ++row)
    for (int column = 0; column < kWidth; ++column) {
      const auto code = regionCode(column, row, 1);
      const auto region = std::find(kRegionCodes.begin(), kRegionCodes.end(), code);
      ASSERT_EQ(whole.at(column, row), expected[region - kRegionCodes.begin()])
          << column << "," << row;
    }
  const dem::CoverGrid strips = dem::readLandCover(s.utm, map, elevation, s.elevation, 7 * kWidth);
  EXPECT_TRUE(strips.cells == whole.cells);
  const dem::CoverGrid geographic = dem::readLandCover(s.geographic, map, elevation, s.elevation);
  const dem::CoverGrid geographicStrips =
      dem::readLandCover(s.geographic, map, elevation, s.elevation, 7 * kWidth);
  EXPECT_TRUE(geographicStrips.cells == geographic.cells);
  const auto differing = std::inner_product(
      whole.cells.begin(), whole.cells.end(), geographic.cells.begin(), 0, std::plus<>(),
      [](Cover a, Cover b) { return a != b ? 1 : 0; });
  EXPECT_LT(differing, kWidth * kHeight / 50);

  // Strips that the land cover does not reach at all have no class, not the last strip's.
  const dem::CoverGrid north = dem::readLandCover(s.north, map, elevation, s.elevation, 7 * kWidth);
  for (int row = 0; row < kHeight; ++row)
    for (int column = 0; column < kWidth; ++column)
      ASSERT_EQ(north.at(column, row), row < kHeight / 3 ? whole.at(column, row) : Cover::NoClass)
          << column << "," << row;
}

// The report line of the cells' classes, with the counts the regions give.
TEST(LandCover, ReportsTheClassifiedCells) {
  const Stripes& s = stripes();
  const Output output = runDatagen({"--dem", s.elevation, "--landcover", s.utm});
  ASSERT_EQ(output.result.status, 0) << output.result.err;
  EXPECT_EQ(line(output.result.out, "land cover"),
            "land cover " + s.utm +
                ": 9720 of 10800 cells classified " +
                reportedShares({{"forest", "33.3%"}, {"desert", "44.4%"}, {"water", "22.2%"}}));
  // Right after the resolution the import worked at.
  const std::string worked = line(output.result.out, "worked at");
  EXPECT_NE(output.result.out.find(worked + "\nland cover"), std::string::npos);
}

// A class map that leaves most cells to `*` or without class (the wrong preset) is imported
// as asked, with one warning that names the commonest of those codes.
TEST(LandCover, AClassMapThatDoesNotFitTheFileIsWarnedAbout) {
  const Stripes& s = stripes();
  const Output output = runDatagen({"--dem", s.elevation, "--landcover", s.utm, "--classes",
                                    "41=forest,11=water,*=desert"});
  ASSERT_EQ(output.result.status, 0) << output.result.err;
  EXPECT_EQ(output.result.err,
            "ornilo_datagen: warning: 55.6% of the land cover's cells with data have codes that "
            "--classes gives no class of their own (commonest: 10 (22.2%), 80 (22.2%), 95 "
            "(11.1%)); is --classes right for this land cover?\n");
  EXPECT_NE(line(output.result.out, "land cover"), "");

  // Farmland read with its own preset, WorldCover, is not warned about (its `*` takes the
  // cropland by design); read as NLCD, whose codes these are not, it is.
  const std::string farms = scratchFolder() + "/farms.tif";
  writeRaster(farms, {.width = kWidth,
                      .height = kHeight,
                      .type = GDT_Byte,
                      .at = [](int c, int) { return c < 72 ? 40.0 : 10.0; }});
  const Output right = runDatagen({"--dem", s.elevation, "--landcover", farms});
  ASSERT_EQ(right.result.status, 0) << right.result.err;
  EXPECT_EQ(right.result.err, "");
  const Output wrong = runDatagen({"--dem", s.elevation, "--landcover", farms, "--classes", "nlcd"});
  ASSERT_EQ(wrong.result.status, 0) << wrong.result.err;
  EXPECT_EQ(wrong.result.err,
            "ornilo_datagen: warning: 100.0% of the land cover's cells with data have codes that "
            "--classes gives no class of their own (commonest: 40 (60.0%), 10 (40.0%)); is "
            "--classes right for this land cover?\n");
}

// The same land cover in the elevation's coordinate system and warped into geographic
// coordinates gives the same area to each layer.
TEST(LandCover, AnyCoordinateSystemGivesTheSameShares) {
  const Stripes& s = stripes();
  const Output utm = runDatagen({"--dem", s.elevation, "--landcover", s.utm});
  const Output geographic = runDatagen({"--dem", s.elevation, "--landcover", s.geographic});
  ASSERT_EQ(utm.result.status, 0) << utm.result.err;
  ASSERT_EQ(geographic.result.status, 0) << geographic.result.err;
  const Shares a = shares(utm), b = shares(geographic);
  EXPECT_NEAR(a.water, 0.2, 0.01);
  EXPECT_NEAR(a.forest, b.forest, 0.02);
  EXPECT_NEAR(a.desert, b.desert, 0.02);
  EXPECT_NEAR(a.water, b.water, 0.02);
}

TEST(LandCover, AnExplicitListEqualToThePresetWritesTheSameBytes) {
  const Stripes& s = stripes();
  const Output preset = runDatagen({"--dem", s.elevation, "--landcover", s.utm, "--classes", "nlcd"});
  const Output explicitList =
      runDatagen({"--dem", s.elevation, "--landcover", s.utm, "--classes",
                  "90=forest,43=forest,42=forest,41=forest,11=water,0=none,*=desert"});
  ASSERT_EQ(preset.result.status, 0) << preset.result.err;
  ASSERT_EQ(explicitList.result.status, 0) << explicitList.result.err;
  EXPECT_TRUE(test::treeFiles(preset.folder) == test::treeFiles(explicitList.folder));
  const Output byDefault = runDatagen({"--dem", s.elevation, "--landcover", s.utm});
  const Output worldcover =
      runDatagen({"--dem", s.elevation, "--landcover", s.utm, "--classes", "worldcover"});
  EXPECT_TRUE(test::treeFiles(byDefault.folder) == test::treeFiles(worldcover.folder));
  EXPECT_FALSE(test::treeFiles(byDefault.folder) == test::treeFiles(preset.folder));
}

// ---- The mesh follows the land cover ------------------------------------------------------

// A town's land cover on 300x300 cells of 30 m: a winding river (WorldCover water), two
// woods and scattered small woods (tree cover), the rest built-up (50, desert by the preset).
double townCode(int column, int row) {
  if (std::fabs(row - 105 - 25 * std::sin(column * 0.03)) < 24) return 80;
  if (std::hypot(column - 186, row - 204) < 85 || std::hypot(column - 60, row - 225) < 30)
    return 10;
  return (column / 20 + row / 20) % 7 == 0 ? 10 : 50;
}

// The layers' areas follow the cells' classes on flat ground as on relief: each layer's
// share of the place within 0.03 of its cells' share, and at least 90% of the classified
// cells under a triangle of their class's layer (the report's agreement).
TEST(LandCover, TheLayersFollowTheLandCoverOnFlatGroundAsOnRelief) {
  const std::string folder = scratchFolder();
  constexpr int kTownSide = 300;
  writeRaster(folder + "/town.tif",
              {.width = kTownSide, .height = kTownSide, .type = GDT_Byte, .at = townCode});
  test::keepForPictures(folder + "/town.tif");
  struct Ground {
    const char* name;
    const char* file;
    std::function<double(int, int)> metres;
  };
  const Ground grounds[] = {
      {"flat at 5 m", "town-flat.tif", [](int, int) { return 5.0; }},
      {"hills from 35 to 165 m", "town-hills.tif", [](int c, int r) {
         return 100 + 40 * std::sin(c * 0.05) * std::cos(r * 0.04) + 25 * std::sin((c + 2 * r) * 0.03);
       }}};
  for (const Ground& ground : grounds) {
    SCOPED_TRACE(ground.name);
    const std::string elevation = folder + "/" + ground.file;
    writeRaster(elevation, {.width = kTownSide, .height = kTownSide, .at = ground.metres});
    test::keepForPictures(elevation);
    const Output output = runDatagen({"--dem", elevation, "--landcover", folder + "/town.tif"});
    ASSERT_EQ(output.result.status, 0) << output.result.err;
    const std::string cover = line(output.result.out, "land cover " + folder);
    const Shares cells{test::reportedShare(cover, "forest"), test::reportedShare(cover, "desert"),
                       test::reportedShare(cover, "water")};
    ASSERT_TRUE(cells.forest >= 0 && cells.desert >= 0 && cells.water >= 0) << cover;
    const Shares layers = shares(output);
    std::printf("%s: forest %.3f of %.3f, desert %.3f of %.3f, water %.3f of %.3f; %s\n",
                ground.name, layers.forest, cells.forest / 100, layers.desert - layers.water,
                cells.desert / 100, layers.water, cells.water / 100,
                line(output.result.out, "land cover agreement").c_str());
    EXPECT_NEAR(layers.forest, cells.forest / 100, 0.03);
    EXPECT_NEAR(layers.desert - layers.water, cells.desert / 100, 0.03);  // sand under water
    EXPECT_NEAR(layers.water, cells.water / 100, 0.03);
    double agreement = 0;
    ASSERT_EQ(std::sscanf(line(output.result.out, "land cover agreement").c_str(),
                          "land cover agreement %lf%%", &agreement),
              1);
    EXPECT_GE(agreement, 90.0);
  }
}

// ---- A lake on a hill -------------------------------------------------------------------

// 161x161 cells of 30 m: ground rising from 200 m in the south to 1100 m in the north, with
// a mound in the south whose crater holds a flat lake at 420 m, 22 cells across its radius;
// the land cover marks the lake as WorldCover water and the rest as tree cover. Heights
// times 0.3: a world unit is 120 m across and 400 m up.
constexpr int kLakeSide = 161, kLakeColumn = 80, kLakeRow = 110;
constexpr double kLakeRadius = 22, kLakeLevel = 420, kLakeExaggeration = 0.3;
constexpr double kWorldPerMetre = kLakeExaggeration / 120.0;
constexpr double kWaterDepth = 0.02;

double fromLake(int column, int row) {
  return std::hypot(column - kLakeColumn, row - kLakeRow);
}

double lakeLand(int column, int row) {
  const double d = fromLake(column, row);
  if (d <= kLakeRadius) return kLakeLevel;
  const double north = (kLakeSide - 1.0 - row) / (kLakeSide - 1.0);
  const double ground = 200 + 900 * north * north + 40 * std::sin(column * 0.15) * std::cos(row * 0.11);
  return std::max(ground, kLakeLevel + 15 - 10 * (d - kLakeRadius));
}

struct Lake {
  std::string folder;
  Output output;
  double base = NAN;  // the height at world y = 0 the report states: the place's low ground

  double y(double metres) const { return (metres - base) * kWorldPerMetre; }
};

const Lake& lake() {
  static const Lake made = [] {
    Lake l;
    const std::string folder = scratchFolder();
    RasterPlan land{.width = kLakeSide, .height = kLakeSide, .type = GDT_Float32, .at = lakeLand};
    writeRaster(folder + "/crater.tif", land);
    RasterPlan cover{.width = kLakeSide,
                     .height = kLakeSide,
                     .type = GDT_Byte,
                     .at = [](int c, int r) { return fromLake(c, r) <= kLakeRadius ? 80.0 : 10.0; }};
    writeRaster(folder + "/crater-cover.tif", cover);
    l.folder = folder + "/world";
    // Both trees and the pictures: the program flies this world.
    std::vector<std::string> argv{test::kDatagen, "--out", l.folder, "--dem", folder + "/crater.tif",
                                  "--landcover", folder + "/crater-cover.tif", "--exaggeration",
                                  "0.3", "--max-error", "0.5", "--vertices", "300000"};
    l.output.folder = l.folder;
    l.output.result = test::run(argv);
    const std::string base = line(l.output.result.out, "base ");
    std::sscanf(base.c_str(), "base %lf m", &l.base);
    const std::string data = l.folder + "/C/DATA/";
    l.output.forest = readLayer(data + "forest.fs");
    l.output.desert = readLayer(data + "desert.fs");
    l.output.sea = readLayer(data + "seaoce.fs");
    return l;
  }();
  return made;
}

// The height of the triangle's plane at (x, z) when it lies over that point.
std::optional<double> heightAt(const Triangle& t, double x, double z) {
  const double twice = (t[1].x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (t[1].z - t[0].z);
  const double w0 = ((t[1].x - x) * (t[2].z - z) - (t[2].x - x) * (t[1].z - z)) / twice;
  const double w1 = ((t[2].x - x) * (t[0].z - z) - (t[0].x - x) * (t[2].z - z)) / twice;
  const double w2 = 1 - w0 - w1;
  if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) return std::nullopt;
  return w0 * t[0].y + w1 * t[1].y + w2 * t[2].y;
}

// The water lies at the lake's height, flat over the whole lake; the ground under it lies
// just below; the ground elsewhere keeps its height; no sea, for no ground is that low.
TEST(LandCover, ALakeOnAHillIsFlatWaterAtItsHeight) {
  const Lake& l = lake();
  ASSERT_EQ(l.output.result.status, 0) << l.output.result.err;
  const WorldFrame frame(kLakeSide, kLakeSide);
  const double level = l.y(kLakeLevel);
  ASSERT_FALSE(l.output.sea.empty());
  for (const Triangle& t : l.output.sea)
    for (const Point& p : t) {
      const int column = static_cast<int>(std::lround(frame.column(p.x)));
      const int row = static_cast<int>(std::lround(frame.row(p.z)));
      EXPECT_NEAR(p.y, l.y(lakeLand(column, row)), 0.001);
      EXPECT_GE(p.y, level - 0.001);
    }
  for (int row = 0; row < kLakeSide; ++row)
    for (int column = 0; column < kLakeSide; ++column) {
      if (fromLake(column, row) > kLakeRadius - 1) continue;
      const double x = frame.x0 + column * frame.cell, z = frame.z0 + row * frame.cell;
      int over = 0;
      for (const Triangle& t : l.output.sea) {
        const std::optional<double> y = heightAt(t, x, z);
        if (!y) continue;
        ++over;
        EXPECT_NEAR(*y, level, 0.001) << column << "," << row;
      }
      EXPECT_GT(over, 0) << "no water over " << column << "," << row;
    }
  double lakeBed = 0;
  for (const auto* layer : {&l.output.forest, &l.output.desert})
    for (const Triangle& t : *layer)
      for (const Point& p : t) {
        const int column = static_cast<int>(std::lround(frame.column(p.x)));
        const int row = static_cast<int>(std::lround(frame.row(p.z)));
        const double d = fromLake(column, row), height = l.y(lakeLand(column, row));
        if (d <= kLakeRadius) {
          EXPECT_NEAR(p.y, level - kWaterDepth, 0.0015) << column << "," << row;
          lakeBed += layer == &l.output.desert;
        } else if (d > kLakeRadius + 3) {
          EXPECT_NEAR(p.y, height, 0.001 + height * 1e-3) << column << "," << row;
        }
      }
  EXPECT_GT(lakeBed, 0);
  // The water covers the lake and no more than its shore.
  const double lakeArea = std::numbers::pi * kLakeRadius * kLakeRadius * frame.cell * frame.cell;
  EXPECT_NEAR(totalArea(l.output.sea), lakeArea, lakeArea * 0.1);
}

using test::pixelOf;
using test::Rgb;

// The translucent water over sand is blue; sand without water over it is yellow-brown.
bool waterBlue(const Rgb& p) { return p.b > p.r + 25; }
bool bareSand(const Rgb& p) { return p.r > p.b + 40; }

struct Eye {
  double x, y, z;
};

// The window pixel (from the top left) that shows world point (x, y, z) from `eye`, looking
// toward -z as the programs' camera does with every angle at 0 (52 degrees of field of
// view, the window twice as wide as high).
std::array<double, 2> project(const Eye& eye, double x, double y, double z, int width,
                              int height) {
  const double f = 1.0 / std::tan(26.0 * std::numbers::pi / 180.0);
  const double depth = eye.z - z;
  const double ndcX = (x - eye.x) / depth * f * height / width;
  const double ndcY = (y - eye.y) / depth * f;
  return {(ndcX + 1) / 2 * width, (1 - ndcY) / 2 * height};
}

// Looks at the lake from the start view and from higher and nearer: every pixel over the
// lake's inner part that the cockpit leaves free shows water, none bare sand (which is what
// depth fighting between the water and the ground under it shows).
TEST(LandCover, TheLakeShowsAsWaterFromTheAir) {
  const Lake& l = lake();
  ASSERT_EQ(l.output.result.status, 0) << l.output.result.err;
  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.cwd = l.folder;
  options.env["DISPLAY"] = server.display();
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  ASSERT_TRUE(flight->waitForLines(4)) << flight->out();
  const test::WindowReader reader(server.display());
  ASSERT_TRUE(reader.found());
  const int w = reader.width(), h = reader.height();
  const WorldFrame frame(kLakeSide, kLakeSide);

  struct View {
    std::vector<std::string> keys;  // xdotool arguments that fly there
    Eye eye;
  };
  // A tap (press and release) of w raises the eye by 0.02, of d moves it 0.04 east, of b
  // 0.04 back (south): the second view looks at the lake from further, higher and aside.
  const auto taps = [](const char* key, int count) {
    return std::vector<std::string>{"key", "--delay", "2", "--repeat", std::to_string(count), key};
  };
  std::vector<std::string> aside = taps("w", 30);
  for (const auto& more : {taps("d", 75), taps("b", 100)}) aside.insert(aside.end(), more.begin(), more.end());
  const View views[] = {{{}, {0, 2, 20}}, {aside, {3, 2.6, 24}}};
  for (const View& view : views) {
    SCOPED_TRACE(view.eye.y);
    if (!view.keys.empty()) {
      std::vector<std::string> keys{"mousemove", "100", "100"};
      keys.insert(keys.end(), view.keys.begin(), view.keys.end());
      ASSERT_EQ(test::xdotool(server.display(), keys), 0);
    }
    // Frames drawn after the last key.
    const size_t lines = std::count(flight->out().begin(), flight->out().end(), '\n');
    ASSERT_TRUE(flight->waitForLines(static_cast<int>(lines) + 3));
    XImage* shot = reader.shot();
    ASSERT_NE(shot, nullptr);
    int probes = 0, water = 0, sand = 0;
    std::set<std::pair<int, int>> seen;
    for (int row = 0; row < kLakeSide; ++row)
      for (int column = 0; column < kLakeSide; ++column) {
        if (fromLake(column, row) > kLakeRadius - 4) continue;
        const auto [px, py] = project(view.eye, frame.x0 + column * frame.cell,
                                      l.y(kLakeLevel), frame.z0 + row * frame.cell, w, h);
        const int x = static_cast<int>(px), y = static_cast<int>(py);
        if (x < 0 || x >= w || y < 0 || y >= h || !seen.insert({x, y}).second) continue;
        const Rgb p = pixelOf(shot, x, y);
        ++probes;
        water += waterBlue(p);
        sand += bareSand(p);
      }
    XDestroyImage(shot);
    EXPECT_GT(probes, 300);
    EXPECT_EQ(sand, 0) << "of " << probes;
    EXPECT_GE(water, probes * 9 / 10) << "of " << probes;
  }
  EXPECT_EQ(test::xdotool(server.display(), {"key", "Escape"}), 0);
  const test::RunResult result = flight->wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

// ---- Bad land cover --------------------------------------------------------------------

TEST(LandCover, BadLandCoverLeavesTheTreesAlone) {
  const Stripes& s = stripes();
  const std::string folder = scratchFolder();
  const std::string out = folder + "/out";
  const Output first = runDatagen({"--dem", s.elevation}, out);
  ASSERT_EQ(first.result.status, 0) << first.result.err;
  const auto before = test::treeFiles(out);

  test::writeFile(folder + "/notes.txt", "10 10 80\n");
  // The stripes 20 km further east: no cell in common.
  RasterPlan away{.width = 90,
                  .height = 90,
                  .type = GDT_Byte,
                  .at = [](int, int) { return 10.0; },
                  .west = 520000.0};
  writeRaster(folder + "/away.tif", away);
  RasterPlan small{.width = 40,
                   .height = 30,
                   .type = GDT_Byte,
                   .at = [](int, int) { return 10.0; },
                   .georeferenced = false};
  writeRaster(folder + "/small.tif", small);
  // A colour picture of the stripes' size and place: three bands of bytes.
  GDALDatasetH photo = GDALCreate(GDALGetDriverByName("GTiff"), (folder + "/photo.tif").c_str(),
                                  kWidth, kHeight, 3, GDT_Byte, nullptr);
  ASSERT_NE(photo, nullptr);
  test::georeference(photo, kUtm32, {500000.0, 30.0, 0, 5300000.0, 0, -30.0});
  for (int band = 1; band <= 3; ++band)
    EXPECT_TRUE(test::fillBand(GDALGetRasterBand(photo, band), kWidth, kHeight,
                               [band](int c, int r) { return (c * 7 + r * 3 + band * 50) % 256; }));
  GDALClose(photo);
  // A measurement, not classes: a share of tree cover in each cell.
  writeRaster(folder + "/shares.tif", {.width = kWidth,
                                       .height = kHeight,
                                       .type = GDT_Float32,
                                       .at = [](int c, int) { return c / 120.0; }});

  struct Failure {
    std::vector<std::string> options;
    int status;
    std::string message;  // standard error starts with it; all of it, when it ends a line
  };
  const std::string usage = "\nRun with --help for more information.\n";
  const Failure failures[] = {
      {{"--dem", s.elevation, "--landcover", folder + "/notes.txt"}, 1,
       "ornilo_datagen: cannot read " + folder + "/notes.txt: "},
      {{"--dem", s.elevation, "--landcover", folder + "/missing.tif"}, 1,
       "ornilo_datagen: cannot read " + folder + "/missing.tif: "},
      {{"--dem", s.elevation, "--landcover", folder + "/away.tif"}, 1,
       "ornilo_datagen: " + folder + "/away.tif does not overlap " + s.elevation +
           " (no cell with land cover data in common)\n"},
      {{"--dem", s.plainElevation, "--landcover", folder + "/small.tif"}, 1,
       "ornilo_datagen: " + s.plainElevation +
           " has no georeferencing, so the land cover must have the elevation's 120x90 cells; " +
           folder + "/small.tif has 40x30\n"},
      {{"--dem", s.elevation, "--landcover", folder + "/small.tif"}, 1,
       "ornilo_datagen: " + folder + "/small.tif has no georeferencing, so the land cover must "
       "have the elevation's 120x90 cells; " + folder + "/small.tif has 40x30\n"},
      {{"--dem", s.elevation, "--landcover", folder + "/photo.tif"}, 1,
       "ornilo_datagen: " + folder + "/photo.tif has 3 bands, not one band of class codes (a "
       "colour picture?); pick the band of classes with --landcover-band N\n"},
      {{"--dem", s.elevation, "--landcover", folder + "/photo.tif", "--landcover-band", "4"}, 1,
       "ornilo_datagen: " + folder + "/photo.tif has 3 bands, no band 4\n"},
      {{"--dem", s.elevation, "--landcover", s.utm, "--landcover-band", "2"}, 1,
       "ornilo_datagen: " + s.utm + " has 1 band, no band 2\n"},
      {{"--dem", s.elevation, "--landcover", folder + "/shares.tif"}, 1,
       "ornilo_datagen: " + folder + "/shares.tif holds values that are not whole numbers "
       "(such as 0.00833333), not class codes\n"},
      {{"--dem", s.elevation, "--landcover", s.utm, "--landcover-band", "0"}, 2,
       "ornilo_datagen: --landcover-band needs a whole number from 1 to 65535, not '0'" + usage},
      {{"--dem", s.elevation, "--landcover-band", "1"}, 2,
       "ornilo_datagen: --landcover-band works only with --landcover FILE" + usage},
      {{"--dem", s.elevation, "--landcover", s.utm, "--classes", "10=lava"}, 2,
       "ornilo_datagen: --classes: bad entry '10=lava" + kBadLayer + usage},
      {{"--dem", s.elevation, "--landcover", s.utm, "--classes", "10=forest,10=desert"}, 2,
       "ornilo_datagen: --classes: bad entry '10=desert': code 10 is given twice" + usage},
      {{"--dem", s.elevation, "--landcover", s.utm, "--classes", ""}, 2,
       "ornilo_datagen: " + needsPreset() + usage},
      {{"--dem", s.elevation, "--classes", "nlcd"}, 2,
       "ornilo_datagen: --classes works only with --landcover FILE" + usage},
      {{"--landcover", s.utm}, 2, "ornilo_datagen: --landcover works only with --dem FILE" + usage},
      {{"--dem", s.elevation, "--landcover", ""}, 2,
       "ornilo_datagen: --landcover needs a raster file" + usage},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.message);
    const Output output = runDatagen(f.options, out);
    EXPECT_EQ(output.result.status, f.status);
    EXPECT_EQ(output.result.err.rfind(f.message, 0), 0u) << output.result.err;
    if (f.message.back() == '\n') {
      EXPECT_EQ(output.result.err, f.message);
    }
    EXPECT_EQ(output.result.out, "");
    EXPECT_TRUE(test::treeFiles(out) == before);
  }
}

}  // namespace
