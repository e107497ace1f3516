// ornilo_datagen --dem as a user runs it: elevation rasters of every kind the tests can write
// with GDAL, checked through the files it writes (extents, holes, sea, layers, budget, error,
// same bytes), a flight over an imported island read back as pixels, and failures that
// leave the previous trees alone.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "WIN/layers.h"
#include "tests/rasters.h"
#include "tests/screenshot.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// A name from the layer table as a path piece.
std::string file(std::string_view name) { return std::string(name); }

constexpr float kNoData = -32768.0f;
const std::string checker = (fs::path(test::kDatagen).parent_path() / "ornilo_check").string();
constexpr double kPi = std::numbers::pi;

using test::scratchFolder;  // the rasters and trees run to tens of megabytes
using test::treeFiles;

// ---- Writing rasters ------------------------------------------------------------------

struct RasterPlan {
  int width = 0;
  int height = 0;
  GDALDataType type = GDT_Float32;
  // Heights by (column, row); kNoData marks a cell without data.
  std::function<float(int, int)> at;
  bool noDataValue = false;     // the band states kNoData as its no-data value
  int epsg = 0;                 // 0: no georeferencing
  std::array<double, 6> transform{};
};

// Writes the raster through an in-memory dataset and GDAL's CreateCopy, so every format is
// written by its own driver.
void writeRaster(const std::string& path, const char* driverName, const RasterPlan& plan) {
  GDALAllRegister();
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", plan.width, plan.height, 1,
                                   plan.type, nullptr);
  ASSERT_NE(memory, nullptr);
  if (plan.epsg != 0) test::georeference(memory, plan.epsg, plan.transform);
  GDALRasterBandH band = GDALGetRasterBand(memory, 1);
  if (plan.noDataValue) GDALSetRasterNoDataValue(band, kNoData);
  ASSERT_TRUE(test::fillBand(band, plan.width, plan.height, plan.at));
  ASSERT_TRUE(test::copyRaster(memory, driverName, path)) << path << ": " << CPLGetLastErrorMsg();
  GDALClose(memory);
}

// ---- Reading what the generator wrote ------------------------------------------------

struct Point {
  double x, y, z;
};
using Triangle = std::array<Point, 3>;

// The triangles of a layer ("v S T X Y Z") or grid ("g X Y Z") file; of a layer, the
// place's own ground only.
std::vector<Triangle> readTriangles(const std::string& path, bool grid) {
  std::vector<Triangle> triangles;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return triangles;
  char line[256];
  std::vector<Point> points;
  while (std::fgets(line, sizeof line, file)) {
    Point p{};
    double s = 0, t = 0;
    const int fields = grid ? std::sscanf(line, "g %lf %lf %lf", &p.x, &p.y, &p.z)
                            : std::sscanf(line, "v %lf %lf %lf %lf %lf", &s, &t, &p.x, &p.y, &p.z);
    EXPECT_EQ(fields, grid ? 3 : 5) << path << ": " << line;
    points.push_back(p);
  }
  std::fclose(file);
  EXPECT_EQ(points.size() % 3, 0u) << path;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    const Triangle t{points[i], points[i + 1], points[i + 2]};
    if (grid || test::placesOwnGround({{{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}}))
      triangles.push_back(t);
  }
  return triangles;
}

