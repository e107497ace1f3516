// Reading an elevation raster with GDAL: heights in metres, cells without data as NaN, the
// spacing of the cells in metres, and a smaller working copy when the file is larger than
// the mesher needs.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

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
  double errorBound = 0.0;  // metres the mesh may be off (0: none, the vertex budget decides)
};

// Fractional heights are held as 16-bit steps when a step is at most this share of the error
// bound (a cell is then off by at most a twentieth of the bound), else as floats.
inline constexpr double kStepShareOfBound = 0.1;
// The bound taken without one: a vertex budget of the import's size leaves errors of metres
// (tens of metres at 20,000 vertices over a rough tile), so 2 m is well under them.
inline constexpr double kBudgetErrorMetres = 2.0;

// How the heights are held in memory, for the report.
struct HeightHolding {
  enum Kind { kFloats, kWholeMetres, kSteps };
  Kind kind = kFloats;
  double step = 0.0;             // metres a 16-bit step is, or would have been (0: none)
  double low = 0.0, high = 0.0;  // the range of the heights with data (steps, floats)
  bool exact = false;            // steps: every height lies on a step
  double bound = 0.0;            // the error bound the step was held to
};

// The metres of a 16-bit step for heights from low to high: the finest power of two whose
// 65535 steps (one kept for no data) cover the range, with every height (first + s) * step
// an exact float. 0 when no such step of at most 2^20 m exists.
double stepFor(double low, double high);

// How heights from low to high, all whole metres or not, are best held for a mesh off by up
// to errorBound metres (0: kBudgetErrorMetres): as steps when the step is at most
// kStepShareOfBound of the bound, or when every height lies on a step of at most a metre;
// else as floats. Never kWholeMetres (that depends on the file's type, not its heights).
HeightHolding chooseHolding(double low, double high, bool wholeMetres, double errorBound);

// One line for the report, e.g. "heights: 16-bit steps of 0.0625 m (range -68.4 to 3872.0
// m)" or "heights: 32-bit floats (a 16-bit step would be 0.25 m, more than a tenth of the
// 2 m error bound)".
std::string describeHolding(const HeightHolding& holding);

// Heights that no place on Earth has: beyond these a cell is taken as no data.
inline constexpr double kLowestHeight = -12000.0;   // metres; the deepest sea floor is -10,994
inline constexpr double kHighestHeight = 10000.0;   // the highest summit is 8,849

// Why cells were taken as no data besides the file's own no-data value (and NaN).
struct NoDataCounts {
  // Cells of each untagged fill value: -3.4028235e38, -32768, -9999.
  std::array<std::size_t, 3> fill{};
  std::size_t notFinite = 0;  // infinite heights
  std::size_t beyond = 0;     // heights outside kLowestHeight to kHighestHeight
};

// How a band's values become metres: (value * scale + offset) * metres.
struct HeightScale {
  double scale = 1.0;
  double offset = 0.0;
  double metres = 1.0;
  bool hasNoData = false;  // the file states a no-data value
  double noData = 0.0;
};

// Turns the raw values of a width x height grid into metres in place. NaN, the file's
// no-data value, an untagged fill value (-3.4028235e38 and -32768 anywhere, -9999 where it
// fills a whole edge of the grid), infinite heights and heights beyond what any place has
// become NaN; the counts say how many of each there were, the file's own no-data aside.
NoDataCounts heightsInMetres(std::vector<float>& cells, int width, int height,
                             const HeightScale& scale);

// One line for the report, e.g. "no data: 40 cells of the untagged fill value -9999, 2 not
// finite"; empty when every cell without data was stated as such by the file.
std::string describeNoData(const NoDataCounts& counts);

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
  NoDataCounts noData;       // cells taken as no data that the file did not state as such
  HeightHolding holding;     // how raster holds the heights
};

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

// Opens a raster read-only, with GDAL's GeoTIFF driver alone first (and the in-memory and
// virtual ones the reads use): it reads nearly every elevation and land-cover file, and
// registering every driver of GDAL makes about 8 MB more of its library resident for the
// rest of the run. Any other format opens once every driver is registered.
Dataset openRaster(const std::string& path);

// GDAL's last error message, or `fallback` when it has none.
std::string lastGdalError(const char* fallback);

// Throws ImportError ("cannot read PATH: not a regular file") for a named pipe, a socket or a
// device: opening a pipe waits for a writer and a device may never end. GDAL's virtual paths
// (/vsi...), URLs, folders (some formats are one) and paths that do not exist pass, for
// GDAL to open or refuse.
void refuseSpecialFile(const std::string& path);

ElevationRaster readRaster(const std::string& path, const ReadOptions& options);

// Throws ImportError unless some 2x2 block of neighbouring cells all hold data; the message
// ends with describeNoData(why) when that is not empty.
void requireValidBlock(const std::string& path, const Raster& raster,
                       const NoDataCounts& why = {});

}  // namespace dem
