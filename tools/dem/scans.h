// Scans of a height raster over triangles of cells: the cell a triangle should have as its
// next vertex, and the vertical error of a finished mesh at every cell it covers.
//
// A triangle to scan is given by its corner cells a, b, c in the frame (x, y) = (column, row),
// rows growing southwards, with c left of a->b in that frame (clockwise seen from above, north
// up). A triangle covers the cells inside it and on its edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/dem/mesher.h"

namespace dem {

// A raster cell as a lattice point: x is its column, y its row.
struct Point {
  std::int32_t x;
  std::int32_t y;
};

constexpr std::size_t kNoCell = std::numeric_limits<std::size_t>::max();

// What the scan of one triangle found.
struct Candidate {
  std::size_t cell = kNoCell;  // row-major index of the cell to insert next, or kNoCell
  double key = 0.0;            // its priority: larger keys are inserted first
  bool coversMissing = false;  // the triangle touches a cell without data
};

// One row of a triangle being scanned: its span of columns and its largest error in single
// precision (-1 for a row that misses the triangle).
struct RowError {
  int first, last;
  float rough;
};

// Finds the candidate of a triangle: for a triangle over valid cells only, the cell of largest
// vertical error against its plane, if that error exceeds the limits' maxError (and
// kNegligibleError). For a triangle that also covers missing cells, a cell along the border of
// the hole, with a key above every error, so that such triangles are refined first; none when
// its only valid cells are its corners (it is dropped whole).
class CandidateSearch {
 public:
  CandidateSearch(const Raster& raster, const MeshLimits& limits);

  Candidate find(Point a, Point b, Point c);

  // From now on, finds candidates with these classes (of each cell, or null for none).
  void useClasses(const std::uint8_t* classes) { classes_ = classes; }

 private:
  template <typename Cells>
  Candidate find(const Cells& cells, Point a, Point b, Point c);

  // The class candidate of a triangle over cells with data: a cell outside its commonest
  // class, the furthest from its corners, keyed by kClassErrorMetres a cell outside; none
  // unless that key is above toBeat. Its rows are those of rowErrors_, `cells` cells in all.
  Candidate acrossClasses(Point a, Point b, Point c, std::size_t cells, double toBeat) const;

  const Raster& raster_;
  double threshold_;
  const std::uint8_t* classes_;  // of each cell, or null
  std::vector<std::uint8_t> cellClass_;  // a class a cell; empty when every cell has data
  std::vector<RowError> rowErrors_;      // of the triangle being scanned
};

// Sets the mesh's maxError and rmsError from every cell its triangles cover, each cell once.
void measureErrors(const Raster& raster, Mesh& mesh);

}  // namespace dem