double signedArea(const Triangle& t) {
  return ((t[1].x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (t[1].z - t[0].z)) / 2.0;
}

// Barycentric weights of (x, z) in the triangle (seen from above); all >= -eps when inside.
std::array<double, 3> weights(const Triangle& t, double x, double z) {
  const double area = signedArea(t) * 2.0;
  const double w0 = ((t[1].x - x) * (t[2].z - z) - (t[2].x - x) * (t[1].z - z)) / area;
  const double w1 = ((t[2].x - x) * (t[0].z - z) - (t[0].x - x) * (t[2].z - z)) / area;
  return {w0, w1, 1.0 - w0 - w1};
}

bool inside(const Triangle& t, double x, double z, double eps = 1e-6) {
  const auto w = weights(t, x, z);
  return w[0] >= -eps && w[1] >= -eps && w[2] >= -eps;
}

struct Output {
  std::string folder;
  test::RunResult result;
  std::vector<Triangle> forest, desert, sea, grid;
};

Output runDem(const std::string& raster, const std::vector<std::string>& options,
              const std::string& out = "") {
  Output output;
  output.folder = out.empty() ? scratchFolder() : out;
  std::vector<std::string> argv{test::kDatagen, "--dem", raster, "--out", output.folder};
  argv.insert(argv.end(), options.begin(), options.end());
  test::RunOptions run;
  run.timeout = std::chrono::seconds(120);
  output.result = test::run(argv, run);
  const std::string data = output.folder + "/CPP/DATA/";
  output.forest = readTriangles(data + file(layers::layer("forest").file), false);
  output.desert = readTriangles(data + file(layers::layer("desert").file), false);
  output.sea = readTriangles(data + file(layers::layer("sea").file), false);
  output.grid = readTriangles(data + file(layers::kGridFile), true);
  return output;
}

// Where the generator put the cells: x = x0 + column * cellX, z = z0 + row * cellZ, found
// from the outermost vertices and the outermost cells with data.
struct Frame {
  double x0, z0, cellX, cellZ;
  double heightScale = 0;  // world units a metre above the base
  double base = 0;         // metres at world y = 0
};

// The base the report states: the height at world y = 0, to a tenth of a metre.
double reportedBase(const std::string& report) {
  double base = NAN;
  const auto at = report.find("\nbase ");
  if (at != std::string::npos) std::sscanf(report.c_str() + at, "\nbase %lf m", &base);
  return base;
}

struct CellBox {
  int minColumn, maxColumn, minRow, maxRow;
};

CellBox validBox(const RasterPlan& plan) {
  CellBox box{plan.width, -1, plan.height, -1};
  for (int row = 0; row < plan.height; ++row)
    for (int column = 0; column < plan.width; ++column)
      if (plan.at(column, row) != kNoData) {
        box.minColumn = std::min(box.minColumn, column);
        box.maxColumn = std::max(box.maxColumn, column);
        box.minRow = std::min(box.minRow, row);
        box.maxRow = std::max(box.maxRow, row);
      }
  return box;
}

Frame findFrame(const std::vector<Triangle>& ground, const CellBox& box) {
  double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
  for (const Triangle& t : ground)
    for (const Point& p : t) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
  Frame frame;
  frame.cellX = (maxX - minX) / (box.maxColumn - box.minColumn);
  frame.cellZ = (maxZ - minZ) / (box.maxRow - box.minRow);
  frame.x0 = minX - box.minColumn * frame.cellX;
  frame.z0 = minZ - box.minRow * frame.cellZ;
  return frame;
}

std::array<int, 2> cellOf(const Frame& frame, const Point& p) {
  return {static_cast<int>(std::lround((p.x - frame.x0) / frame.cellX)),
          static_cast<int>(std::lround((p.z - frame.z0) / frame.cellZ))};
}

// ---- The table of rasters ----------------------------------------------------------

float hills(int column, int row) {
  return static_cast<float>(500 + 300 * std::sin(column * 0.11) * std::cos(row * 0.07) +
                            150 * std::sin((column + 2 * row) * 0.045));
}

struct Case {
  std::string name;
  std::string file;  // name of the raster file
  const char* driver;
  RasterPlan plan;
  std::vector<std::string> options;
  int status;
  // Failing: standard error after the file's name. Otherwise how the first line of standard
  // output names the georeferencing, after "FILE: WxH cells, ".
  std::string message;
  double latitude = 0;  // geographic rasters: the centre's latitude
};

// Some cell with data is at or below the sea level (0 m).
bool hasSea(const RasterPlan& plan) {
  for (int row = 0; row < plan.height; ++row)
    for (int column = 0; column < plan.width; ++column) {
      const float h = plan.at(column, row);
      if (h != kNoData && h <= 0.0f) return true;
    }
  return false;
}

std::array<double, 6> geographic(double west, double north, double degreesPerCell) {
  return {west, degreesPerCell, 0, north, 0, -degreesPerCell};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  {
    // 3-second cells at 60 degrees north, a border of three no-data cells.
    RasterPlan plan{121, 81, GDT_Int16, [](int c, int r) {
                      if (c < 3 || r < 3 || c >= 118 || r >= 78) return kNoData;
                      return std::round(hills(c, r));
                    },
                    true, 4326, geographic(10.0, 60.0 + 40.5 / 1200.0, 1.0 / 1200.0)};
    all.push_back({"geographic Int16 with a no-data border", "geographic.tif", "GTiff", plan, {},
                   0, "geographic, scaled at latitude 60.00", 60.0});
  }
  {
    // UTM 32 north, 30 m cells; a basin 40 m below sea level in the middle.
    RasterPlan plan{100, 60, GDT_Float32, [](int c, int r) {
                      const double d = std::hypot(c - 50.0, r - 30.0);
                      return static_cast<float>(d < 15 ? -40.0 + d : 60.0 + 0.5 * c);
                    },
                    false, 32632, {500000, 30, 0, 5300000, 0, -30}};
    all.push_back({"projected Float32 below sea level", "basin.tif", "GTiff", plan, {}, 0,
                   "projected, unit metre", 0});
  }
  {
    // An SRTM3-sized tile named by the convention: its place comes from the file name.
    RasterPlan plan{1201, 1201, GDT_Int16,
                    [](int c, int r) { return std::round(hills(c, r) * 2 + 300); }, true, 4326,
                    geographic(11.0 - 0.5 / 1200, 48.0 + 0.5 / 1200, 1.0 / 1200.0)};
    all.push_back({"hgt tile", "N47E011.hgt", "SRTMHGT", plan, {}, 0,
                   "geographic, scaled at latitude 47.50", 47.5});
  }
  {
    RasterPlan plan{80, 70, GDT_Float32,
                    [](int c, int r) { return static_cast<float>(hills(c, r) - 300); }, true,
                    32633, {400000, 25, 0, 6000000, 0, -25}};
    all.push_back({"ASCII grid", "place.asc", "AAIGrid", plan, {}, 0, "projected, unit metre", 0});
  }
  {
    RasterPlan plan{64, 96, GDT_UInt16, [](int c, int r) { return hills(c, r); }, false, 0, {}};
    all.push_back({"16-bit PNG heightmap", "heights.png", "PNG", plan, {}, 0,
                   "no georeferencing, 30 m cells", 0});
  }
  {
    RasterPlan plan{90, 45, GDT_Float32, [](int c, int r) { return hills(c, r); }, false, 0, {}};
    all.push_back({"no georeferencing", "plain.tif", "GTiff", plan, {"--pixel-size", "10"}, 0,
                   "no georeferencing, 10 m cells", 0});
  }
  {
    RasterPlan plan{50, 50, GDT_Float32, [](int, int) { return 100.0f; }, false, 32632,
                    {500000, 30, 0, 5300000, 0, -30}};
    all.push_back({"constant", "flat.tif", "GTiff", plan, {}, 0, "projected, unit metre", 0});
  }
  {
    RasterPlan plan{20, 20, GDT_Int16, [](int, int) { return kNoData; }, true, 32632,
                    {500000, 30, 0, 5300000, 0, -30}};
    all.push_back({"all no-data", "empty.tif", "GTiff", plan, {}, 1, "has no cell with data"});
  }
  {
    RasterPlan plan{1, 1, GDT_Float32, [](int, int) { return 5.0f; }, false, 32632,
                    {500000, 30, 0, 5300000, 0, -30}};
    all.push_back({"1x1", "one.tif", "GTiff", plan, {}, 1,
                   "has fewer than 2x2 neighbouring cells with data"});
  }
  {
    RasterPlan plan{2, 2, GDT_Float32, [](int c, int r) { return 10.0f + 5 * c + 3 * r; },
                    false, 32632, {500000, 30, 0, 5300000, 0, -30}};
    all.push_back({"2x2", "four.tif", "GTiff", plan, {}, 0, "projected, unit metre", 0});
  }
  return all;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Every cell with data at or below the sea level lies under a sea triangle, and every sea
// triangle has a corner on such a cell.
void expectSeaWhereGroundIsLow(const Case& c, const Output& output, const Frame& frame) {
  const RasterPlan& plan = c.plan;
  if (!hasSea(plan)) {
    EXPECT_TRUE(output.sea.empty());
    return;
  }
  ASSERT_FALSE(output.sea.empty());
  for (const Triangle& t : output.sea) {
    bool low = false;
    for (const Point& p : t) {
      EXPECT_EQ(p.y, 0.0);
      const auto [column, row] = cellOf(frame, p);
      low = low || plan.at(column, row) <= 0.0f;
    }
    EXPECT_TRUE(low);
  }
  for (int row = 0; row < plan.height; ++row)
    for (int column = 0; column < plan.width; ++column) {
      const float h = plan.at(column, row);
      if (h == kNoData || h > 0.0f) continue;
      const double x = frame.x0 + column * frame.cellX, z = frame.z0 + row * frame.cellZ;
      EXPECT_TRUE(std::any_of(output.sea.begin(), output.sea.end(),
                              [&](const Triangle& t) { return inside(t, x, z, 1e-3); }))
          << "no sea over cell " << column << "," << row;
    }
}

// The mesh resampled at every cell with data, against the raster, in metres.
double maxMeshError(const RasterPlan& plan, const std::vector<Triangle>& ground, const Frame& frame) {
  double worst = 0;
  for (int row = 0; row < plan.height; ++row)
    for (int column = 0; column < plan.width; ++column) {
      const float h = plan.at(column, row);
      if (h == kNoData) continue;
      const double x = frame.x0 + column * frame.cellX, z = frame.z0 + row * frame.cellZ;
      for (const Triangle& t : ground) {
        if (!inside(t, x, z, 1e-4)) continue;
        const auto w = weights(t, x, z);
        const double y = w[0] * t[0].y + w[1] * t[1].y + w[2] * t[2].y;
        worst = std::max(worst, std::fabs(y / frame.heightScale + frame.base - h));
        break;
      }
    }
  return worst;
}

TEST(Dem, RastersOfEveryKind) {
  const std::string folder = scratchFolder();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.file;
    writeRaster(path, c.driver, c.plan);
    const Output output = runDem(path, c.options);
    ASSERT_EQ(output.result.status, c.status) << output.result.err;
    if (c.status != 0) {
      EXPECT_EQ(output.result.err, "ornilo_datagen: " + path + " " + c.message + "\n");
      EXPECT_EQ(output.result.out, "");
      EXPECT_FALSE(fs::exists(output.folder + "/CPP"));
      EXPECT_EQ(std::distance(fs::directory_iterator(output.folder), fs::directory_iterator()), 0);
      continue;
    }
    EXPECT_EQ(output.result.err, "");
    EXPECT_EQ(firstLine(output.result.out), path + ": " + std::to_string(c.plan.width) + "x" +
                                                std::to_string(c.plan.height) + " cells, " +
                                                c.message);

    std::vector<Triangle> ground = output.forest;
    ground.insert(ground.end(), output.desert.begin(), output.desert.end());
    // Cells without data along the edge are laid as the ground around the place: flat at its
    // level (the base, or the sea floor's), which the place's own ground never is exactly here.
    bool anyNoData = false;
    for (int row = 0; row < c.plan.height; ++row)
      for (int column = 0; column < c.plan.width; ++column)
        anyNoData = anyNoData || c.plan.at(column, row) == kNoData;
    if (anyNoData)
      std::erase_if(ground, [](const Triangle& t) {
        return t[0].y == t[1].y && t[1].y == t[2].y && (t[0].y == 0.0 || t[0].y == -0.02);
      });
    ASSERT_FALSE(ground.empty());
    const CellBox box = validBox(c.plan);
    const Frame frame = findFrame(ground, box);

    // The longer side of the whole raster fills the 40-unit square, centred.
    const double wide = (c.plan.width - 1) * frame.cellX, deep = (c.plan.height - 1) * frame.cellZ;
    EXPECT_NEAR(std::max(wide, deep), 40.0, 0.02);
    EXPECT_NEAR(frame.x0 + wide / 2, 0.0, 0.02);
    EXPECT_NEAR(frame.z0 + deep / 2, 0.0, 0.02);
    if (c.latitude != 0) {
      EXPECT_NEAR(frame.cellX / frame.cellZ, std::cos(c.latitude * kPi / 180), 0.02 * std::cos(c.latitude * kPi / 180));
    } else {
      EXPECT_NEAR(frame.cellX / frame.cellZ, 1.0, 0.005);
    }

    // Every vertex sits on a cell with data; every triangle is in one layer only, and
    // together they cover the place (no holes here but the border).
    std::set<std::array<double, 6>> seen;
    double area = 0;
    for (const Triangle& t : ground) {
      for (const Point& p : t) {
        const auto [column, row] = cellOf(frame, p);
        ASSERT_TRUE(column >= 0 && column < c.plan.width && row >= 0 && row < c.plan.height);
        EXPECT_NE(c.plan.at(column, row), kNoData) << column << "," << row;
      }
      std::array<std::array<double, 2>, 3> corners{
          {{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}};
      std::sort(corners.begin(), corners.end());
      EXPECT_TRUE(seen.insert({corners[0][0], corners[0][1], corners[1][0], corners[1][1],
                               corners[2][0], corners[2][1]})
                      .second);
      area += std::fabs(signedArea(t));
    }
    const double validArea = (box.maxColumn - box.minColumn) * frame.cellX *
                             (box.maxRow - box.minRow) * frame.cellZ;
    EXPECT_NEAR(area, validArea, validArea * 1e-3);

    // Heights: a world unit above the sea level is the same number of metres everywhere.
    Point top = ground.front()[0];
    for (const Triangle& t : ground)
      for (const Point& p : t)
        if (std::fabs(p.y) > std::fabs(top.y)) top = p;
    const auto [topColumn, topRow] = cellOf(frame, top);
    Frame scaled = frame;
    scaled.base = reportedBase(output.result.out);
    // A flat place lies all at its base, y = 0, whatever the scale.
    const double topMetres = c.plan.at(topColumn, topRow) - scaled.base;
    scaled.heightScale = topMetres != 0.0 ? top.y / topMetres : 1.0;
    // Ground at or below the sea level lies at least 0.02 under the flat sea, so the two
    // never share a depth.
    for (const Triangle& t : ground)
      for (const Point& p : t) {
        const auto [column, row] = cellOf(frame, p);
        const float h = c.plan.at(column, row);
        const double y = scaled.heightScale * (h - scaled.base);
        EXPECT_NEAR(p.y, h <= 0.0f ? std::min(y, -0.02) : y, 0.002 + std::fabs(p.y) * 1e-3);
      }
    expectSeaWhereGroundIsLow(c, output, frame);
    // The grid shows the same place: each of its corners on a cell with data, at its height.
    EXPECT_FALSE(output.grid.empty());
    for (const Triangle& t : output.grid) {
      EXPECT_GT(std::fabs(signedArea(t)), 0.0);
      for (const Point& p : t) {
        const auto [column, row] = cellOf(frame, p);
        ASSERT_TRUE(column >= 0 && column < c.plan.width && row >= 0 && row < c.plan.height);
        ASSERT_NE(c.plan.at(column, row), kNoData) << column << "," << row;
        EXPECT_NEAR(p.y, scaled.heightScale * (c.plan.at(column, row) - scaled.base),
                    0.002 + std::fabs(p.y) * 1e-3);
      }
    }
    EXPECT_EQ(test::readFile(output.folder + "/CPP/DATA/" + file(layers::kGridFile)),
              test::readFile(output.folder + "/C/DATA/" + file(layers::kGridFile)));
    if (c.name == "hgt tile") {
      // Without --vertices an import makes 60000 layer vertices: a ground mesh of 20000.
      EXPECT_NE(output.result.out.find("\nground mesh 20000 vertices; "), std::string::npos)
          << output.result.out;
    }
    if (c.name == "constant") {
      EXPECT_EQ(ground.size(), 2u);
    }
    if (c.name == "2x2") {
      EXPECT_EQ(ground.size(), 2u);
      EXPECT_NEAR(maxMeshError(c.plan, ground, scaled), 0.0, 0.01);
    }

    // The data checker reads every record whole, in the order the program reads them.
    const std::string cData = output.folder + "/C/DATA/", cppData = output.folder + "/CPP/DATA/";
    std::vector<std::string> checkArgv{checker};
    for (const layers::Layer& layer : layers::kLayers) checkArgv.push_back(cData + file(layer.file));
    checkArgv.insert(checkArgv.end(), {"--grid", cppData + file(layers::kGridFile),
                                       cData + file(layers::kGridFile)});
    const test::RunResult check = test::run(checkArgv);
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // The same input gives the same bytes.
    const Output again = runDem(path, c.options);
    EXPECT_EQ(again.result.out.substr(0, again.result.out.rfind("done in")),
              output.result.out.substr(0, output.result.out.rfind("done in")));
    EXPECT_TRUE(treeFiles(again.folder) == treeFiles(output.folder));
  }
}

// The ground mesh keeps to the vertex budget, and with an error bound no cell lies further
// from it than the bound (resampled here at every cell).
TEST(Dem, BudgetAndErrorBound) {
  const std::string folder = scratchFolder();
  const Case hgt = cases()[2];
  const std::string path = folder + "/" + hgt.file;
  writeRaster(path, hgt.driver, hgt.plan);
  for (const long vertices : {3000L, 30000L}) {
    SCOPED_TRACE(vertices);
    const Output output = runDem(path, {"--vertices", std::to_string(vertices), "--flavour", "CPP"});
    ASSERT_EQ(output.result.status, 0) << output.result.err;
    std::set<std::pair<double, double>> points;
    for (const auto* layer : {&output.forest, &output.desert})
      for (const Triangle& t : *layer)
        for (const Point& p : t) points.insert({p.x, p.z});
    EXPECT_LE(points.size(), static_cast<size_t>(vertices / 3 * 1.05 + 8));
    EXPECT_GE(points.size(), static_cast<size_t>(vertices / 3 * 0.8));
  }

  const Case basin = cases()[1];
  const std::string basinPath = folder + "/" + basin.file;
  writeRaster(basinPath, basin.driver, basin.plan);
  const double bound = 0.5;
  const Output output =
      runDem(basinPath, {"--max-error", "0.5", "--vertices", "1000000", "--exaggeration", "1"});
  ASSERT_EQ(output.result.status, 0) << output.result.err;
  std::vector<Triangle> ground = output.forest;
  ground.insert(ground.end(), output.desert.begin(), output.desert.end());
  Frame frame = findFrame(ground, validBox(basin.plan));
  frame.heightScale = frame.cellX / 30.0;  // exaggeration 1: a metre is as long as across
  frame.base = reportedBase(output.result.out);
  // Heights are written with four digits: allow for their rounding.
  const double rounding = 0.0005 * 40 / frame.heightScale;
  EXPECT_LE(maxMeshError(basin.plan, ground, frame), bound + rounding);
  const std::string report = output.result.out;
  double reportedMax = -1;
  const auto at = report.find("error max ");
  ASSERT_NE(at, std::string::npos) << report;
  std::sscanf(report.c_str() + at, "error max %lf", &reportedMax);
  EXPECT_LE(reportedMax, bound);
}

// --band picks the band, and a band that states feet has its heights turned into metres:
// with no exaggeration a metre up is as long in the world as a metre across.
TEST(Dem, SecondBandInFeet) {
  const std::string folder = scratchFolder();
  const std::string path = folder + "/bands.tif";
  constexpr int kSize = 40;
  const auto feet = [](int c, int r) { return static_cast<float>(1000 + 40 * c + 15 * r); };
  GDALAllRegister();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 2, GDT_Float32, nullptr);
  ASSERT_NE(dataset, nullptr);
  test::georeference(dataset, 32632, {500000, 30, 0, 5300000, 0, -30});
  std::vector<float> first(kSize * kSize, -50.0f), second;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) second.push_back(feet(c, r));
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kSize, kSize,
                         first.data(), kSize, kSize, GDT_Float32, 0, 0), CE_None);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 2), GF_Write, 0, 0, kSize, kSize,
                         second.data(), kSize, kSize, GDT_Float32, 0, 0), CE_None);
  GDALSetRasterUnitType(GDALGetRasterBand(dataset, 2), "ft");
  GDALClose(dataset);

  const Output output = runDem(path, {"--band", "2", "--exaggeration", "1"});
  ASSERT_EQ(output.result.status, 0) << output.result.err;
  EXPECT_TRUE(output.sea.empty());  // band 1 is all below sea level
  std::vector<Triangle> ground = output.forest;
  ground.insert(ground.end(), output.desert.begin(), output.desert.end());
  ASSERT_FALSE(ground.empty());
  const Frame frame = findFrame(ground, {0, kSize - 1, 0, kSize - 1});
  const double worldPerMetre = frame.cellX / 30.0;
  // No ground at or below the sea level: the place stands on its own low ground.
  const double base = reportedBase(output.result.out);
  EXPECT_GT(base, 1000 * 0.3048);
  for (const Triangle& t : ground)
    for (const Point& p : t) {
      const auto [column, row] = cellOf(frame, p);
      EXPECT_NEAR(p.y, (feet(column, row) * 0.3048 - base) * worldPerMetre,
                  0.001 + std::fabs(p.y) * 1e-3);
    }
}

