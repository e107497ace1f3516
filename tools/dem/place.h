// Turns a height raster in metres into the world's layers: the adaptive ground mesh split
// into forest and desert, by the land cover where there is one and by height and slope
// elsewhere; the water over the sea floor and over the land cover's lakes and rivers; and the
// grid.
#pragma once

#include <cstddef>

#include "tools/datagen/world.h"
#include "tools/dem/landcover.h"
#include "tools/dem/mesher.h"

namespace dem {

// How the place becomes layers. The place fills the world's ground square; the generator
// sets the mesher's vertex budget from its --vertices.
struct PlaceOptions {
  double seaLevel = 0.0;      // metres
  double treeline = 2000.0;   // metres; ground above it is desert
  double maxSlope = 35.0;     // degrees; steeper ground is desert
  double exaggeration = 0.0;  // height factor; 0 picks one from the relief
  MeshLimits limits;
};

struct Place {
  datagen::World world;  // every layer and the grid; no pictures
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

// The grid has `gridCells` cells along the place's longer side. `cover`, when valid, is the
// land cover on the raster's grid: it is waited for once the mesh is built, and its errors
// are thrown from here. Without it each triangle follows the elevation rule alone.
Place buildPlace(const Raster& raster, double cellWidth, double cellHeight,
                 const PlaceOptions& options, long gridCells, const PendingCover& cover);

}  // namespace dem
