// Turns a height raster in metres into the world's layers: the adaptive ground mesh split
// into the ground layers of the fill table (tools/dem/fills.h), by the land cover where there
// is one and by height and slope elsewhere; the water over the sea floor and over the land
// cover's lakes and rivers; and the grid.
#pragma once

#include <cstddef>
#include <string>

#include "tools/dem/fills.h"
#include "tools/dem/landcover.h"
#include "tools/dem/mesher.h"
#include "tools/dem/world.h"

namespace dem {

// How the ground becomes layers. The ground fills the world's square; the generator sets the
// mesher's vertex budget from its --vertices.
struct LayeringOptions {
  double seaLevel = 0.0;      // metres
  double treeline = 2000.0;   // metres; ground above it is bare
  double maxSlope = 35.0;     // degrees; steeper ground is bare
  double exaggeration = 0.0;  // height factor; 0 picks one from the relief
  MeshLimits limits;
};

struct LayeredGround {
  World world;  // every layer and the grid; no pictures
  // The height in metres at world y = 0: the sea level for a place with ground at or below
  // it, else the place's own low ground (kBasePercentile of its heights).
  double baseMetres = 0.0;
  double exaggeration = 1.0;
  double unitsPerMetre = 1.0;  // world units a metre of ground, across and up (before the
                               // exaggeration)
  double firstCellX = 0.0;     // world x and z of the first cell's centre (column 0, row 0)
  double firstCellZ = 0.0;
  std::string exaggerationReason;  // why the factor is what it is, for the report
  // With land cover: the share of classified cells whose triangle carries their class's
  // layer (cells on an edge count for each triangle beside it); else negative.
  double agreement = -1.0;
  std::size_t meshVertices = 0;
  double maxError = 0.0;  // metres, at every cell with data against the ground mesh
  double rmsError = 0.0;
  double meshSeconds = 0.0;  // time the mesher took
};

// Ground this close above the sea level is beach, which is bare like the sea floor.
inline constexpr double kBeachMetres = 2.0;

// World units the ground under water lies below the water's surface, so the two never share
// a depth. The programs' depth buffer has 24 bits from near 1 to far 100: two surfaces at eye
// distance z are told apart when they are about 6e-8 z² apart, 6e-4 at the far plane, and
// the data files keep heights to 4 digits (0.001 below 10 units). 0.02 clears both many times
// over and stays under a pixel at the start view's distances (about 0.03 units at 20).
inline constexpr double kWaterDepth = 0.02;

// World units the highest ground stands above the base when the exaggeration is picked:
// just above the eye of the start view, which stands 2 units above the base.
inline constexpr double kTargetRelief = 3.0;

// The base of a place without sea: the height that this share of its cells with data lies
// below, so a few pits or bad cells do not sink the whole place.
inline constexpr double kBasePercentile = 0.02;

// The exaggeration picked for a place W metres wide (its longer side) is at most
// max(1, sqrt(W / kWidthPerSquaredFactor)): 2.8 at 16 km, 3.2 at 20 km, 12 at 290 km. Shown
// 40 units wide, a small place keeps slopes close to their own, while a large region, whose
// relief at true scale would be a few hundredths of its width, is lifted enough to read as
// relief.
inline constexpr double kWidthPerSquaredFactor = 2000.0;

// The exaggeration the import picks, and why.
struct PickedExaggeration {
  double factor;
  std::string reason;
};

// The factor that lifts `reliefMetres` to kTargetRelief units in a place `widthMetres` wide,
// bounded by the width's rule above; two significant digits. Flat ground keeps its heights.
PickedExaggeration pickExaggeration(double reliefMetres, double widthMetres);

// The base of a place (see LayeredGround::baseMetres).
double baseOf(const Raster& raster, double seaLevel);

// The ground beyond the place. It lies flat at the base out to kSurroundingFlat units from
// the centre each way: sea over a bare floor for a place with sea, else the lowland the
// elevation rule makes of the base. From there it rises kSurroundingRise units by
// kSurroundingReach, like far hills: the programs draw nothing beyond 100 units, and flat
// ground would end there a band of sky below the horizon (4% of the lower half of the start
// view, whose eye stands 2 units up); rising, it meets the far plane about 1.2 units up.
// From any eye over the square (at most 20 units from the centre) it reaches the far plane in
// every direction. The place's own edges hang down to it as walls of their triangles' layers,
// so no view shows the sky under the ground.
inline constexpr double kSurroundingFlat = 60.0;
inline constexpr double kSurroundingReach = 125.0;
inline constexpr double kSurroundingRise = 4.0;

// What the elevation rule looks at in a triangle of ground.
struct GroundShape {
  double meanMetres;
  double highestMetres;
  double slopeDegrees;
};

// The elevation rule, for ground that the land cover leaves without a class: the first row
// whose test holds gives the triangle's fill.
struct ElevationRule {
  Fill fill;
  bool (*holds)(const GroundShape& shape, const LayeringOptions& options);
};
inline constexpr ElevationRule kElevationRules[] = {
    {Fill::Bare,
     [](const GroundShape& shape, const LayeringOptions& options) {
       return shape.meanMetres <= options.seaLevel + kBeachMetres ||
              shape.highestMetres > options.treeline || shape.slopeDegrees > options.maxSlope;
     }},
    {Fill::Vegetation, [](const GroundShape&, const LayeringOptions&) { return true; }},
};

// Every fill but water is some ground's, so each has a rule.
constexpr bool everyGroundFillHasARule() {
  for (const Fill kind : kFills) {
    bool found = kind == Fill::Water;
    for (const ElevationRule& rule : kElevationRules) found = found || rule.fill == kind;
    if (!found) return false;
  }
  return true;
}
static_assert(everyGroundFillHasARule(),
              "give every ground fill a row of kElevationRules in tools/dem/layering.h");

// The fill of ground that the land cover leaves without a class.
Fill fillByElevation(const GroundShape& shape, const LayeringOptions& options);

// The ground layer of a triangle whose cells are mostly `cover`: the cover's own layer, the
// bare one under water, or the elevation rule's where there is no class.
Fill groundFill(Cover cover, const GroundShape& shape, const LayeringOptions& options);

// The grid has `gridCells` cells along the place's longer side. `cover`, when valid, is the
// land cover on the raster's grid, possibly still being read: the mesher inserts the first
// share of its vertices by height alone (kHeightsFirstShare), then waits for the cover and
// follows its class borders too; the cover's errors are thrown from here. Without it each
// triangle follows the elevation rule alone.
LayeredGround layerGround(const Raster& raster, double cellWidth, double cellHeight,
                          const LayeringOptions& options, long gridCells,
                          const PendingCover& cover);

}  // namespace dem
