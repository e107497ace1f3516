#include "tools/dem/landcover.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>


namespace dem {
namespace {

constexpr std::string_view kNoClassWord = "none";

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string badEntry(std::string_view entry, std::string_view why) {
  return "--classes: bad entry '" + std::string(entry) + "': " + std::string(why);
}

std::optional<Cover> coverOfWord(std::string_view word) {
  if (word == kNoClassWord) return Cover::NoClass;
  for (std::size_t k = 0; k < kFillCount; ++k) {
    if (kLayerFills[k].classWord == word) return static_cast<Cover>(k + 1);
  }
  return std::nullopt;
}

// A whole number that a class raster can hold as a code.
std::optional<std::int64_t> parseCode(std::string_view text) {
  std::int64_t code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      code < std::numeric_limits<std::int32_t>::min() ||
      code > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return code;
}

// CODE or FIRST-LAST. The dash that joins a range is the first one after its first
// character, so that "-10--5" is -10 to -5.
std::optional<std::pair<std::int64_t, std::int64_t>> parseCodes(std::string_view text) {
  const auto dash = text.find('-', 1);
  const std::optional<std::int64_t> first = parseCode(text.substr(0, dash));
  if (dash == std::string_view::npos) {
    if (!first) return std::nullopt;
    return std::pair{*first, *first};
  }
  const std::optional<std::int64_t> last = parseCode(text.substr(dash + 1));
  if (!first || !last) return std::nullopt;
  return std::pair{*first, *last};
}

// Adds `range` to the sorted, disjoint ranges of `map`, merged with a neighbour of the same
// cover; a code that the map already holds is refused.
void addRange(std::string_view entry, const CodeRange& range, ClassMap& map) {
  auto at = std::lower_bound(map.ranges.begin(), map.ranges.end(), range.first,
                             [](const CodeRange& row, std::int64_t c) { return row.last < c; });
  if (at != map.ranges.end() && at->first <= range.last) {
    const std::int64_t twice = std::max(at->first, range.first);
    throw ClassMapError(badEntry(entry, "code " + std::to_string(twice) + " is given twice"));
  }
  at = map.ranges.insert(at, range);
  const auto next = at + 1;
  if (next != map.ranges.end() && next->cover == at->cover && next->first == at->last + 1) {
    at->last = next->last;
    map.ranges.erase(next);
  }
  if (at != map.ranges.begin()) {
    const auto previous = at - 1;
    if (previous->cover == at->cover && previous->last + 1 == at->first) {
      previous->last = at->last;
      map.ranges.erase(at);
    }
  }
}

void addEntry(std::string_view entry, ClassMap& map) {
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) throw ClassMapError(badEntry(entry, "not CODE=LAYER"));
  const std::string_view codeText = trimBlanks(entry.substr(0, equals));
  const std::optional<Cover> cover = coverOfWord(trimBlanks(entry.substr(equals + 1)));
  if (!cover)
    throw ClassMapError(badEntry(entry, "LAYER is " + classWords()));
  if (codeText == "*") {
    if (map.others) throw ClassMapError(badEntry(entry, "* is given twice"));
    map.others = cover;
    return;
  }
  const auto codes = parseCodes(codeText);
  if (!codes)
    throw ClassMapError(badEntry(entry, "CODE is a whole number from -2147483648 to "
                                        "2147483647, a range FIRST-LAST of them, or *"));
  if (codes->first > codes->second)
    throw ClassMapError(badEntry(entry, "a range FIRST-LAST needs FIRST <= LAST"));
  addRange(entry, {codes->first, codes->second, *cover}, map);
}

// The range of `ranges` that holds `code`, or nullptr.
const CodeRange* rangeOf(const std::vector<CodeRange>& ranges, std::int64_t code) {
  const auto at = std::lower_bound(ranges.begin(), ranges.end(), code,
                                   [](const CodeRange& row, std::int64_t c) { return row.last < c; });
  return at != ranges.end() && at->first <= code ? &*at : nullptr;
}

ClassMap parseEntries(std::string_view text) {
  ClassMap map;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::string_view entry =
        trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (entry.empty())
      throw ClassMapError("--classes: empty entry in '" + std::string(text) + "'");
    addEntry(entry, map);
    if (comma == std::string_view::npos) return map;
    start = comma + 1;
  }
}

// ---- Warping ---------------------------------------------------------------------------

