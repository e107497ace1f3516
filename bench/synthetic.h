// What the benchmark rasters share: seeded value noise, so the same arguments always give
// the same file, and writing single-band GeoTIFFs in geographic coordinates through GDAL.
#pragma once

#include <gdal.h>

#include <array>
#include <cstdint>
#include <functional>

namespace synthetic {

// A well-mixed 64-bit hash of `z` (splitmix64's finaliser).
std::uint64_t mix64(std::uint64_t z);

// Smooth value noise in [0, 1) at (x, y), one lattice cell a unit; `salt` picks the field.
double noise(double x, double y, std::uint64_t salt);

// Ground from nine octaves of noise at (u, v), each half the weight of the one before:
// rolling hills, and ridges whose crests are sharp lines. Each is a weighted sum; divided by
// `total`, the sum of the weights, it lies in [0, 1).
struct Relief {
  double rolling, ridges, total;
};
Relief relief(double u, double v);

// A new tiled, deflated GeoTIFF of size x size cells of `type` (null when GDAL cannot
// make it; CPLGetLastErrorMsg says why).
GDALDatasetH createTiledTiff(const char* path, int size, GDALDataType type);

// Gives `dataset` the cell grid `transform` in longitude and latitude (WGS 84).
void georeferenceGeographic(GDALDatasetH dataset, const std::array<double, 6>& transform);

// Writes value(column, row) into every cell of `band`, one row at a time. False when GDAL
// fails to write a row.
bool writeRows(GDALRasterBandH band, int width, int height,
               const std::function<double(int, int)>& value);

}  // namespace synthetic
