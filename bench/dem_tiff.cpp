// Writes a realistic elevation tile for timing `ornilo_datagen --dem`: 3601x3601 16-bit
// cells (the size of a one-arc-second tile) over one degree at 47 to 48 degrees north, made
// of fractal value noise with sharp ridges and valleys, a coast and sea in the south-west.
// With `float`, the same relief as Float32 cells of fractional heights, as the public
// 30 m tiles store them. The same arguments always give the same file.
//
//   ornilo_dem_tiff FILE [SIZE] [float]
#include <cpl_conv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/synthetic.h"
#include "tests/rasters.h"

namespace {

using synthetic::noise;

// Metres at cell (x, y) of a size-cell tile: rolling fractal ground, ridged mountains whose
// crests are sharp lines, falling to a sea in the south-west corner.
double height(double x, double y, int size) {
  const double u = x / size * 12.0, v = y / size * 12.0;
  const synthetic::Relief relief = synthetic::relief(u, v);
  const double rolling = relief.rolling / relief.total, ridges = relief.ridges / relief.total;
  const double mountains = std::clamp(noise(u / 4 + 50, v / 4, 3) * 1.6 - 0.3, 0.0, 1.0);
  const double coast = std::clamp((x + (size - y)) / size - 0.35, -0.2, 1.0);
  return -120 + 900 * rolling + 2600 * mountains * ridges + 1400 * coast;
}

}  // namespace

int main(int argc, char** argv) {
  const bool fractional = argc == 4 && std::string(argv[3]) == "float";
  if (argc < 2 || argc > 4 || (argc == 4 && !fractional)) {
    std::fprintf(stderr, "usage: ornilo_dem_tiff FILE [SIZE] [float]\n");
    return 2;
  }
  const int size = argc >= 3 ? std::atoi(argv[2]) : 3601;
  if (size < 2) {
    std::fprintf(stderr, "ornilo_dem_tiff: SIZE must be at least 2\n");
    return 2;
  }
  GDALDatasetH dataset =
      test::createTiledTiff(argv[1], size, fractional ? GDT_Float32 : GDT_Int16);
  if (!dataset) {
    std::fprintf(stderr, "ornilo_dem_tiff: cannot create %s: %s\n", argv[1], CPLGetLastErrorMsg());
    return 1;
  }
  const double cell = 1.0 / (size - 1);
  test::georeference(dataset, 4326, {11.0 - cell / 2, cell, 0, 48.0 + cell / 2, 0, -cell});
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, -32768);
  // Whole metres, rounded here so the file does not depend on how GDAL rounds; or the
  // heights as they are, to the float nearest.
  const auto metres = [size, fractional](int x, int y) {
    const double h = height(x, y, size);
    return fractional ? static_cast<double>(static_cast<float>(h))
                      : static_cast<double>(std::lround(h));
  };
  if (!test::fillBand(band, size, size, metres)) {
    std::fprintf(stderr, "ornilo_dem_tiff: cannot write %s\n", argv[1]);
    GDALClose(dataset);
    return 1;
  }
  GDALClose(dataset);
  return 0;
}
