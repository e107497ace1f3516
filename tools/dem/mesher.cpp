// Greedy insertion mesher: a Delaunay triangulation of raster cells, refined one vertex at a
// time at the cell where the mesh is furthest from the ground.
//
// Every triangle keeps its best candidate: the covered cell of largest vertical error against
// the triangle's plane, found by scanning the cells inside the triangle. The candidates sit in
// a max-heap; an insertion splits the triangle that owns the winner (or the two beside it when
// the cell lies on an edge), restores the Delaunay property by edge flips and scans again only
// the triangles it created or changed. Heap entries of changed triangles are left in place and
// skipped when they come up (each entry carries the triangle's scan stamp).
//
// Cells without data: a triangle that covers both valid and missing cells is refined first,
// by inserting cells along the border of the hole, until every triangle is valid or missing
// throughout (a triangle over a hole whose only valid cells are its corners needs nothing);
// triangles that touch a missing cell are dropped at the end.
//
// Internally (x, y) = (column, row) with rows growing southwards, and triangles are kept with
// a positive orient() in that frame, which is clockwise seen from above with north up; the
// output reverses them.
#include "tools/dem/mesher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dem {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoCell = std::numeric_limits<std::size_t>::max();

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

struct Point {
  std::int32_t x;
  std::int32_t y;
};

// Twice the signed area of (a, b, c): positive when c lies left of a->b in the (x, y) frame.
std::int64_t orient(Point a, Point b, Point c) {
  return static_cast<std::int64_t>(b.x - a.x) * (c.y - a.y) -
         static_cast<std::int64_t>(b.y - a.y) * (c.x - a.x);
}

// Positive when d lies strictly inside the circumcircle of (a, b, c), which has orient > 0.
bool inCircle(Point a, Point b, Point c, Point d) {
  const __int128 adx = a.x - d.x, ady = a.y - d.y;
  const __int128 bdx = b.x - d.x, bdy = b.y - d.y;
  const __int128 cdx = c.x - d.x, cdy = c.y - d.y;
  const __int128 det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                       (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  return det > 0;
}

// The lattice points of a closed triangle, row by row: span(y) gives the first and last
// column inside on row y (first > last when the row misses the triangle).
class TriangleRows {
 public:
  TriangleRows(Point a, Point b, Point c) {
    const Point v[3] = {a, b, c};
    yMin_ = std::min({a.y, b.y, c.y});
    yMax_ = std::max({a.y, b.y, c.y});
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
    double lo = -1.0, hi = std::numeric_limits<std::int32_t>::max();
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
// column first is start and grows by slope a column. Missing cells are ignored. The last
// group of four may read cells past last (never past end) and leaves them out.
float roughRowError(const float* row, const float* end, int first, int last, double start,
                    double slope) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));
  const float base = static_cast<float>(start), step = static_cast<float>(slope);
  const Int4 noSign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Float4 zero = {0, 0, 0, 0};
  const float* cell = row + first;
  const float count = static_cast<float>(last - first + 1);
  Float4 at = {0.0f, 1.0f, 2.0f, 3.0f};  // column - first of each lane
  Float4 largest0 = zero, largest1 = zero;
  for (; cell + 8 <= row + last + 1; cell += 8, at += 8.0f) {
    Float4 h0, h1;
    std::memcpy(&h0, cell, sizeof h0);
    std::memcpy(&h1, cell + 4, sizeof h1);
    const Float4 e0 = (Float4)((Int4)(h0 - (base + step * at)) & noSign);
    const Float4 e1 = (Float4)((Int4)(h1 - (base + step * (at + 4.0f))) & noSign);
    largest0 = e0 > largest0 ? e0 : largest0;
    largest1 = e1 > largest1 ? e1 : largest1;
  }
  for (; cell <= row + last && cell + 4 <= end; cell += 4, at += 4.0f) {
    Float4 h;
    std::memcpy(&h, cell, sizeof h);
    Float4 e = (Float4)((Int4)(h - (base + step * at)) & noSign);
    e = at < count ? e : zero;
    largest0 = e > largest0 ? e : largest0;
  }
  largest0 = largest1 > largest0 ? largest1 : largest0;
  float largest = std::max(std::max(largest0[0], largest0[1]), std::max(largest0[2], largest0[3]));
  for (float k = at[0]; cell <= row + last; ++cell, k += 1.0f) {
    const float e = std::fabs(*cell - (base + step * k));
    if (e > largest) largest = e;
  }
  return largest;
}

