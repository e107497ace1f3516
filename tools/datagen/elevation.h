// The elevation import: a raster read through GDAL becomes the layers and the grid of a
// world, with a report of what was done.
#pragma once

#include <chrono>
#include <string>

#include "tools/datagen/options.h"
#include "tools/datagen/treefiles.h"
#include "tools/dem/layering.h"
#include "tools/dem/nodata.h"
#include "tools/dem/raster.h"

namespace datagen {

// What the import found and did, for the report.
struct ElevationImport {
  std::string name;         // the raster as the report names it (--dem, or what --place kept)
  dem::ElevationRaster raster;  // the raster's size and cells; its heights are freed once meshed
  dem::NoDataShares noDataShares;  // the cells without data filled and laid around
  dem::LayeredGround ground;  // the mesh's figures; its layers and grid are moved to the world
  std::chrono::steady_clock::time_point start;  // when the import began
  double readSeconds = 0.0;
  // The land cover as the report names it (--landcover, or what --place kept; empty without
  // land cover), and its cells of each cover.
  std::string landCoverName;
  dem::CoverCounts landCoverCounts{};
  std::string landCoverWarning;  // when the class map seems not to fit the file; else empty
};

// Reads options.dem, and the land cover when one is given, and fills every layer and the grid
// of `world`. Throws dem::ImportError for a raster that cannot be read or used.
ElevationImport importElevation(const Options& options, World& world);

// What the import did, on standard output, once the files are written: the time it took
// counts everything since the import began, writing too. A warning about the land cover
// goes to standard error, after `program`'s name.
void printImportReport(const std::string& program, const Options& options,
                       const ElevationImport& import, const World& world);

}  // namespace datagen
