// Turns a height raster in metres into the world's layers: the adaptive ground mesh split
// into forest and desert, by the land cover where there is one and by height and slope
// elsewhere; the water over the sea floor and over the land cover's lakes and rivers; and the
// grid.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "tools/dem/landcover.h"
#include "tools/dem/mesher.h"

namespace dem {

struct PlaceOptions {
  double groundMin = -20.0;   // the world square the place fills (x and z), in world units
  double groundSize = 40.0;
  double seaLevel = 0.0;      // metres
  double treeline = 2000.0;   // metres; ground above it is desert
  double maxSlope = 35.0;     // degrees; steeper ground is desert
  double exaggeration = 0.0;  // height factor; 0 picks one from the relief
  MeshLimits limits;
  long gridCells = 24;        // grid cells along the longer side
  // The land cover on the raster's grid, waited for once the mesh is built; without it each
  // triangle follows the elevation rule alone.
  PendingCover cover;
};

struct WorldVertex {
  double x, y, z;  // y is up; north is toward -z, east toward +x
};
using WorldTriangle = std::array<WorldVertex, 3>;

// Appends the quad a b c d (corners in order round it) as two triangles, cut along a-c when
// `cutAC`, else along b-d. Grids alternate the cut from cell to cell so that the ground has
// no grain along one diagonal.
inline void appendQuad(std::vector<WorldTriangle>& triangles, const WorldVertex& a,
                       const WorldVertex& b, const WorldVertex& c, const WorldVertex& d,
                       bool cutAC) {
  if (cutAC) {
    triangles.push_back({a, b, c});
    triangles.push_back({a, c, d});
  } else {
    triangles.push_back({a, b, d});
    triangles.push_back({b, c, d});
  }
}

struct Place {
  std::vector<WorldTriangle> forest;
  std::vector<WorldTriangle> desert;
  std::vector<WorldTriangle> sea;
  std::vector<WorldTriangle> grid;
  double exaggeration = 1.0;
  std::size_t meshVertices = 0;
  double maxError = 0.0;  // metres, at every cell with data against the ground mesh
  double rmsError = 0.0;
  double meshSeconds = 0.0;  // time the mesher took
};

// Ground this close above the sea level is beach, which is desert like the sea floor.
inline constexpr double kBeachMetres = 2.0;

// World units the ground under water lies below the water's surface, so the two never share
// a depth. The programs' depth buffer has 24 bits from near 1 to far 100: two surfaces at eye
// distance z are told apart when they are about 6e-8 z² apart, 6e-4 at the far plane, and
// the data files keep heights to 4 digits (0.001 below 10 units). 0.02 clears both many times
// over and stays under a pixel at the start view's distances (about 0.03 units at 20).
inline constexpr double kWaterDepth = 0.02;

// World units the highest ground stands above the sea when the exaggeration is picked:
// just above the eye of the start view.
inline constexpr double kTargetRelief = 3.0;

Place buildPlace(const Raster& raster, double cellWidth, double cellHeight,
                 const PlaceOptions& options);

}  // namespace dem
