#include "tools/datagen/terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/datagen/noise.h"

namespace datagen {
namespace {

// Rolling hills over the ground square, shaped for the start view (eye at (0, 2, 20) looking
// toward -z): near the eye a valley along x = 0 that fills with sea, between raised sides,
// and hills rising toward the far edge so that they stand against the sky. Heights stay
// within -1.5 .. 3.5, mostly below the eye.
class Terrain {
 public:
  explicit Terrain(std::uint64_t seed) : hills_(seed, Stream::Terrain) {}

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

double groundCoordinate(long index, long cells) {
  return kGroundMin + kGroundSize * static_cast<double>(index) / static_cast<double>(cells);
}

// The ground square cut into cells×cells squares of two triangles each; heights from
// `height(x, z)`. The diagonals alternate so the mesh shows no slant of its own.
template <typename HeightOf>
Triangles meshGround(long cells, HeightOf height) {
  const auto corner = [&](long i, long j) {
    const double x = groundCoordinate(i, cells);
    const double z = groundCoordinate(j, cells);
    return Vertex{x, height(x, z), z};
  };
  Triangles triangles;
  triangles.reserve(static_cast<std::size_t>(2 * cells * cells));
  for (long j = 0; j < cells; ++j) {
    for (long i = 0; i < cells; ++i) {
      appendQuad(triangles, corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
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

// For each triangle, the triangles that share an edge with it. Shared corners are computed
// from the same grid indices, so equal coordinates identify them exactly.
std::vector<std::vector<std::size_t>> edgeNeighbours(const Triangles& triangles) {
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
std::vector<bool> forestByRank(const Triangles& triangles, const Terrain& terrain,
                               std::uint64_t seed) {
  const ValueNoise border(seed, Stream::Border);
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

constexpr const layers::Layer& kForest = layers::layer("forest");
constexpr const layers::Layer& kDesert = layers::layer("desert");
constexpr const layers::Layer& kSea = layers::layer("sea");

// The hills' triangles, the higher half forest and the lower half desert.
void splitByHeight(World& world, const Triangles& triangles, const Terrain& terrain,
                   std::uint64_t seed) {
  std::vector<bool> isForest = forestByRank(triangles, terrain, seed);
  smoothBorder(isForest, edgeNeighbours(triangles));
  Triangles& forest = world.layer(kForest);
  Triangles& desert = world.layer(kDesert);
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    (isForest[index] ? forest : desert).push_back(triangles[index]);
  }
}

}  // namespace

void makeSyntheticTerrain(World& world, std::uint64_t seed, long vertices, long gridCells) {
  const Terrain terrain(seed);
  const auto height = [&](double x, double z) { return terrain.height(x, z); };
  const auto seaLevel = [](double, double) { return 0.0; };
  splitByHeight(world, meshGround(terrainCells(vertices), height), terrain, seed);
  world.layer(kSea) = meshGround(seaCells(vertices), seaLevel);
  world.grid = meshGround(gridCells, height);
}

}  // namespace datagen