// The warper's own working memory, in megabytes. Buffers this small are reused from one
// chunk to the next instead of being mapped afresh.
constexpr const char* kWarpMemoryMegabytes = "16";
// GDAL's block cache while the land cover is read: a strip needs a few rows of its blocks.
constexpr long long kLandCoverCacheBytes = 16 << 20;

struct WarpOptionsDeleter {
  void operator()(GDALWarpAppOptions* options) const { GDALWarpAppOptionsFree(options); }
};
struct TranslateOptionsDeleter {
  void operator()(GDALTranslateOptions* options) const { GDALTranslateOptionsFree(options); }
};
struct TransformerDeleter {
  void operator()(void* transformer) const { GDALDestroyGenImgProjTransformer(transformer); }
};

// A null-terminated argument list for GDAL's utility functions.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// How the working grid is laid over the land cover.
struct Placement {
  bool cellForCell = false;           // both sides in the land cover's pixel coordinates
  std::array<double, 6> transform{};  // of working row 0
  std::string projection;             // of the working grid, WKT
};

Placement placementOf(GDALDatasetH file, const ElevationRaster& elevation, const std::string& path,
                      const std::string& elevationPath) {
  std::array<double, 6> fileTransform{};
  Placement placement;
  if (elevation.georeferenced && GDALGetGeoTransform(file, fileTransform.data()) == CE_None) {
    placement.transform = elevation.workingTransform;
    placement.projection = elevation.projection;
    return placement;
  }
  const int width = GDALGetRasterXSize(file), height = GDALGetRasterYSize(file);
  if (width != elevation.fileWidth || height != elevation.fileHeight) {
    const std::string which = elevation.georeferenced ? path : elevationPath;
    throw ImportError(which + " has no georeferencing, so the land cover must have the "
                      "elevation's " + std::to_string(elevation.fileWidth) + "x" +
                      std::to_string(elevation.fileHeight) + " cells; " + path + " has " +
                      std::to_string(width) + "x" + std::to_string(height));
  }
  placement.cellForCell = true;
  return placement;
}

// Land cover cells a working cell spans along its shorter side, at least 1. GDAL suggests
// the grid the land cover would have in the working grid's coordinate system; its cell size
// against the working cell's gives the ratio.
double cellsPerWorkingCell(GDALDatasetH file, const Placement& placement,
                           const CoverGrid& grid) {
  if (placement.cellForCell) {
    return std::min(static_cast<double>(GDALGetRasterXSize(file)) / grid.width,
                    static_cast<double>(GDALGetRasterYSize(file)) / grid.height);
  }
  // Without a coordinate system on the working grid the two are taken to share one.
  Arguments options(placement.projection.empty()
                        ? std::vector<std::string>{}
                        : std::vector<std::string>{"DST_SRS=" + placement.projection});
  std::unique_ptr<void, TransformerDeleter> transformer(
      GDALCreateGenImgProjTransformer2(file, nullptr, options.get()));
  if (!transformer) return 1.0;
  std::array<double, 6> suggested{};
  std::array<double, 4> extent{};
  int columns = 0, rows = 0;
  if (GDALSuggestedWarpOutput2(file, GDALGenImgProjTransform, transformer.get(),
                               suggested.data(), &columns, &rows, extent.data(), 0) != CE_None)
    return 1.0;
  const std::array<double, 6>& t = placement.transform;
  const double workingCell = std::min(std::hypot(t[1], t[4]), std::hypot(t[2], t[5]));
  return std::max(1.0, workingCell / std::hypot(suggested[1], suggested[4]));
}

// The land cover's band of classes, as the warper reads it: when the land cover is at least
// twice as fine as the working grid, a view of it (an in-memory VRT) with every step-th cell
// each way, read from the file by GDAL's decimating reads; the warper's full-resolution reads
// would pass every cell through its buffers. Without decimation the view still leaves out
// any other band, which the warper would otherwise move too.
Dataset warpSource(GDALDatasetH file, const std::string& path, int step, int band) {
  if (step < 2 && GDALGetRasterCount(file) == 1) return nullptr;
  const int width = GDALGetRasterXSize(file), height = GDALGetRasterYSize(file);
  std::vector<std::string> words{"-of", "VRT", "-b", std::to_string(band)};
  if (step >= 2) {
    words.insert(words.end(), {"-r", "nearest", "-outsize",
                               std::to_string((width + step - 1) / step),
                               std::to_string((height + step - 1) / step)});
  }
  Arguments argv(std::move(words));
  std::unique_ptr<GDALTranslateOptions, TranslateOptionsDeleter> options(
      GDALTranslateOptionsNew(argv.get(), nullptr));
  Dataset view(GDALTranslate("", file, options.get(), nullptr));
  if (!view) throw ImportError("cannot read " + path + ": " + lastGdalError("read error"));
  return view;
}

