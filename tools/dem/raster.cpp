#include "tools/dem/raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <string_view>
#include <type_traits>

#include "tools/dem/fetch.h"

namespace dem {
namespace {

// Values that tools write into cells without data without stating them as no-data. Two are
// never heights; -9999 m is a depth the sea has, so it counts only where it fills a whole
// edge of the grid, as a fill around the data does.
struct FillValue {
  float value;
  bool onlyFillingAnEdge;
};
constexpr FillValue kFillValues[] = {
    {std::numeric_limits<float>::lowest(), false},  // -3.4028235e38
    {-32768.0f, false},
    {-9999.0f, true},
};
static_assert(std::size(kFillValues) == std::tuple_size_v<decltype(NoDataCounts::fill)>);

// The cells of a band as read, a raw value each: floats, or 16-bit integers as GDAL wrote
// them (signed, or unsigned in the same bits).
template <typename Cell>
struct RawCells {
  std::vector<Cell>& cells;
  int width;
  int height;
  bool isUnsigned = false;

  float value(Cell cell) const {
    if constexpr (std::is_same_v<Cell, float>) {
      return cell;
    } else {
      return isUnsigned ? static_cast<float>(static_cast<std::uint16_t>(cell))
                        : static_cast<float>(cell);
    }
  }
  float at(int column, int row) const {
    return value(cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(column)]);
  }
};

template <typename Cell>
bool rowHoldsOnly(const RawCells<Cell>& raw, int row, float value) {
  for (int column = 0; column < raw.width; ++column) {
    if (raw.at(column, row) != value) return false;
  }
  return true;
}

template <typename Cell>
bool columnHoldsOnly(const RawCells<Cell>& raw, int column, float value) {
  for (int row = 0; row < raw.height; ++row) {
    if (raw.at(column, row) != value) return false;
  }
  return true;
}

template <typename Cell>
bool fillsAnEdge(const RawCells<Cell>& raw, float value) {
  return rowHoldsOnly(raw, 0, value) || rowHoldsOnly(raw, raw.height - 1, value) ||
         columnHoldsOnly(raw, 0, value) || columnHoldsOnly(raw, raw.width - 1, value);
}

// heightsInMetres on raw cells of either kind; `missing` marks a cell without data. Held as
// whole metres, the heights that are kept fit: the scale is 1 and every height beyond
// kLowestHeight to kHighestHeight is no data.
template <typename Cell>
NoDataCounts rawCellsInMetres(const RawCells<Cell>& raw, const HeightScale& scale, Cell missing) {
  NoDataCounts counts;
  std::array<bool, std::size(kFillValues)> isFill{};
  for (std::size_t k = 0; k < std::size(kFillValues); ++k) {
    const FillValue& fill = kFillValues[k];
    isFill[k] = !fill.onlyFillingAnEdge || fillsAnEdge(raw, fill.value);
  }
  const float stated = static_cast<float>(scale.noData);
  for (Cell& cell : raw.cells) {
    const float value = raw.value(cell);
    if (std::isnan(value) || (scale.hasNoData && value == stated)) {
      cell = missing;
      continue;
    }
    const auto fill = std::find_if(std::begin(kFillValues), std::end(kFillValues),
                                   [value](const FillValue& f) { return f.value == value; });
    const std::size_t k = static_cast<std::size_t>(fill - std::begin(kFillValues));
    if (fill != std::end(kFillValues) && isFill[k]) {
      ++counts.fill[k];
      cell = missing;
      continue;
    }
    const double metres = (value * scale.scale + scale.offset) * scale.metres;
    if (!std::isfinite(metres)) {
      ++counts.notFinite;
      cell = missing;
    } else if (metres < kLowestHeight || metres > kHighestHeight) {
      ++counts.beyond;
      cell = missing;
    } else {
      cell = static_cast<Cell>(metres);
    }
  }
  return counts;
}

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

// A geographic raster must lie within the latitudes -90 to 90 and span at most 360 degrees
// of longitude; half a cell more is allowed for cells centred on the poles or on both ends.
void refuseBeyondTheEarth(const std::string& path, const std::array<double, 6>& t, int width,
                          int height) {
  double north = -std::numeric_limits<double>::infinity(), south = -north;
  double east = north, west = south;
  for (const double column : {0.0, static_cast<double>(width)}) {
    for (const double row : {0.0, static_cast<double>(height)}) {
      const double lon = t[0] + t[1] * column + t[2] * row;
      const double lat = t[3] + t[4] * column + t[5] * row;
      north = std::max(north, lat);
      south = std::min(south, lat);
      east = std::max(east, lon);
      west = std::min(west, lon);
    }
  }
  const double slack = 0.5 * std::max(std::hypot(t[1], t[4]), std::hypot(t[2], t[5])) + 1e-9;
  if (!std::isfinite(north + south + east + west))
    throw ImportError(path + " has a geotransform that is not a number");
  if (north > 90.0 + slack || south < -90.0 - slack) {
    const double beyond = north > 90.0 + slack ? north : south;
    throw ImportError(path + " reaches latitude " + formatNumber("%g", beyond) +
                      ", beyond the poles at -90 and 90: not a place on Earth");
  }
  if (east - west > 360.0 + 2 * slack) {
    throw ImportError(path + " spans " + formatNumber("%g", east - west) +
                      " degrees of longitude, more than the 360 around the Earth");
  }
}

struct CellSize {
  double width = 0.0;  // file units converted to metres
  double height = 0.0;
  std::string description;
};

// The size of one file cell in metres, from the georeferencing if there is any.
CellSize fileCellSize(const std::string& path, GDALDatasetH dataset, const ReadOptions& options) {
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
    refuseBeyondTheEarth(path, transform, GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset));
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
  setNetworkDefaults("");
  GDALSetCacheMax64(cacheBytes);
  CPLPushErrorHandler(collectQuietly);
  CPLErrorReset();
}