TEST(Dem, FailureLeavesTheTreesAlone) {
  const std::string folder = scratchFolder();
  const std::string out = folder + "/out";
  const test::RunResult first = test::run({test::kDatagen, "--out", out, "--vertices", "300"});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto before = treeFiles(out);

  test::writeFile(folder + "/notes.txt", "not a raster\n");
  const Case empty = cases()[7];
  writeRaster(folder + "/empty.tif", empty.driver, empty.plan);
  struct Failure {
    std::vector<std::string> argv;
    std::string message;
  };
  const Failure failures[] = {
      {{"--dem", folder + "/notes.txt"}, "cannot read " + folder + "/notes.txt: "},
      {{"--dem", folder + "/missing.tif"}, "cannot read " + folder + "/missing.tif: "},
      {{"--dem", folder + "/empty.tif"}, folder + "/empty.tif has no cell with data\n"},
      {{"--dem", folder + "/empty.tif", "--band", "2"},
       folder + "/empty.tif has 1 band, no band 2\n"},
  };
  for (const Failure& f : failures) {
    std::vector<std::string> argv{test::kDatagen, "--out", out};
    argv.insert(argv.end(), f.argv.begin(), f.argv.end());
    const test::RunResult result = test::run(argv);
    EXPECT_EQ(result.status, 1) << f.message;
    EXPECT_EQ(result.err.rfind("ornilo_datagen: " + f.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(treeFiles(out) == before) << f.message;
  }

  // A file where a tree's folder must go: found before anything is replaced.
  writeRaster(folder + "/flat.tif", "GTiff", cases()[6].plan);
  fs::remove_all(out + "/C/DATA");
  test::writeFile(out + "/C/DATA", "in the way\n");
  const auto blocked = treeFiles(out);
  const test::RunResult result = test::run({test::kDatagen, "--out", out, "--dem", folder + "/flat.tif"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ornilo_datagen: cannot create directory " + out +
                            "/C/DATA: Not a directory\n");
  EXPECT_TRUE(treeFiles(out) == blocked);
}

// ---- A flight over an island -------------------------------------------------------

using test::pixelOf;
using test::Rgb;

// The translucent sea over its floor: bluish grey to blue, never the day's clear colour.
bool seaBlue(const Rgb& p) {
  const bool clear = std::abs(p.r - 77) < 6 && std::abs(p.g - 128) < 6 && std::abs(p.b - 179) < 6;
  return !clear && p.b > p.r + 20 && p.b >= p.g;
}
bool forestGreen(const Rgb& p) { return p.g > p.r + 15 && p.g > p.b + 15; }

TEST(Dem, FlightOverAnIslandShowsSeaAroundIt) {
  const std::string folder = scratchFolder();
  // A cone 300 m high and 3 km across in a sea 500 m deep at the edges, 30 m cells.
  RasterPlan cone{201, 201, GDT_Float32, [](int c, int r) {
                    return static_cast<float>(300 - 6 * std::hypot(c - 100.0, r - 100.0));
                  },
                  false, 32632, {500000, 30, 0, 5300000, 0, -30}};
  writeRaster(folder + "/cone.tif", "GTiff", cone);
  const Output output = runDem(folder + "/cone.tif", {"--vertices", "6000"});
  ASSERT_EQ(output.result.status, 0) << output.result.err;

  test::XServer server({"-screen", "0", "1600x1200x24"});
  test::RunOptions options;
  options.cwd = output.folder;
  options.env["DISPLAY"] = server.display();
  const auto flight = test::startProgram(test::kProgramCPP, {"-T"}, options);
  ASSERT_TRUE(flight->waitForLines(8)) << flight->out();
  const test::WindowReader reader(server.display());
  ASSERT_TRUE(reader.found());
  XImage* shot = reader.shot();
  ASSERT_NE(shot, nullptr);
  // The start view looks north over the island from its south shore: the cone's slopes fill
  // the middle above the cockpit, open sea lies to both sides of it.
  const int w = reader.width(), h = reader.height();
  int sides = 0, sea = 0, middles = 0, green = 0, seaInMiddle = 0;
  for (int x = 0; x < w; x += 4) {
    if (x < w / 6 || x > w * 5 / 6) {
      ++sides;
      if (seaBlue(pixelOf(shot, x, h * 66 / 100))) ++sea;
    }
    if (x > w * 45 / 100 && x < w * 55 / 100) {
      ++middles;
      const Rgb middle = pixelOf(shot, x, h * 56 / 100);
      if (forestGreen(middle)) ++green;
      if (seaBlue(middle)) ++seaInMiddle;
    }
  }
  XDestroyImage(shot);
  EXPECT_GE(sea, sides * 8 / 10) << "sea pixels at the sides, of " << sides;
  EXPECT_EQ(green, middles) << "island pixels in the middle";
  EXPECT_EQ(seaInMiddle, 0);

  EXPECT_EQ(test::xdotool(server.display(), {"mousemove", "100", "100", "key", "Escape"}), 0);
  const test::RunResult result = flight->wait();
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
