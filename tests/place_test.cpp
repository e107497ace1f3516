// ornilo_datagen --place as a user runs it, against a mirror the test makes (synthetic
// cloud-optimised tiles in the elevation and land-cover naming layouts), read from files and
// through a private nginx; and the tile names, lattices and fault wording it relies on.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <fcntl.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tests/http_server.h"
#include "tests/rasters.h"
#include "tests/support.h"
#include "tools/dem/cut.h"
#include "tools/dem/fetch.h"
#include "tools/dem/tiles.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// ---- Names, templates, lattices -------------------------------------------------------

TEST(PlaceTiles, NamesBySouthWestCorner) {
  struct Case {
    int lat, lon;
    const char* name;
  };
  for (const Case& c : {Case{47, 11, "N47E011"}, Case{-14, -172, "S14W172"},
                        Case{0, 0, "N00E000"}, Case{-1, -1, "S01W001"},
                        Case{-90, -180, "S90W180"}, Case{89, 179, "N89E179"}})
    EXPECT_EQ(dem::latitudeName(c.lat) + dem::longitudeName(c.lon), c.name);

  EXPECT_EQ(dem::expandTemplate("/m/{lat}/{lat}_00_{lon}{x}.tif", -14, 8),
            "/m/S14/S14_00_E008{x}.tif");
  EXPECT_TRUE(dem::hasPlaceholders("x_{lon}_{lat}.tif"));
  EXPECT_FALSE(dem::hasPlaceholders("x_{lat}.tif"));
  EXPECT_EQ(dem::gdalPath("https://127.0.0.1/a/N47E011.tif"), "/vsicurl/https://127.0.0.1/a/N47E011.tif");
  EXPECT_EQ(dem::gdalPath("/data/N47E011.tif"), "/data/N47E011.tif");
  EXPECT_EQ(dem::gdalPath("tiles/N47E011.tif"), (fs::current_path() / "tiles/N47E011.tif").string());
  EXPECT_NE(dem::gdalPath("ftp://host/N47E011.tif").rfind("/vsicurl/", 0), 0u);  // a file name
  // What is shown or written down never carries credentials.
  EXPECT_EQ(dem::displayName("https://me:secret@127.0.0.1/t/{lat}{lon}.tif?token=abc"),
            "https://127.0.0.1/t/{lat}{lon}.tif");
  EXPECT_EQ(dem::displayName("http://127.0.0.1/a@b/x.tif"), "http://127.0.0.1/a@b/x.tif");
  EXPECT_EQ(dem::templateExtensions({dem::kDefaultDemSource, dem::kDefaultLandcoverSource}),
            ".tif");
  EXPECT_EQ(dem::templateExtensions({"/m/{lat}{lon}.hgt", "/l/{lat}{lon}.tif"}), ".hgt,.tif");
  EXPECT_EQ(dem::templateExtensions({"/m/{lat}{lon}.tif", "http://127.0.0.1/{lat}/{lon}"}), "");
}

