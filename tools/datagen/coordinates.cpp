#include "tools/datagen/coordinates.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/dem/cut.h"
#include "tools/dem/track.h"

namespace datagen {
namespace {

namespace fs = std::filesystem;

// Where the cut rasters are kept, below DIR: a rerun can import them with --dem, offline.
const fs::path kSourceFolder = "source";

// A file of the cut as named below the folder it was made in.
fs::path below(const fs::path& folder, const std::string& file) {
  return fs::path(file).lexically_relative(folder);
}

}  // namespace

dem::PlaceRequest requestAroundTrack(const Options& options) {
  std::vector<dem::NamedTrack> tracks;
  for (const std::string& file : options.tracks) tracks.push_back({file, dem::readTrack(file)});
  const std::optional<double> size =
      options.sizeGiven ? std::optional<double>(options.placeRequest.sizeKm) : std::nullopt;
  const dem::TrackSquare square = dem::trackSquare(tracks, size);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const dem::Track& track = tracks[i].track;
    const std::string date = dem::formatDate(track);
    std::printf("track %s: %zu fixes over %s, %.3g km across, %s%s\n", tracks[i].name.c_str(),
                track.fixes.size(),
                dem::formatDuration(track.fixes.back().seconds - track.fixes.front().seconds).c_str(),
                square.trackAcrossKm[i], track.pilot.c_str(),
                date.empty() ? ", no date" : (" on " + date).c_str());
  }
  if (tracks.size() > 1)
    std::printf("%zu tracks, %.3g km across together\n", tracks.size(), square.acrossKm);
  dem::PlaceRequest request = options.placeRequest;
  request.centre = square.centre;
  request.sizeKm = square.sizeKm;
  return request;
}

ElevationImport importCoordinates(const Options& options, OutputWriter& writer, World& world) {
  dem::PlaceRequest request = options.placeRequest;
  request.maxSide = options.read.maxSide;
  request.progress = !options.quiet && isatty(STDERR_FILENO);
  const dem::CutPlace cut = dem::cutPlace(request, writer.folder().string());
  for (const std::string& line : cut.summary) std::printf("%s\n", line.c_str());
  std::fflush(stdout);

  const fs::path dem = below(writer.folder(), cut.dem);
  writer.keep(dem);
  writer.keep(below(writer.folder(), cut.attribution));
  if (cut.landcover.empty()) {
    // A cut of an earlier place must not pass for this one's.
    writer.drop(kSourceFolder / "landcover.tif");
  } else {
    writer.keep(below(writer.folder(), cut.landcover));
  }

  // The cut land cover, when there is one, shapes the layers as --landcover's would, read
  // with --classes. It lies on the elevation's grid, and where its tiles are missing or hold
  // no data (the open sea) it has no class, which leaves the ground to the elevation rule.
  Options imported = options;
  imported.dem = cut.dem;
  // Around a track the heights are true, so that a climb, a glide and the ground below
  // keep the angles flown.
  const bool trueHeights = options.importsTrack() && !(options.layering.exaggeration > 0.0);
  if (trueHeights) imported.layering.exaggeration = 1.0;
  if (!cut.landcover.empty()) {
    imported.landcover.file = cut.landcover;
    imported.landcover.empty = dem::EmptyCover::Allowed;
  }
  ElevationImport import = importElevation(imported, world);
  if (trueHeights)
    import.ground.exaggerationReason = "true heights around a track, so its climbs and glides keep their angles";
  import.name = (options.out / dem).string();
  if (!cut.landcover.empty())
    import.landCoverName = (options.out / below(writer.folder(), cut.landcover)).string();
  return import;
}

}  // namespace datagen
