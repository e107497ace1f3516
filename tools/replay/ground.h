// The world's own ground under a point: the layers' triangles (the files the scene draws)
// laid onto a fine grid over the world's square once, the highest surface in each cell
// (water over its floor), so the height under the pilot is a lookup. For the height above
// the ground, the drop line, the shadow and the barograph's ground.
#pragma once

#include <string>
#include <vector>

namespace replay {

class GroundHeights {
 public:
  // Reads the layer files of the data root in the working directory (as the scene does).
  GroundHeights();
  // The world y of the ground at world (x, z); outside the square, the nearest cell's.
  double yAt(double x, double z) const;

 private:
  std::vector<float> cells_;  // kCells x kCells, rows along z
};

}  // namespace replay
