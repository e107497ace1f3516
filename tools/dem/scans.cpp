// The raster scans of the mesher. A triangle is walked row by row over the lattice points it
// covers (its edges included), so that neighbouring triangles share the cells on their common
// edge and no cell of the raster is left out.
#include "tools/dem/scans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace dem {
namespace {

// Mixed triangles (covering valid and missing cells) come before any error refinement; their
// key is kMixedKey plus a class of the cell chosen and its distance to the triangle's corners.
constexpr double kMixedKey = 1e15;
constexpr double kClassWeight = 1e12;

// How many rows ahead a triangle scan asks for the raster's memory.
constexpr int kPrefetchRows = 2;

// Cell classes for the refinement of mixed triangles, best first.
enum CellClass : std::uint8_t {
  kValidInterior = 0,  // valid, its four neighbours valid
  kMissingInterior = 1,
  kMissingBorder = 2,  // missing, next to a valid cell
  kValidBorder = 3,    // valid, next to a missing cell
};

std::size_t cellIndex(const Raster& raster, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) +
         static_cast<std::size_t>(x);
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Short4 = std::int16_t __attribute__((vector_size(8)));
using UShort4 = std::uint16_t __attribute__((vector_size(8)));

// The raster's cells as the scans read them, in the type they are held in (float, whole
// metres or steps): the scans are templates on it, so each runs on the cells as they lie in
// memory. value() and four() give a cell's metres (steps converted exactly); a cell without
// data gives a value the scans never use as a height (see roughRowError).
template <typename Cell>
struct Cells {
  const Raster& raster;
  const Cell* first;

  const Cell* row(int y) const { return first + cellIndex(raster, 0, y); }
  const Cell* end() const { return first + raster.cellCount(); }

  float value(Cell cell) const {
    if constexpr (std::is_same_v<Cell, std::uint16_t>) {
      return raster.stepMetres(cell);
    } else {
      return static_cast<float>(cell);
    }
  }

  // Four cells from `cell` on, as metres.
  Float4 four(const Cell* cell) const {
    if constexpr (std::is_same_v<Cell, float>) {
      Float4 h;
      std::memcpy(&h, cell, sizeof h);
      return h;
    } else if constexpr (std::is_same_v<Cell, std::int16_t>) {
      Short4 h;
      std::memcpy(&h, cell, sizeof h);
      return __builtin_convertvector(h, Float4);
    } else {
      UShort4 h;
      std::memcpy(&h, cell, sizeof h);
      return (__builtin_convertvector(h, Float4) + static_cast<float>(raster.steps.first)) *
             static_cast<float>(raster.steps.metres);
    }
  }
};

// Runs scan(cells, arguments...) on the raster's cells in the type they are held in.
template <typename Scan>
decltype(auto) onCells(const Raster& raster, Scan&& scan) {
  return raster.withCells([&](const auto* first) {
    using Cell = std::remove_cv_t<std::remove_pointer_t<decltype(first)>>;
    return scan(Cells<Cell>{raster, first});
  });
}

// The class of every cell, or nothing when every cell has data.
template <typename Cell>
std::vector<std::uint8_t> classifyCells(const Cells<Cell>& cells) {
  const Raster& raster = cells.raster;
  const Cell* h = cells.first;
  if (std::none_of(h, cells.end(), [](Cell v) { return Raster::missing(v); })) return {};
  const int w = raster.width, ht = raster.height;
  std::vector<std::uint8_t> classes(raster.cellCount(), kValidInterior);
  for (int y = 0; y < ht; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool missing = Raster::missing(h[cellIndex(raster, x, y)]);
      bool otherKindBeside = false;
      const int nx[4] = {x - 1, x + 1, x, x};
      const int ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= ht) continue;
        if (Raster::missing(h[cellIndex(raster, nx[k], ny[k])]) != missing) otherKindBeside = true;
      }
      classes[cellIndex(raster, x, y)] = missing
                                             ? (otherKindBeside ? kMissingBorder : kMissingInterior)
                                             : (otherKindBeside ? kValidBorder : kValidInterior);
    }
  }
  return classes;
}