// The band of classes: the one asked for, or the file's only band.
int classBand(GDALDatasetH file, const std::string& path, int band) {
  const int bands = GDALGetRasterCount(file);
  if (bands < 1) throw ImportError(path + " holds no raster band");
  if (band > bands) {
    throw ImportError(path + " has " + std::to_string(bands) + (bands == 1 ? " band" : " bands") +
                      ", no band " + std::to_string(band));
  }
  if (band == 0 && bands > 1) {
    throw ImportError(path + " has " + std::to_string(bands) +
                      " bands, not one band of class codes (a colour picture?); pick the band "
                      "of classes with --landcover-band N");
  }
  return band == 0 ? 1 : band;
}

// The transform of the strip whose first row is working row `row`. Cell for cell, the
// working grid's coordinates are the source's pixel coordinates: a working cell stands for
// the source cells it covers.
std::array<double, 6> stripTransform(const Placement& placement, GDALDatasetH source,
                                     const CoverGrid& grid, int row) {
  std::array<double, 6> t = placement.transform;
  if (placement.cellForCell) {
    t = {0.0, static_cast<double>(GDALGetRasterXSize(source)) / grid.width, 0.0,
         0.0, 0.0, static_cast<double>(GDALGetRasterYSize(source)) / grid.height};
  }
  return {t[0] + row * t[2], t[1], t[2], t[3] + row * t[5], t[4], t[5]};
}

// The type the warped values are kept in, and the value that marks the working cells the
// land cover does not reach (the warper leaves them at that value): the land cover's no-data
// value when it has one, else a value its type cannot hold, in a wider type.
struct WarpedValues {
  GDALDataType type;
  double unreached;
};

WarpedValues warpedValuesFor(GDALRasterBandH band) {
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  const GDALDataType type = GDALGetRasterDataType(band);
  if (type == GDT_Byte) {
    // Bytes that stay bytes are moved without converting them.
    if (hasNoData && noData >= 0 && noData <= 255 && noData == std::floor(noData))
      return {GDT_Byte, noData};
    return {GDT_Int16, -1.0};
  }
  return {GDT_Float64, -1e300};
}

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Warps strips of the working grid, nearest cell: the land cover's value at each cell, or
// the unreached value. The land cover's own no-data value passes through as a value.
class StripWarper {
 public:
  StripWarper(GDALDatasetH source, const Placement& placement, const CoverGrid& grid,
              const WarpedValues& values)
      : source_(source), placement_(placement), grid_(grid), values_(values) {
    std::vector<std::string> words{"-r",  "near", "-wm", kWarpMemoryMegabytes, "-srcnodata", "None",
                                   "-wo", "INIT_DEST=" + numberText(values.unreached)};
    if (placement.cellForCell) words.insert(words.end(), {"-to", "SRC_METHOD=NO_GEOTRANSFORM"});
    Arguments argv(std::move(words));
    options_.reset(GDALWarpAppOptionsNew(argv.get(), nullptr));
  }

  // Warps working rows [row, row + rows) into the strip. Strips of the same height share one
  // in-memory dataset. It is filled with the unreached value first: the warper leaves a strip
  // that the land cover does not reach untouched.
  bool warp(int row, int rows) {
    if (!strip_ || GDALGetRasterYSize(strip_.get()) != rows) {
      strip_.reset(GDALCreate(GDALGetDriverByName("MEM"), "", grid_.width, rows, 1,
                              values_.type, nullptr));
      if (strip_ && !placement_.projection.empty())
        GDALSetProjection(strip_.get(), placement_.projection.c_str());
    }
    if (!strip_ || !options_) return false;
    if (GDALFillRaster(GDALGetRasterBand(strip_.get(), 1), values_.unreached, 0) != CE_None)
      return false;
    std::array<double, 6> transform = stripTransform(placement_, source_, grid_, row);
    GDALSetGeoTransform(strip_.get(), transform.data());
    GDALDatasetH sources[] = {source_};
    int usageError = 0;
    return GDALWarp(nullptr, strip_.get(), 1, sources, options_.get(), &usageError) != nullptr;
  }

