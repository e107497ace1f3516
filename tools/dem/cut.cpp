#include "tools/dem/cut.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/dem/budget.h"
#include "tools/dem/fetch.h"

namespace dem {
namespace {

namespace fs = std::filesystem;

// What differs between the two layers.
struct Layer {
  const char* name;        // in messages and the summary
  int step;                // degrees of the tile lattice
  GDALDataType type;       // of the cut raster
  const char* resampling;  // from the mosaic onto the cut grid
  const char* noData;      // of the cut raster
  const char* sourceNoData;  // of the tiles, when the layer fixes it ("" for the tiles' own)
  const char* predictor;   // of its compression: 3 for floating point, 2 for integers
  const char* file;        // below FOLDER/source/
  const char* missing;     // what a missing tile means, for the summary
};

constexpr Layer kElevation{.name = "elevation",
                           .step = 1,
                           .type = GDT_Float32,
                           .resampling = "bilinear",
                           .noData = "nan",
                           .sourceNoData = "",
                           .predictor = "3",
                           .file = "dem.tif",
                           .missing = "sea at 0 m"};
// Classes are picked by majority, so a finer source keeps its commonest class in each cell.
constexpr Layer kLandcover{.name = "land cover",
                           .step = 3,
                           .type = GDT_Byte,
                           .resampling = "mode",
                           .noData = "0",
                           .sourceNoData = "0",
                           .predictor = "2",
                           .file = "landcover.tif",
                           .missing = "no class"};

// Degrees the bounds of the square are widened by before the tiles are picked: a cell or two
// of the sources, so a cell that a tile border cuts has its neighbours for the interpolation.
constexpr double kTileMargin = 0.005;
// GDAL's block cache while the tiles are warped: the source blocks of a chunk of the warp and
// of its neighbours. GDAL's default (a twentieth of the machine's memory) kept every block
// under the square, 190 MB at 100 km; with this one a few blocks are fetched twice.
constexpr long long kCutCacheBytes = 32 << 20;

// The cell size when no elevation tile is there to give one (about one arc-second).
constexpr double kDefaultCellMetres = 30.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// GDAL's in-memory files of one cut (fillers, shifted tiles, mosaics), removed at the end.
class Scratch {
 public:
  Scratch() {
    static std::atomic<int> serial{0};
    folder_ = "/vsimem/ornilo_place_" + std::to_string(getpid()) + "_" +
              std::to_string(serial++) + "/";
  }
  ~Scratch() { VSIRmdirRecursive(folder_.c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return folder_ + name; }

 private:
  std::string folder_;
};

// A GDAL setting for every thread while this lives, unless the environment gives one.
class GlobalSetting {
 public:
  GlobalSetting(const char* name, const char* value) : name_(name) {
    if (CPLGetConfigOption(name, nullptr)) return;
    CPLSetConfigOption(name, value);
    set_ = true;
  }
  ~GlobalSetting() {
    if (set_) CPLSetConfigOption(name_, nullptr);
  }
  GlobalSetting(const GlobalSetting&) = delete;
  GlobalSetting& operator=(const GlobalSetting&) = delete;