// The lattice points of a closed triangle, row by row: span(y) gives the first and last
// column inside on row y (first > last when the row misses the triangle).
class TriangleRows {
 public:
  TriangleRows(Point a, Point b, Point c) {
    const Point v[3] = {a, b, c};
    yMin_ = std::min({a.y, b.y, c.y});
    yMax_ = std::max({a.y, b.y, c.y});
    xMin_ = std::min({a.x, b.x, c.x});
    xMax_ = std::max({a.x, b.x, c.x});
    for (int i = 0; i < 3; ++i) {
      const Point p = v[i], q = v[(i + 1) % 3];
      // orient(p, q, (x, y)) = slope * x + (run * (y - p.y) + rise * p.x), inside when >= 0.
      edges_[i] = {static_cast<std::int64_t>(q.x) - p.x, static_cast<std::int64_t>(q.y) - p.y,
                   static_cast<double>(p.y - q.y), p};
    }
  }
  int yMin() const { return yMin_; }
  int yMax() const { return yMax_; }

  void span(int y, int& first, int& last) const {
    // The quotients are of integers far below 2^53: a double division rounds them to the
    // nearest double, which never crosses an integer, so floor and ceil are exact (and much
    // cheaper than 64-bit integer division).
    // Every lattice point of a closed triangle lies within its corners' columns; starting
    // from them also bounds the span of a degenerate triangle (corners on one row), whose
    // edges alone leave the row open at both ends.
    double lo = xMin_, hi = xMax_;
    for (const Edge& e : edges_) {
      const double c = static_cast<double>(e.run * (y - e.from.y) + e.rise * e.from.x);
      if (e.slope > 0) {
        lo = std::max(lo, std::ceil(-c / e.slope));
      } else if (e.slope < 0) {
        hi = std::min(hi, std::floor(c / -e.slope));
      } else if (c < 0) {
        lo = 1.0;
        hi = 0.0;
      }
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
  }

 private:
  struct Edge {
    std::int64_t run, rise;
    double slope;
    Point from;
  };
  Edge edges_[3];
  int yMin_ = 0, yMax_ = 0;
  int xMin_ = 0, xMax_ = 0;
};

// z = z0 + dx * (x - x0) + dy * (y - y0) through three vertices; largest is the largest
// absolute height of the three, which bounds the plane's heights over the triangle.
struct Plane {
  double z0, dx, dy;
  Point origin;
  double largest;
};

Plane planeThrough(Point a, Point b, Point c, double za, double zb, double zc) {
  const double x1 = b.x - a.x, y1 = b.y - a.y, z1 = zb - za;
  const double x2 = c.x - a.x, y2 = c.y - a.y, z2 = zc - za;
  const double det = x1 * y2 - x2 * y1;
  return {za, (z1 * y2 - z2 * y1) / det, (x1 * z2 - x2 * z1) / det, a,
          std::max({std::fabs(za), std::fabs(zb), std::fabs(zc)})};
}

// The largest |height - plane| over row[first..last] in single precision, four cells at a
// time: within a few units in the last place of the true value. The plane's height at
// column first is start and grows by slope a column. Missing cells are not measured (as
// floats they are ignored; as whole metres or steps their error is meaningless, and the caller
// drops a triangle's errors when it covers one). The last group of four may read cells past
// last (never past end) and leaves them out.
template <typename Cell>
float roughRowError(const Cells<Cell>& cells, const Cell* row, int first, int last,
                    double start, double slope) {
  const Cell* end = cells.end();
  const float base = static_cast<float>(start), step = static_cast<float>(slope);
  const Int4 noSign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Float4 zero = {0, 0, 0, 0};
  const Cell* cell = row + first;
  const float count = static_cast<float>(last - first + 1);
  Float4 at = {0.0f, 1.0f, 2.0f, 3.0f};  // column - first of each lane
  Float4 largest0 = zero, largest1 = zero;
  for (; cell + 8 <= row + last + 1; cell += 8, at += 8.0f) {
    const Float4 h0 = cells.four(cell), h1 = cells.four(cell + 4);
    const Float4 e0 = (Float4)((Int4)(h0 - (base + step * at)) & noSign);
    const Float4 e1 = (Float4)((Int4)(h1 - (base + step * (at + 4.0f))) & noSign);
    largest0 = e0 > largest0 ? e0 : largest0;
    largest1 = e1 > largest1 ? e1 : largest1;
  }
  for (; cell <= row + last && cell + 4 <= end; cell += 4, at += 4.0f) {
    Float4 e = (Float4)((Int4)(cells.four(cell) - (base + step * at)) & noSign);
    e = at < count ? e : zero;
    largest0 = e > largest0 ? e : largest0;
  }
  largest0 = largest1 > largest0 ? largest1 : largest0;
  float largest = std::max(std::max(largest0[0], largest0[1]), std::max(largest0[2], largest0[3]));
  for (float k = at[0]; cell <= row + last; ++cell, k += 1.0f) {
    const float e = std::fabs(cells.value(*cell) - (base + step * k));
    if (e > largest) largest = e;
  }
  return largest;
}

using Byte16 = std::uint8_t __attribute__((vector_size(16)));

// The cells of row[first..last] whose class is not `kind`, sixteen at a time. A lane counts
// at most one cell in sixteen of the row, so rows up to 4080 cells cannot overflow it; longer
// rows are counted in parts. The last sixteen may read cells past last (never past end) and
// leave them out.
std::size_t cellsOutside(const std::uint8_t* row, const std::uint8_t* end, int first, int last,
                         std::uint8_t kind) {
  constexpr int kPart = 255 * 16;
  const Byte16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::size_t outside = 0;
  const std::uint8_t* cell = row + first;
  const std::uint8_t* const rowEnd = row + last + 1;
  while (cell < rowEnd) {
    const std::uint8_t* const partEnd = cell + std::min<std::ptrdiff_t>(kPart, rowEnd - cell);
    Byte16 lanes = {};
    for (; partEnd - cell >= 16; cell += 16) {
      Byte16 v;
      std::memcpy(&v, cell, sizeof v);
      lanes -= (Byte16)(v != kind);  // a true comparison is all ones, -1
    }
    if (cell < partEnd && end - cell >= 16) {
      Byte16 v;
      std::memcpy(&v, cell, sizeof v);
      lanes -= (Byte16)((v != kind) & (lane < static_cast<std::uint8_t>(partEnd - cell)));
      cell = partEnd;
    }
    for (int k = 0; k < 16; ++k) outside += lanes[k];
    for (; cell < partEnd; ++cell) outside += *cell != kind;
  }
  return outside;
}

// The squared distance from cell (x, y) to the nearest of the corners.
std::int64_t nearestCorner(int x, int y, const Point (&corners)[3]) {
  std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
  for (const Point& p : corners) {
    const std::int64_t dx = x - p.x, dy = y - p.y;
    nearest = std::min(nearest, dx * dx + dy * dy);
  }
  return nearest;
}

// The largest nearestCorner() over the cells of row[first..last] whose class is not `kind`;
// 0 when there is none.
std::int64_t farthestInRowSlowly(const std::uint8_t* row, int y, int first, int last,
                                 std::uint8_t kind, const Point (&corners)[3]) {
  std::int64_t farthest = 0;
  for (int x = first; x <= last; ++x)
    if (row[x] != kind) farthest = std::max(farthest, nearestCorner(x, y, corners));
  return farthest;
}

// Rasters up to this many cells a side have every squared distance between two cells below
// 2^31.
constexpr int kNarrowSide = 32768;

using Byte4 = std::uint8_t __attribute__((vector_size(4)));

// farthestInRowSlowly four cells at a time, in 32 bits: for a raster of at most kNarrowSide
// cells a side.
std::int64_t farthestInRow(const std::uint8_t* row, int y, int first, int last,
                           std::uint8_t kind, const Point (&corners)[3]) {
  std::int32_t across[3];
  Int4 column[3];
  for (int k = 0; k < 3; ++k) {
    across[k] = (y - corners[k].y) * (y - corners[k].y);
    column[k] = Int4{first, first + 1, first + 2, first + 3} - corners[k].x;
  }
  const Int4 none = {0, 0, 0, 0};
  Int4 farthest = none;
  int x = first;
  for (; x + 3 <= last; x += 4) {
    Int4 nearest = column[0] * column[0] + across[0];
    for (int k = 1; k < 3; ++k) {
      const Int4 d = column[k] * column[k] + across[k];
      nearest = d < nearest ? d : nearest;
    }
    Byte4 cells;
    std::memcpy(&cells, row + x, sizeof cells);
    const Int4 classes = __builtin_convertvector(cells, Int4);
    nearest = classes != kind ? nearest : none;
    farthest = nearest > farthest ? nearest : farthest;
    for (Int4& c : column) c += 4;
  }
  std::int64_t largest = std::max(std::max(farthest[0], farthest[1]),
                                  std::max(farthest[2], farthest[3]));
  for (; x <= last; ++x)
    if (row[x] != kind) largest = std::max(largest, nearestCorner(x, y, corners));
  return largest;
}

// A triangle's commonest class, the lowest of those tied, and its cells outside it.
struct ClassCount {
  std::uint8_t kind;
  std::size_t outside;
};

// The commonest class of a triangle of `total` cells in rows spans from row yMin on, given the
// cells outside the class `known`: that class when it holds more than half of them, which
// saves counting every class.
ClassCount commonestClass(const Raster& raster, const std::uint8_t* classes, int yMin,
                          const std::vector<RowError>& spans, std::size_t total,
                          std::uint8_t known, std::size_t outsideKnown) {
  if (2 * outsideKnown < total) return {known, outsideKnown};
  std::array<std::size_t, 256> counts{};
  for (std::size_t r = 0; r < spans.size(); ++r) {
    const std::uint8_t* row = classes + cellIndex(raster, 0, yMin + static_cast<int>(r));
    for (int x = spans[r].first; x <= spans[r].last; ++x) ++counts[row[x]];
  }
  std::size_t commonest = 0;
  std::uint8_t kind = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] > commonest) commonest = counts[k], kind = static_cast<std::uint8_t>(k);
  }
  return {kind, total - commonest};
}

