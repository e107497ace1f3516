/*
 * Establishes where a world lies on the earth and moves a track's fixes into it. loadWorld comes
 * first: its checks on the coordinate system are what placeTrack relies on when it builds a
 * transformation from the same location. Each fix then goes from longitude and latitude to the
 * grid's east and north, and from there both to a world position and to an offset from the origin.
 */
#include "tools/replay/placement.h"

#include <ogr_spatialref.h>

#include <filesystem>
#include <memory>

#include "tools/dem/world.h"

namespace replay {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<OGRCoordinateTransformation> fromWgs84(const dem::WorldLocation& location) {
  OGRSpatialReference wgs84, grid;
  wgs84.importFromEPSG(4326);
  // EPSG:4326 puts latitude first by definition. This order makes it longitude first, as
  // placeTrack passes them; without it the two would be read swapped.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  grid.SetFromUserInput(location.crs.c_str());
  grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return std::unique_ptr<OGRCoordinateTransformation>(
      OGRCreateCoordinateTransformation(&wgs84, &grid));
}

}  // namespace

dem::WorldLocation loadWorld(const std::string& data) {
  const std::string json = (fs::path(data) / "source" / "world.json").string();
  std::error_code error;
  // With an error code, exists() reports a failed lookup as false instead of throwing, so that too
  // ends in the message below.
  if (!fs::exists(json, error))
    throw InputError(data + " has no source/world.json, which says where its world lies (a "
                     "synthetic world cannot be replayed); make one with ornilo-datagen --track FILE");
  if (!fs::is_regular_file(json, error)) throw InputError(json + " is not a regular file");
  dem::WorldLocation location;
  try {
    location = dem::readWorldJson(json);
  } catch (const dem::LocationError& e) {
    // Rethrown as InputError, so a caller has one type to catch for an unusable world.
    throw InputError(e.what());
  }
  if (location.crs.empty())
    throw InputError(json + " names no coordinate system: the raster it was made from had none");
  OGRSpatialReference srs;
  if (srs.SetFromUserInput(location.crs.c_str()) != OGRERR_NONE)
    throw InputError(json + ": its crs is not a coordinate system GDAL can read");
  // A geographic system would give degrees where GridFix needs lengths.
  if (!srs.IsProjected())
    throw InputError(json + ": its crs is geographic; a world lies on a projected grid");
  return location;
}

PlacedTrack placeTrack(const dem::Track& track, const dem::WorldLocation& location,
                       const std::string& trackName, const std::string& data) {
  const std::unique_ptr<OGRCoordinateTransformation> transform = fromWgs84(location);
  if (!transform) throw InputError("cannot place " + trackName + " in the world's coordinate system");
  const double low = dem::kGroundMin, high = dem::kGroundMin + dem::kGroundSize;
  PlacedTrack placed;
  placed.world.reserve(track.fixes.size());
  placed.grid.reserve(track.fixes.size());
  for (std::size_t i = 0; i < track.fixes.size(); ++i) {
    const dem::Fix& fix = track.fixes[i];
    // Transform overwrites its arguments: `e` and `n` go in as degrees and come out as grid
    // coordinates.
    double e = fix.lon, n = fix.lat;
    if (!transform->Transform(1, &e, &n))
      throw InputError("cannot place fix " + std::to_string(i + 1) + " of " + trackName +
                       " in the world");
    const dem::WorldPosition p = dem::worldPosition(location, e, n, fix.metres);
    // Written as a negated "inside" test so that a NaN, which fails every comparison, is refused
    // too. The edges themselves count as inside, and the height p.y is not limited.
    if (!(p.x >= low && p.x <= high && p.z >= low && p.z <= high))
      throw InputError(trackName + " leaves the world of " + data + " at fix " +
                       std::to_string(i + 1) + "; make the world with ornilo-datagen --track");
    placed.world.push_back({fix.seconds, p.x, p.y, p.z});
    // With an origin at east 400000, a fix at 401250 is stored as 1250. Both lists grow together,
    // so one index means the same fix in each.
    placed.grid.push_back({fix.seconds, e - location.originE, n - location.originN, fix.metres});
  }
  return placed;
}

}  // namespace replay
