// ornilo_datagen: writes the data trees that the two program flavours read at run time:
// the terrain layers (forest, desert, sea), the grid file and the four texture pictures.
// Everything is derived from one seed through a small hash-based value noise, so the same
// options always give the same bytes.

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tools/dem/cut.h"
#include "tools/dem/place.h"
#include "tools/dem/raster.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "ornilo_datagen";
constexpr std::uint64_t kDefaultSeed = 4;
constexpr long kDefaultVertices = 4800;
constexpr long kDefaultGridCells = 24;
constexpr long kMaxVertices = 5'000'000;
constexpr long kMaxGridCells = 4096;

// The square of ground that every layer and the grid cover, in world units.
constexpr double kGroundMin = -20.0;
constexpr double kGroundSize = 40.0;
// World units covered by one copy of a picture on the ground and on the sea.
constexpr double kGroundTileUnits = 7.0;
constexpr double kSeaTileUnits = 9.0;

constexpr int kPictureSize = 128;

// ---------------------------------------------------------------------------------------
// Options

struct Options {
  fs::path out = ".";
  std::uint64_t seed = kDefaultSeed;
  long vertices = kDefaultVertices;
  long gridCells = kDefaultGridCells;
  bool cpp = true;
  bool c = true;
  bool pictures = true;
  bool help = false;
  // Elevation import: the raster, and what is done with it.
  std::string dem;
  std::string demOptionGiven;  // an option that only --dem uses, to refuse it without --dem
  bool verticesGiven = false;
  int band = 1;
  double pixelSize = 30.0;
  double exaggeration = 0.0;
  double seaLevel = 0.0;
  double treeline = 2000.0;
  double maxSlope = 35.0;
  double maxError = 0.0;
  // Any place by its coordinates: the tiles the square touches, cut and imported as --dem.
  std::string place;  // "LAT,LON" as given
  dem::LatLon placeCentre;
  double placeSizeKm = 20.0;
  std::string demSource = dem::kDefaultDemSource;
  std::string landcoverSource = dem::kDefaultLandcoverSource;  // empty: none
  std::string placeOptionGiven;  // an option that only --place uses
  bool quiet = false;
};

// A command line that cannot be used; main prints the usage and ends with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file or directory that cannot be written; main ends with status 1.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "Usage: ornilo_datagen [options]\n"
    "Writes the terrain layers, the grid and the texture pictures of the data trees\n"
    "DIR/CPP and DIR/C (DATA/*.fs and PIXEL/*.png). The same options give the same bytes.\n"
    "\n"
    "Options:\n"
    "  --out DIR        output root (default: the current directory)\n"
    "  --seed N         seed of the terrain and the pictures (default: 4)\n"
    "  --vertices N     about N vertices in each of the forest, desert and sea layers\n"
    "                   (default: 4800)\n"
    "  --grid N         grid cells per side in gridB.fs (default: 24)\n"
    "  --flavour WHICH  the trees to write: CPP, C or both (default: both)\n"
    "  --no-pictures    write only the .fs files\n"
    "  --help           print this text and exit\n"
    "\n"
    "Elevation import: --dem FILE makes the terrain of a real place from any single-band\n"
    "raster GDAL reads (GeoTIFF, SRTM .hgt, Esri ASCII grid, 8- or 16-bit greyscale PNG...).\n"
    "The place fills the square of ground, its longer side across it; no-data cells are\n"
    "holes. The trees are written into a temporary folder inside DIR and moved into place\n"
    "at the end, so a failure leaves the previous trees as they were.\n"
    "  --dem FILE          the elevation raster; heights in metres (or the file's unit)\n"
    "  --band N            the band of FILE to read (default: 1)\n"
    "  --pixel-size M      metres a cell when FILE has no georeferencing (default: 30)\n"
    "  --vertices N        about 2N vertices in forest and desert together, N a layer on\n"
    "                      average (default with --dem: 60000; the ground mesh has about\n"
    "                      N/3 distinct vertices)\n"
    "  --max-error M       stop refining the mesh once no cell is further than M metres\n"
    "                      from it (default: 0, the vertex budget alone)\n"
    "  --exaggeration X    heights times X (default: picked so the highest ground stands\n"
    "                      just above the start view's eye; the value is printed)\n"
    "  --sea-level M       sea level in metres (default: 0)\n"
    "  --treeline M        forest grows up to M metres (default: 2000)\n"
    "  --max-slope D       forest grows on slopes up to D degrees (default: 35)\n"
    "Layers: a triangle is desert when its mean height is at most 2 m above the sea level\n"
    "(sea floor and beach), a corner stands above the tree line, or it is steeper than the\n"
    "maximum slope; every other triangle is forest. The sea layer is every ground triangle\n"
    "with a corner at or below the sea level, flattened onto the sea level; it is empty when\n"
    "no ground is that low. The grid samples the place with --grid cells along its longer\n"
    "side.\n"
    "\n"
    "Any place by its coordinates: --place LAT,LON reads the elevation (and land cover)\n"
    "tiles that a square centred on the point touches, only the blocks it needs, cuts the\n"
    "square in a projection centred on the point into DIR/source/dem.tif and\n"
    "DIR/source/landcover.tif, writes DIR/ATTRIBUTION.txt and imports it as --dem does.\n"
    "  --place LAT,LON        decimal degrees, LAT -90 to 90, LON -180 to 180\n"
    "  --size KM              side of the square, 1 to 200 km (default: 20)\n"
    "  --dem-source T         elevation tiles of one degree: a path or http(s) URL in which\n"
    "                         {lat} (N47, S14) and {lon} (E011, W172) name the south-west\n"
    "                         corner (default: Copernicus DEM GLO-30); a missing tile is sea\n"
    "  --landcover-source T   land-cover tiles of three degrees, or none (default: ESA\n"
    "                         WorldCover 2021 v200)\n"
    "  --quiet                no progress on standard error, only the summary\n";

