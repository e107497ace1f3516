#include "tools/datagen/coordinates.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/dem/cut.h"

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

  Options imported = options;
  imported.dem = cut.dem;
  // LAND-COVER HOOK: once the import takes --landcover and --classes, hand it the cut
  // raster here (imported.landcover = cut.landcover, when not empty) so its classes shape
  // the layers; --classes then applies to --place as it does to --landcover.
  ElevationImport import = importElevation(imported, world);
  import.name = (options.out / dem).string();
  return import;
}

}  // namespace datagen
