// Writing rasters through GDAL, for the import tests and the benchmarks' inputs alike:
// georeferencing, cell values from a function, tiled GeoTIFFs, and a copy in any format by
// its own driver.
#pragma once

#include <gdal.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace test {

// Gives `dataset` the cell grid `transform` in the coordinate system EPSG:`epsg`.
void georeference(GDALDatasetH dataset, int epsg, const std::array<double, 6>& transform);

// Writes value(column, row) into every cell of `band`, a row at a time. False when GDAL
// fails to write.
bool fillBand(GDALRasterBandH band, int width, int height,
              const std::function<double(int, int)>& value);

// A new tiled, deflated GeoTIFF of size x size cells of `type` and one band (null when GDAL
// cannot make it; CPLGetLastErrorMsg says why).
GDALDatasetH createTiledTiff(const char* path, int size, GDALDataType type);

// Writes `source` to `path` with the GDAL driver `driver` and its creation `options`
// ("NAME=VALUE"). False when the driver fails; CPLGetLastErrorMsg says why.
bool copyRaster(GDALDatasetH source, const char* driver, const std::string& path,
                const std::vector<std::string>& options = {});

}  // namespace test