// The missing (NaN) cells of row[first..last], four at a time; reads as roughRowError.
int missingInRow(const float* row, const float* end, int first, int last) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));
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

struct Triangle {
  std::uint32_t v[3];  // vertices, orient > 0
  std::uint32_t n[3];  // n[i]: the neighbour across the edge opposite v[i], or kNone
};

struct HeapEntry {
  double key;
  std::uint32_t triangle;
  std::uint32_t stamp;
};

// Larger key first; among equal keys the lower triangle index, so that runs repeat exactly.
bool heapBelow(const HeapEntry& a, const HeapEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.triangle > b.triangle;
}

class Mesher {
 public:
  Mesher(const Raster& raster, const MeshLimits& limits) : raster_(raster), limits_(limits) {}

  Mesh run() {
    Mesh mesh;
    if (raster_.width < 2 || raster_.height < 2) return mesh;
    classifyCells();
    start();
    refine();
    return finish();
  }

 private:
  const Raster& raster_;
  MeshLimits limits_;
  bool hasMissing_ = false;
  std::vector<std::uint8_t> cellClass_;  // only when hasMissing_

  std::vector<Point> points_;
  std::vector<float> z_;
  std::vector<Triangle> triangles_;
  std::vector<std::size_t> candidate_;  // cell index of each triangle's candidate, or kNoCell
  std::vector<std::uint32_t> stamp_;      // scan count of each triangle
  std::vector<std::uint8_t> coversMissing_;
  std::vector<std::uint32_t> touchedIn_;  // last insertion that touched each triangle
  std::vector<HeapEntry> heap_;
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint32_t> flipStack_;
  struct RowError {
    int first, last;
    float rough;  // largest error of the row in single precision, -1 for an empty row
  };
  std::vector<RowError> rowErrors_;  // of the triangle being scanned
  std::uint32_t insertion_ = 0;

  std::size_t cellIndex(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(raster_.width) +
           static_cast<std::size_t>(x);
  }