TEST(PlaceTiles, CoordinatesAsTyped) {
  struct Case {
    const char* text;
    bool valid;
    double lat = 0, lon = 0;
  };
  for (const Case& c : {Case{"46.5775,8.0053", true, 46.5775, 8.0053},
                        Case{"-90,-180", true, -90, -180}, Case{"90,180", true, 90, 180},
                        Case{" -14.5 , -172.25 ", true, -14.5, -172.25},
                        Case{"90.001,0", false}, Case{"0,-180.5", false}, Case{"47", false},
                        Case{"47,", false}, Case{"a,b", false}, Case{"47,11,3", false},
                        Case{"nan,0", false}, Case{"inf,0", false}, Case{"47;11", false}}) {
    const auto parsed = dem::parseLatLon(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(parsed->lat, c.lat);
    EXPECT_EQ(parsed->lon, c.lon);
  }
}

std::vector<std::string> tileNames(const std::vector<dem::TileCorner>& tiles) {
  std::vector<std::string> names;
  for (const dem::TileCorner& t : tiles)
    names.push_back(dem::latitudeName(t.lat) + dem::longitudeName(t.lon) +
                    (t.shift > 0 ? "+" : "") + (t.shift ? std::to_string(t.shift) : ""));
  return names;
}

TEST(PlaceTiles, OnlyTheTilesTheSquareTouches) {
  using Names = std::vector<std::string>;
  const auto touched = [](double lat, double lon, double km, int step) {
    return tileNames(dem::tilesTouched(dem::squareBounds({lat, lon}, km * 500.0), step, 0.005));
  };
  EXPECT_EQ(touched(47.5, 11.5, 20, 1), Names{"N47E011"});
  EXPECT_EQ(touched(47.5, 11.0, 20, 1), (Names{"N47E010", "N47E011"}));
  EXPECT_EQ(touched(47.0, 11.0, 20, 1), (Names{"N46E010", "N46E011", "N47E010", "N47E011"}));
  EXPECT_EQ(touched(-14.5, -172.5, 2, 1), Names{"S15W173"});
  // Land cover: 3-degree tiles named by corners that are multiples of 3.
  EXPECT_EQ(touched(47.0, 11.0, 20, 3), Names{"N45E009"});
  EXPECT_EQ(touched(-0.5, -0.5, 200, 3), (Names{"S03W003", "S03E000", "N00W003", "N00E000"}));
  // Across the antimeridian the tiles east of it come after longitude 180 in the mosaic.
  EXPECT_EQ(touched(0.5, 179.95, 20, 1), (Names{"N00E179", "N00W180+360"}));
  EXPECT_EQ(touched(0.5, -179.95, 20, 1), (Names{"N00E179", "N00W180+360"}));
  EXPECT_EQ(tileNames(dem::tilesTouched({0.2, 0.3, -179.999, -179.9}, 1, 0.005)),
            (Names{"N00E179-360", "N00W180"}));
  // A square holding a pole touches every tile of its rows; the rows stop at the pole.
  const Names pole = touched(90.0, 0.0, 20, 1);
  ASSERT_EQ(pole.size(), 360u);
  EXPECT_EQ(pole.front(), "N89W180");
  EXPECT_EQ(pole.back(), "N89E179");
  EXPECT_EQ(touched(-89.9, 40.0, 200, 1).size(), 720u);
  EXPECT_EQ(touched(-89.9, 40.0, 200, 3).size(), 120u);
}

TEST(PlaceTiles, CutGridKeepsTheSourceResolutionUpToTheImportLimit) {
  struct Case {
    double km, sourceCell;
    int side;
  };
  for (const Case& c : {Case{20, 30.87, 648}, Case{20, 20000.0 / 667, 667}, Case{1, 30, 34},
                        Case{100, 30.87, 3240}, Case{200, 30.87, 4000}}) {
    const dem::CutGrid grid = dem::cutGrid(c.km, c.sourceCell, 4000);
    EXPECT_EQ(grid.side, c.side) << c.km;
    EXPECT_NEAR(grid.cell * grid.side, c.km * 1000.0, 1e-6);
    EXPECT_LE(grid.cell, std::max(c.sourceCell, c.km * 1000.0 / 4000) + 1e-9);
    EXPECT_EQ(grid.halfSide, c.km * 500.0);
  }
}

TEST(PlaceTiles, FaultsNamedFromWhatGdalAndTheServerSay) {
  using dem::FaultKind;
  struct Check {
    int curl;
    const char* text;
    FaultKind kind;
    int status;
  };
  for (const Check& c :
       {Check{0, "", FaultKind::kNone, 0}, Check{0, "HTTP error code : 404", FaultKind::kMissing, 404},
        Check{0, "HTTP error code : 403", FaultKind::kHttpStatus, 403},
        Check{0, "HTTP error code : 503", FaultKind::kHttpStatus, 503},
        Check{7, "Failed to connect to h port 80: Couldn't connect", FaultKind::kNoConnection, 0},
        Check{6, "Could not resolve host: h", FaultKind::kNoHost, 0},
        Check{28, "Operation timed out", FaultKind::kTimeout, 0},
        Check{56, "Recv failure", FaultKind::kOther, 0}}) {
    const dem::Fault fault = dem::faultFromCheck(c.curl, c.text);
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    EXPECT_EQ(fault.httpStatus, c.status) << c.text;
  }

  const std::string url = "http://127.0.0.1/N47E011.tif";
  struct Messages {
    std::vector<std::string> messages;
    FaultKind kind;
    int status;
  };
  for (const Messages& m : {
           Messages{{"HTTP response code on " + url + ": 403"}, FaultKind::kHttpStatus, 403},
           Messages{{"HTTP error code: 500 - " + url + ". Retrying again in 1.0 secs",
                     "HTTP response code on " + url + ": 500"},
                    FaultKind::kHttpStatus, 500},
           Messages{{"HTTP response code on " + url + ": 0"}, FaultKind::kNone, 0},
           Messages{{"HTTP response code on http://127.0.0.1/N46E011.tif: 500"}, FaultKind::kNone, 0},
           Messages{{"TIFFFillTile:Read error", "/vsicurl/" + url + ", band 1: IReadBlock failed"},
                    FaultKind::kNone, 0}}) {
    const dem::Fault fault = dem::faultFromMessages(m.messages, url);
    EXPECT_EQ(fault.kind, m.kind) << m.messages.front();
    EXPECT_EQ(fault.httpStatus, m.status) << m.messages.front();
  }

  // Faults of the network suggest a downloaded tile; an answer from the server does not.
  const std::string suggestion = "use --dem FILE";
  EXPECT_EQ(dem::describeFault("tile", {FaultKind::kHttpStatus, 500, ""}),
            "tile: the server answered HTTP 500");
  for (FaultKind kind : {FaultKind::kNoConnection, FaultKind::kNoHost, FaultKind::kTimeout})
    EXPECT_NE(dem::describeFault("tile", {kind, 0, "x"}).find(suggestion), std::string::npos);
  EXPECT_EQ(dem::describeFault("tile", {FaultKind::kCorrupt, 0, "x"}).find(suggestion),
            std::string::npos);
}

TEST(PlaceTiles, AttributionNamesTheDatasetsOrTheTemplates) {
  dem::PlaceRequest request;
  request.centre = {46.5775, 8.0053};
  const std::string defaults = dem::attributionText(request);
  for (const char* words :
       {"Copernicus DEM GLO-30", "\u00a9 DLR e.V. 2010-2014 and \u00a9 Airbus Defence and Space "
                                 "GmbH 2014-2018, provided\n  under COPERNICUS by the European "
                                 "Union and ESA",
        "ESA WorldCover 2021 v200", "\u00a9 ESA WorldCover project 2021", "CC BY 4.0",
        "46.5775, 8.0053"})
    EXPECT_NE(defaults.find(words), std::string::npos) << words;

  request.demSource = "https://me:pw@127.0.0.1/dem/{lat}{lon}.tif?key=1";
  request.landcoverSource = "";
  const std::string other = dem::attributionText(request);
  EXPECT_NE(other.find("Elevation: the tiles of https://127.0.0.1/dem/{lat}{lon}.tif\n"),
            std::string::npos);
  EXPECT_NE(other.find("Land cover: none.\n"), std::string::npos);
  EXPECT_EQ(other.find("Copernicus"), std::string::npos);
  EXPECT_EQ(other.find("pw"), std::string::npos);
}

// ---- The mirror ------------------------------------------------------------------------

// Cells a degree of the synthetic elevation tiles (the real ones have 3600, fewer near the
// poles), and of the land-cover tiles; 512-cell blocks as in the published tiles.
constexpr int kDemCells = 1200;
constexpr int kLandcoverCells = 1200;

// Heights in metres: waves a few kilometres long, steep enough that a cell out of place
// shows, continuous across longitude 180.
double heightAt(double lat, double lon) {
  if (lon < 0) lon += 360.0;
  return 1000.0 + 300.0 * std::sin(2 * kPi * lat / 0.1) * std::cos(2 * kPi * lon / 0.13) +
         200.0 * std::sin(2 * kPi * (lat + lon) / 0.37);
}

// Land cover in stripes of latitude 0.05 degrees wide: trees (10) and water (80).
int classAt(double lat) { return std::fmod(lat / 0.05, 2.0) < 1.0 ? 10 : 80; }
double distanceToStripeEdge(double lat) {
  const double x = lat / 0.05;
  return std::fabs(x - std::round(x)) * 0.05;
}

// Writes a cloud-optimised GeoTIFF in geographic coordinates with `value(lat, lon)` at the
// centre of each cell.
void writeTile(const std::string& path, int cells, const std::array<double, 6>& transform,
               GDALDataType type, const std::function<double(double, double)>& value,
               std::optional<double> noData) {
  GDALAllRegister();
  GDALDatasetH memory =
      GDALCreate(GDALGetDriverByName("MEM"), "", cells, cells, 1, type, nullptr);
  ASSERT_NE(memory, nullptr);
  test::georeference(memory, 4326, transform);
  GDALRasterBandH band = GDALGetRasterBand(memory, 1);
  if (noData) GDALSetRasterNoDataValue(band, *noData);
  const auto atCentre = [&](int i, int j) {
    return value(transform[3] + (j + 0.5) * transform[5], transform[0] + (i + 0.5) * transform[1]);
  };
  ASSERT_TRUE(test::fillBand(band, cells, cells, atCentre));
  ASSERT_TRUE(test::copyRaster(memory, "COG", path, {"BLOCKSIZE=512", "COMPRESS=DEFLATE"}))
      << CPLGetLastErrorMsg();
  GDALClose(memory);
}

// A square of cells without data in tile N47E010, stated as such by its no-data value.
constexpr float kNoData = -32767.0f;
bool inHole(double lat, double lon) {
  return lat > 47.05 && lat < 47.07 && lon > 10.03 && lon < 10.05;
}

// Elevation tiles as the published ones lie: cell centres on whole multiples of the cell
// size, the tile's west and north edges half a cell beyond its corner's degrees.
void writeDemTile(const std::string& folder, int lat, int lon) {
  const double cell = 1.0 / kDemCells;
  const bool holed = lat == 47 && lon == 10;
  writeTile(folder + "/" + dem::latitudeName(lat) + dem::longitudeName(lon) + ".tif", kDemCells,
            {lon - cell / 2, cell, 0, lat + 1 + cell / 2, 0, -cell}, GDT_Float32,
            [](double lat, double lon) { return inHole(lat, lon) ? kNoData : heightAt(lat, lon); },
            holed ? std::optional<double>(kNoData) : std::nullopt);
}

void writeLandcoverTile(const std::string& folder, int lat, int lon) {
  const int cells = 3 * kLandcoverCells;
  const double cell = 3.0 / cells;
  writeTile(folder + "/" + dem::latitudeName(lat) + dem::longitudeName(lon) + ".tif", cells,
            {static_cast<double>(lon), cell, 0, lat + 3.0, 0, -cell}, GDT_Byte,
            [](double lat, double) { return classAt(lat); }, 0.0);
}

// MIRROR/dem: the four tiles around 47 N 11 E and the two on either side of longitude 180
// at the equator; west of 10 E is sea (no tile). MIRROR/lc: the one 3-degree tile N45E009.
const std::string& mirror() {
  static const std::string root = [] {
    const std::string folder = test::scratchFolder();
    fs::create_directories(folder + "/dem");
    fs::create_directories(folder + "/lc");
    for (const auto& [lat, lon] : {std::pair{46, 10}, {46, 11}, {47, 10}, {47, 11}, {0, 179},
                                   {0, -180}})
      writeDemTile(folder + "/dem", lat, lon);
    writeLandcoverTile(folder + "/lc", 45, 9);
    return folder;
  }();
  return root;
}

std::string demTemplate(const std::string& root) { return root + "/dem/{lat}{lon}.tif"; }
std::string landcoverTemplate(const std::string& root) { return root + "/lc/{lat}{lon}.tif"; }

// ---- Running the generator and reading what it cut ---------------------------------

test::RunResult runPlace(const std::string& place, const std::string& out,
                         const std::vector<std::string>& more = {},
                         const std::string& root = mirror(), test::RunOptions run = {}) {
  std::vector<std::string> argv{test::kDatagen, "--place", place, "--out", out,
                                "--dem-source", demTemplate(root), "--landcover-source",
                                landcoverTemplate(root), "--vertices", "6000", "--no-pictures"};
  argv.insert(argv.end(), more.begin(), more.end());
  run.timeout = std::chrono::seconds(120);
  return test::run(argv, run);
}

struct Grid {
  int width = 0, height = 0;
  std::array<double, 6> transform{};
  std::string wkt;
  std::vector<double> cells;
  double at(int column, int row) const { return cells[static_cast<size_t>(row) * width + column]; }
};

Grid readGrid(const std::string& path) {
  Grid grid;
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!dataset) {
    ADD_FAILURE() << "cannot open " << path;
    return grid;
  }
  grid.width = GDALGetRasterXSize(dataset);
  grid.height = GDALGetRasterYSize(dataset);
  GDALGetGeoTransform(dataset, grid.transform.data());
  grid.wkt = GDALGetProjectionRef(dataset);
  grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, grid.width, grid.height,
                         grid.cells.data(), grid.width, grid.height, GDT_Float64, 0, 0),
            CE_None);
  GDALClose(dataset);
  return grid;
}