 private:
  const char* name_;
  bool set_ = false;
};

class Options {
 public:
  explicit Options(const std::vector<std::string>& words) {
    for (const std::string& word : words) list_ = CSLAddString(list_, word.c_str());
  }
  ~Options() { CSLDestroy(list_); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  char** get() const { return list_; }

 private:
  char** list_ = nullptr;
};

std::string wgs84() {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  std::string text = wkt ? wkt : "";
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  return text;
}

struct PlacedTile {
  Tile tile;
  TileCorner corner;
};

// One layer read: its tiles and their mosaic.
struct LayerRead {
  std::vector<PlacedTile> tiles;
  int present = 0;
  Dataset mosaic;
};

std::vector<PlacedTile> openTiles(const Layer& layer, const std::string& pattern,
                                  const GeoBounds& bounds, MessageCollector& collector,
                                  Progress& progress) {
  const std::vector<TileCorner> corners = tilesTouched(bounds, layer.step, kTileMargin);
  std::vector<PlacedTile> tiles;
  for (const TileCorner& corner : corners) {
    const std::string name = latitudeName(corner.lat) + longitudeName(corner.lon);
    progress.say(std::string(layer.name) + ": opening tile " + std::to_string(tiles.size() + 1) +
                 " of " + std::to_string(corners.size()) + " (" + name + ")");
    tiles.push_back({openTile(layer.name, name, expandTemplate(pattern, corner.lat, corner.lon),
                              collector),
                     corner});
  }
  return tiles;
}

// The cell edges of the tiles: the mosaic's grid starts at the westernmost edge, so every
// part of it must lie on the same edges or GDAL resamples the tiles half a cell off.
struct CellEdges {
  double x0 = 0.0, y0 = 0.0;  // an edge of each direction
  double dx = 0.0, dy = 0.0;  // cell size; 0 when there is no tile to follow

  double snapX(double x) const { return dx ? x0 + std::round((x - x0) / dx) * dx : x; }
  double snapY(double y) const { return dy ? y0 + std::round((y - y0) / dy) * dy : y; }
};

// A stand-in for a missing tile: one cell of value 0 covering the whole tile, so the mosaic
// reads 0 there (sea, no class) rather than no data.
std::string writeFiller(const Layer& layer, const PlacedTile& placed, const std::string& srs,
                        const CellEdges& edges, const Scratch& scratch) {
  const std::string path = scratch.path(std::string(layer.file) + "_fill_" + placed.tile.name);
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 1, 1, 1, layer.type, nullptr);
  const double west = edges.snapX(placed.corner.lon + placed.corner.shift);
  const double east = edges.snapX(placed.corner.lon + placed.corner.shift + layer.step);
  const double north = edges.snapY(placed.corner.lat + layer.step);
  const double south = edges.snapY(placed.corner.lat);
  std::array<double, 6> transform{west, east - west, 0.0, north, 0.0, south - north};
  GDALSetGeoTransform(memory, transform.data());
  GDALSetProjection(memory, srs.c_str());
  GDALFillRaster(GDALGetRasterBand(memory, 1), 0.0, 0.0);
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), path.c_str(), memory, FALSE, nullptr,
                           nullptr, nullptr));
  GDALClose(memory);
  return path;
}

// A tile east of the antimeridian moved by 360 degrees, as a small virtual raster over it.
std::string writeShifted(const Layer& layer, const PlacedTile& placed, const Scratch& scratch) {
  std::array<double, 6> t{};
  GDALGetGeoTransform(placed.tile.dataset.get(), t.data());
  const int width = GDALGetRasterXSize(placed.tile.dataset.get());
  const int height = GDALGetRasterYSize(placed.tile.dataset.get());
  const double shift = placed.corner.shift;
  const std::string path =
      scratch.path(std::string(layer.file) + "_shift_" + placed.tile.name + ".vrt");
  const Options words({"-of", "VRT", "-a_ullr", format("%.17g", t[0] + shift),
                       format("%.17g", t[3]), format("%.17g", t[0] + t[1] * width + shift),
                       format("%.17g", t[3] + t[5] * height)});
  GDALTranslateOptions* options = GDALTranslateOptionsNew(words.get(), nullptr);
  GDALDatasetH shifted = GDALTranslate(path.c_str(), placed.tile.dataset.get(), options, nullptr);
  GDALTranslateOptionsFree(options);
  if (!shifted) throw FetchError("cannot place tile " + placed.tile.name + " across longitude 180");
  GDALClose(shifted);
  return path;
}