template <typename Number>
Number parseNumber(std::string_view option, std::string_view text, Number min, Number max) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    throw UsageError(std::string(option) + " needs a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", not '" + std::string(text) + "'");
  }
  return value;
}

void parseFlavour(std::string_view text, Options& options) {
  if (text != "CPP" && text != "C" && text != "both") {
    throw UsageError("--flavour takes CPP, C or both, not '" + std::string(text) + "'");
  }
  options.cpp = text != "C";
  options.c = text != "CPP";
}

constexpr std::array<std::string_view, 17> kValueOptions{
    "--out",          "--seed",      "--vertices",   "--grid",     "--flavour",
    "--dem",          "--band",      "--pixel-size", "--max-error", "--exaggeration",
    "--sea-level",    "--treeline",  "--max-slope",  "--place",    "--size",
    "--dem-source",   "--landcover-source"};

double parseReal(std::string_view option, std::string_view text, double min, double max) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= min) ||
      !(value <= max)) {
    char range[96];
    std::snprintf(range, sizeof range, " needs a number from %g to %g, not '", min, max);
    throw UsageError(std::string(option) + range + std::string(text) + "'");
  }
  return value;
}

// The options of the elevation import; false if `name` is none of them.
bool applyDemOption(std::string_view name, std::string_view value, Options& options) {
  if (name == "--dem") {
    if (value.empty()) throw UsageError("--dem needs a raster file");
    options.dem = std::string(value);
  } else if (name == "--band") {
    options.band = parseNumber<int>(name, value, 1, 65535);
  } else if (name == "--pixel-size") {
    options.pixelSize = parseReal(name, value, 1e-6, 1e7);
  } else if (name == "--max-error") {
    options.maxError = parseReal(name, value, 0.0, 1e7);
  } else if (name == "--exaggeration") {
    options.exaggeration = parseReal(name, value, 1e-6, 1e6);
  } else if (name == "--sea-level") {
    options.seaLevel = parseReal(name, value, -1e5, 1e5);
  } else if (name == "--treeline") {
    options.treeline = parseReal(name, value, -1e5, 1e5);
  } else if (name == "--max-slope") {
    options.maxSlope = parseReal(name, value, 0.0, 90.0);
  } else {
    return false;
  }
  if (name != "--dem") options.demOptionGiven = std::string(name);
  return true;
}

std::string sourceTemplate(std::string_view option, std::string_view value) {
  if (!dem::hasPlaceholders(value))
    throw UsageError(std::string(option) + " needs a path or URL with {lat} and {lon}, not '" +
                     std::string(value) + "'");
  return std::string(value);
}

// The options of --place; false if `name` is none of them.
bool applyPlaceOption(std::string_view name, std::string_view value, Options& options) {
  if (name == "--place") {
    const auto centre = dem::parseLatLon(value);
    if (!centre)
      throw UsageError("--place needs LAT,LON in decimal degrees, LAT from -90 to 90 and LON "
                       "from -180 to 180, not '" + std::string(value) + "'");
    options.place = std::string(value);
    options.placeCentre = *centre;
    return true;
  }
  if (name == "--size") {
    options.placeSizeKm = parseReal(name, value, 1.0, 200.0);
  } else if (name == "--dem-source") {
    options.demSource = sourceTemplate(name, value);
  } else if (name == "--landcover-source") {
    options.landcoverSource = value == "none" ? "" : sourceTemplate(name, value);
  } else {
    return false;
  }
  options.placeOptionGiven = std::string(name);
  return true;
}

bool takesValue(std::string_view name) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
}

void applyValueOption(std::string_view name, std::string_view value, Options& options) {
  if (applyPlaceOption(name, value, options)) return;
  if (applyDemOption(name, value, options)) return;
  if (name == "--out") {
    if (value.empty()) throw UsageError("--out needs a directory");
    options.out = std::string(value);
  } else if (name == "--seed") {
    options.seed = parseNumber<std::uint64_t>(name, value, 0, UINT64_MAX);
  } else if (name == "--vertices") {
    options.vertices = parseNumber<long>(name, value, 1, kMaxVertices);
    options.verticesGiven = true;
  } else if (name == "--grid") {
    options.gridCells = parseNumber<long>(name, value, 1, kMaxGridCells);
  } else {
    parseFlavour(value, options);
  }
}