// The missing (NaN) cells of row[first..last], four at a time; reads as roughRowError.
int missingInRow(const float* row, const float* end, int first, int last) {
  const float* cell = row + first;
  const float count = static_cast<float>(last - first + 1);
  Float4 at = {0.0f, 1.0f, 2.0f, 3.0f};
  Int4 missing = {0, 0, 0, 0};
  for (; cell <= row + last && cell + 4 <= end; cell += 4, at += 4.0f) {
    Float4 h;
    std::memcpy(&h, cell, sizeof h);
    missing -= (h != h) & (at < count);  // a true comparison is -1
  }
  int total = missing[0] + missing[1] + missing[2] + missing[3];
  for (; cell <= row + last; ++cell) total += std::isnan(*cell);
  return total;
}

// The missing cells of row[first..last] held as whole metres.
int missingInRow(const std::int16_t* row, const std::int16_t*, int first, int last) {
  return static_cast<int>(std::count(row + first, row + last + 1, kNoMetres));
}

// The missing cells of row[first..last] held as steps.
int missingInRow(const std::uint16_t* row, const std::uint16_t*, int first, int last) {
  return static_cast<int>(std::count(row + first, row + last + 1, kNoStep));
}

// The valid cells of the triangle, counted up to more than enough.
template <typename Cell>
std::size_t countValid(const Cells<Cell>& cells, const TriangleRows& rows, std::size_t enough) {
  std::size_t count = 0;
  for (int y = rows.yMin(); y <= rows.yMax() && count <= enough; ++y) {
    int first = 0, last = 0;
    rows.span(y, first, last);
    if (first > last) continue;
    const int missing = missingInRow(cells.row(y), cells.end(), first, last);
    count += static_cast<std::size_t>(last - first + 1 - missing);
  }
  return count;
}