Dataset buildMosaic(const Layer& layer, const std::vector<PlacedTile>& tiles,
                    const Scratch& scratch) {
  std::string srs = wgs84();
  CellEdges edges;
  const auto first = std::find_if(tiles.begin(), tiles.end(),
                                  [](const PlacedTile& placed) { return placed.tile.dataset != nullptr; });
  if (first != tiles.end()) {
    srs = GDALGetProjectionRef(first->tile.dataset.get());
    std::array<double, 6> t{};
    GDALGetGeoTransform(first->tile.dataset.get(), t.data());
    edges = {t[0], t[3], t[1], t[5]};
  }
  // Tiles first, so the mosaic takes their no-data value; the fillers after them.
  std::vector<std::string> names;
  for (const PlacedTile& placed : tiles) {
    if (!placed.tile.dataset) continue;
    names.push_back(placed.corner.shift == 0 ? placed.tile.path
                                             : writeShifted(layer, placed, scratch));
  }
  for (const PlacedTile& placed : tiles)
    if (!placed.tile.dataset) names.push_back(writeFiller(layer, placed, srs, edges, scratch));
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  std::vector<std::string> arguments{"-resolution", "highest"};
  // The mosaic's no-data value is the tiles', whichever tile states one: their cells without
  // data are then holes, while the fillers' 0 stays ground.
  for (const PlacedTile& placed : tiles) {
    if (!placed.tile.dataset) continue;
    int stated = 0;
    const double noData =
        GDALGetRasterNoDataValue(GDALGetRasterBand(placed.tile.dataset.get(), 1), &stated);
    if (!stated) continue;
    arguments.insert(arguments.end(), {"-vrtnodata", format("%.17g", noData)});
    break;
  }
  const Options words(arguments);
  GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(words.get(), nullptr);
  Dataset mosaic(GDALBuildVRT(scratch.path(std::string(layer.file) + ".vrt").c_str(),
                              static_cast<int>(pointers.size()), nullptr, pointers.data(), options,
                              nullptr));
  GDALBuildVRTOptionsFree(options);
  return mosaic;
}

// Metres a cell of the elevation's own grid spans along a meridian at the place.
double sourceCellMetres(const LayerRead& elevation, double latitude) {
  if (elevation.present == 0) return kDefaultCellMetres;
  std::array<double, 6> t{};
  GDALGetGeoTransform(elevation.mosaic.get(), t.data());
  OGRSpatialReferenceH srs = OSRNewSpatialReference(GDALGetProjectionRef(elevation.mosaic.get()));
  double metres = std::fabs(t[5]);
  if (srs && OSRIsGeographic(srs)) {
    metres *= metresPerDegreeLatitude(latitude);
  } else if (srs) {
    metres *= OSRGetLinearUnits(srs, nullptr);
  }
  OSRDestroySpatialReference(srs);
  return metres;
}

Dataset warpToGrid(const Layer& layer, LayerRead& read, const CutGrid& grid,
                   const std::string& projection, MessageCollector& collector,
                   Progress& progress) {
  const std::string edge = format("%.17g", grid.halfSide);
  const std::string minus = format("%.17g", -grid.halfSide);
  const std::string side = std::to_string(grid.side);
  std::vector<std::string> arguments{
      "-of", "MEM", "-t_srs", projection, "-te", minus, minus, edge, edge, "-ts", side, side,
      "-r", layer.resampling, "-ot", GDALGetDataTypeName(layer.type), "-dstnodata",
      layer.noData, "-wo", "SAMPLE_GRID=YES", "-wo", "NUM_THREADS=ALL_CPUS"};
  // GDAL's default working memory for the chunks, which decides them and so the cut's values;
  // no -multi, whose second chunk in flight doubled that memory and gained no time here.
  // A value the cut keeps for no data must be no data in the tiles too, or GDAL moves it.
  if (*layer.sourceNoData) arguments.insert(arguments.end(), {"-srcnodata", layer.sourceNoData});
  const Options words(arguments);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(words.get(), nullptr);
  progress.setLabel(std::string(layer.name) + ": reading");
  GDALWarpAppOptionsSetProgress(options, Progress::report, &progress);
  collector.clear();
  GDALDatasetH source = read.mosaic.get();
  Dataset cut(GDALWarp("", nullptr, 1, &source, options, nullptr));
  GDALWarpAppOptionsFree(options);
  progress.done();
  if (!cut) {
    std::vector<Tile> tiles;
    for (PlacedTile& placed : read.tiles) tiles.push_back(std::move(placed.tile));
    throw FetchError(describeReadFailure(layer.name, tiles, collector.messages()));
  }
  return cut;
}