// Reads the "--name value" and "--name=value" forms; throws UsageError on anything else.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--no-pictures") {
      options.pictures = false;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    const auto equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (!takesValue(name)) throw UsageError("unknown option '" + std::string(arg) + "'");
    if (equals != std::string_view::npos) {
      applyValueOption(name, arg.substr(equals + 1), options);
    } else if (i + 1 < argc) {
      applyValueOption(name, argv[++i], options);
    } else {
      throw UsageError(std::string(name) + " needs a value");
    }
  }
  if (!options.place.empty() && !options.dem.empty())
    throw UsageError("--place and --dem cannot be used together");
  if (options.place.empty() && !options.placeOptionGiven.empty())
    throw UsageError(options.placeOptionGiven + " works only with --place LAT,LON");
  if (options.dem.empty() && options.place.empty() && !options.demOptionGiven.empty())
    throw UsageError(options.demOptionGiven + " works only with --dem FILE");
  return options;
}

// ---------------------------------------------------------------------------------------
// Noise

std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double smootherstep(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

// 0 below `edge0`, 1 above `edge1`, a smooth rise between (either edge may be the larger).
double ramp(double edge0, double edge1, double x) {
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

// Smooth value noise in [0, 1): random values on the integer lattice, blended with a
// quintic fade. Each stream (terrain, forest picture, ...) mixes its own salt into the seed.
class ValueNoise {
 public:
  ValueNoise(std::uint64_t seed, std::uint64_t stream) : key_(mix64(seed ^ mix64(stream))) {}

  double at(double x, double y) const {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const double tx = smootherstep(x - fx);
    const double ty = smootherstep(y - fy);
    const double top = lerp(lattice(ix, iy), lattice(ix + 1, iy), tx);
    const double bottom = lerp(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), tx);
    return lerp(top, bottom, ty);
  }

  // Fractal sum of `octaves` layers, each twice as fine and half as strong; in [0, 1).
  double fbm(double x, double y, int octaves) const {
    double sum = 0.0;
    double weight = 0.5;
    double total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
      // Offsetting each octave keeps the lattice points of the octaves from lining up.
      sum += weight * at(x + 17.31 * octave, y - 9.73 * octave);
      total += weight;
      x *= 2.0;
      y *= 2.0;
      weight *= 0.5;
    }
    return sum / total;
  }

 private:
  double lattice(std::int64_t ix, std::int64_t iy) const {
    const std::uint64_t h =
        mix64(key_ ^ mix64(static_cast<std::uint64_t>(ix) * 0x632be59bd9b4e019ULL +
                           static_cast<std::uint64_t>(iy)));
    return static_cast<double>(h >> 11) * 0x1.0p-53;
  }

  std::uint64_t key_;
};

enum NoiseStream : std::uint64_t {
  kTerrainStream = 1,
  kBorderStream,
  kForestStream,
  kDesertStream,
  kCloudStream,
  kSeaStream,
};

// ---------------------------------------------------------------------------------------
// Terrain

// Rolling hills over the ground square, shaped for the start view (eye at (0, 2, 20) looking
// toward -z): near the eye a valley along x = 0 that fills with sea, between raised sides,
// and hills rising toward the far edge so that they stand against the sky. Heights stay
// within -1.5 .. 3.5, mostly below the eye.
class Terrain {
 public:
  explicit Terrain(std::uint64_t seed) : hills_(seed, kTerrainStream) {}

  // The rolling part alone, before the valley and the far rise shape it: high where the
  // ground stands above its surroundings.
  double hills(double x, double z) const {
    return (hills_.fbm(x / 11.0 + 3.7, z / 11.0 - 1.3, 5) - 0.47) * 7.0;
  }

  double height(double x, double z) const {
    const double inValley = 1.0 / (1.0 + (x / 3.0) * (x / 3.0));
    const double nearShape = ramp(2.0, 12.0, z) * (1.2 * (1.0 - inValley) - 1.9 * inValley);
    const double farRise = 1.6 * ramp(0.0, -18.0, z);
    return softLimit(0.6 + hills(x, z) + nearShape + farRise);
  }

 private:
  // Bends heights beyond -0.5 and 2.5 smoothly toward -1.5 and 3.5.
  static double softLimit(double h) {
    if (h > 2.5) {
      const double over = h - 2.5;
      return 2.5 + over / (1.0 + over);
    }
    if (h < -0.5) {
      const double under = -0.5 - h;
      return -0.5 - under / (1.0 + under);
    }
    return h;
  }

  ValueNoise hills_;
};