  // The values of the strip last warped.
  GDALRasterBandH band() const { return GDALGetRasterBand(strip_.get(), 1); }

 private:
  GDALDatasetH source_;
  const Placement& placement_;
  const CoverGrid& grid_;
  WarpedValues values_;
  std::unique_ptr<GDALWarpAppOptions, WarpOptionsDeleter> options_;
  Dataset strip_;
};

// Turns warped strips into covers through the class map, counts the cells that hold land
// cover data and how many of them hold each code. Byte strips are read as bytes and looked up
// in a table of all 256 values; others are read as doubles, with a table for the codes most
// land covers use. A value with data that is not a whole number stops the classification.
class Classifier {
 public:
  Classifier(const ClassMap& map, GDALRasterBandH band, double unreached)
      : map_(map), unreached_(unreached) {
    int hasNoData = 0;
    noData_ = GDALGetRasterNoDataValue(band, &hasNoData);
    hasNoData_ = hasNoData != 0;
    for (std::size_t code = 0; code < codeTable_.size(); ++code)
      codeTable_[code] = map.of(static_cast<std::int64_t>(code));
    for (std::size_t value = 0; value < byteTable_.size(); ++value) {
      byteHasData_[value] = hasData(static_cast<double>(value));
      byteTable_[value] = byteHasData_[value] ? codeTable_[value] : Cover::NoClass;
    }
  }

  // Classifies the `width` x `rows` cells of `strip` into `out`.
  bool classify(GDALRasterBandH strip, int width, int rows, Cover* out) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    if (GDALGetRasterDataType(strip) == GDT_Byte) {
      bytes_.resize(count);
      if (GDALRasterIO(strip, GF_Read, 0, 0, width, rows, bytes_.data(), width, rows, GDT_Byte,
                       0, 0) != CE_None)
        return false;
      for (std::size_t k = 0; k < count; ++k) {
        out[k] = byteTable_[bytes_[k]];
        ++byteCounts_[bytes_[k]];
      }
      return true;
    }
    values_.resize(count);
    if (GDALRasterIO(strip, GF_Read, 0, 0, width, rows, values_.data(), width, rows,
                     GDT_Float64, 0, 0) != CE_None)
      return false;
    for (std::size_t k = 0; k < count; ++k) {
      const double value = values_[k];
      if (!hasData(value)) {
        out[k] = Cover::NoClass;
        continue;
      }
      if (value != std::floor(value)) {
        if (!notWhole_) notWhole_ = value;
        out[k] = Cover::NoClass;
        continue;
      }
      out[k] = coverOf(value);
      countCode(value);
    }
    return true;
  }

  // A value with data that is not a whole number, if one was met.
  std::optional<double> notWhole() const { return notWhole_; }

  // The cells with data of each code met.
  std::map<std::int64_t, std::size_t> codeCounts() const {
    std::map<std::int64_t, std::size_t> counts = otherCodes_;
    for (std::size_t value = 0; value < byteCounts_.size(); ++value)
      if (byteCounts_[value] > 0 && byteHasData_[value])
        counts[static_cast<std::int64_t>(value)] += byteCounts_[value];
    for (std::size_t code = 0; code < smallCodes_.size(); ++code)
      if (smallCodes_[code] > 0) counts[static_cast<std::int64_t>(code)] += smallCodes_[code];
    return counts;
  }

 private:
  bool hasData(double value) const {
    return value != unreached_ && !(hasNoData_ && value == noData_) && std::isfinite(value);
  }

  Cover coverOf(double value) const {
    if (value >= 0.0 && value < static_cast<double>(codeTable_.size())) {
      const auto index = static_cast<std::size_t>(value);
      if (static_cast<double>(index) == value) return codeTable_[index];
    }
    return map_.of(static_cast<std::int64_t>(std::llround(std::clamp(value, -1e15, 1e15))));
  }

  void countCode(double value) {
    if (value >= 0.0 && value < static_cast<double>(codeTable_.size())) {
      if (smallCodes_.empty()) smallCodes_.resize(codeTable_.size());
      ++smallCodes_[static_cast<std::size_t>(value)];
      return;
    }
    ++otherCodes_[static_cast<std::int64_t>(std::llround(std::clamp(value, -1e15, 1e15)))];
  }

  const ClassMap& map_;
  double unreached_;
  double noData_ = 0.0;
  bool hasNoData_ = false;
  std::optional<double> notWhole_;
  std::array<Cover, 65536> codeTable_{};
  std::array<Cover, 256> byteTable_{};
  std::array<std::uint8_t, 256> byteHasData_{};
  std::array<std::size_t, 256> byteCounts_{};
  std::vector<std::size_t> smallCodes_;  // of codes 0 to 65535, once a strip of doubles has one
  std::map<std::int64_t, std::size_t> otherCodes_;
  std::vector<std::uint8_t> bytes_;
  std::vector<double> values_;
};

