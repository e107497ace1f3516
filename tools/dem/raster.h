// Reading an elevation raster with GDAL: heights in metres, cells without data as NaN, the
// spacing of the cells in metres, and a smaller working copy when the file is larger than
// the mesher needs.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "tools/dem/dataset.h"
#include "tools/dem/mesher.h"

namespace dem {

// A raster that cannot be read or used; the data generator ends with status 1.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ReadOptions {
  int band = 1;
  double pixelSize = 30.0;  // metres a cell when the file has no georeferencing
  int maxSide = 4000;       // cells on the longer side of the working copy
};

struct ElevationRaster {
  Raster raster;             // heights in metres at the working resolution
  double cellWidth = 0.0;    // metres between the centres of neighbouring columns
  double cellHeight = 0.0;   // metres between the centres of neighbouring rows
  int fileWidth = 0;         // cells of the file
  int fileHeight = 0;
  int step = 1;              // the working copy holds every step-th cell of the file
  std::string georeference;  // how the cell size was found, for the report
  // Where the working cells lie: the file's geotransform with each cell stretched to cover
  // the file cells it stands for, and the file's coordinate system (WKT, may be empty).
  // Without a geotransform in the file, `georeferenced` is false and both are unset.
  bool georeferenced = false;
  std::array<double, 6> workingTransform{};
  std::string projection;
};

// GDAL's block cache for reading the elevation: a decimated read of a huge raster passes
// through every block once, so a small cache serves as well as GDAL's default (5% of the
// memory).
inline constexpr long long kElevationCacheBytes = 64 << 20;

// GDAL set up for one read, with a block cache of `cacheBytes`. It reports its errors
// through a handler; the readers keep them quiet and quote the last one in their own message
// instead (lastGdalError).
class GdalSession {
 public:
  explicit GdalSession(long long cacheBytes);
  ~GdalSession();
  GdalSession(const GdalSession&) = delete;
  GdalSession& operator=(const GdalSession&) = delete;
};

// GDAL's last error message, or `fallback` when it has none.
std::string lastGdalError(const char* fallback);

ElevationRaster readRaster(const std::string& path, const ReadOptions& options);

// Throws ImportError unless some 2x2 block of neighbouring cells all hold data.
void requireValidBlock(const std::string& path, const Raster& raster);

}  // namespace dem