using Vertex = dem::WorldVertex;
using Triangle = dem::WorldTriangle;

double groundCoordinate(long index, long cells) {
  return kGroundMin + kGroundSize * static_cast<double>(index) / static_cast<double>(cells);
}

// The ground square cut into cells×cells squares of two triangles each; heights from
// `height(x, z)`. The diagonals alternate so the mesh shows no slant of its own.
template <typename HeightOf>
std::vector<Triangle> meshGround(long cells, HeightOf height) {
  const auto corner = [&](long i, long j) {
    const double x = groundCoordinate(i, cells);
    const double z = groundCoordinate(j, cells);
    return Vertex{x, height(x, z), z};
  };
  std::vector<Triangle> triangles;
  triangles.reserve(static_cast<std::size_t>(2 * cells * cells));
  for (long j = 0; j < cells; ++j) {
    for (long i = 0; i < cells; ++i) {
      dem::appendQuad(triangles, corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
                      corner(i, j + 1), (i + j) % 2 == 0);
    }
  }
  return triangles;
}

// Cells per side of a terrain mesh whose triangles, split evenly between forest and desert,
// give about `vertices` vertices to each: each layer gets cells² triangles, 3·cells² vertices.
long terrainCells(long vertices) {
  return std::max(1L, std::lround(std::sqrt(static_cast<double>(vertices) / 3.0)));
}

// Cells per side of the flat sea mesh: 6·cells² vertices.
long seaCells(long vertices) {
  return std::max(1L, std::lround(std::sqrt(static_cast<double>(vertices) / 6.0)));
}

struct TerrainLayers {
  std::vector<Triangle> forest;
  std::vector<Triangle> desert;
};

// For each triangle, the triangles that share an edge with it. Shared corners are computed
// from the same grid indices, so equal coordinates identify them exactly.
std::vector<std::vector<std::size_t>> edgeNeighbours(const std::vector<Triangle>& triangles) {
  struct EdgeUse {
    std::array<double, 4> ends;  // x and z of both ends, the smaller end first
    std::size_t triangle;
    bool operator<(const EdgeUse& other) const {
      return std::tie(ends, triangle) < std::tie(other.ends, other.triangle);
    }
  };
  std::vector<EdgeUse> uses;
  uses.reserve(triangles.size() * 3);
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    for (std::size_t k = 0; k < 3; ++k) {
      std::array<double, 2> a{triangles[index][k].x, triangles[index][k].z};
      std::array<double, 2> b{triangles[index][(k + 1) % 3].x, triangles[index][(k + 1) % 3].z};
      if (b < a) std::swap(a, b);
      uses.push_back({{a[0], a[1], b[0], b[1]}, index});
    }
  }
  std::sort(uses.begin(), uses.end());
  std::vector<std::vector<std::size_t>> neighbours(triangles.size());
  for (std::size_t k = 1; k < uses.size(); ++k) {
    if (uses[k].ends == uses[k - 1].ends) {
      neighbours[uses[k].triangle].push_back(uses[k - 1].triangle);
      neighbours[uses[k - 1].triangle].push_back(uses[k].triangle);
    }
  }
  return neighbours;
}

// Ground this close to the sea level or below it is always desert: beaches and sea floor.
constexpr double kShoreHeight = 0.3;

// How much a triangle calls for forest: how far it stands above its surroundings, with a
// little noise so that the tree line does not trace a contour exactly. Ground at or below
// the shore always ranks lowest.
double forestRank(const Triangle& t, const Terrain& terrain, const ValueNoise& border) {
  const double x = (t[0].x + t[1].x + t[2].x) / 3.0;
  const double y = (t[0].y + t[1].y + t[2].y) / 3.0;
  const double z = (t[0].z + t[1].z + t[2].z) / 3.0;
  if (y < kShoreHeight) return y - 100.0;
  return terrain.hills(x, z) + 0.3 * y + 0.6 * (border.fbm(x / 3.0, z / 3.0, 3) - 0.5);
}

// Forest takes the higher-ranked half of the triangles, desert the other half: ranking
// rather than a fixed height keeps the two halves about the same size, and ranking by the
// local hills rather than the height puts forest on hilltops near the viewer too.
std::vector<bool> forestByRank(const std::vector<Triangle>& triangles, const Terrain& terrain,
                               std::uint64_t seed) {
  const ValueNoise border(seed, kBorderStream);
  std::vector<std::pair<double, std::size_t>> ranked;
  ranked.reserve(triangles.size());
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    ranked.emplace_back(forestRank(triangles[index], terrain, border), index);
  }
  std::vector<bool> isForest(triangles.size(), false);
  const auto half = ranked.begin() + static_cast<std::ptrdiff_t>(ranked.size() / 2);
  std::nth_element(ranked.begin(), half, ranked.end());
  for (auto it = half; it != ranked.end(); ++it) isForest[it->second] = true;
  return isForest;
}

