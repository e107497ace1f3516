// The mesher's triangulation: a Delaunay triangulation of raster cells, refined one vertex at a
// time at the cell where the mesh is furthest from the ground.
#pragma once

#include "tools/dem/mesher.h"

namespace dem {

// The vertices and triangles that buildMesh returns for the raster and limits; the errors are
// left at 0 (measureErrors fills them). A raster narrower than 2 cells either way gives none.
Mesh insertGreedily(const Raster& raster, const MeshLimits& limits);

}  // namespace dem