// The candidate of a triangle over valid and missing cells: the cell of the best class
// (valid cells along a hole first), the one furthest from the corners among those.
Candidate alongHole(const Raster& raster, const std::vector<std::uint8_t>& cellClass,
                    const TriangleRows& rows, const Point (&corners)[3]) {
  int bestClass = -1;
  std::int64_t bestDistance = 0;
  std::size_t bestCell = kNoCell;
  for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
    int first = 0, last = 0;
    rows.span(y, first, last);
    const std::uint8_t* classes = cellClass.data() + cellIndex(raster, 0, y);
    for (int x = first; x <= last; ++x) {
      if (classes[x] < bestClass) continue;  // most cells: no distance needed
      std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
      for (const Point& p : corners) {
        const std::int64_t dx = x - p.x, dy = y - p.y;
        nearest = std::min(nearest, dx * dx + dy * dy);
      }
      if (nearest == 0) continue;
      if (classes[x] > bestClass || nearest > bestDistance) {
        bestClass = classes[x];
        bestDistance = nearest;
        bestCell = cellIndex(raster, x, y);
      }
    }
  }
  if (bestCell == kNoCell) return {kNoCell, 0.0, true};
  return {bestCell, kMixedKey + bestClass * kClassWeight + static_cast<double>(bestDistance),
          true};
}