// A triangle with two or more neighbours in the other layer sticks out of its own like a
// tooth; handing it over files the saw-tooth off the tree line. Teeth come in both layers
// alike, so the two halves stay about the same size. Each hand-over is seen by the
// triangles after it, so a tooth and its neighbour never swap places.
void smoothBorder(std::vector<bool>& isForest,
                  const std::vector<std::vector<std::size_t>>& neighbours) {
  for (std::size_t index = 0; index < isForest.size(); ++index) {
    const auto others =
        std::count_if(neighbours[index].begin(), neighbours[index].end(),
                      [&](std::size_t other) { return isForest[other] != isForest[index]; });
    if (others >= 2) isForest[index] = !isForest[index];
  }
}

TerrainLayers splitByHeight(const std::vector<Triangle>& triangles, const Terrain& terrain,
                            std::uint64_t seed) {
  std::vector<bool> isForest = forestByRank(triangles, terrain, seed);
  smoothBorder(isForest, edgeNeighbours(triangles));
  TerrainLayers layers;
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    (isForest[index] ? layers.forest : layers.desert).push_back(triangles[index]);
  }
  return layers;
}

// ---------------------------------------------------------------------------------------
// Data files

// Zero is written as "0", never "-0".
double tidy(double value) { return value + 0.0; }

// Appends a word and its numbers as one record line, each number as "%.4g" writes it
// (std::to_chars gives the same characters, several times faster).
template <std::size_t N>
void appendRecord(std::string& out, char word, const std::array<double, N>& numbers) {
  char line[16 + 16 * N];
  char* end = line;
  *end++ = word;
  for (const double number : numbers) {
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line, tidy(number), std::chars_format::general, 4).ptr;
  }
  *end++ = '\n';
  out.append(line, end);
}

void appendLayerRecord(std::string& out, const Vertex& v, double tileUnits) {
  appendRecord<5>(out, 'v', {(v.x - kGroundMin) / tileUnits, (v.z - kGroundMin) / tileUnits,
                             v.x, v.y, v.z});
}

void appendGridRecord(std::string& out, const Vertex& v) {
  appendRecord<3>(out, 'g', {v.x, v.y, v.z});
}

std::string layerText(const std::vector<Triangle>& triangles, double tileUnits) {
  std::string text;
  for (const Triangle& triangle : triangles) {
    for (const Vertex& v : triangle) appendLayerRecord(text, v, tileUnits);
  }
  return text;
}

std::string gridText(const std::vector<Triangle>& triangles) {
  std::string text;
  for (const Triangle& triangle : triangles) {
    for (const Vertex& v : triangle) appendGridRecord(text, v);
  }
  return text;
}

struct OutputFile {
  std::string name;  // path below the flavour tree, e.g. "DATA/forest.fs"
  std::string bytes;
};

std::vector<OutputFile> dataFiles(const Options& options) {
  const Terrain terrain(options.seed);
  const auto height = [&](double x, double z) { return terrain.height(x, z); };
  const auto seaLevel = [](double, double) { return 0.0; };
  const TerrainLayers layers =
      splitByHeight(meshGround(terrainCells(options.vertices), height), terrain, options.seed);
  return {
      {"DATA/forest.fs", layerText(layers.forest, kGroundTileUnits)},
      {"DATA/desert.fs", layerText(layers.desert, kGroundTileUnits)},
      {"DATA/seaoce.fs",
       layerText(meshGround(seaCells(options.vertices), seaLevel), kSeaTileUnits)},
      {"DATA/gridB.fs", gridText(meshGround(options.gridCells, height))},
  };
}

// ---------------------------------------------------------------------------------------
// Pictures

struct Rgba {
  double r, g, b, a;  // each in 0 .. 1
};

Rgba mixColour(const Rgba& from, const Rgba& to, double t) {
  return {lerp(from.r, to.r, t), lerp(from.g, to.g, t), lerp(from.b, to.b, t),
          lerp(from.a, to.a, t)};
}

// Distance from the nearest whole number, times two: a triangle wave in 0 .. 1.
double triangleWave(double x) { return 2.0 * std::fabs(x - std::floor(x + 0.5)); }

// Canopy seen from above: patches of darker and lighter green with crowns and speckles.
Rgba paintForest(const ValueNoise& noise, double u, double v) {
  const double patches = noise.fbm(u / 40.0, v / 40.0, 3);
  const double crowns = noise.fbm(u / 5.0 + 50.0, v / 5.0, 3);
  const double grain = noise.at(u / 1.3 + 90.0, v / 1.3);
  const double tone =
      clamp01(0.5 + 0.9 * (patches - 0.5) + 1.1 * (crowns - 0.5) + 0.25 * (grain - 0.5));
  const Rgba shade{0.06, 0.20, 0.07, 1.0};
  const Rgba light{0.33, 0.55, 0.20, 1.0};
  return mixColour(shade, light, ramp(0.15, 0.9, tone));
}

