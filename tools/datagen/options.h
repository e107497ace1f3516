// The generator's command line: what it writes, where, and how an elevation raster becomes
// a world. Parsed with CLI11 in options.cpp, where each option is declared once, with its
// help, its range and the field it sets; the help is generated from those declarations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli.h"
#include "tools/dem/cut.h"
#include "tools/dem/landcover.h"
#include "tools/dem/layering.h"
#include "tools/dem/raster.h"

namespace datagen {

// About this many vertices in each layer when --vertices is not given: the shipped terrain's
// count, and more for an elevation raster, whose detail a coarse mesh would lose.
inline constexpr long kSyntheticVertices = 4800;
inline constexpr long kElevationVertices = 60000;

// Every value starts as its default: the initialisers here and in the import's option
// structs (dem::ReadOptions, dem::LayeringOptions, dem::LandCoverOptions, dem::PlaceRequest)
// are the only place a default is set.
struct Options {
  // The world, whatever makes it.
  std::filesystem::path out = ".";
  std::uint64_t seed = 4;
  std::optional<long> vertices;  // unset: kSyntheticVertices, or kElevationVertices with
                                 // --dem or --place
  long gridCells = 24;
  std::string flavour = "both";  // the programs to write for: "CPP", "C" or "both"
  bool pictures = true;
  bool quiet = false;  // no progress on standard error
  bool verbose = false;  // GDAL's and PROJ's messages on standard error too

  // The elevation import: the raster (empty: the synthetic terrain) and how it is read and
  // turned into layers. The mesher's vertex budget follows from the vertices a layer.
  std::string dem;
  dem::ReadOptions read;
  dem::LayeringOptions layering;
  // The land cover laid on the elevation (no file: the elevation rule alone).
  dem::LandCoverOptions landcover;

  // Any place by its coordinates (--place): the square cut from tiled sources, then
  // imported as the raster of --dem is. The request's centre is set only with placeGiven.
  bool placeGiven = false;
  dem::PlaceRequest placeRequest;
  bool sizeGiven = false;

  // A world around recorded tracks (--track, once or more): the square around them all, cut
  // as --place cuts, with true heights unless --exaggeration is given.
  std::vector<std::string> tracks;

  bool importsTrack() const { return !tracks.empty(); }
  bool importsPlace() const { return placeGiven || importsTrack(); }
  bool laysLandCover() const { return !landcover.file.empty(); }
  bool importsElevation() const { return !dem.empty() || placeGiven; }
  long layerVertices() const;
  std::vector<std::string> programs() const;  // the programs to write for, e.g. {"CPP", "C"}
};

using cli::UsageError;  // what parseCommandLine throws for a command line it refuses

// What the command line asks for: the options, or the help when --help is given.
struct CommandLine {
  Options options;
  std::string help;  // not empty: print it and end
};

// `program` is the name the help's usage line shows. Throws UsageError.
CommandLine parseCommandLine(const std::string& program, int argc, const char* const* argv);

}  // namespace datagen
