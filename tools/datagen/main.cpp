// ornilo_datagen: writes the data trees that the two program flavours read at run time: the
// terrain layers, the grid file and the texture pictures. The world comes from the synthetic
// terrain, from an elevation raster (--dem), from the tiles around a point (--place) or
// around a recorded track (--track);
// whichever it is, it is written by the same writer, all or nothing. The same options always
// give the same bytes. One run at a time writes a folder; its network reads share a byte
// budget, and GDAL's own messages are collected, shown only with --verbose.

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"
#include "tools/datagen/coordinates.h"
#include "tools/datagen/elevation.h"
#include "tools/datagen/options.h"
#include "tools/datagen/pictures.h"
#include "tools/datagen/terrain.h"
#include "tools/datagen/treefiles.h"
#include "tools/datagen/writer.h"
#include "tools/dem/budget.h"
#include "tools/dem/fetch.h"
#include "tools/dem/location.h"
#include "tools/dem/tiles.h"

namespace {

using namespace datagen;

// Where the world of an import lies; a world of another kind lies nowhere, so a location
// left by an earlier import goes.
const std::filesystem::path kLocationFile = "source/world.json";

constexpr std::string_view kRemotePrefix = "/vsicurl/";

// The rasters of --dem and --landcover that are read over the network, without the prefix.
std::vector<std::string> remoteRasters(const Options& options) {
  std::vector<std::string> urls;
  for (const std::string& path : {options.dem, options.landcover.file})
    if (path.starts_with(kRemotePrefix)) urls.push_back(path.substr(kRemotePrefix.size()));
  return urls;
}

// A remote raster is read within a budget of a few times its size, and a transfer given up
// on time twice ends the run, as a tile's does; GDAL tells of those only in its debugging
// messages of network reads.
void watchRemoteRasters(const Options& options, dem::MessageCollector& messages) {
  const std::vector<std::string> urls = remoteRasters(options);
  if (urls.empty()) return;
  if (!CPLGetConfigOption("CPL_DEBUG", nullptr)) CPLSetConfigOption("CPL_DEBUG", "VSICURL");
  dem::setNetworkDefaults("");
  long long size = 0;
  for (const std::string& url : urls) {
    messages.watchTile(url, "cannot read " + std::string(kRemotePrefix) + dem::displayName(url));
    VSIStatBufL status;
    if (VSIStatL((std::string(kRemotePrefix) + url).c_str(), &status) == 0) size += status.st_size;
  }
  dem::setByteBudget(dem::budgetFor(size));
}

// The one line of a run that failed: a remote raster that timed out says so, whatever GDAL
// made of it ("does not exist in the file system").
std::string refusal(const std::exception& error, const Options& options,
                    const dem::MessageCollector& messages) {
  for (const std::string& url : remoteRasters(options)) {
    const dem::Fault fault = dem::faultFromMessages(messages.messages(), url);
    if (fault.kind == dem::FaultKind::kTimeout)
      return dem::describeFault("cannot read " + std::string(kRemotePrefix) +
                                    dem::displayName(url), fault);
  }
  return error.what();
}

void generate(const std::string& program, const Options& given,
              dem::MessageCollector& messages) {
  Options options = given;
  // Before any input is read: a second run on the same DIR is refused at once.
  const OutputLock lock(options.out);
  watchRemoteRasters(options, messages);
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
                        // GDAL's and PROJ's messages of the whole run, off the terminal
                        // unless --verbose: the run's own line says what failed.
                        dem::showLibraryMessages(command.options.verbose);
                        dem::MessageCollector messages;
                        try {
                          generate(program, command.options, messages);
                        } catch (const std::exception& error) {
                          std::fprintf(stderr, "%s: %s\n", program.c_str(),
                                       refusal(error, command.options, messages).c_str());
                          return 1;
                        }
                        return 0;
                      });
}