std::string percent(std::size_t part, std::size_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// The codes of the classification a preset reads (all of them, those it leaves to `*`
// too), when `map` is a preset's; else none.
std::vector<CodeRange> knownCodes(const ClassMap& map) {
  std::vector<CodeRange> known;
  for (const ClassPreset& preset : kClassPresets) {
    if (!(parseClassMap(preset.name) == map)) continue;
    std::string_view list = preset.known;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const auto codes = *parseCodes(list.substr(0, comma));
      known.push_back({codes.first, codes.second, Cover::NoClass});
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  return known;
}

// Codes the class map gives no class of their own: not listed (left to `*` or to none), or
// listed as none.
bool withoutOwnClass(const ClassMap& map, std::int64_t code) {
  const CodeRange* range = rangeOf(map.ranges, code);
  return range == nullptr || range->cover == Cover::NoClass;
}

constexpr std::size_t kCodesNamed = 3;

// The warning when most cells with data have codes without a class of their own: a class map
// that does not fit the file (the wrong preset) leaves the land cover to `*` or to none. A
// preset's own codes never count: its `*` takes them by design (WorldCover's cropland is
// desert), so a farmed place read with the right preset is not warned about.
std::string fallThroughWarning(const ClassMap& map,
                               const std::map<std::int64_t, std::size_t>& counts) {
  std::size_t cells = 0, fallen = 0;
  std::vector<std::pair<std::size_t, std::int64_t>> fallenCodes;
  const std::vector<CodeRange> known = knownCodes(map);
  for (const auto& [code, count] : counts) {
    cells += count;
    const std::int64_t value = code;  // clang 14 cannot capture a structured binding
    const auto holds = [value](const CodeRange& range) {
      return range.first <= value && value <= range.last;
    };
    if (!withoutOwnClass(map, code) || std::any_of(known.begin(), known.end(), holds)) continue;
    fallen += count;
    fallenCodes.push_back({count, code});
  }
  if (cells == 0 || 2 * fallen <= cells) return "";
  std::stable_sort(fallenCodes.begin(), fallenCodes.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string named;
  for (std::size_t k = 0; k < std::min(kCodesNamed, fallenCodes.size()); ++k)
    named += (k == 0 ? "" : ", ") + std::to_string(fallenCodes[k].second) + " (" +
             percent(fallenCodes[k].first, cells) + ")";
  return percent(fallen, cells) + " of the land cover's cells with data have codes that " +
         "--classes gives no class of their own (commonest: " + named +
         "); is --classes right for this land cover?";
}

}  // namespace

std::string classWords() {
  std::string words;
  for (const LayerFill& row : kLayerFills) words += std::string(row.classWord) + ", ";
  words.resize(words.size() - 2);
  return words + " or " + std::string(kNoClassWord);
}

std::string presetNames() {
  std::string names;
  for (const ClassPreset& preset : kClassPresets)
    names += (names.empty() ? "" : ", ") + std::string(preset.name);
  return names;
}

std::string_view coverWord(Cover cover) {
  return cover == Cover::NoClass ? kNoClassWord : fillRow(cover).classWord;
}

Cover ClassMap::of(std::int64_t code) const {
  const CodeRange* range = rangeOf(ranges, code);
  return range != nullptr ? range->cover : others.value_or(Cover::NoClass);
}

ClassMap parseClassMap(std::string_view text) {
  for (const ClassPreset& preset : kClassPresets) {
    if (text == preset.name) return parseEntries(preset.entries);
  }
  if (trimBlanks(text).empty())
    throw ClassMapError("--classes needs a preset (" + presetNames() + ") or CODE=LAYER,...");
  return parseEntries(text);
}

CoverGrid readLandCover(const std::string& path, const ClassMap& map,
                        const ElevationRaster& elevation, const std::string& elevationPath,
                        std::size_t stripCells, EmptyCover empty, int band) {
  GdalSession quiet(kLandCoverCacheBytes);
  refuseSpecialFile(path);
  Dataset file = openRaster(path);
  if (!file) throw ImportError("cannot read " + path + ": " + lastGdalError("not a raster"));
  const int classes = classBand(file.get(), path, band);
  const Placement placement = placementOf(file.get(), elevation, path, elevationPath);

  CoverGrid grid{elevation.raster.width, elevation.raster.height, {}, {}};
  grid.cells.resize(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height));
  const int step = static_cast<int>(cellsPerWorkingCell(file.get(), placement, grid));
  const Dataset view = warpSource(file.get(), path, step, classes);
  GDALDatasetH source = view ? view.get() : file.get();
  GDALRasterBandH fileBand = GDALGetRasterBand(file.get(), classes);
  const WarpedValues warped = warpedValuesFor(fileBand);
  StripWarper warper(source, placement, grid, warped);
  Classifier classify(map, fileBand, warped.unreached);

  const int stripRows =
      static_cast<int>(std::max<std::size_t>(1, stripCells / static_cast<std::size_t>(grid.width)));
  for (int row = 0; row < grid.height; row += stripRows) {
    const int rows = std::min(stripRows, grid.height - row);
    if (!warper.warp(row, rows) ||
        !classify.classify(warper.band(), grid.width, rows,
                           grid.cells.data() + static_cast<std::size_t>(row) * grid.width))
      throw ImportError("cannot lay " + path + " on " + elevationPath + ": " +
                        lastGdalError("warp error"));
    if (const std::optional<double> value = classify.notWhole()) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", *value);
      throw ImportError(path + " holds values that are not whole numbers (such as " +
                        std::string(text) + "), not class codes");
    }
  }
  const std::map<std::int64_t, std::size_t> codes = classify.codeCounts();
  if (codes.empty() && empty == EmptyCover::Refused)
    throw ImportError(path + " does not overlap " + elevationPath +
                      " (no cell with land cover data in common)");
  grid.warning = fallThroughWarning(map, codes);
  return grid;
}

