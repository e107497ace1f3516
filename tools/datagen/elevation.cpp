/*
 * Turns an elevation raster into the layers and grid of a world, then reports on it from the
 * figures the import left behind. importElevation reads and checks the raster, fills its voids,
 * meshes it together with any land cover, and moves the triangles into the World. What remains
 * travels in ElevationImport to printImportReport, which needs the same World, filled, because the
 * triangle counts can only be taken there after the move. The start time travels too, so work a
 * caller does between the two calls counts in the total.
 */
#include "tools/datagen/elevation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace datagen {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ElevationImport importElevation(const Options& options, World& world) {
  ElevationImport import;
  import.name = options.dem;
  import.start = std::chrono::steady_clock::now();
  dem::ReadOptions read = options.read;
  read.errorBound = options.layering.limits.maxError;
  import.raster = dem::readRaster(options.dem, read);
  // Stands before fillVoids, so the check sees the cells as they were read.
  dem::requireValidBlock(options.dem, import.raster.raster, import.raster.noData);
  // Before the land cover's thread starts: it reads the raster too.
  import.noDataShares = dem::fillVoids(import.raster.raster);
  // The land cover is read while the mesh is built; layerGround waits for it. Declared after
  // `import`, it goes first, so its thread never outlives the raster it reads from.
  dem::PendingCover cover;
  if (options.laysLandCover()) {
    cover = dem::startReadingLandCover(options.landcover, import.raster, options.dem);
  }
  import.readSeconds = secondsSince(import.start);

  // A copy, so the budget set here stays out of the caller's options. With 300000 layer vertices
  // asked for, the mesh gets 100000 vertices, so about 200000 triangles, or 600000 layer vertices.
  // A request of 1 divides to 0 and is raised to 4.
  dem::LayeringOptions layering = options.layering;
  // A mesh of V vertices has about 2V triangles: N/3 vertices make about 2N layer vertices
  // in forest and desert together.
  layering.limits.maxVertices = static_cast<std::size_t>(std::max(4L, options.layerVertices() / 3));
  import.ground = dem::layerGround(import.raster.raster, import.raster.cellWidth,
                                 import.raster.cellHeight, layering, options.gridCells, cover);
  // Not valid when no reading was started; the name then stays empty and the report leaves the
  // land cover out.
  if (cover.valid()) {
    import.landCoverName = options.landcover.file;
    import.landCoverCounts = dem::countCovers(cover.get());
    import.landCoverWarning = cover.get().warning;
  }
  import.raster.raster.releaseCells();
  world.layers = std::move(import.ground.world.layers);
  world.grid = std::move(import.ground.world.grid);
  return import;
}

void printImportReport(const std::string& program, const Options& options,
                       const ElevationImport& import, const World& world) {
  const double totalSeconds = secondsSince(import.start);
  const dem::ElevationRaster& raster = import.raster;
  const dem::LayeredGround& ground = import.ground;
  std::printf("%s: %dx%d cells, %s\n", import.name.c_str(), raster.fileWidth, raster.fileHeight,
              raster.georeference.c_str());
  const std::string noData = dem::describeNoData(raster.noData);
  if (!noData.empty()) std::printf("%s\n", noData.c_str());
  const std::string shares = dem::describeNoDataShares(import.noDataShares);
  if (!shares.empty()) std::printf("%s\n", shares.c_str());
  std::printf("%s\n", dem::describeHolding(raster.holding).c_str());
  std::printf("worked at %dx%d cells of %.4g x %.4g m ", raster.raster.width,
              raster.raster.height, raster.cellWidth, raster.cellHeight);
  if (raster.step == 1) {
    std::printf("(full resolution)\n");
  } else {
    std::printf("(decimated: one cell in %d each way)\n", raster.step);
  }
  if (!import.landCoverName.empty()) {
    std::printf("%s\n", dem::describeCover(import.landCoverName, import.landCoverCounts).c_str());
  }
  // A negative agreement means there is no figure to print; 0 is a real result and is printed.
  if (ground.agreement >= 0.0) {
    std::printf("land cover agreement %.1f%% (classified cells whose triangle carries their "
                "class's layer)\n",
                100.0 * ground.agreement);
  }
  // Standard output is flushed first, so the warning keeps its place when both streams go to one
  // terminal.
  if (!import.landCoverWarning.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), import.landCoverWarning.c_str());
  }
  std::printf("base %.1f m%s\n", ground.baseMetres,
              ground.baseMetres == options.layering.seaLevel ? " (the sea level)"
                                                             : " (the place's low ground)");
  std::printf("exaggeration %g (%s)\n", ground.exaggeration, ground.exaggerationReason.c_str());
  std::printf("ground mesh %zu vertices; layer vertices:", ground.meshVertices);
  // Goes by the layer table, not by the map, so the order is fixed and a layer absent from the
  // world prints 0.
  for (const layers::Layer& row : layers::kLayers) {
    const auto triangles = world.layers.find(row.name);
    std::printf(" %s %zu,", std::string(row.name).c_str(),
                triangles == world.layers.end() ? 0 : 3 * triangles->second.size());
  }
  std::printf(" grid %zu\n", 3 * world.grid.size());
  std::printf("error max %.3g m, RMS %.3g m\n", ground.maxError, ground.rmsError);
  // The last figure is what remains: 10 s in all with 3 s reading and 5 s meshing leaves 2 s. The
  // reading time stops once the land cover's thread is started, not when it ends.
  std::printf("done in %.2f s (reading %.2f s, meshing %.2f s, layers and files %.2f s)\n",
              totalSeconds, import.readSeconds, ground.meshSeconds,
              totalSeconds - import.readSeconds - ground.meshSeconds);
}

}  // namespace datagen