// The hole path, for a triangle that covers missing cells: refined along the hole only if
// valid cells besides its valid corners would be lost with it (a triangle over a hole whose
// only valid cells are its corners just goes).
Candidate overHole(const Raster& raster, const std::vector<std::uint8_t>& cellClass,
                   const TriangleRows& rows, const Point (&corners)[3], std::size_t validCells,
                   std::size_t validCorners) {
  if (validCells > validCorners) return alongHole(raster, cellClass, rows, corners);
  return {kNoCell, 0.0, true};
}

// What the rough pass found over a triangle whose corners hold data.
struct RoughPass {
  float largest = 0.0f;        // the largest rough error of any row
  bool missing = false;        // a cell without data lies in the triangle
  std::size_t validCells = 0;  // its cells with data, counted only when asked to
};

// The rough pass: the largest error of each row in single precision, into rowErrors; with
// countMissing, the cells with and without data as well.
template <typename Cell>
RoughPass measureRowsRoughly(const Cells<Cell>& cells, const TriangleRows& rows,
                             const Plane& plane, bool countMissing,
                             std::vector<RowError>& rowErrors) {
  const Raster& raster = cells.raster;
  const Cell* heightsEnd = cells.end();
  RoughPass pass;
  rowErrors.clear();
  for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
    int first = 0, last = 0;
    rows.span(y, first, last);
    const Cell* row = cells.row(y);
    // Rows lie far apart in memory: fetch a row ahead early (spans move little a row).
    if (y + kPrefetchRows <= rows.yMax()) {
      const Cell* ahead = row + kPrefetchRows * static_cast<std::size_t>(raster.width);
      __builtin_prefetch(ahead + first);
      __builtin_prefetch(ahead + last);
    }
    float rough = -1.0f;
    if (first <= last) {
      if (countMissing) {
        const int missingCells = missingInRow(row, heightsEnd, first, last);
        pass.missing = pass.missing || missingCells > 0;
        pass.validCells += static_cast<std::size_t>(last - first + 1 - missingCells);
      }
      rough = roughRowError(cells, row, first, last,
                            plane.z0 + plane.dy * (y - plane.origin.y) +
                                plane.dx * (first - plane.origin.x),
                            plane.dx);
      pass.largest = std::max(pass.largest, rough);
    }
    rowErrors.push_back({first, last, rough});
  }
  return pass;
}

// The exact pass: the cell of largest error above threshold, in double precision, measured
// only in the rows that may hold it after the rough pass (the same cell wins as if every row
// were measured exactly: the others are below it by more than rounding). None when no cell's
// error exceeds threshold.
template <typename Cell>
Candidate largestErrorExactly(const Cells<Cell>& cells, const TriangleRows& rows,
                              const Plane& plane, const std::vector<RowError>& rowErrors,
                              float roughLargest, double threshold) {
  double best = threshold;
  std::size_t bestCell = kNoCell;
  const double margin = 4e-6 * (plane.largest + roughLargest);
  const double worthMeasuring = std::max(best, roughLargest - 2 * margin) - margin;
  for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
    const RowError& r = rowErrors[static_cast<std::size_t>(y - rows.yMin())];
    if (r.rough < worthMeasuring) continue;
    const Cell* row = cells.row(y);
    const double base = plane.z0 + plane.dy * (y - plane.origin.y);
    for (int x = r.first; x <= r.last; ++x) {
      const double err =
          std::fabs(cells.value(row[x]) - (base + plane.dx * (x - plane.origin.x)));
      if (err > best) {
        best = err;
        bestCell = cellIndex(cells.raster, x, y);
      }
    }
  }
  if (bestCell == kNoCell) return {};
  return {bestCell, best, false};
}

