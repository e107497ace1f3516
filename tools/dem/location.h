// Where a world lies on Earth: the coordinate system of the grid it was cut on and how a
// point of that grid becomes a world position. Every import writes it as DIR/source/world.json;
// the replay of a track reads it back. The synthetic world lies nowhere and has none.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/dem/layering.h"
#include "tools/dem/raster.h"

namespace dem {

// A world position of a grid point (E, N) at the height h metres:
//   x = (E - originE) * unitsPerMetre
//   z = -(N - originN) * unitsPerMetre          (north is -z)
//   y = (h - baseMetres) * unitsPerMetre * exaggeration
struct WorldLocation {
  std::string crs;  // WKT of the grid's coordinate system; empty when the raster had none
  double originE = 0.0, originN = 0.0;  // grid coordinates of world x = 0, z = 0
  double unitsPerMetre = 1.0;  // world units a unit of the grid's coordinate system
  double exaggeration = 1.0;
  double baseMetres = 0.0;  // the height at world y = 0
};

struct WorldPosition {
  double x, y, z;
};

WorldPosition worldPosition(const WorldLocation& location, double e, double n, double metres);

// Where the ground layered from `raster` lies. A grid in a projection with another linear
// unit is stated in metres of the same projection. A geographic grid (cells scaled to metres
// at its middle, as the import does) is stated as the equidistant cylindrical projection
// that scales degrees of longitude and latitude by the same factors, so the formula above
// holds exactly.
WorldLocation locateWorld(const ElevationRaster& raster, const LayeredGround& ground);

// The keys crs, origin [E0, N0], units_per_metre, exaggeration and base_metres.
std::string worldJson(const WorldLocation& location);

// A world.json that cannot be read or lacks a key.
struct LocationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a world.json as worldJson writes it. Throws LocationError.
WorldLocation readWorldJson(const std::string& path);

}  // namespace dem
