#include "tools/dem/raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string_view>

namespace dem {
namespace {

struct SrsDeleter {
  void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};
using Srs = std::unique_ptr<void, SrsDeleter>;

// Metres along a meridian and along a parallel for one degree at `latitude` (WGS 84).
double metresPerDegreeLatitude(double latitude) {
  const double phi = latitude * std::numbers::pi / 180.0;
  return 111132.92 - 559.82 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi);
}
double metresPerDegreeLongitude(double latitude) {
  const double phi = latitude * std::numbers::pi / 180.0;
  return 111412.84 * std::cos(phi) - 93.5 * std::cos(3 * phi);
}

std::string formatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct CellSize {
  double width = 0.0;  // file units converted to metres
  double height = 0.0;
  std::string description;
};

// The size of one file cell in metres, from the georeferencing if there is any.
CellSize fileCellSize(GDALDatasetH dataset, const ReadOptions& options) {
  std::array<double, 6> transform{};
  if (GDALGetGeoTransform(dataset, transform.data()) != CE_None) {
    return {options.pixelSize, options.pixelSize,
            "no georeferencing, " + formatNumber("%g", options.pixelSize) + " m cells"};
  }
  const double unitsWide = std::hypot(transform[1], transform[4]);
  const double unitsHigh = std::hypot(transform[2], transform[5]);
  const char* wkt = GDALGetProjectionRef(dataset);
  Srs srs(wkt && *wkt ? OSRNewSpatialReference(wkt) : nullptr);
  if (srs && OSRIsGeographic(srs.get())) {
    const double latitude = transform[3] + transform[5] * GDALGetRasterYSize(dataset) / 2.0 +
                            transform[4] * GDALGetRasterXSize(dataset) / 2.0;
    return {unitsWide * metresPerDegreeLongitude(latitude),
            unitsHigh * metresPerDegreeLatitude(latitude),
            "geographic, scaled at latitude " + formatNumber("%.2f", latitude)};
  }
  if (srs && OSRIsProjected(srs.get())) {
    char* unitName = nullptr;
    const double metres = OSRGetLinearUnits(srs.get(), &unitName);
    return {unitsWide * metres, unitsHigh * metres,
            std::string("projected, unit ") + (unitName ? unitName : "metre")};
  }
  return {unitsWide, unitsHigh, "georeferenced without a known unit, taken as metres"};
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Metres a height unit of the band: feet when the file says so, metres otherwise.
double verticalUnitMetres(GDALRasterBandH band) {
  const char* unit = GDALGetRasterUnitType(band);
  const std::string name = lowercase(unit ? unit : "");
  if (name == "ft" || name == "foot" || name == "feet" || name == "international foot")
    return 0.3048;
  if (name == "us-ft" || name == "us survey foot" || name == "foot_us")
    return 1200.0 / 3937.0;
  return 1.0;
}

// The file's geotransform with the cells `rx` times as wide and `ry` times as high.
std::array<double, 6> scaledTransform(const std::array<double, 6>& file, double rx, double ry) {
  return {file[0], file[1] * rx, file[2] * ry, file[3], file[4] * rx, file[5] * ry};
}

}  // namespace

GdalSession::GdalSession(long long cacheBytes) {
  GDALAllRegister();
  GDALSetCacheMax64(cacheBytes);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
}

GdalSession::~GdalSession() { CPLPopErrorHandler(); }

std::string lastGdalError(const char* fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : fallback;
}

ElevationRaster readRaster(const std::string& path, const ReadOptions& options) {
  GdalSession quiet(kElevationCacheBytes);
  Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
  if (!dataset) throw ImportError("cannot read " + path + ": " + lastGdalError("not a raster"));
  const int bands = GDALGetRasterCount(dataset.get());
  if (bands < 1) throw ImportError(path + " holds no raster band");
  if (options.band > bands) {
    throw ImportError(path + " has " + std::to_string(bands) + (bands == 1 ? " band" : " bands") +
                      ", no band " + std::to_string(options.band));
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset.get(), options.band);

  ElevationRaster place;
  place.fileWidth = GDALGetRasterXSize(dataset.get());
  place.fileHeight = GDALGetRasterYSize(dataset.get());
  const CellSize cell = fileCellSize(dataset.get(), options);
  place.georeference = cell.description;

  // Nearest-cell decimation: every step-th cell of the file, so a file of any size is read
  // into a buffer no larger than maxSide on a side.
  const int longer = std::max(place.fileWidth, place.fileHeight);
  const int step = (longer + options.maxSide - 1) / options.maxSide;
  place.step = step;
  Raster& raster = place.raster;
  raster.width = (place.fileWidth + step - 1) / step;
  raster.height = (place.fileHeight + step - 1) / step;
  raster.heights.resize(static_cast<std::size_t>(raster.width) *
                        static_cast<std::size_t>(raster.height));
  if (GDALRasterIO(band, GF_Read, 0, 0, place.fileWidth, place.fileHeight, raster.heights.data(),
                   raster.width, raster.height, GDT_Float32, 0, 0) != CE_None) {
    throw ImportError("cannot read the cells of " + path + ": " +
                      lastGdalError("read error"));
  }
  place.cellWidth = cell.width * place.fileWidth / raster.width;
  place.cellHeight = cell.height * place.fileHeight / raster.height;
  std::array<double, 6> transform{};
  if (GDALGetGeoTransform(dataset.get(), transform.data()) == CE_None) {
    place.georeferenced = true;
    place.workingTransform =
        scaledTransform(transform, static_cast<double>(place.fileWidth) / raster.width,
                        static_cast<double>(place.fileHeight) / raster.height);
    const char* wkt = GDALGetProjectionRef(dataset.get());
    place.projection = wkt ? wkt : "";
  }

  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  int hasScale = 0, hasOffset = 0;
  double scale = GDALGetRasterScale(band, &hasScale);
  double offset = GDALGetRasterOffset(band, &hasOffset);
  if (!hasScale) scale = 1.0;
  if (!hasOffset) offset = 0.0;
  const double metres = verticalUnitMetres(band);
  const float noDataCell = static_cast<float>(noData);
  for (float& height : raster.heights) {
    if (std::isnan(height) || (hasNoData && height == noDataCell)) {
      height = std::nanf("");
    } else {
      height = static_cast<float>((height * scale + offset) * metres);
    }
  }
  return place;
}

void requireValidBlock(const std::string& path, const Raster& raster) {
  bool anyValid = false;
  for (int row = 0; row < raster.height; ++row) {
    for (int column = 0; column < raster.width; ++column) {
      if (std::isnan(raster.at(column, row))) continue;
      anyValid = true;
      if (column + 1 < raster.width && row + 1 < raster.height &&
          !std::isnan(raster.at(column + 1, row)) && !std::isnan(raster.at(column, row + 1)) &&
          !std::isnan(raster.at(column + 1, row + 1)))
        return;
    }
  }
  if (!anyValid) throw ImportError(path + " has no cell with data");
  throw ImportError(path + " has fewer than 2x2 neighbouring cells with data");
}

}  // namespace dem