void writeGeoTiff(const Layer& layer, GDALDatasetH cut, const std::string& path,
                  MessageCollector& collector) {
  collector.clear();
  const std::string predictor = std::string("PREDICTOR=") + layer.predictor;
  const Options creation({"COMPRESS=DEFLATE", predictor, "TILED=YES", "NUM_THREADS=ALL_CPUS"});
  Dataset written(GDALCreateCopy(GDALGetDriverByName("GTiff"), path.c_str(), cut, FALSE,
                                 creation.get(), nullptr, nullptr));
  const std::vector<std::string> messages = collector.messages();
  if (!written || !messages.empty())
    throw FetchError("cannot write " + path + ": " +
                     (messages.empty() ? std::string("write error") : messages.back()));
}

std::string tilesSummary(const Layer& layer, const LayerRead& read, const std::string& pattern,
                         const NetworkCount& network, double seconds) {
  const int total = static_cast<int>(read.tiles.size());
  const int missing = total - read.present;
  std::string line = std::string(layer.name) + ": " + std::to_string(total) +
                     (total == 1 ? " tile, " : " tiles, ") + std::to_string(read.present) +
                     " read" + (isUrl(pattern) ? "" : " from files");
  if (missing > 0) line += ", " + std::to_string(missing) + " missing (" + layer.missing + ")";
  if (isUrl(pattern)) {
    line += "; " + std::to_string(network.bytes) + " bytes in " +
            std::to_string(network.requests) + " requests";
  }
  return line + format("; %.2f s", seconds);
}

LayerRead readLayer(const Layer& layer, const std::string& pattern, const GeoBounds& bounds,
                    const Scratch& scratch, MessageCollector& collector, Progress& progress) {
  LayerRead read;
  read.tiles = openTiles(layer, pattern, bounds, collector, progress);
  for (const PlacedTile& placed : read.tiles) read.present += placed.tile.dataset ? 1 : 0;
  read.mosaic = buildMosaic(layer, read.tiles, scratch);
  if (!read.mosaic) {
    const std::vector<std::string> messages = collector.messages();
    throw FetchError(std::string("cannot mosaic the ") + layer.name + " tiles: " +
                     (messages.empty() ? std::string("unknown error") : messages.back()));
  }
  return read;
}

// A template that finds no tile at all is more likely wrong (a misspelt folder, a mirror that
// answers 404 to everything) than a square of open sea.
std::string noTileFound(const LayerRead& read) {
  const std::size_t count = read.tiles.size();
  return "no elevation tile found for the square (" + std::to_string(count) +
         (count == 1 ? " address" : " addresses") + " tried, the first " +
         displayName(read.tiles.front().tile.source) +
         "); the template may be wrong, or use --open-sea for a square of open sea";
}

}  // namespace

