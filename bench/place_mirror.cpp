// Writes a local mirror of full-size synthetic tiles for timing `ornilo_datagen --place`: the
// four one-degree elevation tiles around 47 N 11 E (3600x3600 Float32 cells each, laid as
// the published ones are, half a cell beyond their corner's degrees) and the three-degree
// land-cover tile N45E009 (10800x10800 Byte classes, a third of the published resolution),
// all cloud-optimised GeoTIFF with 512-cell blocks, DEFLATE and overviews. Heights are
// fractal noise of longitude and latitude, so the tiles meet without a step. The same
// folder always gets the same bytes.
//
//   ornilo_place_mirror FOLDER        writes FOLDER/dem/N47E011.tif ... FOLDER/lc/N45E009.tif
#include <cpl_conv.h>
#include <cpl_string.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/synthetic.h"
#include "tests/rasters.h"

namespace {

using synthetic::noise;

// Metres at a longitude and latitude: rolling ground and ridged mountains, 12 noise cells a
// degree at the coarsest, detail down to the cell.
double height(double lon, double lat) {
  const synthetic::Relief relief = synthetic::relief(lon * 12.0, lat * 12.0);
  return 300 + 900 * relief.rolling / relief.total + 2600 * relief.ridges / relief.total;
}

// A WorldCover class code for a cell: patches of trees, grass, crops, built-up land, bare
// ground, snow and water.
double landClass(double lon, double lat) {
  constexpr std::array<int, 8> kClasses{10, 10, 20, 30, 40, 50, 60, 80};
  const double n = 0.7 * noise(lon * 60, lat * 60, 3) + 0.3 * noise(lon * 400, lat * 400, 4);
  return kClasses[static_cast<size_t>(std::min(0.999, n) * kClasses.size())];
}

std::string cornerName(int lat, int lon) {
  char name[32];
  std::snprintf(name, sizeof name, "%c%02d%c%03d", lat < 0 ? 'S' : 'N', std::abs(lat),
                lon < 0 ? 'W' : 'E', std::abs(lon));
  return name;
}

bool writeTile(const std::string& path, int cells, const std::array<double, 6>& transform,
               GDALDataType type, bool noDataZero,
               const std::function<double(double, double)>& value) {
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", cells, cells, 1, type, nullptr);
  test::georeference(memory, 4326, transform);
  GDALRasterBandH band = GDALGetRasterBand(memory, 1);
  if (noDataZero) GDALSetRasterNoDataValue(band, 0);
  const auto atCentre = [&](int x, int y) {
    return value(transform[0] + (x + 0.5) * transform[1], transform[3] + (y + 0.5) * transform[5]);
  };
  if (!test::fillBand(band, cells, cells, atCentre)) {
    GDALClose(memory);
    std::fprintf(stderr, "ornilo_place_mirror: out of memory for %s\n", path.c_str());
    return false;
  }
  char** options = CSLSetNameValue(nullptr, "BLOCKSIZE", "512");
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "PREDICTOR", "YES");
  options = CSLSetNameValue(options, "NUM_THREADS", "ALL_CPUS");
  GDALDatasetH cog = GDALCreateCopy(GDALGetDriverByName("COG"), path.c_str(), memory, FALSE,
                                    options, nullptr, nullptr);
  CSLDestroy(options);
  GDALClose(memory);
  if (!cog) {
    std::fprintf(stderr, "ornilo_place_mirror: cannot write %s: %s\n", path.c_str(),
                 CPLGetLastErrorMsg());
    return false;
  }
  GDALClose(cog);
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ornilo_place_mirror FOLDER\n");
    return 2;
  }
  GDALAllRegister();
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder + "/dem");
  std::filesystem::create_directories(folder + "/lc");
  constexpr int kDemCells = 3600;
  const double cell = 1.0 / kDemCells;
  for (int lat : {46, 47}) {
    for (int lon : {10, 11}) {
      if (!writeTile(folder + "/dem/" + cornerName(lat, lon) + ".tif", kDemCells,
                     {lon - cell / 2, cell, 0, lat + 1 + cell / 2, 0, -cell}, GDT_Float32, false,
                     height))
        return 1;
    }
  }
  constexpr int kLandcoverCells = 10800;
  if (!writeTile(folder + "/lc/" + cornerName(45, 9) + ".tif", kLandcoverCells,
                 {9.0, 3.0 / kLandcoverCells, 0, 48.0, 0, -3.0 / kLandcoverCells}, GDT_Byte, true,
                 landClass))
    return 1;
  return 0;
}
