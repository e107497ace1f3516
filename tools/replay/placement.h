// A replay's inputs read and placed: the world's DIR/source/world.json, checked, and each
// track's fixes turned into the world's units through the world's coordinate system (GDAL's
// OGR). Everything a frame needs later is plain numbers.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/dem/location.h"
#include "tools/dem/track.h"
#include "tools/replay/path.h"

namespace replay {

// A world or track the replay cannot use; the message says why, in one line.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The location of the world in DIR: its source/world.json, which must name a projected
// coordinate system. Throws InputError.
dem::WorldLocation loadWorld(const std::string& data);

// A fix on the world's grid: metres east and north of the world's origin, and the height.
struct GridFix {
  double seconds;
  double east, north, metres;
};

struct PlacedTrack {
  std::vector<WorldFix> world;
  std::vector<GridFix> grid;
};

// The track's fixes in the world. Throws InputError when a fix cannot be placed or lies
// outside the world's ground (named by its number).
PlacedTrack placeTrack(const dem::Track& track, const dem::WorldLocation& location,
                       const std::string& trackName, const std::string& data);

}  // namespace replay
