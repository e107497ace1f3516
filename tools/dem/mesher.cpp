// The mesher: the triangulation by greedy insertion (tools/dem/triangulation), then the errors
// of the triangles it kept, measured at every cell (tools/dem/scans).
#include "tools/dem/mesher.h"

#include "tools/dem/scans.h"
#include "tools/dem/triangulation.h"

namespace dem {

Mesh buildMesh(const Raster& raster, const MeshLimits& limits) {
  Mesh mesh = insertGreedily(raster, limits);
  measureErrors(raster, mesh);
  return mesh;
}

}  // namespace dem