GdalSession::~GdalSession() { CPLPopErrorHandler(); }

Dataset openRaster(const std::string& path) {
  GDALRegister_GTiff();
  GDALRegister_MEM();
  GDALRegister_VRT();
  if (Dataset dataset{GDALOpen(path.c_str(), GA_ReadOnly)}) return dataset;
  GDALAllRegister();
  CPLErrorReset();
  return Dataset(GDALOpen(path.c_str(), GA_ReadOnly));
}

std::string lastGdalError(const char* fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : fallback;
}

void refuseSpecialFile(const std::string& path) {
  if (path.rfind("/vsi", 0) == 0) return;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    throw ImportError("cannot read " + path + ": not a regular file");
}

namespace {

// GDAL's block cache for a read of the whole band: a row of its blocks (of every band, which
// a pixel-interleaved file decodes together) and some room, so that each block is decoded
// once whatever the size of the file, and no more is kept. Taken in floating point (block
// sizes come from the file) and bounded: a file whose row of blocks is larger still is read,
// decoding blocks again.
long long rowOfBlocksBytes(GDALDatasetH dataset, GDALRasterBandH band) {
  constexpr double kMostBytes = 256.0 * (1 << 20);
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize(band, &blockWidth, &blockHeight);
  blockWidth = std::max(blockWidth, 1);
  const double across = std::ceil(static_cast<double>(GDALGetRasterXSize(dataset)) / blockWidth);
  const double bytes = across * blockWidth * std::max(blockHeight, 1) *
                       GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)) *
                       std::max(1, GDALGetRasterCount(dataset));
  return static_cast<long long>(std::min(bytes * 1.25 + (1 << 20), kMostBytes));
}

// Reads the band into the raster's cells (its size set), every step-th cell of the file each
// way, and turns them into metres: as whole metres when the band holds integers of at most
// 16 bits that are metres as they are (half the memory of floats), else as floats.
NoDataCounts readCells(const std::string& path, GDALDatasetH dataset, GDALRasterBandH band,
                       Raster& raster) {
  GDALSetCacheMax64(rowOfBlocksBytes(dataset, band));
  HeightScale scale;
  int hasNoData = 0;
  scale.noData = GDALGetRasterNoDataValue(band, &hasNoData);
  scale.hasNoData = hasNoData != 0;
  int hasScale = 0, hasOffset = 0;
  const double factor = GDALGetRasterScale(band, &hasScale);
  const double offset = GDALGetRasterOffset(band, &hasOffset);
  if (hasScale) scale.scale = factor;
  if (hasOffset) scale.offset = offset;
  scale.metres = verticalUnitMetres(band);
  const std::size_t cells =
      static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
  const auto read = [&](void* buffer, GDALDataType as) {
    if (GDALRasterIO(band, GF_Read, 0, 0, GDALGetRasterXSize(dataset),
                     GDALGetRasterYSize(dataset), buffer, raster.width, raster.height, as, 0,
                     0) != CE_None) {
      throw ImportError("cannot read the cells of " + path + ": " + lastGdalError("read error"));
    }
  };
  const GDALDataType type = GDALGetRasterDataType(band);
  const bool wholeMetres = (type == GDT_Byte || type == GDT_Int16 || type == GDT_UInt16) &&
                           scale.scale == 1.0 && scale.offset == 0.0 && scale.metres == 1.0;
  if (wholeMetres) {
    const bool isUnsigned = type == GDT_UInt16;
    raster.wholeMetres.resize(cells);
    read(raster.wholeMetres.data(), isUnsigned ? GDT_UInt16 : GDT_Int16);
    return rawCellsInMetres(
        RawCells<std::int16_t>{raster.wholeMetres, raster.width, raster.height, isUnsigned},
        scale, kNoMetres);
  }
  raster.heights.resize(cells);
  read(raster.heights.data(), GDT_Float32);
  return heightsInMetres(raster.heights, raster.width, raster.height, scale);
}

}  // namespace

