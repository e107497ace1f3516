#include "tools/datagen/terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string_view>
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

// How the synthetic terrain makes each layer of the table: an equal share of the hills'
// triangles (the ground layers, ranked from the lowest ground to the highest), or a flat mesh
// at the sea level over the low ground.
enum class Shape { Ground, FlatSea };
struct Making {
  std::string_view layer;
  Shape shape;
};

// Ground rows from the lowest ranked (beaches, the sea floor, valleys) to the highest.
constexpr Making kMakings[] = {
    {"desert", Shape::Ground},
    {"forest", Shape::Ground},
    {"sea", Shape::FlatSea},
};

constexpr bool everyLayerIsMadeOnce() {
  for (const layers::Layer& row : layers::kLayers) {
    int found = 0;
    for (const Making& making : kMakings) found += making.layer == row.name ? 1 : 0;
    if (found != 1) return false;
  }
  return std::size(kMakings) == layers::kLayerCount;
}
static_assert(everyLayerIsMadeOnce(),
              "give every layer of layers::kLayers one row of kMakings in "
              "tools/datagen/terrain.cpp: how the synthetic terrain makes it");

constexpr long groundLayerCount() {
  long count = 0;
  for (const Making& making : kMakings) count += making.shape == Shape::Ground ? 1 : 0;
  return count;
}

// Cells per side of a terrain mesh whose triangles, split between the ground layers, give
// about `vertices` vertices to each on average: the mesh has 2·cells² triangles, 6·cells²
// vertices.
long terrainCells(long vertices) {
  return std::max(1L, std::lround(std::sqrt(static_cast<double>(vertices) *
                                            static_cast<double>(groundLayerCount()) / 6.0)));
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

// Ground this close to the sea level or below it always ranks lowest: beaches and sea floor.
constexpr double kShoreHeight = 0.3;

// How high a triangle ranks among the ground layers: how far it stands above its
// surroundings, with a little noise so that the borders do not trace a contour exactly.
// Ground at or below the shore always ranks lowest.
double groundRank(const Triangle& t, const Terrain& terrain, const ValueNoise& border) {
  const double x = (t[0].x + t[1].x + t[2].x) / 3.0;
  const double y = (t[0].y + t[1].y + t[2].y) / 3.0;
  const double z = (t[0].z + t[1].z + t[2].z) / 3.0;
  if (y < kShoreHeight) return y - 100.0;
  return terrain.hills(x, z) + 0.3 * y + 0.6 * (border.fbm(x / 3.0, z / 3.0, 3) - 0.5);
}

// The ground layers' rows of kMakings, lowest first.
std::vector<const Making*> groundMakings() {
  std::vector<const Making*> ground;
  for (const Making& making : kMakings)
    if (making.shape == Shape::Ground) ground.push_back(&making);
  return ground;
}

// Each triangle's ground layer (an index into groundMakings()): the layers take equal shares
// of the triangles by rank, the lowest ranked to the first. Ranking rather than fixed heights
// keeps the shares equal, and ranking by the local hills rather than the height puts the
// highest layer on hilltops near the viewer too.
std::vector<std::size_t> groundByRank(const Triangles& triangles, const Terrain& terrain,
                                      std::uint64_t seed) {
  const ValueNoise border(seed, Stream::Border);
  std::vector<std::pair<double, std::size_t>> ranked;
  ranked.reserve(triangles.size());
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    ranked.emplace_back(groundRank(triangles[index], terrain, border), index);
  }
  const std::vector<const Making*> ground = groundMakings();
  std::vector<std::size_t> layerOf(triangles.size(), ground.size() - 1);
  auto from = ranked.begin();
  for (std::size_t layer = 0; layer + 1 < ground.size(); ++layer) {
    const auto to =
        ranked.begin() + static_cast<std::ptrdiff_t>(ranked.size() * (layer + 1) / ground.size());
    std::nth_element(from, to, ranked.end());
    for (auto it = from; it != to; ++it) layerOf[it->second] = layer;
    from = to;
  }
  return layerOf;
}

// A triangle with two or more neighbours in one other layer sticks out of its own like a
// tooth; handing it over to that layer files the saw-tooth off the borders. Teeth come in
// every layer alike, so the shares stay about the same. Each hand-over is seen by the
// triangles after it, so a tooth and its neighbour never swap places.
void smoothBorders(std::vector<std::size_t>& layerOf,
                   const std::vector<std::vector<std::size_t>>& neighbours) {
  for (std::size_t index = 0; index < layerOf.size(); ++index) {
    for (const std::size_t other : neighbours[index]) {
      const std::size_t layer = layerOf[other];
      if (layer == layerOf[index]) continue;
      const auto alike = std::count_if(neighbours[index].begin(), neighbours[index].end(),
                                       [&](std::size_t n) { return layerOf[n] == layer; });
      if (alike >= 2) {
        layerOf[index] = layer;
        break;
      }
    }
  }
}

// The hills' triangles, split between the ground layers by rank.
void splitByRank(World& world, const Triangles& triangles, const Terrain& terrain,
                 std::uint64_t seed) {
  std::vector<std::size_t> layerOf = groundByRank(triangles, terrain, seed);
  smoothBorders(layerOf, edgeNeighbours(triangles));
  const std::vector<const Making*> ground = groundMakings();
  std::vector<Triangles*> targets;
  for (const Making* making : ground) targets.push_back(&world.layer(layers::layer(making->layer)));
  for (std::size_t index = 0; index < triangles.size(); ++index) {
    targets[layerOf[index]]->push_back(triangles[index]);
  }
}

}  // namespace

void makeSyntheticTerrain(World& world, std::uint64_t seed, long vertices, long gridCells) {
  const Terrain terrain(seed);
  const auto height = [&](double x, double z) { return terrain.height(x, z); };
  const auto seaLevel = [](double, double) { return 0.0; };
  splitByRank(world, meshGround(terrainCells(vertices), height), terrain, seed);
  for (const Making& making : kMakings) {
    if (making.shape == Shape::FlatSea)
      world.layer(layers::layer(making.layer)) = meshGround(seaCells(vertices), seaLevel);
  }
  world.grid = meshGround(gridCells, height);
}

}  // namespace datagen
