// Adaptive triangulation of a height raster: greedy insertion of the cell of largest vertical
// error into a Delaunay triangulation, so that flat ground gets few triangles and ridges many.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dem {

// Heights in metres, row-major, row 0 first (north); NaN marks a cell without data.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<float> heights;

  float at(int column, int row) const {
    return heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(column)];
  }
};

// Vertical errors up to this many metres count as none: the mesher inserts no vertex for them.
constexpr double kNegligibleError = 1e-3;

// The mesher stops at whichever limit it reaches first: about maxVertices vertices, or no
// valid cell further than maxError metres from the mesh (0: no error limit).
struct MeshLimits {
  std::size_t maxVertices = 60000;
  double maxError = 0.0;
};

struct Mesh {
  // Raster cell (column, row) of each vertex; its height is the raster's at that cell.
  std::vector<std::array<int, 2>> points;
  // Vertex indices, counter-clockwise seen from above (north up). No triangle touches or
  // covers a cell without data.
  std::vector<std::array<std::uint32_t, 3>> triangles;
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
