// Any place by its coordinates (--place): the square around the point is cut from tiled
// sources into the output's temporary folder, then imported as --dem imports a file. The
// cut rasters and the attribution are kept in DIR, moved there along with the trees.
#pragma once

#include "tools/datagen/elevation.h"
#include "tools/dem/cut.h"
#include "tools/datagen/options.h"
#include "tools/datagen/treefiles.h"
#include "tools/datagen/writer.h"

namespace datagen {

// Cuts the square of options.placeRequest into writer.folder(), prints what was read, and
// fills every layer and the grid of `world` from the cut elevation. The cut rasters and
// ATTRIBUTION.txt are kept by `writer`. Throws dem::FetchError naming a tile that cannot be
// read, dem::ImportError for a cut that cannot be used.
ElevationImport importCoordinates(const Options& options, OutputWriter& writer, World& world);

// The square around all of options.tracks, as the request --place would make for it, after a
// line on standard output about each track. Throws dem::TrackError for a track that cannot be
// used, or tracks too far apart.
dem::PlaceRequest requestAroundTrack(const Options& options);

}  // namespace datagen
