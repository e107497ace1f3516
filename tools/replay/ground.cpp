/*
 * Rasterises the layers' triangles, seen from above, into a square grid of heights. The
 * constructor does all the reading and filling, and yAt then only indexes the grid. Both sides use
 * cellOf, which clamps, so coordinates beyond the square land in an edge cell.
 */
#include "tools/replay/ground.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "WIN/layers.h"
#include "WIN/vertexfile.h"
#include "tools/dem/world.h"

namespace replay {
namespace {

constexpr int kCells = 512;
constexpr double kCellSize = dem::kGroundSize / kCells;

double cellCentre(int i) { return dem::kGroundMin + (i + 0.5) * kCellSize; }

int cellOf(double coordinate) {
  return std::clamp(static_cast<int>(std::floor((coordinate - dem::kGroundMin) / kCellSize)), 0,
                    kCells - 1);
}

struct Vertex {
  double x, y, z;
};

// Raises every cell whose centre lies in the triangle to the triangle's height there.
void lay(const Vertex& a, const Vertex& b, const Vertex& c, std::vector<float>& cells) {
  // Twice the signed area in the xz plane. Dividing by it makes the weights below the same for
  // either winding.
  const double area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
  if (std::fabs(area) < 1e-12) return;  // a wall, seen from above
  const int i0 = cellOf(std::min({a.x, b.x, c.x})), i1 = cellOf(std::max({a.x, b.x, c.x}));
  const int j0 = cellOf(std::min({a.z, b.z, c.z})), j1 = cellOf(std::max({a.z, b.z, c.z}));
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const double x = cellCentre(i), z = cellCentre(j);
      // Weights of the corners at the cell's centre. For (x, z) corners (0,0), (4,0), (0,4) and
      // centre (1,1), area is 16 and the weights are 0.5, 0.25, 0.25; heights 10, 20, 30 give
      // 17.5.
      const double wa = ((b.x - x) * (c.z - z) - (c.x - x) * (b.z - z)) / area;
      const double wb = ((c.x - x) * (a.z - z) - (a.x - x) * (c.z - z)) / area;
      const double wc = 1.0 - wa - wb;
      // The small tolerance keeps rounding from leaving a gap along an edge two triangles share.
      if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
      float& cell = cells[static_cast<std::size_t>(j) * kCells + i];
      cell = std::max(cell, static_cast<float>(wa * a.y + wb * b.y + wc * c.y));
    }
  }
}

}  // namespace

// Minus infinity marks a cell no triangle has reached, and loses to any real height in lay's max.
GroundHeights::GroundHeights()
    : cells_(static_cast<std::size_t>(kCells) * kCells, -std::numeric_limits<float>::infinity()) {
  float s = 0, t = 0, x = 0, y = 0, z = 0;
  float* const fields[] = {&s, &t, &x, &y, &z};
  for (const layers::Layer& layer : layers::kLayers) {
    const std::string path = layers::dataPath(layer);
    VertexFile file(path.c_str());
    if (!file.refresh(fields)) continue;
    const std::vector<float>& v = file.vertices();
    // Fifteen floats make a triangle: three vertices of s, t, x, y, z, with the position at offset
    // 2. An incomplete tail is ignored.
    for (std::size_t k = 0; k + 15 <= v.size(); k += 15)
      lay({v[k + 2], v[k + 3], v[k + 4]}, {v[k + 7], v[k + 8], v[k + 9]},
          {v[k + 12], v[k + 13], v[k + 14]}, cells_);
  }
  // Cells no triangle covered take the lowest ground there is.
  float lowest = std::numeric_limits<float>::infinity();
  for (const float cell : cells_)
    if (std::isfinite(cell)) lowest = std::min(lowest, cell);
  // With no triangle laid at all, the ground is flat at 0.
  if (!std::isfinite(lowest)) lowest = 0;
  for (float& cell : cells_)
    if (!std::isfinite(cell)) cell = lowest;
}

// The height is constant within a cell, not interpolated.
double GroundHeights::yAt(double x, double z) const {
  return cells_[static_cast<std::size_t>(cellOf(z)) * kCells + cellOf(x)];
}

}  // namespace replay