// Sand with wind ripples that wander; a few softer, slightly see-through patches.
Rgba paintDesert(const ValueNoise& noise, double u, double v) {
  const double dunes = noise.fbm(u / 36.0, v / 36.0, 3);
  const double ripple =
      triangleWave(v / 6.0 + u / 20.0 + 5.0 * noise.fbm(u / 30.0 + 20.0, v / 30.0, 2));
  const double grain = noise.at(u / 1.2 + 70.0, v / 1.2);
  const double tone =
      clamp01(0.5 + 0.9 * (dunes - 0.5) + 0.3 * (ripple - 0.5) + 0.2 * (grain - 0.5));
  const Rgba dark{0.66, 0.52, 0.33, 1.0};
  const Rgba bright{0.93, 0.82, 0.60, 1.0};
  Rgba colour = mixColour(dark, bright, tone);
  colour.a = 1.0 - 0.07 * ramp(0.62, 0.8, noise.fbm(u / 24.0 + 40.0, v / 24.0 + 40.0, 3));
  return colour;
}

// White clouds whose density fades to clear gaps.
Rgba paintCloud(const ValueNoise& noise, double u, double v) {
  const double density = ramp(0.4, 0.72, noise.fbm(u / 34.0, v / 34.0, 5));
  const double shade = noise.fbm(u / 10.0 + 30.0, v / 10.0, 2);
  const double white = 0.86 + 0.14 * clamp01(0.4 + 0.6 * shade + 0.3 * density);
  return {white, white, white, 0.9 * density};
}

// Blue water with wave crests; translucent, a little more opaque where the crests are.
Rgba paintSea(const ValueNoise& noise, double u, double v) {
  const double depth = noise.fbm(u / 32.0, v / 32.0, 3);
  const double wave =
      triangleWave((u + 0.6 * v) / 11.0 + 3.0 * noise.fbm(u / 18.0 + 10.0, v / 18.0, 2));
  const double crest = std::pow(1.0 - wave, 6.0) * noise.fbm(u / 12.0 + 60.0, v / 12.0, 2);
  const Rgba deep{0.0, 0.26, 0.52, 0.68};
  const Rgba shallow{0.04, 0.42, 0.62, 0.6};
  const Rgba foam{0.7, 0.88, 0.95, 0.7};
  return mixColour(mixColour(deep, shallow, depth), foam, 0.6 * crest);
}

struct PictureKind {
  const char* name;  // path below the flavour tree
  NoiseStream stream;
  bool alpha;
  Rgba (*paint)(const ValueNoise&, double u, double v);
};

constexpr std::array kPictures{
    PictureKind{"PIXEL/forest.png", kForestStream, false, paintForest},
    PictureKind{"PIXEL/desert.png", kDesertStream, true, paintDesert},
    PictureKind{"PIXEL/cloud.png", kCloudStream, true, paintCloud},
    PictureKind{"PIXEL/sea.png", kSeaStream, true, paintSea},
};

std::uint8_t toByte(double channel) {
  return static_cast<std::uint8_t>(std::lround(255.0 * clamp01(channel)));
}

std::vector<std::uint8_t> paintPixels(const PictureKind& kind, std::uint64_t seed) {
  const ValueNoise noise(seed, kind.stream);
  std::vector<std::uint8_t> pixels;
  pixels.reserve(kPictureSize * kPictureSize * 4);
  for (int row = 0; row < kPictureSize; ++row) {
    for (int column = 0; column < kPictureSize; ++column) {
      const Rgba colour = kind.paint(noise, column + 0.5, row + 0.5);
      pixels.insert(pixels.end(), {toByte(colour.r), toByte(colour.g), toByte(colour.b)});
      if (kind.alpha) pixels.push_back(toByte(colour.a));
    }
  }
  return pixels;
}

// Encodes the picture as an 8-bit truecolour PNG, with alpha when the kind has it.
std::string encodePng(const PictureKind& kind, const std::vector<std::uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPictureSize;
  image.height = kPictureSize;
  image.format = kind.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
      bytes.resize(size);
      return bytes;
    }
  }
  const std::string message = image.message;
  png_image_free(&image);
  throw WriteError(std::string("cannot encode ") + kind.name + ": " + message);
}

std::vector<OutputFile> pictureFiles(const Options& options) {
  std::vector<OutputFile> files;
  for (const PictureKind& kind : kPictures) {
    files.push_back({kind.name, encodePng(kind, paintPixels(kind, options.seed))});
  }
  return files;
}

// ---------------------------------------------------------------------------------------
// Output

std::string describe(const fs::path& path, const char* what) {
  return std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno);
}

// Writes the bytes to a temporary file beside `path` and renames it into place, so a reader
// never sees a half-written file.
void writeFileAtomically(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error)
    throw WriteError("cannot create directory " + path.parent_path().string() + ": " +
                     error.message());
  fs::path temporary = path;
  temporary += ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw WriteError(describe(temporary, "create"));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int savedErrno = errno;
  if (std::fclose(file) != 0 || !written) {
    if (!written) errno = savedErrno;
    const std::string message = describe(temporary, "write");
    std::remove(temporary.c_str());
    throw WriteError(message);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = describe(path, "replace");
    std::remove(temporary.c_str());
    throw WriteError(message);
  }
}

