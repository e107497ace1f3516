// Writes a realistic elevation tile for timing `ornilo_datagen --dem`: 3601x3601 16-bit
// cells (the size of a one-arc-second tile) over one degree at 47 to 48 degrees north, made
// of fractal value noise with sharp ridges and valleys, a coast and sea in the south-west.
// The same arguments always give the same file.
//
//   ornilo_dem_tiff FILE [SIZE]
#include <gdal.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>
#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double lattice(std::int64_t x, std::int64_t y, std::uint64_t salt) {
  const std::uint64_t h = mix64(salt ^ mix64(static_cast<std::uint64_t>(x) * 0x632be59bd9b4e019ULL +
                                             static_cast<std::uint64_t>(y)));
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Smooth value noise in [0, 1).
double noise(double x, double y, std::uint64_t salt) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = fade(x - fx), ty = fade(y - fy);
  const double top = lattice(ix, iy, salt) + (lattice(ix + 1, iy, salt) - lattice(ix, iy, salt)) * tx;
  const double bottom =
      lattice(ix, iy + 1, salt) + (lattice(ix + 1, iy + 1, salt) - lattice(ix, iy + 1, salt)) * tx;
  return top + (bottom - top) * ty;
}

// Metres at cell (x, y) of a size-cell tile: rolling fractal ground, ridged mountains whose
// crests are sharp lines, falling to a sea in the south-west corner.
double height(double x, double y, int size) {
  const double u = x / size * 12.0, v = y / size * 12.0;
  double rolling = 0, ridges = 0, weight = 0.5, total = 0;
  double fu = u, fv = v;
  for (int octave = 0; octave < 9; ++octave) {
    rolling += weight * noise(fu + 13.1 * octave, fv - 7.7 * octave, 1);
    const double r = 1.0 - std::fabs(2.0 * noise(fu * 0.7 + 3.3 * octave, fv * 0.7, 2) - 1.0);
    ridges += weight * r * r;
    total += weight;
    fu *= 2.0, fv *= 2.0, weight *= 0.5;
  }
  rolling /= total;
  ridges /= total;
  const double mountains = std::clamp(noise(u / 4 + 50, v / 4, 3) * 1.6 - 0.3, 0.0, 1.0);
  const double coast = std::clamp((x + (size - y)) / size - 0.35, -0.2, 1.0);
  return -120 + 900 * rolling + 2600 * mountains * ridges + 1400 * coast;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: ornilo_dem_tiff FILE [SIZE]\n");
    return 2;
  }
  const int size = argc == 3 ? std::atoi(argv[2]) : 3601;
  if (size < 2) {
    std::fprintf(stderr, "ornilo_dem_tiff: SIZE must be at least 2\n");
    return 2;
  }
  GDALAllRegister();
  char** creation = CSLSetNameValue(nullptr, "TILED", "YES");
  creation = CSLSetNameValue(creation, "COMPRESS", "DEFLATE");
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), argv[1], size, size, 1,
                                    GDT_Int16, creation);
  CSLDestroy(creation);
  if (!dataset) {
    std::fprintf(stderr, "ornilo_dem_tiff: cannot create %s: %s\n", argv[1], CPLGetLastErrorMsg());
    return 1;
  }
  const double cell = 1.0 / (size - 1);
  double transform[6] = {11.0 - cell / 2, cell, 0, 48.0 + cell / 2, 0, -cell};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(dataset, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, -32768);
  std::vector<std::int16_t> row(static_cast<size_t>(size));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x)
      row[static_cast<size_t>(x)] = static_cast<std::int16_t>(std::lround(height(x, y, size)));
    if (GDALRasterIO(band, GF_Write, 0, y, size, 1, row.data(), size, 1, GDT_Int16, 0, 0) !=
        CE_None) {
      std::fprintf(stderr, "ornilo_dem_tiff: cannot write %s\n", argv[1]);
      GDALClose(dataset);
      return 1;
    }
  }
  GDALClose(dataset);
  return 0;
}
