// Turns a height raster in metres into the world's layers: the adaptive ground mesh split
// into forest and desert, the sea surface over the ground below sea level, and the grid.
#pragma once

#include <cstddef>

#include "tools/datagen/world.h"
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

// World units the highest ground stands above the sea when the exaggeration is picked:
// just above the eye of the start view.
inline constexpr double kTargetRelief = 3.0;

// The grid has `gridCells` cells along the place's longer side.
Place buildPlace(const Raster& raster, double cellWidth, double cellHeight,
                 const PlaceOptions& options, long gridCells);

}  // namespace dem
