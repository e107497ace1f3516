// Land cover for an imported place: class maps that turn the codes of a classified raster
// into the world's layers, and the land cover brought onto the elevation's working grid by
// GDAL's warper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/dem/fills.h"
#include "tools/dem/raster.h"

namespace dem {

// The word a class map uses for each cover: "none" for NoClass, else its row's word in the
// fill table (tools/dem/fills.h).
std::string_view coverWord(Cover cover);

// Every word a class map may use, for messages: "forest, desert, water or none".
std::string classWords();

// Codes `first` to `last`, both included, and the cover they stand for.
struct CodeRange {
  std::int64_t first;
  std::int64_t last;
  Cover cover;
  bool operator==(const CodeRange&) const = default;
};

// A class map: which cover each code of the land cover stands for.
struct ClassMap {
  // Sorted, disjoint, and neighbours of one cover merged, so that two lists that map every
  // code alike are equal ("41-43=forest" and "41=forest,42=forest,43=forest").
  std::vector<CodeRange> ranges;
  std::optional<Cover> others;  // `*=LAYER`; without it an unlisted code has no class

  Cover of(std::int64_t code) const;
  bool operator==(const ClassMap&) const = default;
};

// A --classes value that cannot be used; the message names the bad entry.
struct ClassMapError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct ClassPreset {
  std::string_view name;
  std::string_view entries;  // the preset written as an explicit list
  std::string_view known;    // every code of the classification, for the fit warning (a list
                             // of codes and ranges FIRST-LAST)
};

// ESA WorldCover: tree cover and mangroves are forest, permanent water bodies water, 0 no
// data, every other class desert. NLCD: open water is water, the three forests and woody
// wetlands are forest, 0 no data, every other class desert.
inline constexpr ClassPreset kClassPresets[] = {
    {"worldcover", "0=none,10=forest,80=water,95=forest,*=desert",
     "0,10,20,30,40,50,60,70,80,90,95,100"},
    {"nlcd", "0=none,11=water,41-43=forest,90=forest,*=desert",
     "0,11-12,21-24,31,41-43,51-52,71-74,81-82,90,95"},
};

// The presets' names, for messages: "worldcover, nlcd".
std::string presetNames();

inline constexpr std::string_view kDefaultClasses = "worldcover";

// A preset's name, or a list `CODE=LAYER,...` with LAYER a word of the fill table or none and
// CODE a whole number, a range FIRST-LAST of them (both included), or `*` for every code not
// listed. No code may be given twice. Throws ClassMapError.
ClassMap parseClassMap(std::string_view text);

// Whether a land cover without a single cell of data on the elevation's grid is refused (a
// file given by hand that misses the place) or read as cells without class (one cut on the
// elevation's own grid from tiles that are missing or hold no data there).
enum class EmptyCover { Refused, Allowed };

// Patches of land cover smaller than this many working cells are removed before meshing
// (see sievePatches) when --min-patch is not given: a 3x3 block survives, a lone cell or a
// thin line of a few cells does not.
inline constexpr int kDefaultMinPatch = 9;

// What the land cover import is given: the raster (empty: no land cover), the class map that
// reads its codes, and whether it may hold no data.
struct LandCoverOptions {
  std::string file;
  ClassMap classes = parseClassMap(kDefaultClasses);
  EmptyCover empty = EmptyCover::Refused;
  int band = 0;  // the band of classes; 0: the file's only band
  int minPatch = kDefaultMinPatch;  // see sievePatches
};

// The land cover on the elevation's working grid, a cover a cell, row 0 first.
struct CoverGrid {
  int width = 0;
  int height = 0;
  std::vector<Cover> cells;
  // Not empty when most cells with land cover data have a code that the class map leaves
  // without a class of its own (unlisted, so taken by `*` or by none, or listed as none):
  // what the user is told, naming the commonest of those codes.
  std::string warning;

  Cover at(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(column)];
  }
};

// Working cells warped at a time: the strip, not the grid, bounds the memory the warped
// values take.
inline constexpr std::size_t kStripCells = std::size_t{1} << 19;

// Reads band `band` of the land cover at `path` (0: its only band) onto the working grid of `elevation` (read from
// `elevationPath`) with GDAL's warper, nearest-cell resampling, strips of about `stripCells`
// cells at a time, and classifies it with `map`. Cells outside the land cover and cells of
// its no-data value have no class. When either raster has no geotransform, the two must have
// the same number of cells and are laid on each other cell for cell; when one of them has a
// geotransform but no coordinate system, both are taken to be in the same one. Throws
// ImportError when the file is not a raster or cannot be laid on the elevation, when it has
// several bands and `band` is 0, when it has no band `band`, when a value with data is not a
// whole number (a picture or a measurement, not classes), and, unless `empty` allows it,
// when it does not overlap the elevation at all.
CoverGrid readLandCover(const std::string& path, const ClassMap& map,
                        const ElevationRaster& elevation, const std::string& elevationPath,
                        std::size_t stripCells = kStripCells,
                        EmptyCover empty = EmptyCover::Refused, int band = 0);

// The land cover being read on a thread of its own, so that GDAL's reading overlaps the
// meshing, which does not need it; get() waits for it and rethrows readLandCover's errors.
// `elevation` must outlive it.
using PendingCover = std::shared_future<CoverGrid>;
PendingCover startReadingLandCover(const LandCoverOptions& cover, const ElevationRaster& elevation,
                                   const std::string& elevationPath);

// Merges every patch of cells of one cover (joined side to side or corner to corner) smaller
// than `minPatch` cells into its largest neighbour, with GDAL's sieve filter. 0 or 1 keeps
// every patch.
void sievePatches(CoverGrid& grid, int minPatch);

// How many cells of each cover, indexed by Cover.
using CoverCounts = std::array<std::size_t, kCoverCount>;
CoverCounts countCovers(const CoverGrid& grid);

// One line for the report: how many cells have a class and the share of each.
std::string describeCover(const std::string& path, const CoverCounts& counts);

}  // namespace dem
