// Adaptive triangulation of a height raster: greedy insertion of the cell of largest vertical
// error into a Delaunay triangulation, so that flat ground gets few triangles and ridges many.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace dem {

// A cell held as whole metres that has no data.
inline constexpr std::int16_t kNoMetres = std::numeric_limits<std::int16_t>::min();
// A cell held as a 16-bit step that has no data.
inline constexpr std::uint16_t kNoStep = std::numeric_limits<std::uint16_t>::max();

// How 16-bit steps stand for heights: a cell s is (first + s) * metres metres. `metres` is a
// power of two and first + s stays below 2^24 in magnitude, so every height is a float and
// the conversion is exact. `rounded`: the heights were rounded to the steps (not already on
// them), so the mesher takes an error of up to one step as none.
struct HeightSteps {
  double metres = 1.0;
  std::int32_t first = 0;
  bool rounded = false;
};

// Heights in metres, row-major, row 0 first (north), held in one of three ways: as floats,
// NaN marking a cell without data; or, in half the memory, as whole metres in 16 bits,
// kNoMetres marking a cell without data (for heights that are all whole numbers within
// +-32767, as most elevation files hold them); or as 16-bit steps of `steps`, kNoStep
// marking a cell without data (fractional heights whose range the steps cover finely
// enough). at() gives the same float each way. Read the cells through at(),
// forEachHeight() or withCells(), never through one of the vectors alone.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<float> heights;             // empty unless it holds the cells
  std::vector<std::int16_t> wholeMetres;  // empty unless it holds the cells
  std::vector<std::uint16_t> stepCells;   // empty unless it holds the cells
  HeightSteps steps;                      // what stepCells stand for

  float at(int column, int row) const {
    const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(column);
    if (!stepCells.empty()) return metres(stepCells[cell]);
    return wholeMetres.empty() ? heights[cell] : metres(wholeMetres[cell]);
  }

  std::size_t cellCount() const { return heights.size() + wholeMetres.size() + stepCells.size(); }

  // Calls `use` with a pointer to the first cell, a const float*, a const std::int16_t* or a
  // const std::uint16_t* (steps); `use` is generic (its parameter `const auto*`) and returns
  // the same type for all three.
  template <typename Use>
  decltype(auto) withCells(Use&& use) const {
    if (!stepCells.empty()) return use(stepCells.data());
    return wholeMetres.empty() ? use(heights.data()) : use(wholeMetres.data());
  }

  // Calls visit(metres) for every cell, row by row; NaN for a cell without data.
  template <typename Visit>
  void forEachHeight(Visit&& visit) const {
    withCells([&](const auto* cells) {
      for (std::size_t k = 0; k < cellCount(); ++k) visit(metres(cells[k]));
    });
  }

  // Frees the cells (width and height stay).
  void releaseCells() {
    std::vector<float>().swap(heights);
    std::vector<std::int16_t>().swap(wholeMetres);
    std::vector<std::uint16_t>().swap(stepCells);
  }

  static float metres(float cell) { return cell; }
  static float metres(std::int16_t cell) {
    return cell == kNoMetres ? std::numeric_limits<float>::quiet_NaN() : cell;
  }
  float metres(std::uint16_t cell) const {
    return cell == kNoStep ? std::numeric_limits<float>::quiet_NaN() : stepMetres(cell);
  }
  // The metres of a step, kNoStep aside; exact (see HeightSteps).
  float stepMetres(std::uint16_t cell) const {
    return (static_cast<float>(cell) + static_cast<float>(steps.first)) *
           static_cast<float>(steps.metres);
  }
  static bool missing(float cell) { return std::isnan(cell); }
  static bool missing(std::int16_t cell) { return cell == kNoMetres; }
  static bool missing(std::uint16_t cell) { return cell == kNoStep; }
};

// Vertical errors up to this many metres count as none: the mesher inserts no vertex for them.
constexpr double kNegligibleError = 1e-3;

// The mesher stops at whichever limit it reaches first: about maxVertices vertices, or no
// valid cell further than maxError metres from the mesh (0: no error limit).
struct MeshLimits {
  std::size_t maxVertices = 60000;
  double maxError = 0.0;
  // A class a cell (row-major, as many as the raster has), or null. With classes, a triangle
  // whose cells belong to more than one class is refined like one whose heights are off: its
  // cells outside its commonest class count as kClassErrorMetres of error each.
  const std::uint8_t* classes = nullptr;
  // Classes still being made (a land cover being read), in place of `classes`: the mesher
  // refines by height alone up to kHeightsFirstShare of maxVertices, then calls this (which
  // may wait) and goes on with the classes it gives, as with `classes`. The mesh does not
  // depend on when the classes are ready.
  std::function<const std::uint8_t*()> laterClasses;
};

// The share of maxVertices inserted by height alone before laterClasses are asked for.
constexpr double kHeightsFirstShare = 0.5;

// The error, in metres, that each cell of a triangle outside the triangle's commonest class
// stands for when the mesher refines along class borders: a triangle with ten such cells
// is refined before one whose heights are off by less than 10 m.
constexpr double kClassErrorMetres = 1.0;

struct Mesh {
  // Raster cell (column, row) of each vertex; its height is the raster's at that cell.
  std::vector<std::array<int, 2>> points;
  // Vertex indices, counter-clockwise seen from above (north up). No triangle touches or
  // covers a cell without data.
  std::vector<std::array<std::uint32_t, 3>> triangles;
  // The triangles left out because they touch a cell without data, by their corner cells,
  // counter-clockwise seen from above: together with `triangles` they cover the raster's
  // rectangle. Their edges shared with `triangles` are the mesh's borders around the holes.
  std::vector<std::array<std::array<int, 2>, 3>> gaps;
  // Vertical error in metres, measured at every valid cell against the mesh.
  double maxError = 0.0;
  double rmsError = 0.0;
};

// Starts from the raster's four corners and inserts one vertex at a time. The result never
// has more than max(4, limits.maxVertices) vertices (vertices placed on missing cells while
// carving holes count against the budget and are left out). A raster narrower than 2 cells
// either way, or without valid cells, gives an empty mesh with errors 0. Deterministic: the
// same raster and limits give the same mesh.
Mesh buildMesh(const Raster& raster, const MeshLimits& limits);

}  // namespace dem