PendingCover startReadingLandCover(const LandCoverOptions& cover, const ElevationRaster& elevation,
                                   const std::string& elevationPath) {
  return std::async(std::launch::async, [cover, &elevation, elevationPath] {
           CoverGrid grid = readLandCover(cover.file, cover.classes, elevation, elevationPath,
                                          kStripCells, cover.empty, cover.band);
           sievePatches(grid, cover.minPatch);
           return grid;
         }).share();
}

void sievePatches(CoverGrid& grid, int minPatch) {
  if (minPatch <= 1 || grid.cells.empty()) return;
  GdalSession quiet(kLandCoverCacheBytes);
  // An in-memory band over the grid's own cells, so that the sieve works on them in place
  // rather than on a copy.
  static_assert(sizeof(Cover) == 1);
  Dataset memory(GDALCreate(GDALGetDriverByName("MEM"), "", grid.width, grid.height, 0,
                            GDT_Byte, nullptr));
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<void*>(grid.cells.data()));
  char* options[] = {pointer, nullptr};
  if (!memory || GDALAddBand(memory.get(), GDT_Byte, options) != CE_None)
    throw ImportError("cannot sieve the land cover: " + lastGdalError("no memory"));
  GDALRasterBandH band = GDALGetRasterBand(memory.get(), 1);
  if (GDALSieveFilter(band, nullptr, band, minPatch, 8, nullptr, nullptr, nullptr) != CE_None ||
      GDALFlushRasterCache(band) != CE_None)
    throw ImportError("cannot sieve the land cover: " + lastGdalError("sieve error"));
}

CoverCounts countCovers(const CoverGrid& grid) {
  CoverCounts counts{};
  for (const Cover cover : grid.cells) ++counts[static_cast<std::size_t>(cover)];
  return counts;
}

std::string describeCover(const std::string& path, const CoverCounts& counts) {
  std::size_t cells = 0;
  for (const std::size_t count : counts) cells += count;
  const std::size_t classified = cells - counts[static_cast<std::size_t>(Cover::NoClass)];
  std::string line = "land cover " + path + ": " + std::to_string(classified) + " of " +
                     std::to_string(cells) + " cells classified";
  const char* separator = " (";
  for (std::size_t k = 1; k < kCoverCount; ++k) {
    line += separator + std::string(coverWord(static_cast<Cover>(k))) + " " +
            percent(counts[k], classified);
    separator = ", ";
  }
  return line + ")";
}

}  // namespace dem
