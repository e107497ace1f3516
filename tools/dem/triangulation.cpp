// Greedy insertion into a Delaunay triangulation.
//
// Every triangle keeps its best candidate, found by the CandidateSearch. The candidates sit in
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
// Triangles are kept with a positive orient() in the (column, row) frame, which is clockwise
// seen from above with north up; the output reverses them.
#include "tools/dem/triangulation.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/dem/scans.h"

namespace dem {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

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

struct Triangle {
  std::uint32_t v[3];  // vertices, orient > 0
  std::uint32_t n[3];  // n[i]: the neighbour across the edge opposite v[i], or kNone
};

// A Delaunay triangulation of lattice points inside a rectangle that it covers from the start.
// It remembers which triangles the insertions create or change, each once, until they are
// taken.
class Triangulation {
 public:
  // Two triangles over the rectangle from (0, 0) to (east, south), split along the
  // north-west to south-east diagonal.
  Triangulation(int east, int south) {
    const std::uint32_t nw = addPoint({0, 0}), ne = addPoint({east, 0});
    const std::uint32_t se = addPoint({east, south}), sw = addPoint({0, south});
    insertion_ = 1;
    const std::uint32_t upper = addTriangle(), lower = addTriangle();
    setTriangle(upper, nw, ne, se, kNone, lower, kNone);
    setTriangle(lower, nw, se, sw, kNone, kNone, upper);
  }

  const std::vector<Point>& points() const { return points_; }
  const std::vector<Triangle>& triangles() const { return triangles_; }
  const std::vector<std::uint32_t>& touched() const { return touched_; }
  void clearTouched() { touched_.clear(); }

  // Adds p, which lies inside triangle t or on one of its edges.
  void insert(std::uint32_t t, Point p) {
    ++insertion_;
    insertInto(t, addPoint(p));
  }

 private:
  std::vector<Point> points_;
  std::vector<Triangle> triangles_;
  std::vector<std::uint32_t> touchedIn_;  // last insertion that touched each triangle
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint32_t> flipStack_;
  std::uint32_t insertion_ = 0;

  std::uint32_t addPoint(Point p) {
    points_.push_back(p);
    return static_cast<std::uint32_t>(points_.size() - 1);
  }

  std::uint32_t addTriangle() {
    triangles_.push_back({});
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

class GreedyInsertion {
 public:
  GreedyInsertion(const Raster& raster, const MeshLimits& limits)
      : raster_(raster),
        limits_(limits),
        search_(raster, limits),
        triangulation_(raster.width - 1, raster.height - 1) {}

  Mesh run() {
    scanTouched();
    if (limits_.laterClasses) {
      refine(std::max<std::size_t>(
          4, static_cast<std::size_t>(kHeightsFirstShare *
                                      static_cast<double>(limits_.maxVertices))));
      search_.useClasses(limits_.laterClasses());
      rescanAll();
    }
    refine(limits_.maxVertices);
    return finish();
  }

 private:
  const Raster& raster_;
  MeshLimits limits_;
  CandidateSearch search_;
  Triangulation triangulation_;
  struct Scanned {
    std::size_t candidate = kNoCell;  // cell index of the triangle's candidate
    std::uint32_t stamp = 0;          // how many times the triangle was scanned
    bool coversMissing = false;       // it touches a cell without data
  };
  std::vector<Scanned> scanned_;  // of each triangle
  std::vector<HeapEntry> heap_;

  // Inserts candidates, the largest key first, until there are `vertices` vertices or none.
  void refine(std::size_t vertices) {
    while (!heap_.empty() && triangulation_.points().size() < vertices) {
      std::pop_heap(heap_.begin(), heap_.end(), heapBelow);
      const HeapEntry top = heap_.back();
      heap_.pop_back();
      if (top.stamp != scanned_[top.triangle].stamp) continue;
      const std::size_t cell = scanned_[top.triangle].candidate;
      const auto w = static_cast<std::size_t>(raster_.width);
      const Point p{static_cast<std::int32_t>(cell % w), static_cast<std::int32_t>(cell / w)};
      triangulation_.insert(top.triangle, p);
      scanTouched();
    }
  }

  void scanTouched() {
    scanned_.resize(triangulation_.triangles().size());
    for (const std::uint32_t t : triangulation_.touched()) scan(t);
    triangulation_.clearTouched();
  }

  // Finds every triangle's candidate again (the candidates queued before are dropped).
  void rescanAll() {
    for (std::uint32_t t = 0; t < triangulation_.triangles().size(); ++t) scan(t);
  }

  // Finds the candidate of t and queues it.
  void scan(std::uint32_t t) {
    const Triangle& tri = triangulation_.triangles()[t];
    const std::vector<Point>& points = triangulation_.points();
    const Candidate found = search_.find(points[tri.v[0]], points[tri.v[1]], points[tri.v[2]]);
    Scanned& s = scanned_[t];
    s = {found.cell, s.stamp + 1, found.coversMissing};
    if (found.cell == kNoCell) return;
    heap_.push_back({found.key, t, s.stamp});
    std::push_heap(heap_.begin(), heap_.end(), heapBelow);
  }

  // The kept triangles (none touching a missing cell), their vertices renumbered in order of
  // insertion; the others as gaps.
  Mesh finish() const {
    const std::vector<Point>& points = triangulation_.points();
    const std::vector<Triangle>& triangles = triangulation_.triangles();
    Mesh mesh;
    std::vector<std::uint32_t> renumber(points.size(), kNone);
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
      if (scanned_[t].coversMissing) continue;
      for (const std::uint32_t v : triangles[t].v) renumber[v] = 0;
    }
    for (std::uint32_t v = 0; v < points.size(); ++v) {
      if (renumber[v] == kNone) continue;
      renumber[v] = static_cast<std::uint32_t>(mesh.points.size());
      mesh.points.push_back({points[v].x, points[v].y});
    }
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
      const Triangle& tri = triangles[t];
      if (scanned_[t].coversMissing) {
        const auto cell = [&](std::uint32_t v) {
          return std::array<int, 2>{points[v].x, points[v].y};
        };
        mesh.gaps.push_back({cell(tri.v[0]), cell(tri.v[2]), cell(tri.v[1])});
        continue;
      }
      // Reversed: counter-clockwise seen from above.
      mesh.triangles.push_back({renumber[tri.v[0]], renumber[tri.v[2]], renumber[tri.v[1]]});
    }
    return mesh;
  }
};

}  // namespace

Mesh insertGreedily(const Raster& raster, const MeshLimits& limits) {
  if (raster.width < 2 || raster.height < 2) return {};
  return GreedyInsertion(raster, limits).run();
}

}  // namespace dem
