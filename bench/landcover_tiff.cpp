// Writes a land cover for timing `ornilo_datagen --dem --landcover`: WorldCover class codes
// as 8-bit cells over the same square as ornilo_dem_tiff's tile (one degree at 47 to 48
// degrees north), by default 10803x10803 cells, three a side for each elevation cell (a 10 m
// map over a 30 m tile). Patches of forest, grassland, cropland and built-up land from value
// noise, with lakes, and one cell in ten speckled with another class, as a classification
// made cell by cell from satellite pictures is: the file then compresses about as much as a
// real 10 m land cover tile (tiled and deflated as those are, no overviews). The same
// arguments always give the same file.
//
//   ornilo_landcover_tiff FILE [SIZE [ELEVATION_SIZE]]
#include <cpl_conv.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "bench/synthetic.h"
#include "tests/rasters.h"

namespace {

using synthetic::mix64;
using synthetic::noise;

double fractal(double u, double v, std::uint64_t salt) {
  return (4 * noise(u, v, salt) + 2 * noise(2 * u + 5.1, 2 * v, salt) +
          noise(4 * u, 4 * v + 3.7, salt)) / 7.0;
}

// The WorldCover code at (u, v), the square's fraction from its west and north edges.
std::uint8_t patchClass(double u, double v) {
  if (fractal(u * 14, v * 14, 11) > 0.74) return 80;  // permanent water bodies
  if (fractal(u * 20, v * 20, 12) > 0.52) return 10;  // tree cover
  const double land = fractal(u * 30, v * 30, 13);
  if (land > 0.7) return 50;  // built-up
  if (land > 0.45) return 40;  // cropland
  return 30;                   // grassland
}

constexpr std::uint8_t kSpeckles[] = {10, 30, 40, 50, 60, 80, 90};

std::uint8_t classAt(int x, int y, int size) {
  const std::uint64_t h = mix64(static_cast<std::uint64_t>(y) * 0x9e3779b97f4a7c15ULL +
                                static_cast<std::uint64_t>(x));
  if (h % 10 == 0) return kSpeckles[(h >> 8) % std::size(kSpeckles)];
  return patchClass((x + 0.5) / size, (y + 0.5) / size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: ornilo_landcover_tiff FILE [SIZE [ELEVATION_SIZE]]\n");
    return 2;
  }
  const int size = argc >= 3 ? std::atoi(argv[2]) : 10803;
  const int elevationSize = argc == 4 ? std::atoi(argv[3]) : 3601;
  if (size < 1 || elevationSize < 2) {
    std::fprintf(stderr, "ornilo_landcover_tiff: SIZE must be at least 1, ELEVATION_SIZE 2\n");
    return 2;
  }
  GDALDatasetH dataset = test::createTiledTiff(argv[1], size, GDT_Byte);
  if (!dataset) {
    std::fprintf(stderr, "ornilo_landcover_tiff: cannot create %s: %s\n", argv[1],
                 CPLGetLastErrorMsg());
    return 1;
  }
  // The elevation tile's cells are centred on whole arc-second steps from 11 E, 48 N; its
  // outer edges lie half a cell beyond. The land cover covers exactly those edges.
  const double elevationCell = 1.0 / (elevationSize - 1);
  const double extent = elevationCell * elevationSize;
  const double cell = extent / size;
  test::georeference(dataset, 4326,
                     {11.0 - elevationCell / 2, cell, 0, 48.0 + elevationCell / 2, 0, -cell});
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, 0);
  if (!test::fillBand(band, size, size, [size](int x, int y) { return classAt(x, y, size); })) {
    std::fprintf(stderr, "ornilo_landcover_tiff: cannot write %s\n", argv[1]);
    GDALClose(dataset);
    return 1;
  }
  GDALClose(dataset);
  return 0;
}
