#include "tools/dem/place.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace dem {
namespace {

// Where raster cells land in the world: uniform scale so the longer side fills the square,
// the shorter one centred; heights above the sea level scaled by the same factor and the
// exaggeration.
struct WorldFrame {
  double metresToWorld = 1.0;
  double x0 = 0.0, z0 = 0.0;
  double cellX = 0.0, cellZ = 0.0;  // world units between neighbouring cells
  double heightScale = 1.0;
  double seaLevel = 0.0;

  datagen::Vertex at(int column, int row, double metres) const {
    return {x0 + column * cellX, (metres - seaLevel) * heightScale, z0 + row * cellZ};
  }
};

struct HeightRange {
  double low = 0.0, high = 0.0;
};

HeightRange heightRange(const Raster& raster) {
  HeightRange range{INFINITY, -INFINITY};
  for (float h : raster.heights) {
    if (std::isnan(h)) continue;
    range.low = std::min(range.low, static_cast<double>(h));
    range.high = std::max(range.high, static_cast<double>(h));
  }
  return range;
}

// Two significant digits, so the printed factor is the one used.
double roundFactor(double factor) {
  const double magnitude = std::pow(10.0, std::floor(std::log10(factor)) - 1.0);
  return std::round(factor / magnitude) * magnitude;
}

// The highest ground ends kTargetRelief above the sea (or the relief spans it when all
// ground is below the sea level); a flat place keeps its true heights.
double defaultExaggeration(const HeightRange& range, double seaLevel, double metresToWorld) {
  double relief = range.high - seaLevel;
  if (relief <= 0.0) relief = range.high - range.low;
  if (relief <= 0.0) return 1.0;
  return roundFactor(std::clamp(kTargetRelief / (relief * metresToWorld), 0.01, 100.0));
}

WorldFrame worldFrame(const Raster& raster, double cellWidth, double cellHeight,
                      const PlaceOptions& options) {
  WorldFrame frame;
  const double widthMetres = (raster.width - 1) * cellWidth;
  const double heightMetres = (raster.height - 1) * cellHeight;
  frame.metresToWorld = datagen::kGroundSize / std::max(widthMetres, heightMetres);
  frame.cellX = cellWidth * frame.metresToWorld;
  frame.cellZ = cellHeight * frame.metresToWorld;
  frame.x0 = datagen::kGroundMin +
             (datagen::kGroundSize - widthMetres * frame.metresToWorld) / 2.0;
  frame.z0 = datagen::kGroundMin +
             (datagen::kGroundSize - heightMetres * frame.metresToWorld) / 2.0;
  frame.seaLevel = options.seaLevel;
  return frame;
}

// Steepness of a triangle in degrees, from its true size in metres.
double slopeDegrees(const Mesh& mesh, const Raster& raster, const std::array<std::uint32_t, 3>& t,
                    double cellWidth, double cellHeight) {
  std::array<std::array<double, 3>, 3> p;
  for (int k = 0; k < 3; ++k) {
    const auto [column, row] = mesh.points[t[k]];
    p[k] = {column * cellWidth, row * cellHeight, raster.at(column, row)};
  }
  const std::array<double, 3> u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const std::array<double, 3> v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  const double nx = u[1] * v[2] - u[2] * v[1];
  const double ny = u[2] * v[0] - u[0] * v[2];
  const double nz = u[0] * v[1] - u[1] * v[0];
  return std::atan2(std::hypot(nx, ny), std::fabs(nz)) * 180.0 / std::numbers::pi;
}

// The grid: cells of equal size across the place, heights of the nearest raster cell, no
// grid cell touching a cell without data; diagonals alternate as in the shipped grid.
datagen::Triangles gridTriangles(const Raster& raster, const WorldFrame& frame,
                                 long gridCells) {
  const int longer = std::max(raster.width, raster.height) - 1;
  const double step = static_cast<double>(longer) / static_cast<double>(gridCells);
  // Never finer than the raster: a small raster gets one grid cell a raster cell.
  const long columns = std::clamp(std::lround((raster.width - 1) / step), 1L,
                                  static_cast<long>(raster.width - 1));
  const long rows = std::clamp(std::lround((raster.height - 1) / step), 1L,
                               static_cast<long>(raster.height - 1));
  const auto cellOf = [](long index, long count, int cells) {
    return static_cast<int>(std::lround(static_cast<double>(index) * (cells - 1) / count));
  };
  datagen::Triangles triangles;
  for (long j = 0; j < rows; ++j) {
    for (long i = 0; i < columns; ++i) {
      std::array<datagen::Vertex, 4> corner;
      bool hole = false;
      const std::array<std::array<long, 2>, 4> ij{{{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (int k = 0; k < 4; ++k) {
        const int column = cellOf(ij[k][0], columns, raster.width);
        const int row = cellOf(ij[k][1], rows, raster.height);
        const float h = raster.at(column, row);
        hole = hole || std::isnan(h);
        corner[k] = frame.at(column, row, h);
      }
      if (hole) continue;
      datagen::appendQuad(triangles, corner[0], corner[1], corner[2], corner[3], (i + j) % 2 == 0);
    }
  }
  return triangles;
}

constexpr const layers::Layer& kForest = layers::layer("forest");
constexpr const layers::Layer& kDesert = layers::layer("desert");
constexpr const layers::Layer& kSea = layers::layer("sea");

}  // namespace

Place buildPlace(const Raster& raster, double cellWidth, double cellHeight,
                 const PlaceOptions& options, long gridCells) {
  const HeightRange range = heightRange(raster);
  WorldFrame frame = worldFrame(raster, cellWidth, cellHeight, options);
  Place place;
  place.exaggeration = options.exaggeration > 0.0
                           ? options.exaggeration
                           : defaultExaggeration(range, options.seaLevel, frame.metresToWorld);
  frame.heightScale = frame.metresToWorld * place.exaggeration;

  const auto start = std::chrono::steady_clock::now();
  const Mesh mesh = buildMesh(raster, options.limits);
  place.meshSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  place.meshVertices = mesh.points.size();
  place.maxError = mesh.maxError;
  place.rmsError = mesh.rmsError;

  datagen::Triangles& forest = place.world.layer(kForest);
  datagen::Triangles& desert = place.world.layer(kDesert);
  datagen::Triangles& sea = place.world.layer(kSea);
  for (const auto& t : mesh.triangles) {
    std::array<double, 3> metres;
    datagen::Triangle world;
    // The mesh turns counter-clockwise seen from above; the shipped layers turn the other way.
    const std::array<std::uint32_t, 3> order{t[0], t[2], t[1]};
    for (int k = 0; k < 3; ++k) {
      const auto [column, row] = mesh.points[order[k]];
      metres[k] = raster.at(column, row);
      world[k] = frame.at(column, row, metres[k]);
    }
    const double lowest = std::min({metres[0], metres[1], metres[2]});
    const double highest = std::max({metres[0], metres[1], metres[2]});
    const double mean = (metres[0] + metres[1] + metres[2]) / 3.0;
    if (lowest <= options.seaLevel) {
      datagen::Triangle water = world;
      for (datagen::Vertex& v : water) v.y = 0.0;
      sea.push_back(water);
    }
    const bool isDesert = mean <= options.seaLevel + kBeachMetres ||
                          highest > options.treeline ||
                          slopeDegrees(mesh, raster, t, cellWidth, cellHeight) > options.maxSlope;
    (isDesert ? desert : forest).push_back(world);
  }
  place.world.grid = gridTriangles(raster, frame, gridCells);
  return place;
}

}  // namespace dem