// The cells of a triangle, from its rows' spans.
std::size_t cellsIn(const std::vector<RowError>& rowErrors) {
  std::size_t cells = 0;
  for (const RowError& r : rowErrors)
    if (r.first <= r.last) cells += static_cast<std::size_t>(r.last - r.first + 1);
  return cells;
}

// The error that holding the heights makes: up to one step when they were rounded to steps
// (half a step at a cell, half at the plane's corners), none otherwise. Errors up to it are
// not worth a vertex.
double roundingOf(const Raster& raster) {
  return !raster.stepCells.empty() && raster.steps.rounded ? raster.steps.metres : 0.0;
}

}  // namespace

CandidateSearch::CandidateSearch(const Raster& raster, const MeshLimits& limits)
    : raster_(raster),
      threshold_(std::max({limits.maxError, kNegligibleError, roundingOf(raster)})),
      classes_(limits.classes),
      cellClass_(onCells(raster, [](const auto& cells) { return classifyCells(cells); })) {}

Candidate CandidateSearch::acrossClasses(Point a, Point b, Point c, std::size_t cells,
                                         double toBeat) const {
  // The rows' spans are the rough pass's, rowErrors_.
  const int yMin = std::min({a.y, b.y, c.y});
  const std::uint8_t* const classesEnd = classes_ + raster_.cellCount();
  // Most triangles lie within one class, or hold too few cells outside it to outweigh their
  // height error: a first pass counts the cells outside the class of one corner, which bounds
  // the cells outside the commonest class from above, and only when that bound could matter
  // are the classes counted in full.
  const std::uint8_t cornerClass = classes_[cellIndex(raster_, a.x, a.y)];
  std::size_t outsideCorner = 0;
  for (std::size_t r = 0; r < rowErrors_.size(); ++r) {
    const RowError& span = rowErrors_[r];
    if (span.first <= span.last)
      outsideCorner += cellsOutside(classes_ + cellIndex(raster_, 0, yMin + static_cast<int>(r)),
                                    classesEnd, span.first, span.last, cornerClass);
  }
  if (kClassErrorMetres * static_cast<double>(outsideCorner) <= toBeat) return {};
  const ClassCount commonest =
      commonestClass(raster_, classes_, yMin, rowErrors_, cells, cornerClass, outsideCorner);
  const double key = kClassErrorMetres * static_cast<double>(commonest.outside);
  if (key <= toBeat) return {};
  const Point corners[3] = {a, b, c};
  const bool narrow = raster_.width <= kNarrowSide && raster_.height <= kNarrowSide;
  std::int64_t bestDistance = 0;
  std::size_t bestCell = kNoCell;
  for (std::size_t r = 0; r < rowErrors_.size(); ++r) {
    const int y = yMin + static_cast<int>(r);
    const int first = rowErrors_[r].first, last = rowErrors_[r].last;
    const std::uint8_t* row = classes_ + cellIndex(raster_, 0, y);
    // The row's farthest distance first (four cells at a time where it fits in 32 bits),
    // then its first cell at that distance, as a walk cell by cell would find it.
    const std::int64_t farthest =
        narrow ? farthestInRow(row, y, first, last, commonest.kind, corners)
               : farthestInRowSlowly(row, y, first, last, commonest.kind, corners);
    if (farthest <= bestDistance) continue;
    for (int x = first; x <= last; ++x) {
      if (row[x] != commonest.kind && nearestCorner(x, y, corners) == farthest) {
        bestDistance = farthest;
        bestCell = cellIndex(raster_, x, y);
        break;
      }
    }
  }
  if (bestCell == kNoCell) return {};
  return {bestCell, key, false};
}

Candidate CandidateSearch::find(Point a, Point b, Point c) {
  return onCells(raster_, [&](const auto& cells) { return find(cells, a, b, c); });
}