std::string attributionText(const PlaceRequest& request) {
  std::string text = "The ground of this world, a square of " + format("%g", request.sizeKm) +
                     " km centred on " + format("%.6g", request.centre.lat) + ", " +
                     format("%.6g", request.centre.lon) + ", is made from:\n\n";
  if (request.demSource == kDefaultDemSource) {
    text +=
        "Elevation: Copernicus DEM GLO-30.\n"
        "  © DLR e.V. 2010-2014 and © Airbus Defence and Space GmbH 2014-2018, provided\n"
        "  under COPERNICUS by the European Union and ESA.\n";
  } else {
    text += "Elevation: the tiles of " + displayName(request.demSource) + "\n";
  }
  if (request.landcoverSource.empty()) {
    text += "Land cover: none.\n";
  } else if (request.landcoverSource == kDefaultLandcoverSource) {
    text +=
        "Land cover: ESA WorldCover 2021 v200.\n"
        "  © ESA WorldCover project 2021, licensed under CC BY 4.0\n"
        "  (https://creativecommons.org/licenses/by/4.0/).\n";
  } else {
    text += "Land cover: the tiles of " + displayName(request.landcoverSource) + "\n";
  }
  return text;
}

CutPlace cutPlace(const PlaceRequest& request, const std::string& folder) {
  GDALAllRegister();
  GDALSetCacheMax64(kCutCacheBytes);
  std::vector<std::string> patterns{request.demSource};
  if (!request.landcoverSource.empty()) patterns.push_back(request.landcoverSource);
  setNetworkDefaults(templateExtensions(patterns));
  setByteBudget(budgetFor(squareNeedBytes(request.sizeKm, !request.landcoverSource.empty())));
  // GDAL says that a transfer was given up on time only in its debugging messages, which
  // reads in the warper's threads too must give.
  const GlobalSetting networkDebugging("CPL_DEBUG", "VSICURL");
  MessageCollector collector;
  Scratch scratch;
  Progress progress(request.progress);

  const double halfSide = request.sizeKm * 500.0;
  const GeoBounds bounds = squareBounds(request.centre, halfSide);
  const std::string projection = localProjection(request.centre);
  // The one folder below `folder`, not `folder` again: a run abandoned from another thread
  // has removed it, and must not find it made anew.
  const fs::path sources = fs::path(folder) / "source";
  fs::create_directory(sources);

  CutPlace place;
  auto start = std::chrono::steady_clock::now();
  resetNetworkCount();
  LayerRead elevation = readLayer(kElevation, request.demSource, bounds, scratch, collector,
                                  progress);
  if (elevation.present == 0 && !request.openSea) throw FetchError(noTileFound(elevation));
  const CutGrid grid = cutGrid(request.sizeKm, sourceCellMetres(elevation, request.centre.lat),
                               request.maxSide);
  place.summary.push_back(
      "place " + format("%.6g", request.centre.lat) + ", " + format("%.6g", request.centre.lon) +
      ": a square of " + format("%g", request.sizeKm) + " km, " + std::to_string(grid.side) +
      "x" + std::to_string(grid.side) + " cells of " + format("%.4g", grid.cell) +
      " m, azimuthal equidistant projection centred on it");
  {
    const Dataset cut = warpToGrid(kElevation, elevation, grid, projection, collector, progress);
    place.dem = (sources / kElevation.file).string();
    writeGeoTiff(kElevation, cut.get(), place.dem, collector);
  }
  place.summary.push_back(tilesSummary(kElevation, elevation, request.demSource, networkCount(),
                                       secondsSince(start)));
  elevation = {};

  if (!request.landcoverSource.empty()) {
    start = std::chrono::steady_clock::now();
    resetNetworkCount();
    LayerRead landcover = readLayer(kLandcover, request.landcoverSource, bounds, scratch,
                                    collector, progress);
    const Dataset cut = warpToGrid(kLandcover, landcover, grid, projection, collector, progress);
    place.landcover = (sources / kLandcover.file).string();
    writeGeoTiff(kLandcover, cut.get(), place.landcover, collector);
    place.summary.push_back(tilesSummary(kLandcover, landcover, request.landcoverSource,
                                         networkCount(), secondsSince(start)));
  }

  place.attribution = (fs::path(folder) / "ATTRIBUTION.txt").string();
  std::ofstream attribution(place.attribution);
  attribution << attributionText(request);
  attribution.close();
  if (!attribution) throw FetchError("cannot write " + place.attribution);
  return place;
}

}  // namespace dem