ElevationRaster readRaster(const std::string& path, const ReadOptions& options) {
  refuseSpecialFile(path);
  // The read sizes the block cache once it knows the file's blocks.
  GdalSession quiet(1 << 20);
  Dataset dataset = openRaster(path);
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
  const CellSize cell = fileCellSize(path, dataset.get(), options);
  place.georeference = cell.description;

  // Nearest-cell decimation: every step-th cell of the file, so a file of any size is read
  // into a buffer no larger than maxSide on a side. A side may be up to 2^31 - 1 cells, so
  // the sums and products are taken in 64 bits.
  if (place.fileWidth < 1 || place.fileHeight < 1) throw ImportError(path + " has no cells");
  const std::int64_t longer = std::max(place.fileWidth, place.fileHeight);
  const std::int64_t maxSide = std::max(options.maxSide, 1);
  const std::int64_t step = (longer + maxSide - 1) / maxSide;
  place.step = static_cast<int>(step);
  Raster& raster = place.raster;
  raster.width = static_cast<int>((place.fileWidth + step - 1) / step);
  raster.height = static_cast<int>((place.fileHeight + step - 1) / step);
  place.noData = readCells(path, dataset.get(), band, raster);
  place.cellWidth = cell.width * place.fileWidth / raster.width;
  place.cellHeight = cell.height * place.fileHeight / raster.height;
  if (!(std::isfinite(place.cellWidth) && std::isfinite(place.cellHeight) &&
        place.cellWidth > 0.0 && place.cellHeight > 0.0)) {
    throw ImportError(path + " has cells of no usable size (" +
                      formatNumber("%g", place.cellWidth) + " x " +
                      formatNumber("%g", place.cellHeight) + " m)");
  }
  std::array<double, 6> transform{};
  if (GDALGetGeoTransform(dataset.get(), transform.data()) == CE_None) {
    place.georeferenced = true;
    place.workingTransform =
        scaledTransform(transform, static_cast<double>(place.fileWidth) / raster.width,
                        static_cast<double>(place.fileHeight) / raster.height);
    const char* wkt = GDALGetProjectionRef(dataset.get());
    place.projection = wkt ? wkt : "";
  }

  return place;
}

NoDataCounts heightsInMetres(std::vector<float>& cells, int width, int height,
                             const HeightScale& scale) {
  return rawCellsInMetres(RawCells<float>{cells, width, height},
                          scale, std::numeric_limits<float>::quiet_NaN());
}

std::string describeNoData(const NoDataCounts& counts) {
  std::vector<std::string> parts;
  const auto cells = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " cell" : " cells");
  };
  for (std::size_t k = 0; k < std::size(kFillValues); ++k) {
    if (counts.fill[k] == 0) continue;
    parts.push_back(cells(counts.fill[k]) + " of the untagged fill value " +
                    formatNumber("%.8g", kFillValues[k].value));
  }
  if (counts.notFinite > 0) parts.push_back(cells(counts.notFinite) + " not finite");
  if (counts.beyond > 0) {
    parts.push_back(cells(counts.beyond) + " beyond " + formatNumber("%g", kLowestHeight) +
                    " to " + formatNumber("%g", kHighestHeight) + " m");
  }
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "no data: " : ", ") + part;
  return line;
}

void requireValidBlock(const std::string& path, const Raster& raster, const NoDataCounts& why) {
  const std::string reason = describeNoData(why);
  const std::string because = reason.empty() ? "" : " (" + reason + ")";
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
  if (!anyValid) throw ImportError(path + " has no cell with data" + because);
  throw ImportError(path + " has fewer than 2x2 neighbouring cells with data" + because);
}

}  // namespace dem