struct LatLonCells {
  std::vector<double> lat, lon;  // of each cell's centre, row by row
};

// The longitude and latitude of each cell's centre, from the grid's own georeferencing.
LatLonCells cellCentres(const Grid& grid) {
  OGRSpatialReferenceH local = OSRNewSpatialReference(grid.wkt.c_str());
  OGRSpatialReferenceH geographic = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(geographic, 4326);
  OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(local, geographic);
  LatLonCells centres;
  for (int row = 0; row < grid.height; ++row)
    for (int column = 0; column < grid.width; ++column) {
      centres.lon.push_back(grid.transform[0] + (column + 0.5) * grid.transform[1]);
      centres.lat.push_back(grid.transform[3] + (row + 0.5) * grid.transform[5]);
    }
  OCTTransform(transform, static_cast<int>(centres.lon.size()), centres.lon.data(),
               centres.lat.data(), nullptr);
  OCTDestroyCoordinateTransformation(transform);
  OSRDestroySpatialReference(local);
  OSRDestroySpatialReference(geographic);
  return centres;
}

// The cut is a north-up square of `km` kilometres in a projection centred on the point,
// whose distances from the centre are true.
void expectSquareOnThePoint(const Grid& grid, double lat, double lon, double km) {
  const double half = km * 500.0;
  EXPECT_EQ(grid.width, grid.height);
  EXPECT_EQ(grid.transform[2], 0.0);
  EXPECT_EQ(grid.transform[4], 0.0);
  EXPECT_NEAR(grid.transform[0], -half, 1e-6);
  EXPECT_NEAR(grid.transform[3], half, 1e-6);
  EXPECT_NEAR(grid.transform[1] * grid.width, 2 * half, 1e-6);
  EXPECT_NEAR(-grid.transform[5] * grid.height, 2 * half, 1e-6);

  Grid centreAndNorth = grid;
  centreAndNorth.width = 1;
  centreAndNorth.height = 2;
  centreAndNorth.transform = {-0.5, 1, 0, 1.5 * half, 0, -half};  // (0, half), then (0, 0)
  const LatLonCells points = cellCentres(centreAndNorth);
  EXPECT_NEAR(points.lat[1], lat, 1e-9);
  EXPECT_NEAR(points.lon[1], lon, 1e-9);
  EXPECT_NEAR(points.lon[0], lon, 1e-9) << "north is up";
  EXPECT_NEAR((points.lat[0] - lat) * dem::metresPerDegreeLatitude((lat + points.lat[0]) / 2),
              half, half * 1e-3);
}