std::vector<std::string> selectedTrees(const Options& options) {
  std::vector<std::string> trees;
  if (options.cpp) trees.emplace_back("CPP");
  if (options.c) trees.emplace_back("C");
  return trees;
}

void generate(const Options& options) {
  std::vector<OutputFile> files = dataFiles(options);
  if (options.pictures) {
    for (OutputFile& picture : pictureFiles(options)) files.push_back(std::move(picture));
  }
  for (const std::string& tree : selectedTrees(options)) {
    for (const OutputFile& file : files)
      writeFileAtomically(options.out / tree / file.name, file.bytes);
  }
}

// ---------------------------------------------------------------------------------------
// Elevation import

constexpr long kDefaultDemVertices = 60000;
// Cells on the longer side of the raster the mesher works on; larger files are read
// decimated to this size.
constexpr int kDemWorkingSide = 4000;

std::vector<OutputFile> placeFiles(const dem::Place& place) {
  return {
      {"DATA/forest.fs", layerText(place.forest, kGroundTileUnits)},
      {"DATA/desert.fs", layerText(place.desert, kGroundTileUnits)},
      {"DATA/seaoce.fs", layerText(place.sea, kSeaTileUnits)},
      {"DATA/gridB.fs", gridText(place.grid)},
  };
}

// Files written before the trees (the cut rasters of --place, its attribution), each moved
// from where it was made to where it belongs along with the trees, and the name the report
// gives the raster.
struct StagedFiles {
  std::string rasterName;
  std::vector<std::pair<fs::path, fs::path>> moves;  // from, to
};

