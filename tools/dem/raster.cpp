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

// The highest fill value: a value above it is none (most cells, found with one comparison).
constexpr float kHighestFill = std::max_element(std::begin(kFillValues), std::end(kFillValues),
                                                [](const FillValue& a, const FillValue& b) {
                                                  return a.value < b.value;
                                                })->value;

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

// How raw values become metres: the band's scale, its stated no-data value, and which of
// the fill values count as no data.
struct CellRules {
  HeightScale scale;
  std::array<bool, std::size(kFillValues)> isFill{};
};

// The metres of a raw value, NaN when the cell has no data; counts why unless the file stated
// it.
double metresOf(float value, const CellRules& rules, NoDataCounts& counts) {
  const HeightScale& scale = rules.scale;
  if (std::isnan(value) || (scale.hasNoData && value == static_cast<float>(scale.noData)))
    return std::numeric_limits<double>::quiet_NaN();
  if (value <= kHighestFill) {
    const auto fill = std::find_if(std::begin(kFillValues), std::end(kFillValues),
                                   [value](const FillValue& f) { return f.value == value; });
    const std::size_t k = static_cast<std::size_t>(fill - std::begin(kFillValues));
    if (fill != std::end(kFillValues) && rules.isFill[k]) {
      ++counts.fill[k];
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  const double metres = (value * scale.scale + scale.offset) * scale.metres;
  if (!std::isfinite(metres)) {
    ++counts.notFinite;
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (metres < kLowestHeight || metres > kHighestHeight) {
    ++counts.beyond;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return metres;
}

// heightsInMetres on raw cells of either kind; `missing` marks a cell without data. Held as
// whole metres, the heights that are kept fit: the scale is 1 and every height beyond
// kLowestHeight to kHighestHeight is no data.
template <typename Cell>
NoDataCounts rawCellsInMetres(const RawCells<Cell>& raw, const HeightScale& scale, Cell missing) {
  NoDataCounts counts;
  CellRules rules{scale, {}};
  for (std::size_t k = 0; k < std::size(kFillValues); ++k) {
    const FillValue& fill = kFillValues[k];
    rules.isFill[k] = !fill.onlyFillingAnEdge || fillsAnEdge(raw, fill.value);
  }
  for (Cell& cell : raw.cells) {
    const double metres = metresOf(raw.value(cell), rules, counts);
    cell = std::isnan(metres) ? missing : static_cast<Cell>(metres);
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

// Working rows a strip of a float band is read in: a few blocks' worth, so that the strip
// costs little memory and the block cache's row of blocks serves every strip over it.
constexpr int kStripRows = 128;

// A float band read strip by strip, as floats of the working grid, every strip the same on
// every read: the working rows [row, row + rows) of the decimated grid.
class Strips {
 public:
  Strips(const std::string& path, GDALDatasetH dataset, GDALRasterBandH band,
         const Raster& raster)
      : path_(path), band_(band), fileWidth_(GDALGetRasterXSize(dataset)),
        fileHeight_(GDALGetRasterYSize(dataset)), width_(raster.width), height_(raster.height),
        cells_(static_cast<std::size_t>(kStripRows) * static_cast<std::size_t>(raster.width)) {}

  int height() const { return height_; }

  // Reads the strip from working row `row` on (at most kStripRows rows; fewer at the end),
  // its cells row-major in cells().
  int read(int row) {
    const int rows = std::min(kStripRows, height_ - row);
    // The file rows of the strip, with the whole read's ratio, so that each working row
    // takes the file row that a read of the whole band gives it.
    const double ratio = static_cast<double>(fileHeight_) / height_;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    // A window of whole rows when the file is read at full resolution (GDAL then copies
    // the cells as they are).
    extra.bFloatingPointWindowValidity = fileHeight_ != height_;
    extra.dfXOff = 0.0;
    extra.dfXSize = fileWidth_;
    extra.dfYOff = row * ratio;
    extra.dfYSize = rows * ratio;
    const int first = static_cast<int>(std::floor(extra.dfYOff));
    const int last = std::min(fileHeight_, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)));
    if (GDALRasterIOEx(band_, GF_Read, 0, first, fileWidth_, last - first, cells_.data(), width_,
                       rows, GDT_Float32, 0, 0, &extra) != CE_None) {
      throw ImportError("cannot read the cells of " + path_ + ": " + lastGdalError("read error"));
    }
    return rows;
  }
  float* cells() { return cells_.data(); }

 private:
  const std::string& path_;
  GDALRasterBandH band_;
  int fileWidth_, fileHeight_, width_, height_;
  std::vector<float> cells_;
};

// What the read of a float band's strips finds besides the steps: the range of its heights
// with data, whether they are all whole metres, where the fill values that count only along
// an edge fill one, and the cells that hold those values, left out until that is known.
struct Survey {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool wholeMetres = true;
  // For each fill value: it fills row 0, the last row, column 0, the last column.
  std::array<std::array<bool, 4>, std::size(kFillValues)> edges{};
  struct Pending {
    std::size_t cell;
    float value;
  };
  std::vector<Pending> pending;  // cells of a fill value that counts only along an edge
  NoDataCounts counts;               // with every fill value taken as one

  // Takes the height as it is held, a float, as the steps are made from it.
  void add(float held) {
    low = std::min(low, static_cast<double>(held));
    high = std::max(high, static_cast<double>(held));
    wholeMetres = wholeMetres && held == std::floor(held);
  }
};

// A strip's own steps while the band is read: its cells are (first + s) * metres, kNoStep
// where there is no data.
struct StripSteps {
  int row, rows;
  HeightSteps steps;
};

// The step nearest `steps` (a number of steps), halves rounded up.
std::int64_t nearestStep(double steps) { return static_cast<std::int64_t>(std::floor(steps + 0.5)); }

// The highest step a cell with data holds.
constexpr std::int32_t kLastStep = kNoStep - 1;

// nearestStep(steps) - first for steps at least first - 0.5, which every height of a range
// from (first - 0.5) steps up is: truncation is then rounding, and much cheaper.
std::uint16_t stepOf(double steps, std::int32_t first) {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(steps - first + 0.5));
}

bool holdsOnly(const float* cell, std::size_t count, std::size_t stride, float value) {
  for (std::size_t k = 0; k < count; ++k)
    if (cell[k * stride] != value) return false;
  return true;
}

// Whether a raw value is a fill value that counts only along an edge (and not the file's
// stated no-data value, which is no data anywhere).
bool fillOnlyAlongAnEdge(float value, const HeightScale& scale) {
  if (scale.hasNoData && value == static_cast<float>(scale.noData)) return false;
  return std::any_of(std::begin(kFillValues), std::end(kFillValues), [value](const FillValue& f) {
    return f.onlyFillingAnEdge && f.value == value;
  });
}

// Notes which edges of the grid the strip's rows from `row` on keep filled with each fill
// value.
void surveyEdges(const float* cells, int row, int rows, int width, int height, Survey& found) {
  const std::size_t w = static_cast<std::size_t>(width), n = static_cast<std::size_t>(rows);
  for (std::size_t k = 0; k < std::size(kFillValues); ++k) {
    const float v = kFillValues[k].value;
    auto& edge = found.edges[k];
    if (row == 0) edge[0] = holdsOnly(cells, w, 1, v);
    if (row + rows == height) edge[1] = holdsOnly(cells + (n - 1) * w, w, 1, v);
    edge[2] = edge[2] && holdsOnly(cells, n, w, v);
    edge[3] = edge[3] && holdsOnly(cells + w - 1, n, w, v);
  }
}

// Reads the band once, strip by strip, into the raster's step cells: each strip in steps
// of its own range (at most as coarse as the place's), so that no float copy of the whole
// band is ever held. The steps are made one for the place once its range is known
// (oneStepForAll).
Survey readStripsInSteps(Strips& strips, const HeightScale& scale, Raster& raster,
                         std::vector<StripSteps>& stripSteps) {
  Survey found;
  for (auto& edge : found.edges) edge.fill(true);
  CellRules everyFill{scale, {}};
  everyFill.isFill.fill(true);
  const std::size_t w = static_cast<std::size_t>(raster.width);
  raster.stepCells.resize(w * static_cast<std::size_t>(raster.height));
  for (int row = 0; row < strips.height();) {
    const int rows = strips.read(row);
    float* cells = strips.cells();
    const std::size_t count = static_cast<std::size_t>(rows) * w;
    const std::size_t offset = static_cast<std::size_t>(row) * w;
    surveyEdges(cells, row, rows, raster.width, strips.height(), found);
    double low = std::numeric_limits<double>::infinity(), high = -low;
    bool whole = found.wholeMetres;
    // The strip's cells become metres in place.
    float* const metres = cells;
    for (std::size_t k = 0; k < count; ++k) {
      const double m = metresOf(cells[k], everyFill, found.counts);
      if (std::isnan(m) && fillOnlyAlongAnEdge(cells[k], scale))
        found.pending.push_back({offset + k, cells[k]});
      metres[k] = static_cast<float>(m);
      if (std::isnan(m)) continue;
      low = std::min(low, static_cast<double>(metres[k]));
      high = std::max(high, static_cast<double>(metres[k]));
      whole = whole && metres[k] == std::floor(metres[k]);
    }
    found.low = std::min(found.low, low);
    found.high = std::max(found.high, high);
    found.wholeMetres = whole;
    HeightSteps steps;
    if (low <= high) {
      steps.metres = stepFor(low, high);
      steps.first = static_cast<std::int32_t>(nearestStep(low / steps.metres));
    }
    const double perStep = 1.0 / steps.metres;
    std::uint16_t* out = raster.stepCells.data() + offset;
    for (std::size_t k = 0; k < count; ++k)
      out[k] = std::isnan(metres[k]) ? kNoStep : stepOf(metres[k] * perStep, steps.first);
    stripSteps.push_back({row, rows, steps});
    row += rows;
  }
  return found;
}

// The rules for the band once read: a fill value that counts only along an edge counts
// where it fills one; where it does not, its cells are heights and join the range. Their
// counts as fill values are taken back; they count again as what they are.
CellRules rulesAfter(Survey& found, const HeightScale& scale) {
  CellRules rules{scale, {}};
  for (std::size_t k = 0; k < std::size(kFillValues); ++k) {
    const auto& edge = found.edges[k];
    rules.isFill[k] = !kFillValues[k].onlyFillingAnEdge ||
                      std::any_of(edge.begin(), edge.end(), [](bool fills) { return fills; });
    if (!rules.isFill[k]) found.counts.fill[k] = 0;
  }
  return rules;
}

// Puts every cell of the raster into the place's steps (raster.steps), from its strip's.
// A strip of finer steps is rounded twice, its cells off by up to half a step of each
// (kRoundingSteps); the highest may round one step past the place's last, and is kept at it.
void oneStepForAll(const std::vector<StripSteps>& stripSteps, Raster& raster) {
  const HeightSteps& all = raster.steps;
  const std::size_t w = static_cast<std::size_t>(raster.width);
  for (const StripSteps& strip : stripSteps) {
    std::uint16_t* cell = raster.stepCells.data() + static_cast<std::size_t>(strip.row) * w;
    std::uint16_t* const end = cell + static_cast<std::size_t>(strip.rows) * w;
    if (strip.steps.metres == all.metres) {
      // The same step: the grids are both multiples of it, and only the first step moves.
      const auto shift = static_cast<std::uint16_t>(strip.steps.first - all.first);
      for (; cell < end; ++cell)
        if (*cell != kNoStep) *cell = static_cast<std::uint16_t>(*cell + shift);
      continue;
    }
    const double toAll = strip.steps.metres / all.metres;
    for (; cell < end; ++cell) {
      if (*cell == kNoStep) continue;
      const double steps = (static_cast<double>(strip.steps.first) + *cell) * toAll;
      *cell = std::min<std::uint16_t>(stepOf(steps, all.first), kLastStep);
    }
  }
}

// Reads the band into the raster's cells (its size set), every step-th cell of the file each
// way, and turns them into metres: as whole metres when the band holds integers of at most
// 16 bits that are metres as they are (half the memory of floats); else, when chooseHolding
// says so, as 16-bit steps, read in strips twice (the range first, then the steps) so that
// no float copy of the whole band is ever held; else as floats.
NoDataCounts readCells(const std::string& path, GDALDatasetH dataset, GDALRasterBandH band,
                       const ReadOptions& options, Raster& raster, HeightHolding& holding) {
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
    holding.kind = HeightHolding::kWholeMetres;
    const bool isUnsigned = type == GDT_UInt16;
    raster.wholeMetres.resize(cells);
    read(raster.wholeMetres.data(), isUnsigned ? GDT_UInt16 : GDT_Int16);
    return rawCellsInMetres(
        RawCells<std::int16_t>{raster.wholeMetres, raster.width, raster.height, isUnsigned},
        scale, kNoMetres);
  }
  Strips strips(path, dataset, band, raster);
  std::vector<StripSteps> stripSteps;
  Survey found = readStripsInSteps(strips, scale, raster, stripSteps);
  const CellRules rules = rulesAfter(found, scale);
  // The cells of a fill value found not to fill an edge: heights after all (or beyond).
  std::vector<std::pair<std::size_t, float>> heightsAfterAll;
  for (const Survey::Pending& cell : found.pending) {
    // Counted during the read where the value is a fill after all.
    const auto fill = std::find_if(std::begin(kFillValues), std::end(kFillValues),
                                   [&cell](const FillValue& f) { return f.value == cell.value; });
    if (rules.isFill[static_cast<std::size_t>(fill - std::begin(kFillValues))]) continue;
    const double m = metresOf(cell.value, rules, found.counts);
    if (std::isnan(m)) continue;
    heightsAfterAll.push_back({cell.cell, static_cast<float>(m)});
    found.add(static_cast<float>(m));
  }
  if (found.low <= found.high) {
    holding = chooseHolding(found.low, found.high, found.wholeMetres, options.errorBound);
  }
  if (holding.kind == HeightHolding::kSteps) {
    raster.steps.metres = holding.step;
    raster.steps.first = static_cast<std::int32_t>(nearestStep(found.low / holding.step));
    raster.steps.rounded = !holding.exact;
    oneStepForAll(stripSteps, raster);
    for (const auto& [cell, metres] : heightsAfterAll) {
      raster.stepCells[cell] = stepOf(metres / holding.step, raster.steps.first);
    }
    return found.counts;
  }
  std::vector<std::uint16_t>().swap(raster.stepCells);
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
  place.noData = readCells(path, dataset.get(), band, options, raster, place.holding);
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

double stepFor(double low, double high) {
  constexpr std::int64_t kSteps = std::numeric_limits<std::uint16_t>::max() - 1;  // 0 to 65534
  constexpr std::int64_t kExact = std::int64_t{1} << 24;  // a float's whole numbers
  for (int power = -20; power <= 20; ++power) {
    const double step = std::ldexp(1.0, power);
    const std::int64_t first = nearestStep(low / step), last = nearestStep(high / step);
    // first + s for s up to kSteps: the room kept for a fill between the extremes is none
    // needed (a fill lies between its neighbours).
    if (last - first <= kSteps && std::max(std::llabs(first), std::llabs(last)) < kExact)
      return step;
  }
  return 0.0;
}

HeightHolding chooseHolding(double low, double high, bool wholeMetres, double errorBound) {
  HeightHolding holding;
  holding.low = low;
  holding.high = high;
  holding.bound = errorBound > 0.0 ? errorBound : kBudgetErrorMetres;
  holding.step = stepFor(low, high);
  if (holding.step <= 0.0) return holding;
  holding.exact = wholeMetres && holding.step <= 1.0;
  if (holding.exact || holding.step <= kStepShareOfBound * holding.bound)
    holding.kind = HeightHolding::kSteps;
  return holding;
}

std::string describeHolding(const HeightHolding& holding) {
  switch (holding.kind) {
    case HeightHolding::kWholeMetres:
      return "heights: whole metres in 16 bits";
    case HeightHolding::kSteps:
      return "heights: 16-bit steps of " + formatNumber("%g", holding.step) + " m (range " +
             formatNumber("%.1f", holding.low) + " to " + formatNumber("%.1f", holding.high) +
             " m)" + (holding.exact ? ", every height on a step" : "");
    case HeightHolding::kFloats:
      break;
  }
  if (holding.step <= 0.0) return "heights: 32-bit floats";
  return "heights: 32-bit floats (a 16-bit step would be " + formatNumber("%g", holding.step) +
         " m, more than a tenth of the " + formatNumber("%g", holding.bound) + " m error bound)";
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