template <typename Cells>
Candidate CandidateSearch::find(const Cells& cells, Point a, Point b, Point c) {
  const TriangleRows rows(a, b, c);
  const Point corners[3] = {a, b, c};
  const double za = raster_.at(a.x, a.y), zb = raster_.at(b.x, b.y), zc = raster_.at(c.x, c.y);
  const std::size_t validCorners = !std::isnan(za) + !std::isnan(zb) + !std::isnan(zc);
  if (validCorners < 3) {
    return overHole(raster_, cellClass_, rows, corners, countValid(cells, rows, validCorners),
                    validCorners);
  }
  const Plane plane = planeThrough(a, b, c, za, zb, zc);
  const RoughPass rough = measureRowsRoughly(cells, rows, plane, !cellClass_.empty(), rowErrors_);
  if (rough.missing) return overHole(raster_, cellClass_, rows, corners, rough.validCells, 3);
  const Candidate height =
      largestErrorExactly(cells, rows, plane, rowErrors_, rough.largest, threshold_);
  if (!classes_) return height;
  // The class candidate wins only with a key above the threshold and the height candidate's;
  // a triangle too small to hold that many cells outside any class is not scanned.
  const double toBeat = height.cell == kNoCell ? threshold_ : std::max(threshold_, height.key);
  const std::size_t covered = cellsIn(rowErrors_);
  if (kClassErrorMetres * static_cast<double>(covered) <= toBeat) return height;
  const Candidate classes = acrossClasses(a, b, c, covered, toBeat);
  return classes.cell != kNoCell ? classes : height;
}

namespace {

// One bit a cell of the raster: whether it has been counted. An eighth of a byte map.
class CellBits {
 public:
  explicit CellBits(std::size_t cells) : words_((cells + 63) / 64, 0) {}

  // Marks the cell; true when it was not marked before.
  bool mark(std::size_t cell) {
    std::uint64_t& word = words_[cell >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (cell & 63);
    if (word & bit) return false;
    word |= bit;
    return true;
  }

 private:
  std::vector<std::uint64_t> words_;
};

// The triangles go in bands from north to south so that the rows they read stay in the cache.
// The mesh's triangles are counter-clockwise seen from above: their corners are walked in the
// other order.
template <typename Cell>
void measureErrorsOver(const Cells<Cell>& cells, Mesh& mesh) {
  const Raster& raster = cells.raster;
  const auto corner = [&mesh](std::uint32_t t, int i) {
    const auto& p = mesh.points[mesh.triangles[t][i]];
    return Point{p[0], p[1]};
  };
  std::vector<std::uint32_t> order(mesh.triangles.size());
  for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
  const auto northmost = [&](std::uint32_t t) {
    return std::min({corner(t, 0).y, corner(t, 1).y, corner(t, 2).y});
  };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t p, std::uint32_t q) {
    return northmost(p) < northmost(q);
  });
  CellBits counted(raster.cellCount());
  double sumSquares = 0.0, maxError = 0.0;
  std::size_t measured = 0;
  for (const std::uint32_t t : order) {
    const Point a = corner(t, 0), b = corner(t, 2), c = corner(t, 1);
    const Plane plane = planeThrough(a, b, c, raster.at(a.x, a.y), raster.at(b.x, b.y),
                                     raster.at(c.x, c.y));
    const TriangleRows rows(a, b, c);
    for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
      int first = 0, last = 0;
      rows.span(y, first, last);
      const std::size_t rowStart = cellIndex(raster, 0, y);
      const Cell* heights = cells.row(y);
      const double base = plane.z0 + plane.dy * (y - plane.origin.y);
      for (int x = first; x <= last; ++x) {
        if (!counted.mark(rowStart + static_cast<std::size_t>(x))) continue;
        const double err =
            std::fabs(cells.value(heights[x]) - (base + plane.dx * (x - plane.origin.x)));
        maxError = err > maxError ? err : maxError;
        sumSquares += err * err;
        ++measured;
      }
    }
  }
  mesh.maxError = maxError;
  mesh.rmsError = measured > 0 ? std::sqrt(sumSquares / static_cast<double>(measured)) : 0.0;
}

}  // namespace

void measureErrors(const Raster& raster, Mesh& mesh) {
  onCells(raster, [&mesh](const auto& cells) { measureErrorsOver(cells, mesh); });
}

}  // namespace dem