// Writes every file of every tree into a fresh folder inside `out` and only then renames
// them into place: a failure on the way (a full disk, say) leaves the previous trees whole.
void writeTreesThroughTemporary(const fs::path& out, const std::vector<std::string>& trees,
                                const std::vector<OutputFile>& files,
                                const StagedFiles& staged = {}) {
  std::error_code error;
  fs::create_directories(out, error);
  if (error) throw WriteError("cannot create directory " + out.string() + ": " + error.message());
  std::string pattern = (out / ".ornilo_datagen.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw WriteError(describe(pattern, "create"));
  const fs::path temporary = pattern;
  try {
    for (const std::string& tree : trees) {
      for (const OutputFile& file : files)
        writeFileAtomically(temporary / tree / file.name, file.bytes);
    }
    // Every folder first, so nothing is replaced unless every file can be.
    for (const auto& [from, to] : staged.moves) {
      fs::create_directories(to.parent_path(), error);
      if (error)
        throw WriteError("cannot create directory " + to.parent_path().string() + ": " +
                         error.message());
    }
    for (const std::string& tree : trees) {
      for (const OutputFile& file : files) {
        const fs::path folder = (out / tree / file.name).parent_path();
        fs::create_directories(folder, error);
        if (error)
          throw WriteError("cannot create directory " + folder.string() + ": " + error.message());
      }
    }
    for (const std::string& tree : trees) {
      for (const OutputFile& file : files) {
        const fs::path target = out / tree / file.name;
        if (std::rename((temporary / tree / file.name).c_str(), target.c_str()) != 0)
          throw WriteError(describe(target, "replace"));
      }
    }
    for (const auto& [from, to] : staged.moves) {
      if (std::rename(from.c_str(), to.c_str()) != 0) throw WriteError(describe(to, "replace"));
    }
  } catch (...) {
    fs::remove_all(temporary, error);
    throw;
  }
  fs::remove_all(temporary, error);
}

struct ImportTimes {
  double read = 0.0;   // opening and reading the raster
  double total = 0.0;  // everything, the files written
};

void printPlaceReport(const Options& options, const std::string& rasterName,
                      const dem::PlaceRaster& raster, const dem::Place& place,
                      const ImportTimes& times) {
  std::printf("%s: %dx%d cells, %s\n", rasterName.c_str(), raster.fileWidth,
              raster.fileHeight, raster.georeference.c_str());
  std::printf("worked at %dx%d cells of %.4g x %.4g m ", raster.raster.width,
              raster.raster.height, raster.cellWidth, raster.cellHeight);
  if (raster.step == 1) {
    std::printf("(full resolution)\n");
  } else {
    std::printf("(decimated: one cell in %d each way)\n", raster.step);
  }
  std::printf("exaggeration %g%s\n", place.exaggeration,
              options.exaggeration > 0.0 ? "" : " (picked from the relief)");
  std::printf("ground mesh %zu vertices; layer vertices: forest %zu, desert %zu, sea %zu, "
              "grid %zu\n",
              place.meshVertices, 3 * place.forest.size(), 3 * place.desert.size(),
              3 * place.sea.size(), 3 * place.grid.size());
  std::printf("error max %.3g m, RMS %.3g m\n", place.maxError, place.rmsError);
  std::printf("done in %.2f s (reading %.2f s, meshing %.2f s, layers and files %.2f s)\n",
              times.total, times.read, place.meshSeconds,
              times.total - times.read - place.meshSeconds);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void importPlace(const Options& options, const StagedFiles& staged = {}) {
  const auto start = std::chrono::steady_clock::now();
  dem::ReadOptions read;
  read.band = options.band;
  read.pixelSize = options.pixelSize;
  read.maxSide = kDemWorkingSide;
  const dem::PlaceRaster raster = dem::readRaster(options.dem, read);
  dem::requireValidBlock(options.dem, raster.raster);
  ImportTimes times;
  times.read = secondsSince(start);

  dem::PlaceOptions shape;
  shape.groundMin = kGroundMin;
  shape.groundSize = kGroundSize;
  shape.seaLevel = options.seaLevel;
  shape.treeline = options.treeline;
  shape.maxSlope = options.maxSlope;
  shape.exaggeration = options.exaggeration;
  const long vertices = options.verticesGiven ? options.vertices : kDefaultDemVertices;
  shape.limits.maxVertices = static_cast<std::size_t>(std::max(4L, vertices / 3));
  shape.limits.maxError = options.maxError;
  shape.gridCells = options.gridCells;
  const dem::Place place = dem::buildPlace(raster.raster, raster.cellWidth, raster.cellHeight,
                                           shape);

  std::vector<OutputFile> files = placeFiles(place);
  if (options.pictures) {
    for (OutputFile& picture : pictureFiles(options)) files.push_back(std::move(picture));
  }
  writeTreesThroughTemporary(options.out, selectedTrees(options), files, staged);
  times.total = secondsSince(start);
  printPlaceReport(options, staged.rasterName.empty() ? options.dem : staged.rasterName, raster,
                   place, times);
}

// The outermost folder of `path` that does not exist yet; empty when `path` exists.
fs::path firstMissingFolder(const fs::path& path) {
  std::error_code error;
  fs::path missing;
  for (fs::path folder = fs::absolute(path, error); !folder.empty() && !fs::exists(folder, error);
       folder = folder.parent_path())
    missing = folder;
  return missing;
}

bool holdsNoFile(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (!entry.is_directory()) return false;
  return !error;
}

// A fresh folder inside `out` for what --place cuts before the import, removed at the end
// with whatever is left in it, so a failure leaves `out` as it was (and no `out` at all if
// there was none).
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& out) : created_(firstMissingFolder(out)) {
    std::error_code error;
    fs::create_directories(out, error);
    if (error)
      throw WriteError("cannot create directory " + out.string() + ": " + error.message());
    std::string pattern = (out / ".ornilo_place.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw WriteError(describe(pattern, "create"));
    path_ = pattern;
  }
  ~StagingFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
    if (!created_.empty() && holdsNoFile(created_)) fs::remove_all(created_, error);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path created_;  // the folders made for `out`
  fs::path path_;
};

// --place: the tiles cut into a staging folder, then the ordinary import of the cut raster;
// the cut rasters and ATTRIBUTION.txt move into DIR with the trees, or not at all.
void importCoordinates(const Options& options) {
  dem::PlaceRequest request;
  request.centre = options.placeCentre;
  request.sizeKm = options.placeSizeKm;
  request.demSource = options.demSource;
  request.landcoverSource = options.landcoverSource;
  request.maxSide = kDemWorkingSide;
  request.progress = !options.quiet && isatty(STDERR_FILENO);
  const StagingFolder staging(options.out);
  const dem::CutPlace cut = dem::cutPlace(request, staging.path().string());
  for (const std::string& line : cut.summary) std::printf("%s\n", line.c_str());
  std::fflush(stdout);

  Options imported = options;
  imported.dem = cut.dem;
  // LAND-COVER HOOK: once the import takes --landcover and --classes, hand it the cut
  // raster here (imported.landcover = cut.landcover, when not empty) so its classes shape
  // the layers; --classes then applies to --place as it does to --landcover.
  const fs::path kept = options.out / "source";
  StagedFiles staged{(kept / "dem.tif").string(),
                     {{cut.dem, kept / "dem.tif"},
                      {cut.attribution, options.out / "ATTRIBUTION.txt"}}};
  if (!cut.landcover.empty()) staged.moves.emplace_back(cut.landcover, kept / "landcover.tif");
  importPlace(imported, staged);
  // Without land cover, a cut of an earlier place must not pass for this one's.
  std::error_code error;
  if (cut.landcover.empty()) fs::remove(kept / "landcover.tif", error);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\n\n%s", kProgram, error.what(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    if (!options.place.empty()) {
      importCoordinates(options);
    } else if (options.dem.empty()) {
      generate(options);
    } else {
      importPlace(options);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
