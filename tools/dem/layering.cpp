#include "tools/dem/layering.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <optional>

namespace dem {
namespace {

// Where raster cells land in the world: uniform scale so the longer side fills the square,
// the shorter one centred; heights above the base scaled by the same factor and the
// exaggeration.
struct WorldFrame {
  double metresToWorld = 1.0;
  double x0 = 0.0, z0 = 0.0;
  double cellX = 0.0, cellZ = 0.0;  // world units between neighbouring cells
  double heightScale = 1.0;
  double baseMetres = 0.0;

  Vertex at(int column, int row, double metres) const {
    return {x0 + column * cellX, (metres - baseMetres) * heightScale, z0 + row * cellZ};
  }
};

struct HeightRange {
  double low = 0.0, high = 0.0;
};

HeightRange heightRange(const Raster& raster) {
  HeightRange range{INFINITY, -INFINITY};
  raster.forEachHeight([&range](float h) {
    if (std::isnan(h)) return;
    range.low = std::min(range.low, static_cast<double>(h));
    range.high = std::max(range.high, static_cast<double>(h));
  });
  return range;
}

// Two significant digits, so the printed factor is the one used.
double roundFactor(double factor) {
  const double magnitude = std::pow(10.0, std::floor(std::log10(factor)) - 1.0);
  return std::round(factor / magnitude) * magnitude;
}

std::string formatNumber(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The metres of relief the exaggeration lifts: above the sea level where there is sea (the
// whole relief when every cell lies below it), else above the base.
double reliefOf(const HeightRange& range, double baseMetres) {
  const double relief = range.high - baseMetres;
  return relief > 0.0 ? relief : range.high - range.low;
}

// The height below which `share` of the values lie, found in a histogram of fine bins over
// [range.low, range.high]: to a few millimetres for any real relief, without a copy of the
// heights.
double percentileOf(const Raster& raster, const HeightRange& range, double share) {
  constexpr std::size_t kBins = 1 << 16;
  const double span = range.high - range.low;
  if (!(span > 0.0)) return range.low;
  std::vector<std::size_t> bins(kBins, 0);
  std::size_t cells = 0;
  raster.forEachHeight([&](float h) {
    if (std::isnan(h)) return;
    const auto bin = static_cast<std::size_t>((h - range.low) / span * (kBins - 1));
    ++bins[std::min(bin, kBins - 1)];
    ++cells;
  });
  const auto wanted = static_cast<std::size_t>(std::ceil(share * static_cast<double>(cells)));
  std::size_t below = 0;
  for (std::size_t bin = 0; bin < kBins; ++bin) {
    below += bins[bin];
    if (below >= std::max<std::size_t>(wanted, 1))
      return range.low + span * static_cast<double>(bin) / (kBins - 1);
  }
  return range.high;
}

bool anyGroundAtOrBelow(const Raster& raster, double seaLevel) {
  bool any = false;
  raster.forEachHeight([&any, seaLevel](float h) { any = any || h <= seaLevel; });  // not NaN
  return any;
}

WorldFrame worldFrame(const Raster& raster, double cellWidth, double cellHeight) {
  WorldFrame frame;
  const double widthMetres = (raster.width - 1) * cellWidth;
  const double heightMetres = (raster.height - 1) * cellHeight;
  frame.metresToWorld = kGroundSize / std::max(widthMetres, heightMetres);
  frame.cellX = cellWidth * frame.metresToWorld;
  frame.cellZ = cellHeight * frame.metresToWorld;
  frame.x0 = kGroundMin +
             (kGroundSize - widthMetres * frame.metresToWorld) / 2.0;
  frame.z0 = kGroundMin +
             (kGroundSize - heightMetres * frame.metresToWorld) / 2.0;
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
Triangles gridTriangles(const Raster& raster, const WorldFrame& frame,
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
  Triangles triangles;
  for (long j = 0; j < rows; ++j) {
    for (long i = 0; i < columns; ++i) {
      std::array<Vertex, 4> corner;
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
      appendQuad(triangles, corner[0], corner[1], corner[2], corner[3], (i + j) % 2 == 0);
    }
  }
  return triangles;
}

// floor(a / b) and ceil(a / b) for b > 0.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t ceilDivide(std::int64_t a, std::int64_t b) { return -floorDivide(-a, b); }

using Corners = std::array<std::array<int, 2>, 3>;

// The covers of the cells whose centres lie in the triangle or on its edges (a cell is a
// point of the mesh's integer grid), in exact integer arithmetic.
CoverCounts coverUnder(const CoverGrid& cover, const Corners& p) {
  CoverCounts counts{};
  const int top = std::min({p[0][1], p[1][1], p[2][1]});
  const int bottom = std::max({p[0][1], p[1][1], p[2][1]});
  for (int row = top; row <= bottom; ++row) {
    std::int64_t first = INT64_MAX, last = INT64_MIN;
    for (int k = 0; k < 3; ++k) {
      const auto& a = p[k];
      const auto& b = p[(k + 1) % 3];
      if (row < std::min(a[1], b[1]) || row > std::max(a[1], b[1])) continue;
      if (a[1] == b[1]) {
        first = std::min<std::int64_t>({first, a[0], b[0]});
        last = std::max<std::int64_t>({last, a[0], b[0]});
        continue;
      }
      // The edge crosses the row at x = num / den.
      std::int64_t den = b[1] - a[1];
      std::int64_t num = std::int64_t{a[0]} * den + std::int64_t{row - a[1]} * (b[0] - a[0]);
      if (den < 0) den = -den, num = -num;
      first = std::min(first, ceilDivide(num, den));
      last = std::max(last, floorDivide(num, den));
    }
    for (std::int64_t column = first; column <= last; ++column)
      ++counts[static_cast<std::size_t>(cover.at(static_cast<int>(column), row))];
  }
  return counts;
}

// The cover of most of the triangle's cells; ties go to water, then to the fill table's
// order. When cells without a class outnumber every class, the triangle has none.
Cover majorityCover(const CoverCounts& counts) {
  const Cover water = coverOf(Fill::Water);
  Cover best = water;
  std::size_t bestCount = counts[static_cast<std::size_t>(water)];
  for (std::size_t k = 1; k < kCoverCount; ++k) {
    if (counts[k] > bestCount) {
      best = static_cast<Cover>(k);
      bestCount = counts[k];
    }
  }
  if (bestCount == 0) best = Cover::NoClass;
  return counts[static_cast<std::size_t>(Cover::NoClass)] > bestCount ? Cover::NoClass : best;
}

// The cover of each triangle, and (when `counts` is given) the covers of the cells under it.
std::vector<Cover> triangleCovers(const Mesh& mesh, const CoverGrid* cover,
                                  std::vector<CoverCounts>* counts = nullptr) {
  std::vector<Cover> covers(mesh.triangles.size(), Cover::NoClass);
  if (!cover) return covers;
  if (counts) counts->resize(mesh.triangles.size());
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const auto& t = mesh.triangles[i];
    const CoverCounts under =
        coverUnder(*cover, {mesh.points[t[0]], mesh.points[t[1]], mesh.points[t[2]]});
    covers[i] = majorityCover(under);
    if (counts) (*counts)[i] = under;
  }
  return covers;
}

double lowestCorner(const Mesh& mesh, const Raster& raster, const std::array<std::uint32_t, 3>& t) {
  double lowest = INFINITY;
  for (const std::uint32_t point : t) {
    const auto [column, row] = mesh.points[point];
    lowest = std::min(lowest, static_cast<double>(raster.at(column, row)));
  }
  return lowest;
}

// Points under a lake or a river: corners of water triangles that stand above the sea.
std::vector<bool> pointsUnderInlandWater(const Mesh& mesh, const Raster& raster,
                                         const std::vector<Cover>& covers, double seaLevel) {
  std::vector<bool> under(mesh.points.size(), false);
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    if (covers[i] != coverOf(Fill::Water) ||
        lowestCorner(mesh, raster, mesh.triangles[i]) <= seaLevel)
      continue;
    for (const std::uint32_t point : mesh.triangles[i]) under[point] = true;
  }
  return under;
}

// Where the ground of a point is drawn: water lies kWaterDepth above it at least. Ground at or
// below the sea level sinks below the flat sea; ground under inland water sinks below the
// water, which keeps the ground's height. Shared points move together, so the ground stays
// closed.
double groundY(double y, double metres, bool underInlandWater, double seaLevel) {
  if (metres <= seaLevel) return std::min(y, -kWaterDepth);
  return underInlandWater ? y - kWaterDepth : y;
}

// The place's own rectangle in the world, from its first to its last cell's centre.
struct Footprint {
  double west, east, north, south;
};

Footprint footprintOf(const Raster& raster, const WorldFrame& frame) {
  return {frame.x0, frame.x0 + (raster.width - 1) * frame.cellX, frame.z0,
          frame.z0 + (raster.height - 1) * frame.cellZ};
}

// Whether the mesh's points p and q lie on the same side of the raster's border, so the
// edge between them is the place's edge.
bool alongTheBorder(const Raster& raster, std::array<int, 2> p, std::array<int, 2> q) {
  return (p[0] == q[0] && (p[0] == 0 || p[0] == raster.width - 1)) ||
         (p[1] == q[1] && (p[1] == 0 || p[1] == raster.height - 1));
}

// A wall from the ground's edge a-b straight down (or up) to height `level`.
void appendWall(Triangles& layer, const Vertex& a, const Vertex& b, double level) {
  appendQuad(layer, a, b, {b.x, level, b.z}, {a.x, level, a.z}, true);
}

// The sides of the place, north (row 0) first.
enum Side { kNorth, kEast, kSouth, kWest, kSideCount };

// The flat ground on one side of `inner` out to `outer`, at height `level`: north and south
// across the whole width, west and east between them.
void appendFlatSide(Triangles& layer, Side side, const Footprint& inner, double outer,
                    double level) {
  const auto quad = [&](double west, double east, double north, double south) {
    appendQuad(layer, {west, level, north}, {east, level, north}, {east, level, south},
               {west, level, south}, true);
  };
  switch (side) {
    case kNorth: return quad(-outer, outer, -outer, inner.north);
    case kSouth: return quad(-outer, outer, inner.south, outer);
    case kWest: return quad(-outer, inner.west, inner.north, inner.south);
    default: return quad(inner.east, outer, inner.north, inner.south);
  }
}

// The ground on one side between the squares of half-sides `inner` (at `low`) and `outer`
// (at `high`): a sloping trapezoid.
void appendRisingSide(Triangles& layer, Side side, double inner, double outer, double low,
                      double high) {
  constexpr int kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const int* a = kCorners[side];
  const int* b = kCorners[(side + 1) % 4];
  appendQuad(layer, {a[0] * inner, low, a[1] * inner}, {b[0] * inner, low, b[1] * inner},
             {b[0] * outer, high, b[1] * outer}, {a[0] * outer, high, a[1] * outer}, true);
}

// The side of the place that the border edge p-q lies on.
Side sideOf(const Raster& raster, std::array<int, 2> p, std::array<int, 2> q) {
  if (p[1] == q[1] && p[1] == 0) return kNorth;
  if (p[1] == q[1] && p[1] == raster.height - 1) return kSouth;
  return p[0] == 0 ? kWest : kEast;
}

// How much of an edge's length each fill has: the layer the ground beyond it continues as
// (Water for the sea).
struct EdgeTally {
  std::array<double, kFillCount> length{};

  void add(Fill fill, double metres) { length[static_cast<std::size_t>(fill)] += metres; }
  void add(const EdgeTally& other) {
    for (std::size_t k = 0; k < kFillCount; ++k) length[k] += other.length[k];
  }
  bool empty() const {
    return std::all_of(length.begin(), length.end(), [](double l) { return l == 0.0; });
  }
  // The fill of most of the length; ties go to the fill table's order.
  Fill commonest() const {
    std::size_t best = 0;
    for (std::size_t k = 1; k < kFillCount; ++k)
      if (length[k] > length[best]) best = k;
    return kFills[best];
  }
};

// A key for the edge between two cells, the same either way round.
std::uint64_t edgeKey(const Raster& raster, std::array<int, 2> p, std::array<int, 2> q) {
  const auto index = [&raster](std::array<int, 2> c) {
    return static_cast<std::uint64_t>(c[1]) * static_cast<std::uint64_t>(raster.width) +
           static_cast<std::uint64_t>(c[0]);
  };
  const std::uint64_t a = index(p), b = index(q);
  return std::min(a, b) << 32 | std::max(a, b);
}

// The edges of the gaps, sorted: a triangle's edge among them borders a hole.
std::vector<std::uint64_t> gapEdges(const Mesh& mesh, const Raster& raster) {
  std::vector<std::uint64_t> edges;
  edges.reserve(3 * mesh.gaps.size());
  for (const auto& gap : mesh.gaps)
    for (int k = 0; k < 3; ++k) edges.push_back(edgeKey(raster, gap[k], gap[(k + 1) % 3]));
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace

PickedExaggeration pickExaggeration(double reliefMetres, double widthMetres) {
  if (!(reliefMetres > 0.0)) return {1.0, "flat: the true heights"};
  const double fill = kTargetRelief * widthMetres / (kGroundSize * reliefMetres);
  const double bound = std::max(1.0, std::sqrt(widthMetres / kWidthPerSquaredFactor));
  const std::string width = formatNumber("%.3g km", widthMetres / 1000.0);
  if (bound < fill) {
    return {roundFactor(std::clamp(bound, 0.01, 100.0)),
            "bounded by the width, " + width + ": at most max(1, sqrt(width / " +
                formatNumber("%g", kWidthPerSquaredFactor / 1000.0) + " km))"};
  }
  return {roundFactor(std::clamp(fill, 0.01, 100.0)),
          "the relief, " + formatNumber("%.4g m", reliefMetres) + ", stands " +
              formatNumber("%g", kTargetRelief) + " units high; the width, " + width +
              ", allows up to " + formatNumber("%.2g", bound)};
}

double baseOf(const Raster& raster, double seaLevel) {
  if (anyGroundAtOrBelow(raster, seaLevel)) return seaLevel;
  return percentileOf(raster, heightRange(raster), kBasePercentile);
}

Fill fillByElevation(const GroundShape& shape, const LayeringOptions& options) {
  for (const ElevationRule& rule : kElevationRules) {
    if (rule.holds(shape, options)) return rule.fill;
  }
  return kElevationRules[std::size(kElevationRules) - 1].fill;
}

Fill groundFill(Cover cover, const GroundShape& shape, const LayeringOptions& options) {
  if (cover == Cover::NoClass) return fillByElevation(shape, options);
  const Fill fill = fillRow(cover).fill;
  return fill == Fill::Water ? Fill::Bare : fill;
}

namespace {

// The frame of the place in the world, and the base and exaggeration it stands on.
WorldFrame placeInTheWorld(const Raster& raster, double cellWidth, double cellHeight,
                           const LayeringOptions& options, LayeredGround& layered) {
  WorldFrame frame = worldFrame(raster, cellWidth, cellHeight);
  layered.baseMetres = baseOf(raster, options.seaLevel);
  frame.baseMetres = layered.baseMetres;
  if (options.exaggeration > 0.0) {
    layered.exaggeration = options.exaggeration;
    layered.exaggerationReason = "given";
  } else {
    const PickedExaggeration picked = pickExaggeration(
        reliefOf(heightRange(raster), layered.baseMetres), kGroundSize / frame.metresToWorld);
    layered.exaggeration = picked.factor;
    layered.exaggerationReason = picked.reason;
  }
  frame.heightScale = frame.metresToWorld * layered.exaggeration;
  layered.unitsPerMetre = frame.metresToWorld;
  layered.firstCellX = frame.x0;
  layered.firstCellZ = frame.z0;
  return frame;
}

// The ground mesh, and its figures for the report. The mesher starts by height while the
// land cover is still being read, and waits for it only when it needs the classes.
Mesh meshTheGround(const Raster& raster, MeshLimits limits, const PendingCover& cover,
                   LayeredGround& layered) {
  if (cover.valid()) {
    limits.laterClasses = [&cover] {
      return reinterpret_cast<const std::uint8_t*>(cover.get().cells.data());
    };
  }
  const auto start = std::chrono::steady_clock::now();
  Mesh mesh = buildMesh(raster, limits);
  layered.meshSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  layered.meshVertices = mesh.points.size();
  layered.maxError = mesh.maxError;
  layered.rmsError = mesh.rmsError;
  return mesh;
}

// What the land cover says of each triangle of the mesh.
struct MeshCovers {
  const CoverGrid* grid = nullptr;   // the land cover, or null
  std::vector<Cover> ofTriangle;     // the cover each triangle takes
  std::vector<CoverCounts> cells;    // the covers of the cells under each (with land cover)
  std::vector<bool> underInlandWater;  // of each point
};

MeshCovers coverTheTriangles(const Mesh& mesh, const Raster& raster, const CoverGrid* grid,
                             double seaLevel) {
  MeshCovers covers;
  covers.grid = grid;
  covers.ofTriangle = triangleCovers(mesh, grid, &covers.cells);
  covers.underInlandWater = pointsUnderInlandWater(mesh, raster, covers.ofTriangle, seaLevel);
  return covers;
}

// Every layer is written, even one that no triangle falls into.
void startEveryLayer(World& world) {
  for (const layers::Layer& row : layers::kLayers) world.layer(row);
}

// Whether the place has ground at or below the sea level, and the height its edges hang down
// to: the sea floor's or the lowland's.
struct Surroundings {
  bool withSea;
  double y;
};

Surroundings surroundingsOf(const Raster& raster, const LayeringOptions& options) {
  const bool withSea = anyGroundAtOrBelow(raster, options.seaLevel);
  return {withSea, withSea ? -kWaterDepth : 0.0};
}

// Shares of the classified cells whose triangle carries their class's layer.
struct Agreement {
  std::size_t classified = 0, agreeing = 0;

  double share() const {
    return classified == 0 ? 1.0
                           : static_cast<double>(agreeing) / static_cast<double>(classified);
  }
};

// One triangle of the mesh in the world: its ground (sunk under water), its water, its
// walls down from the place's edges.
class GroundLayer {
 public:
  GroundLayer(const Mesh& mesh, const Raster& raster, const WorldFrame& frame,
              const MeshCovers& covers, const LayeringOptions& options, double cellWidth,
              double cellHeight, double surroundingY, World& world)
      : mesh_(mesh), raster_(raster), frame_(frame), covers_(covers), options_(options),
        cellWidth_(cellWidth), cellHeight_(cellHeight), surroundingY_(surroundingY),
        world_(world), waters_(world.layer(layerOf(Fill::Water))) {}

  void lay(std::size_t i) {
    const auto& t = mesh_.triangles[i];
    std::array<double, 3> metres;
    Triangle surface, ground;
    // The mesh turns counter-clockwise seen from above; the shipped layers turn the other way.
    const std::array<std::uint32_t, 3> order{t[0], t[2], t[1]};
    for (int k = 0; k < 3; ++k) {
      const auto [column, row] = mesh_.points[order[k]];
      metres[k] = raster_.at(column, row);
      surface[k] = ground[k] = frame_.at(column, row, metres[k]);
      ground[k].y = groundY(surface[k].y, metres[k], covers_.underInlandWater[order[k]],
                            options_.seaLevel);
    }
    layWater(i, metres, surface);
    const GroundShape shape = shapeOf(t, metres);
    countAgreement(i, shape);
    const Fill fill = groundFill(covers_.ofTriangle[i], shape, options_);
    Triangles& layer = world_.layer(layerOf(fill));
    layer.push_back(ground);
    layWalls(order, ground, layer, edgeFill(i, metres, fill));
  }

  const Agreement& agreement() const { return agreement_; }
  // The fills along each side of the place, and along its holes.
  const std::array<EdgeTally, kSideCount>& sides() const { return sides_; }
  const EdgeTally& holes() const { return holes_; }

 private:
  const Mesh& mesh_;
  const Raster& raster_;
  const WorldFrame& frame_;
  const MeshCovers& covers_;
  const LayeringOptions& options_;
  double cellWidth_, cellHeight_, surroundingY_;
  World& world_;
  Triangles& waters_;
  Agreement agreement_;
  std::vector<std::uint64_t> gapEdges_ = gapEdges(mesh_, raster_);
  std::array<EdgeTally, kSideCount> sides_;
  EdgeTally holes_;

  // What the ground beyond the triangle's edges continues as: the sea as sea, other ground
  // as its layer; nothing for a lake or a river (the ground around has no inland water).
  std::optional<Fill> edgeFill(std::size_t i, const std::array<double, 3>& metres,
                               Fill fill) const {
    if (std::min({metres[0], metres[1], metres[2]}) <= options_.seaLevel) return Fill::Water;
    if (covers_.ofTriangle[i] == coverOf(Fill::Water)) return std::nullopt;
    return fill;
  }

  void layWater(std::size_t i, const std::array<double, 3>& metres, const Triangle& surface) {
    if (std::min({metres[0], metres[1], metres[2]}) <= options_.seaLevel) {
      // The sea: flat at the sea level over every triangle that reaches down to it.
      Triangle sea = surface;
      for (Vertex& v : sea) v.y = 0.0;
      waters_.push_back(sea);
    } else if (covers_.ofTriangle[i] == coverOf(Fill::Water)) {
      // A lake or a river: water at the ground's own height.
      waters_.push_back(surface);
    }
  }

  GroundShape shapeOf(const std::array<std::uint32_t, 3>& t,
                      const std::array<double, 3>& metres) const {
    return {(metres[0] + metres[1] + metres[2]) / 3.0, std::max({metres[0], metres[1], metres[2]}),
            slopeDegrees(mesh_, raster_, t, cellWidth_, cellHeight_)};
  }

  void countAgreement(std::size_t i, const GroundShape& shape) {
    if (!covers_.grid) return;
    // The cover whose layer the triangle carries: its own, or the elevation rule's.
    const Cover own = covers_.ofTriangle[i];
    const Cover carried = own != Cover::NoClass ? own : coverOf(fillByElevation(shape, options_));
    const CoverCounts& counts = covers_.cells[i];
    agreement_.classified += std::accumulate(counts.begin() + 1, counts.end(), std::size_t{0});
    agreement_.agreeing += counts[static_cast<std::size_t>(carried)];
  }

  // Walls down from the triangle's edges on the place's border and along its holes.
  void layWalls(const std::array<std::uint32_t, 3>& order, const Triangle& ground,
                Triangles& layer, std::optional<Fill> beyond) {
    for (int k = 0; k < 3; ++k) {
      const auto p = mesh_.points[order[k]], q = mesh_.points[order[(k + 1) % 3]];
      EdgeTally* tally = nullptr;
      if (alongTheBorder(raster_, p, q)) {
        tally = &sides_[sideOf(raster_, p, q)];
      } else if (!gapEdges_.empty() &&
                 std::binary_search(gapEdges_.begin(), gapEdges_.end(), edgeKey(raster_, p, q))) {
        tally = &holes_;
      } else {
        continue;
      }
      appendWall(layer, ground[k], ground[(k + 1) % 3], surroundingY_);
      if (beyond)
        tally->add(*beyond, std::hypot((q[0] - p[0]) * cellWidth_, (q[1] - p[1]) * cellHeight_));
    }
  }
};

// What the ground around the place continues as on each side and in its holes.
struct AroundFills {
  std::array<Fill, kSideCount> sides;
  Fill holes;
};

// Every triangle of the mesh into its layers; the agreement with the land cover, if any; the
// fills the ground around takes: each side the commonest along it, the holes the commonest
// along their borders; where the place has no ground to follow, the commonest along every
// border, or the sea for a place with sea and the elevation rule's lowland without.
AroundFills layTheMesh(const Mesh& mesh, const Raster& raster, const WorldFrame& frame,
                       const MeshCovers& covers, const LayeringOptions& options,
                       double cellWidth, double cellHeight, const Surroundings& around,
                       LayeredGround& layered) {
  GroundLayer ground(mesh, raster, frame, covers, options, cellWidth, cellHeight, around.y,
                     layered.world);
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) ground.lay(i);
  if (covers.grid) layered.agreement = ground.agreement().share();

  EdgeTally all = ground.holes();
  for (const EdgeTally& side : ground.sides()) all.add(side);
  const GroundShape lowland{layered.baseMetres, layered.baseMetres, 0.0};
  const Fill fallback = !all.empty()     ? all.commonest()
                        : around.withSea ? Fill::Water
                                         : fillByElevation(lowland, options);
  const auto fillOf = [fallback](const EdgeTally& tally) {
    return tally.empty() ? fallback : tally.commonest();
  };
  AroundFills fills{};
  for (int side = 0; side < kSideCount; ++side) fills.sides[side] = fillOf(ground.sides()[side]);
  fills.holes = fillOf(ground.holes());
  return fills;
}

// The holes of the mesh laid flat at the height of the ground around, in its fill (the sea
// over a bare floor).
void layTheGaps(const Mesh& mesh, const WorldFrame& frame, const Surroundings& around,
                Fill fill, World& world) {
  if (mesh.gaps.empty()) return;
  Triangles& ground = world.layer(layerOf(fill == Fill::Water ? Fill::Bare : fill));
  Triangles& water = world.layer(layerOf(Fill::Water));
  for (const auto& gap : mesh.gaps) {
    Triangle floor;
    for (int k = 0; k < 3; ++k) {
      const auto [column, row] = gap[(3 - k) % 3];  // turned as the ground is
      floor[k] = {frame.x0 + column * frame.cellX, around.y, frame.z0 + row * frame.cellZ};
    }
    ground.push_back(floor);
    if (fill != Fill::Water) continue;
    for (Vertex& v : floor) v.y = 0.0;
    water.push_back(floor);
  }
}

// The ground beyond the place (see kSurroundingReach), each side continuing the place's
// edge there: flat at the height its edges hang down to, then rising. A side of sea has the
// sea over a bare floor, out to the far hills, which take the elevation rule at their mean
// height; a side of land is that land, flat and rising.
void layTheSurroundings(const Raster& raster, const WorldFrame& frame,
                        const LayeringOptions& options, const Surroundings& around,
                        const AroundFills& fills, LayeredGround& layered) {
  World& world = layered.world;
  const double hillMetres = layered.baseMetres + kSurroundingRise / 2.0 / frame.heightScale;
  const GroundShape hills{hillMetres, hillMetres, 0.0};
  const Fill hillFill = fillByElevation(hills, options);
  const Footprint footprint = footprintOf(raster, frame);
  for (int k = 0; k < kSideCount; ++k) {
    const Side side = static_cast<Side>(k);
    const Fill fill = fills.sides[k];
    const bool sea = fill == Fill::Water;
    if (sea)
      appendFlatSide(world.layer(layerOf(Fill::Water)), side, footprint, kSurroundingReach, 0.0);
    appendFlatSide(world.layer(layerOf(sea ? Fill::Bare : fill)), side, footprint,
                   kSurroundingFlat, around.y);
    appendRisingSide(world.layer(layerOf(sea ? hillFill : fill)), side, kSurroundingFlat,
                     kSurroundingReach, around.y, around.y + kSurroundingRise);
  }
}

}  // namespace

LayeredGround layerGround(const Raster& raster, double cellWidth, double cellHeight,
                          const LayeringOptions& options, long gridCells,
                          const PendingCover& cover) {
  LayeredGround layered;
  const WorldFrame frame = placeInTheWorld(raster, cellWidth, cellHeight, options, layered);
  const Mesh mesh = meshTheGround(raster, options.limits, cover, layered);
  const MeshCovers covers =
      coverTheTriangles(mesh, raster, cover.valid() ? &cover.get() : nullptr, options.seaLevel);
  const Surroundings around = surroundingsOf(raster, options);
  startEveryLayer(layered.world);
  const AroundFills fills =
      layTheMesh(mesh, raster, frame, covers, options, cellWidth, cellHeight, around, layered);
  layTheGaps(mesh, frame, around, fills.holes, layered.world);
  layTheSurroundings(raster, frame, options, around, fills, layered);
  layered.world.grid = gridTriangles(raster, frame, gridCells);
  return layered;
}

}  // namespace dem
