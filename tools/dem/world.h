// The world the imports and the synthetic terrain fill, held in memory: the triangles of each
// terrain layer, found by the layer's name in the layer table (WIN/layers.h), the grid's
// triangles and the encoded pictures. The generator's writer turns it into the files of the
// data trees.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WIN/layers.h"

namespace dem {

// The square of ground that every layer and the grid cover, in world units (x and z).
inline constexpr double kGroundMin = -20.0;
inline constexpr double kGroundSize = 40.0;

struct Vertex {
  double x, y, z;  // y is up; north is toward -z, east toward +x
};
using Triangle = std::array<Vertex, 3>;
using Triangles = std::vector<Triangle>;

// Appends the quad a b c d (corners in order round it) as two triangles, cut along a-c when
// `cutAC`, else along b-d. Grids alternate the cut from cell to cell so that the ground has
// no grain along one diagonal.
inline void appendQuad(Triangles& triangles, const Vertex& a, const Vertex& b, const Vertex& c,
                       const Vertex& d, bool cutAC) {
  if (cutAC) {
    triangles.push_back({a, b, c});
    triangles.push_back({a, c, d});
  } else {
    triangles.push_back({a, b, d});
    triangles.push_back({b, c, d});
  }
}

struct World {
  // The triangles of each layer of layers::kLayers, by its name; a layer may be empty but
  // must be there (the writer refuses a world that lacks one).
  std::map<std::string, Triangles, std::less<>> layers;
  Triangles grid;
  // PNG bytes by picture name (layers::Picture::name); empty when no pictures are written.
  std::map<std::string, std::string, std::less<>> pictures;

  Triangles& layer(const layers::Layer& row) { return layers[std::string(row.name)]; }
};

}  // namespace dem
