// ornilo_datagen: writes the data trees that the two program flavours read at run time: the
// terrain layers, the grid file and the texture pictures. The world comes from the synthetic
// terrain, from an elevation raster (--dem), from the tiles around a point (--place) or
// around a recorded track (--track);
// whichever it is, it is written by the same writer, all or nothing. The same options always
// give the same bytes.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/cli.h"
#include "tools/datagen/coordinates.h"
#include "tools/datagen/elevation.h"
#include "tools/datagen/options.h"
#include "tools/datagen/pictures.h"
#include "tools/datagen/terrain.h"
#include "tools/datagen/treefiles.h"
#include "tools/datagen/writer.h"
#include "tools/dem/fetch.h"
#include "tools/dem/location.h"

namespace {

using namespace datagen;

// Where the world of an import lies; a world of another kind lies nowhere, so a location
// left by an earlier import goes.
const std::filesystem::path kLocationFile = "source/world.json";

void generate(const std::string& program, Options options) {
  // The track is read before anything is written: a track that cannot be used leaves DIR.
  if (options.importsTrack()) options.placeRequest = requestAroundTrack(options);
  OutputWriter writer(options.out);
  World world;
  std::optional<ElevationImport> import;
  if (options.importsPlace()) {
    import = importCoordinates(options, writer, world);
  } else if (options.importsElevation()) {
    import = importElevation(options, world);
  } else {
    makeSyntheticTerrain(world, options.seed, options.layerVertices(), options.gridCells);
  }
  if (options.pictures) paintPictures(world, options.seed);
  if (import) {
    writer.add(kLocationFile, dem::worldJson(dem::locateWorld(import->raster, import->ground)));
  } else {
    writer.drop(kLocationFile);
  }
  const std::vector<TreeFile> files = treeFiles(world);
  writer.write(rootFiles(files, options.programs()));
  if (import) printImportReport(program, options, *import, world);
}

}  // namespace

int main(int argc, char** argv) {
  return cli::runTool(argc, argv, parseCommandLine,
                      [](const std::string& program, const CommandLine& command) {
                        abandonOnSignals(program);
                        dem::setGiveUp([](const std::string& message) {
                          abandonRun(message, 1);
                        });
                        try {
                          generate(program, command.options);
                        } catch (const std::exception& error) {
                          std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
                          return 1;
                        }
                        return 0;
                      });
}