  void classifyCells() {
    const auto& h = raster_.heights;
    hasMissing_ = std::any_of(h.begin(), h.end(), [](float v) { return std::isnan(v); });
    if (!hasMissing_) return;
    const int w = raster_.width, ht = raster_.height;
    cellClass_.assign(h.size(), kValidInterior);
    for (int y = 0; y < ht; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool missing = std::isnan(h[cellIndex(x, y)]);
        bool otherKindBeside = false;
        const int nx[4] = {x - 1, x + 1, x, x};
        const int ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= ht) continue;
          if (std::isnan(h[cellIndex(nx[k], ny[k])]) != missing) otherKindBeside = true;
        }
        cellClass_[cellIndex(x, y)] =
            missing ? (otherKindBeside ? kMissingBorder : kMissingInterior)
                    : (otherKindBeside ? kValidBorder : kValidInterior);
      }
    }
  }

  std::uint32_t addPoint(int x, int y) {
    points_.push_back({x, y});
    z_.push_back(raster_.at(x, y));
    return static_cast<std::uint32_t>(points_.size() - 1);
  }

  std::uint32_t addTriangle() {
    triangles_.push_back({});
    candidate_.push_back(kNoCell);
    stamp_.push_back(0);
    coversMissing_.push_back(0);
    touchedIn_.push_back(0);
    return static_cast<std::uint32_t>(triangles_.size() - 1);
  }

  void setTriangle(std::uint32_t t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                   std::uint32_t na, std::uint32_t nb, std::uint32_t nc) {
    triangles_[t] = {{a, b, c}, {na, nb, nc}};
    touch(t);
  }

  void touch(std::uint32_t t) {
    if (touchedIn_[t] == insertion_) return;
    touchedIn_[t] = insertion_;
    touched_.push_back(t);
  }

  void replaceNeighbour(std::uint32_t t, std::uint32_t from, std::uint32_t to) {
    if (t == kNone) return;
    for (std::uint32_t& n : triangles_[t].n) {
      if (n == from) n = to;
    }
  }

  // Two triangles over the raster's rectangle, split along the north-west to south-east
  // diagonal.
  void start() {
    const int xe = raster_.width - 1, ye = raster_.height - 1;
    const std::uint32_t nw = addPoint(0, 0), ne = addPoint(xe, 0);
    const std::uint32_t se = addPoint(xe, ye), sw = addPoint(0, ye);
    insertion_ = 1;
    const std::uint32_t upper = addTriangle(), lower = addTriangle();
    setTriangle(upper, nw, ne, se, kNone, lower, kNone);
    setTriangle(lower, nw, se, sw, kNone, kNone, upper);
    scanTouched();
  }

  void refine() {
    while (!heap_.empty() && points_.size() < limits_.maxVertices) {
      std::pop_heap(heap_.begin(), heap_.end(), heapBelow);
      const HeapEntry top = heap_.back();
      heap_.pop_back();
      if (top.stamp != stamp_[top.triangle]) continue;
      const std::size_t cell = candidate_[top.triangle];
      const auto w = static_cast<std::size_t>(raster_.width);
      ++insertion_;
      insertInto(top.triangle, addPoint(static_cast<int>(cell % w), static_cast<int>(cell / w)));
      scanTouched();
    }
  }

  // Splits t at the new vertex p (inside t or on one of its edges), then flips edges until
  // the triangulation is Delaunay again.
  void insertInto(std::uint32_t t, std::uint32_t p) {
    const Triangle tri = triangles_[t];
    const Point pp = points_[p];
    for (int i = 0; i < 3; ++i) {
      const Point b = points_[tri.v[(i + 1) % 3]], c = points_[tri.v[(i + 2) % 3]];
      if (orient(b, c, pp) == 0) {
        splitEdge(t, i, p);
        legalizeAll();
        return;
      }
    }
    const std::uint32_t a = tri.v[0], b = tri.v[1], c = tri.v[2];
    const std::uint32_t t1 = addTriangle(), t2 = addTriangle();
    setTriangle(t, p, b, c, tri.n[0], t1, t2);
    setTriangle(t1, p, c, a, tri.n[1], t2, t);
    setTriangle(t2, p, a, b, tri.n[2], t, t1);
    replaceNeighbour(tri.n[1], t, t1);
    replaceNeighbour(tri.n[2], t, t2);
    flipStack_ = {t, t1, t2};
    legalizeAll();
  }

  // p lies on the edge of t opposite its vertex i: t and the triangle across become four.
  void splitEdge(std::uint32_t t, int i, std::uint32_t p) {
    const Triangle tri = triangles_[t];
    const std::uint32_t a = tri.v[i], b = tri.v[(i + 1) % 3], c = tri.v[(i + 2) % 3];
    const std::uint32_t acrossAB = tri.n[(i + 2) % 3], acrossCA = tri.n[(i + 1) % 3];
    const std::uint32_t u = tri.n[i];
    const std::uint32_t t1 = addTriangle();
    if (u == kNone) {
      setTriangle(t, p, a, b, acrossAB, kNone, t1);
      setTriangle(t1, p, c, a, acrossCA, t, kNone);
      replaceNeighbour(acrossCA, t, t1);
      flipStack_ = {t, t1};
      return;
    }
    const Triangle ut = triangles_[u];
    int j = 0;
    while (ut.n[j] != t) ++j;
    const std::uint32_t d = ut.v[j];
    const std::uint32_t acrossBD = ut.n[(j + 1) % 3], acrossDC = ut.n[(j + 2) % 3];
    const std::uint32_t u1 = addTriangle();
    setTriangle(t, p, a, b, acrossAB, u1, t1);
    setTriangle(t1, p, c, a, acrossCA, t, u);
    setTriangle(u, p, d, c, acrossDC, t1, u1);
    setTriangle(u1, p, b, d, acrossBD, u, t);
    replaceNeighbour(acrossCA, t, t1);
    replaceNeighbour(acrossBD, u, u1);
    flipStack_ = {t, t1, u, u1};
  }

  // Every triangle on the stack has the new vertex at v[0]; its opposite edge is checked.
  void legalizeAll() {
    while (!flipStack_.empty()) {
      const std::uint32_t t = flipStack_.back();
      flipStack_.pop_back();
      const Triangle tri = triangles_[t];
      const std::uint32_t u = tri.n[0];
      if (u == kNone) continue;
      const Triangle ut = triangles_[u];
      int j = 0;
      while (ut.n[j] != t) ++j;
      const std::uint32_t p = tri.v[0], b = tri.v[1], c = tri.v[2], d = ut.v[j];
      if (!inCircle(points_[p], points_[b], points_[c], points_[d])) continue;
      const std::uint32_t acrossCP = tri.n[1], acrossPB = tri.n[2];
      const std::uint32_t acrossBD = ut.n[(j + 1) % 3], acrossDC = ut.n[(j + 2) % 3];
      setTriangle(t, p, b, d, acrossBD, u, acrossPB);
      setTriangle(u, p, d, c, acrossDC, acrossCP, t);
      replaceNeighbour(acrossBD, u, t);
      replaceNeighbour(acrossCP, t, u);
      flipStack_.push_back(t);
      flipStack_.push_back(u);
    }
  }

  void scanTouched() {
    for (const std::uint32_t t : touched_) scan(t);
    touched_.clear();
  }

  // Finds the candidate of t and queues it.
  void scan(std::uint32_t t) {
    const Triangle& tri = triangles_[t];
    const Point a = points_[tri.v[0]], b = points_[tri.v[1]], c = points_[tri.v[2]];
    const TriangleRows rows(a, b, c);
    ++stamp_[t];
    candidate_[t] = kNoCell;
    coversMissing_[t] = 0;
    const double za = z_[tri.v[0]], zb = z_[tri.v[1]], zc = z_[tri.v[2]];
    const bool missingCorner = std::isnan(za) || std::isnan(zb) || std::isnan(zc);

    double best = std::max(limits_.maxError, kNegligibleError);
    std::size_t bestCell = kNoCell;
    bool missing = missingCorner;
    std::size_t validCells = 0;
    if (!missingCorner) {
      const Plane plane = planeThrough(a, b, c, za, zb, zc);
      const float* heights = raster_.heights.data();
      const float* heightsEnd = heights + raster_.heights.size();
      // First the largest error of each row in single precision; then only the rows that
      // may hold the largest error of all are measured exactly (the same cell wins as if
      // every row were measured exactly: the others are below it by more than rounding).
      rowErrors_.clear();
      float roughLargest = 0.0f;
      for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
        int first = 0, last = 0;
        rows.span(y, first, last);
        const float* row = heights + cellIndex(0, y);
        // Rows lie far apart in memory: fetch a row ahead early (spans move little a row).
        if (y + kPrefetchRows <= rows.yMax()) {
          const float* ahead = row + kPrefetchRows * static_cast<std::size_t>(raster_.width);
          __builtin_prefetch(ahead + first);
          __builtin_prefetch(ahead + last);
        }
        float rough = -1.0f;
        if (first <= last) {
          if (hasMissing_) {
            const int missingCells = missingInRow(row, heightsEnd, first, last);
            missing = missing || missingCells > 0;
            validCells += static_cast<std::size_t>(last - first + 1 - missingCells);
          }
          rough = roughRowError(row, heightsEnd, first, last,
                                plane.z0 + plane.dy * (y - plane.origin.y) +
                                    plane.dx * (first - plane.origin.x),
                                plane.dx);
          roughLargest = std::max(roughLargest, rough);
        }
        rowErrors_.push_back({first, last, rough});
      }
      const double margin = 4e-6 * (plane.largest + roughLargest);
      const double worthMeasuring = std::max(best, roughLargest - 2 * margin) - margin;
      for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
        const RowError& r = rowErrors_[static_cast<std::size_t>(y - rows.yMin())];
        if (r.rough < worthMeasuring) continue;
        const float* row = heights + cellIndex(0, y);
        const double base = plane.z0 + plane.dy * (y - plane.origin.y);
        for (int x = r.first; x <= r.last; ++x) {
          const double err = std::fabs(row[x] - (base + plane.dx * (x - plane.origin.x)));
          if (err > best) {
            best = err;
            bestCell = cellIndex(x, y);
          }
        }
      }
    } else {
      validCells = countValid(rows, 3);
    }
    if (missing) {
      // Refined only if valid cells besides its corners would be lost with it (a triangle
      // over a hole whose only valid cells are its corners just goes).
      coversMissing_[t] = 1;
      const std::size_t validCorners = !std::isnan(za) + !std::isnan(zb) + !std::isnan(zc);
      if (validCells > validCorners) queueMixed(t, rows);
      return;
    }
    if (bestCell == kNoCell) return;
    candidate_[t] = bestCell;
    push(best, t);
  }

  // The valid cells of the triangle, counted up to more than enough.
  std::size_t countValid(const TriangleRows& rows, std::size_t enough) const {
    const float* heights = raster_.heights.data();
    const float* heightsEnd = heights + raster_.heights.size();
    std::size_t count = 0;
    for (int y = rows.yMin(); y <= rows.yMax() && count <= enough; ++y) {
      int first = 0, last = 0;
      rows.span(y, first, last);
      if (first > last) continue;
      const int missing = missingInRow(heights + cellIndex(0, y), heightsEnd, first, last);
      count += static_cast<std::size_t>(last - first + 1 - missing);
    }
    return count;
  }

  // A triangle over valid and missing cells: its candidate is the cell of the best class
  // (valid cells along a hole first), the one furthest from the corners among those.
  void queueMixed(std::uint32_t t, const TriangleRows& rows) {
    const Triangle& tri = triangles_[t];
    const Point corners[3] = {points_[tri.v[0]], points_[tri.v[1]], points_[tri.v[2]]};
    int bestClass = -1;
    std::int64_t bestDistance = 0;
    std::size_t bestCell = kNoCell;
    for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
      int first = 0, last = 0;
      rows.span(y, first, last);
      const std::uint8_t* classes = cellClass_.data() + cellIndex(0, y);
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
          bestCell = cellIndex(x, y);
        }
      }
    }
    if (bestCell == kNoCell) return;
    candidate_[t] = bestCell;
    push(kMixedKey + bestClass * kClassWeight + static_cast<double>(bestDistance), t);
  }

  void push(double key, std::uint32_t t) {
    heap_.push_back({key, t, stamp_[t]});
    std::push_heap(heap_.begin(), heap_.end(), heapBelow);
  }

  // The kept triangles (none touching a missing cell), their vertices renumbered in order of
  // insertion, and the error at every cell they cover.
  Mesh finish() {
    Mesh mesh;
    std::vector<std::uint32_t> renumber(points_.size(), kNone);
    for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
      if (coversMissing_[t]) continue;
      for (const std::uint32_t v : triangles_[t].v) renumber[v] = 0;
    }
    for (std::uint32_t v = 0; v < points_.size(); ++v) {
      if (renumber[v] == kNone) continue;
      renumber[v] = static_cast<std::uint32_t>(mesh.points.size());
      mesh.points.push_back({points_[v].x, points_[v].y});
    }
    std::vector<std::uint32_t> kept;
    for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
      if (coversMissing_[t]) continue;
      kept.push_back(t);
      const Triangle& tri = triangles_[t];
      // Reversed: counter-clockwise seen from above.
      mesh.triangles.push_back({renumber[tri.v[0]], renumber[tri.v[2]], renumber[tri.v[1]]});
    }
    measure(kept, mesh);
    return mesh;
  }

  // Fills the mesh's errors from every cell the kept triangles cover, each cell once. The
  // triangles go in bands from north to south so that the rows they read stay in the cache.
  void measure(std::vector<std::uint32_t> kept, Mesh& mesh) const {
    const auto northmost = [this](std::uint32_t t) {
      const Triangle& tri = triangles_[t];
      return std::min({points_[tri.v[0]].y, points_[tri.v[1]].y, points_[tri.v[2]].y});
    };
    std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t p, std::uint32_t q) {
      return northmost(p) < northmost(q);
    });
    std::vector<std::uint8_t> counted(raster_.heights.size(), 0);
    double sumSquares = 0.0, maxError = 0.0;
    std::size_t cells = 0;
    for (const std::uint32_t t : kept) {
      const Triangle& tri = triangles_[t];
      const Point a = points_[tri.v[0]], b = points_[tri.v[1]], c = points_[tri.v[2]];
      const Plane plane = planeThrough(a, b, c, z_[tri.v[0]], z_[tri.v[1]], z_[tri.v[2]]);
      const TriangleRows rows(a, b, c);
      for (int y = rows.yMin(); y <= rows.yMax(); ++y) {
        int first = 0, last = 0;
        rows.span(y, first, last);
        const std::size_t rowStart = cellIndex(0, y);
        const float* heights = raster_.heights.data() + rowStart;
        std::uint8_t* done = counted.data() + rowStart;
        const double base = plane.z0 + plane.dy * (y - plane.origin.y);
        for (int x = first; x <= last; ++x) {
          if (done[x]) continue;
          done[x] = 1;
          const double err = std::fabs(heights[x] - (base + plane.dx * (x - plane.origin.x)));
          maxError = err > maxError ? err : maxError;
          sumSquares += err * err;
          ++cells;
        }
      }
    }
    mesh.maxError = maxError;
    mesh.rmsError = cells > 0 ? std::sqrt(sumSquares / static_cast<double>(cells)) : 0.0;
  }
};

}  // namespace

Mesh buildMesh(const Raster& raster, const MeshLimits& limits) {
  return Mesher(raster, limits).run();
}

}  // namespace dem