// GDAL's own mosaic of the tiles, warped by gdalwarp onto the grid of `like`.
Grid gdalMosaicWarp(const std::vector<std::string>& tiles, const Grid& like) {
  const std::string folder = test::scratchFolder();
  std::vector<std::string> build{"/usr/bin/gdalbuildvrt", "-q", folder + "/mosaic.vrt"};
  build.insert(build.end(), tiles.begin(), tiles.end());
  EXPECT_EQ(test::run(build).status, 0);
  const auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text);
  };
  const double xMax = like.transform[0] + like.width * like.transform[1];
  const double yMin = like.transform[3] + like.height * like.transform[5];
  const test::RunResult warp = test::run(
      {"/usr/bin/gdalwarp", "-q", "-t_srs", like.wkt, "-te", number(like.transform[0]),
       number(yMin), number(xMax), number(like.transform[3]), "-ts", std::to_string(like.width),
       std::to_string(like.height), "-r", "bilinear", folder + "/mosaic.vrt",
       folder + "/warped.tif"});
  EXPECT_EQ(warp.status, 0) << warp.err;
  return readGrid(folder + "/warped.tif");
}

// ---- Through files -----------------------------------------------------------------

TEST(PlaceFiles, CutMatchesTheTilesWithoutSeamOrOffset) {
  struct Case {
    const char* where;
    double lat, lon;
    std::vector<std::string> tiles;  // the elevation tiles the square touches
    std::string grid;                // cells and their size: 20 km at the tiles' resolution
    bool landcover;                  // inside the land-cover tile
    std::string landcoverLine;
  };
  const Case cases[] = {
      {"across a tile border", 47.5, 11.0, {"N47E010", "N47E011"}, "216x216 cells of 92.59 m",
       true, "land cover: 1 tile, 1 read from files; "},
      {"where four tiles meet", 47.0, 11.0, {"N46E010", "N46E011", "N47E010", "N47E011"},
       "216x216 cells of 92.59 m", true, "land cover: 1 tile, 1 read from files; "},
      {"across longitude 180", 0.5, 179.97, {"N00E179", "N00W180"}, "218x218 cells of 91.74 m",
       false, "land cover: 2 tiles, 0 read from files, 2 missing (no class); "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string out = test::scratchFolder();
    char place[64], shown[64];
    std::snprintf(place, sizeof place, "%g,%g", c.lat, c.lon);
    std::snprintf(shown, sizeof shown, "%g, %g", c.lat, c.lon);
    const test::RunResult result = runPlace(place, out);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");  // no terminal: no progress
    const std::string n = std::to_string(c.tiles.size());
    const std::string expected = std::string("place ") + shown + ": a square of 20 km, " +
                                 c.grid + ", azimuthal equidistant projection centred on it\n" +
                                 "elevation: " + n + " tiles, " + n + " read from files; ";
    EXPECT_EQ(result.out.rfind(expected, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\n" + c.landcoverLine), std::string::npos) << result.out;
    const std::string cells = c.grid.substr(0, c.grid.find(" of "));
    EXPECT_NE(result.out.find("\n" + out + "/source/dem.tif: " + cells +
                              ", projected, unit metre\n"),
              std::string::npos)
        << result.out;

    const Grid heights = readGrid(out + "/source/dem.tif");
    expectSquareOnThePoint(heights, c.lat, c.lon, 20);
    const LatLonCells centres = cellCentres(heights);
    double worst = 0.0;
    for (size_t i = 0; i < heights.cells.size(); ++i)
      worst = std::max(worst, std::fabs(heights.cells[i] - heightAt(centres.lat[i],
                                                                    centres.lon[i])));
    // Bilinear between 92 m cells, at GDAL's default transform accuracy (1/8 cell); a cell
    // half out of place is 8 m off on these slopes, a seam hundreds.
    EXPECT_LT(worst, 2.5);

    if (c.landcover) {
      std::vector<std::string> tiles;
      for (const std::string& tile : c.tiles) tiles.push_back(mirror() + "/dem/" + tile + ".tif");
      const Grid reference = gdalMosaicWarp(tiles, heights);
      ASSERT_EQ(reference.cells.size(), heights.cells.size());
      double difference = 0.0;
      for (size_t i = 0; i < heights.cells.size(); ++i)
        difference = std::max(difference, std::fabs(heights.cells[i] - reference.cells[i]));
      EXPECT_LT(difference, 1e-3);
    }

    const Grid classes = readGrid(out + "/source/landcover.tif");
    EXPECT_EQ(classes.transform, heights.transform);
    EXPECT_EQ(classes.wkt, heights.wkt);
    ASSERT_EQ(classes.cells.size(), heights.cells.size());
    int checked = 0;
    for (size_t i = 0; i < classes.cells.size(); ++i) {
      if (!c.landcover) {
        EXPECT_EQ(classes.cells[i], 0) << i;
      } else if (distanceToStripeEdge(centres.lat[i]) > 0.002) {
        EXPECT_EQ(classes.cells[i], classAt(centres.lat[i])) << i;
        ++checked;
      }
    }
    if (c.landcover) {
      EXPECT_GT(checked, 30000);
    }
  }
}

// The heights of every vertex of the place's own ground in a layer file (records
// `word s t x y z`).
std::vector<double> vertexHeights(const std::string& path) {
  std::vector<double> heights;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return heights;
  double s = 0, t = 0, x = 0, y = 0, z = 0;
  std::vector<std::array<double, 3>> corners;
  while (std::fscanf(file, " %*s %lf %lf %lf %lf %lf", &s, &t, &x, &y, &z) == 5) {
    corners.push_back({x, y, z});
    if (corners.size() < 3) continue;
    if (test::placesOwnGround({{{corners[0][0], corners[0][2]},
                                {corners[1][0], corners[1][2]},
                                {corners[2][0], corners[2][2]}}}))
      for (const auto& corner : corners) heights.push_back(corner[1]);
    corners.clear();
  }
  std::fclose(file);
  return heights;
}

std::string previousWorld();

TEST(PlaceFiles, MissingElevationTilesAreSeaAtZeroAndHolesStayHoles) {
  // West of 10 E are N46E009 and N47E009, which the mirror lacks; N47E010 has a hole.
  const std::string out = test::scratchFolder();
  const test::RunResult half = runPlace("47,10", out);
  ASSERT_EQ(half.status, 0) << half.err;
  EXPECT_NE(half.out.find("\nelevation: 4 tiles, 2 read from files, 2 missing (sea at 0 m); "),
            std::string::npos)
      << half.out;
  const Grid heights = readGrid(out + "/source/dem.tif");
  const LatLonCells centres = cellCentres(heights);
  int sea = 0, land = 0, hole = 0;
  const double margin = 2.0 / kDemCells;  // cells this close to an edge mix both sides
  for (size_t i = 0; i < heights.cells.size(); ++i) {
    const double lat = centres.lat[i], lon = centres.lon[i];
    if (inHole(lat - margin, lon - margin) && inHole(lat + margin, lon + margin)) {
      EXPECT_TRUE(std::isnan(heights.cells[i])) << i;
      ++hole;
    } else if (inHole(lat - margin, lon - margin) || inHole(lat + margin, lon + margin) ||
               inHole(lat - margin, lon + margin) || inHole(lat + margin, lon - margin)) {
      continue;
    } else if (lon < 10.0 - margin) {
      EXPECT_EQ(heights.cells[i], 0.0) << i;
      ++sea;
    } else if (lon > 10.0 + margin) {
      EXPECT_NEAR(heights.cells[i], heightAt(centres.lat[i], centres.lon[i]), 2.5) << i;
      ++land;
    }
  }
  EXPECT_GT(sea, 20000);
  EXPECT_GT(land, 20000);
  EXPECT_GT(hole, 200);
  EXPECT_FALSE(test::readFile(out + "/CPP/DATA/seaoce.fs").empty());

  // No elevation tile at all: the template is taken to be wrong, and the world stays.
  const std::string previous = previousWorld();
  const auto before = test::treeFiles(previous);
  const test::RunResult wrong = runPlace("48.5,10.5", previous);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "ornilo_datagen: no elevation tile found for the square (1 address tried, "
                       "the first " + mirror() + "/dem/N48E010.tif); the template may be wrong, "
                       "or use --open-sea for a square of open sea\n");
  EXPECT_TRUE(test::treeFiles(previous) == before);

  // With --open-sea: open sea, a world all the same.
  const std::string open = test::scratchFolder();
  const test::RunResult none = runPlace("48.5,10.5", open, {"--open-sea"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("\nelevation: 1 tile, 0 read from files, 1 missing (sea at 0 m); "),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("\nland cover: 1 tile, 0 read from files, 1 missing (no class); "),
            std::string::npos)
      << none.out;
  for (const char* file : {"dem.tif", "landcover.tif"}) {
    const Grid grid = readGrid(open + "/source/" + file);
    EXPECT_EQ(grid.width, 667) << file;  // about an arc-second without a tile to say
    EXPECT_TRUE(std::all_of(grid.cells.begin(), grid.cells.end(), [](double v) { return v == 0; }))
        << file;
  }
  EXPECT_FALSE(vertexHeights(open + "/CPP/DATA/seaoce.fs").empty());
  EXPECT_TRUE(vertexHeights(open + "/CPP/DATA/forest.fs").empty());
}

TEST(PlaceFiles, AttributionAndLandCoverNone) {
  const std::string out = test::scratchFolder();
  ASSERT_EQ(runPlace("47.5,11.5", out).status, 0);
  EXPECT_TRUE(fs::exists(out + "/source/landcover.tif"));
  EXPECT_EQ(test::readFile(out + "/ATTRIBUTION.txt"),
            "The ground of this world, a square of 20 km centred on 47.5, 11.5, is made from:\n\n"
            "Elevation: the tiles of " + demTemplate(mirror()) + "\n"
            "Land cover: the tiles of " + landcoverTemplate(mirror()) + "\n");

  // Without land cover, the cut of the earlier run must not stay as if it were this one's.
  const test::RunResult result = runPlace("47.5,11.5", out, {"--landcover-source", "none",
                                                             "--size", "5"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("land cover"), std::string::npos);
  EXPECT_FALSE(fs::exists(out + "/source/landcover.tif"));
  EXPECT_EQ(readGrid(out + "/source/dem.tif").width, 54);
  EXPECT_NE(test::readFile(out + "/ATTRIBUTION.txt").find("Land cover: none.\n"),
            std::string::npos);
}

// The cut land cover shapes the layers as --landcover's does, its codes read with --classes.
// The square's southern half is a stripe of water (80), its northern half trees (10), all of
// it 500 m and more above the sea: the water lies on the hills, at their height.
TEST(PlaceFiles, TheCutLandCoverShapesTheLayers) {
  struct Case {
    std::vector<std::string> options;
    std::array<double, 3> shares;  // forest, desert and water, percent of the cells
  };
  const Case cases[] = {
      {{}, {50, 0, 50}},
      {{"--classes", "worldcover"}, {50, 0, 50}},
      {{"--classes", "10=desert,80=forest"}, {50, 50, 0}},
      {{"--classes", "nlcd"}, {0, 100, 0}},
  };
  for (const Case& c : cases) {
    const std::string out = test::scratchFolder();
    std::vector<std::string> options{"--size", "5"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const test::RunResult result = runPlace("47.5,11.5", out, options);
    SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string start = "\nland cover " + out + "/source/landcover.tif: ";
    const auto at = result.out.find(start);
    ASSERT_NE(at, std::string::npos) << result.out;
    long classified = 0, cells = 0;
    ASSERT_EQ(std::sscanf(result.out.c_str() + at + start.size(), "%ld of %ld cells classified",
                          &classified, &cells),
              2)
        << result.out;
    const std::string report = result.out.substr(at, result.out.find('\n', at + 1) - at);
    const std::array<double, 3> shares{test::reportedShare(report, "forest"),
                                       test::reportedShare(report, "desert"),
                                       test::reportedShare(report, "water")};
    EXPECT_EQ(classified, cells);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(shares[k], c.shares[k], 5.0) << k;
    const std::vector<double> water = vertexHeights(out + "/C/DATA/seaoce.fs");
    EXPECT_EQ(water.empty(), c.shares[2] == 0);
    // Not the flat sea: the water follows the hills.
    if (!water.empty()) {
      EXPECT_GT(*std::max_element(water.begin(), water.end()) -
                    *std::min_element(water.begin(), water.end()),
                0.1);
    }
    EXPECT_EQ(vertexHeights(out + "/C/DATA/forest.fs").empty(), c.shares[0] == 0);
  }
}

// A world made earlier, copied into a fresh folder, for a failing run to leave alone.
std::string previousWorld() {
  static const std::string made = [] {
    const std::string out = test::scratchFolder();
    EXPECT_EQ(runPlace("47.5,11.5", out, {"--size", "5"}).status, 0);
    return out;
  }();
  const std::string copy = test::scratchFolder() + "/world";
  fs::copy(made, copy, fs::copy_options::recursive);
  return copy;
}

TEST(PlaceFiles, BrokenTilesLeaveThePreviousWorld) {
  const std::string broken = test::scratchFolder();
  fs::copy(mirror(), broken, fs::copy_options::recursive);
  const std::string tile = broken + "/dem/N47E011.tif";
  const std::string bytes = test::readFile(tile);
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"truncated", bytes.substr(0, 50000),
       "ornilo_datagen: elevation tile N47E011 (" + tile + "): truncated or corrupt tile ("},
      {"not a raster", "<html>Not found</html>",
       "ornilo_datagen: elevation tile N47E011 (" + tile + "): truncated or corrupt tile ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(tile, c.content);
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    const test::RunResult result = runPlace("47.5,11", out, {}, broken);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(test::treeFiles(out) == before);
  }
}

TEST(PlaceFiles, BadCoordinatesAndSizesAreUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string coordinates =
      "--place needs LAT,LON in decimal degrees, LAT from -90 to 90 and LON from -180 to 180, "
      "not '";
  const Case cases[] = {
      {{"--place", "90.5,0"}, coordinates + "90.5,0'"},
      {{"--place", "0,-181"}, coordinates + "0,-181'"},
      {{"--place", "47"}, coordinates + "47'"},
      {{"--place", "north,east"}, coordinates + "north,east'"},
      {{"--place", "47,11,2"}, coordinates + "47,11,2'"},
      {{"--place="}, "--place: 1 required LAT,LON missing"},
      {{"--place", "47,11", "--size", "0.5"}, "--size needs a number from 1 to 200, not '0.5'"},
      {{"--place", "47,11", "--size", "201"}, "--size needs a number from 1 to 200, not '201'"},
      {{"--place", "47,11", "--size", "ten"}, "--size needs a number from 1 to 200, not 'ten'"},
      {{"--size", "5"}, "--size works only with --place LAT,LON"},
      {{"--landcover-source", "none"}, "--landcover-source works only with --place LAT,LON"},
      {{"--place", "47,11", "--dem", "x.tif"}, "--place and --dem cannot be used together"},
      {{"--place", "47,11", "--landcover", "c.tif"},
       "--place and --landcover cannot be used together"},
      {{"--place", "47,11", "--landcover-band", "2"},
       "--landcover-band works only with --landcover FILE"},
      {{"--place", "47,11", "--dem-source", "/m/N47E011.tif"},
       "--dem-source needs a path or URL with {lat} and {lon}, not '/m/N47E011.tif'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{test::kDatagen};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const test::RunResult result = test::run(argv);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.err,
              "ornilo_datagen: " + c.message + "\nRun with --help for more information.\n");
    EXPECT_EQ(result.out, "");
  }
}

// Runs `argv` with standard error on a pseudo-terminal and standard output to /dev/null;
// returns what the terminal showed, and the exit status.
std::pair<std::string, int> runOnTerminal(const std::vector<std::string>& argv) {
  int terminal = -1, device = -1;
  if (::openpty(&terminal, &device, nullptr, nullptr, nullptr) != 0) return {"no pty", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(terminal);
    ::dup2(device, 2);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(argv[0].c_str(), words.data());
    ::_exit(127);
  }
  ::close(device);
  std::string shown;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd wait{terminal, POLLIN, 0};
    if (::poll(&wait, 1, 100) > 0) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;  // the program closed its end
      shown.append(buffer, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(PlaceFiles, ProgressOnATerminalUnlessQuiet) {
  const std::vector<std::string> argv{
      test::kDatagen,      "--place",       "47,11", "--out", test::scratchFolder(), "--dem-source",
      demTemplate(mirror()), "--landcover-source", landcoverTemplate(mirror()), "--vertices",
      "3000",              "--no-pictures"};
  const auto [shown, status] = runOnTerminal(argv);
  EXPECT_EQ(status, 0);
  for (const char* words : {"elevation: opening tile 1 of 4 (N46E010)",
                            "elevation: opening tile 4 of 4 (N47E011)", "elevation: reading [",
                            "] 100%", "land cover: opening tile 1 of 1 (N45E009)",
                            "land cover: reading ["})
    EXPECT_NE(shown.find(words), std::string::npos) << words << " in " << shown;

  std::vector<std::string> quiet = argv;
  quiet.push_back("--quiet");
  const auto [nothing, quietStatus] = runOnTerminal(quiet);
  EXPECT_EQ(quietStatus, 0);
  EXPECT_EQ(nothing, "");
}

// ---- Through a real HTTP server ----------------------------------------------------

test::RunOptions fastRetries() {
  test::RunOptions run;
  run.env["GDAL_HTTP_RETRY_DELAY"] = "0.1";
  return run;
}

TEST(PlaceHttp, SameWorldAsFromFilesFromOnlyTheNeededBlocks) {
  const std::string files = test::scratchFolder();
  ASSERT_EQ(runPlace("47,11", files).status, 0);

  test::HttpServer server(mirror());
  const std::string web = test::scratchFolder();
  const std::size_t mark = server.logMark();
  const test::RunResult result = runPlace("47,11", web, {}, server.url());
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<test::HttpServer::Request> ours = server.requests(mark);

  auto fromFiles = test::treeFiles(files);
  auto fromWeb = test::treeFiles(web);
  EXPECT_NE(fromFiles["ATTRIBUTION.txt"], fromWeb["ATTRIBUTION.txt"]);
  fromFiles.erase("ATTRIBUTION.txt");
  fromWeb.erase("ATTRIBUTION.txt");
  EXPECT_TRUE(fromFiles == fromWeb);
  EXPECT_EQ(fromWeb.count("source/landcover.tif"), 1u);

  // The summary counts what the server sent.
  const long long demBytes = test::bodyBytes(ours, "/dem/");
  const long long landcoverBytes = test::bodyBytes(ours, "/lc/");
  EXPECT_NE(result.out.find("\nelevation: 4 tiles, 4 read; " + std::to_string(demBytes) +
                            " bytes in "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nland cover: 1 tile, 1 read; " + std::to_string(landcoverBytes) +
                            " bytes in "),
            std::string::npos)
      << result.out;

  // Only the blocks under the square: a fraction of the tiles, and not much more than
  // gdalwarp reads for the same window over the same server.
  std::vector<std::string> tiles;
  long long tileBytes = 0;
  for (const char* tile : {"N46E010", "N46E011", "N47E010", "N47E011"}) {
    tiles.push_back("/vsicurl/" + server.url() + "/dem/" + tile + ".tif");
    tileBytes += static_cast<long long>(fs::file_size(mirror() + "/dem/" + tile + ".tif"));
  }
  const Grid cut = readGrid(web + "/source/dem.tif");
  const std::size_t gdalMark = server.logMark();
  const double xMax = cut.transform[0] + cut.width * cut.transform[1];
  std::vector<std::string> warp{"/usr/bin/gdalwarp", "-q", "-t_srs", cut.wkt, "-te",
                                std::to_string(cut.transform[0]),
                                std::to_string(-cut.transform[3]) /* symmetric */,
                                std::to_string(xMax),
                                std::to_string(cut.transform[3]), "-ts",
                                std::to_string(cut.width), std::to_string(cut.height), "-r",
                                "bilinear"};
  warp.insert(warp.end(), tiles.begin(), tiles.end());
  warp.push_back(test::scratchFolder() + "/gdalwarp.tif");
  ASSERT_EQ(test::run(warp).status, 0);
  const long long gdalBytes = test::bodyBytes(server.requests(gdalMark), "/dem/");
  EXPECT_GT(gdalBytes, 0);
  EXPECT_LE(demBytes * 2, gdalBytes * 3) << demBytes << " bytes against " << gdalBytes;
  EXPECT_LT(demBytes * 3, tileBytes) << demBytes << " bytes of " << tileBytes;
}

TEST(PlaceHttp, ServerFaultsLeaveThePreviousWorld) {
  struct Case {
    const char* what;
    std::string locations;
    std::string message;  // after "ornilo_datagen: elevation tile N47E011 (URL): "
    int fewest, most;     // requests for the failing tile
  };
  const Case cases[] = {
      // Retried three times, as a server that is busy for a moment may answer the next time.
      {"a 500 on one tile", "location = /dem/N47E011.tif { return 500; }",
       "the server answered HTTP 500\n", 4, 4},
      // Not retried (GDAL asks once more with GET in case the URL is signed for GET only).
      {"a 403 on one tile", "location = /dem/N47E011.tif { return 403; }",
       "the server answered HTTP 403\n", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HttpServer server(mirror(), c.locations);
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    const test::RunResult result = runPlace("47,11", out, {}, server.url(), fastRetries());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ornilo_datagen: elevation tile N47E011 (" + server.url() +
                              "/dem/N47E011.tif): " + c.message);
    EXPECT_TRUE(test::treeFiles(out) == before);
    int requests = 0;
    for (const auto& request : server.requests())
      requests += request.path == "/dem/N47E011.tif" ? 1 : 0;
    EXPECT_GE(requests, c.fewest);
    EXPECT_LE(requests, c.most);
  }
}

TEST(PlaceHttp, StoppedServerFailsWithinAMinute) {
  test::HttpServer server(mirror());
  const std::string url = server.url();
  server.stop();
  const std::string out = previousWorld();
  const auto before = test::treeFiles(out);
  test::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  std::vector<std::string> argv{test::kDatagen, "--place", "47,11", "--out", out,
                                "--dem-source", demTemplate(url), "--landcover-source", "none"};
  const test::RunResult result = test::run(argv, run);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("ornilo_datagen: elevation tile N46E010 (" + url +
                                 "/dem/N46E010.tif): cannot connect to the server (",
                             0),
            0u)
      << result.err;
  EXPECT_NE(result.err.find("download an elevation tile and use --dem FILE\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(test::treeFiles(out) == before);

  // A folder that was not there is not left behind, empty, either.
  const std::string fresh = test::scratchFolder() + "/new/world";
  argv[4] = fresh;
  EXPECT_EQ(test::run(argv, run).status, 1);
  EXPECT_FALSE(fs::exists(fs::path(fresh).parent_path()));
}

}  // namespace
