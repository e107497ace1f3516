// The ground split into the layers, in process, on rasters and land covers made in memory:
// the elevation rule's outcomes, water over the sea and over the land cover's lakes, and
// every row of the fill table reached by a class map, so a new layer is filled or fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support.h"
#include "tools/dem/layering.h"
#include "tools/dem/nodata.h"

namespace {

using dem::Cover;
using dem::Fill;

dem::Raster makeRaster(int width, int height, const std::function<float(int, int)>& metres) {
  dem::Raster raster{width, height, {}, {}, {}, {}};
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) raster.heights.push_back(metres(column, row));
  return raster;
}

dem::Raster flatRaster(float metres) {
  return makeRaster(16, 16, [&](int, int) { return metres; });
}

// A land cover already read: what the import waits for once the mesh is built.
dem::PendingCover readyCover(dem::CoverGrid grid) {
  std::promise<dem::CoverGrid> promise;
  promise.set_value(std::move(grid));
  return promise.get_future().share();
}

dem::CoverGrid uniformCover(const dem::Raster& raster, Cover cover) {
  dem::CoverGrid grid;
  grid.width = raster.width;
  grid.height = raster.height;
  grid.cells.assign(static_cast<std::size_t>(raster.width) * raster.height, cover);
  return grid;
}

dem::LayeredGround layer(const dem::Raster& raster, const dem::PendingCover& cover = {},
                         dem::LayeringOptions options = {}) {
  options.exaggeration = 1.0;
  return dem::layerGround(raster, 100.0, 100.0, options, 8, cover);
}

const dem::Triangles& allOfLayer(const dem::LayeredGround& ground, Fill fill) {
  return ground.world.layers.at(std::string(dem::layerOf(fill).name));
}

// The place's own triangles of a layer: inside the square, not the walls down from its edges.
dem::Triangles layerTriangles(const dem::LayeredGround& ground, Fill fill) {
  dem::Triangles own;
  for (const dem::Triangle& t : allOfLayer(ground, fill))
    if (test::placesOwnGround({{{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}}))
      own.push_back(t);
  return own;
}

std::vector<double> heights(const dem::Triangles& triangles) {
  std::vector<double> ys;
  for (const dem::Triangle& triangle : triangles)
    for (const dem::Vertex& v : triangle) ys.push_back(v.y);
  return ys;
}

struct RuleCase {
  const char* what;
  dem::GroundShape shape;
  Fill expected;
};

TEST(Layering, ElevationRuleOutcomes) {
  const dem::LayeringOptions options;  // sea level 0, tree line 2000 m, steepest 35 degrees
  const RuleCase cases[] = {
      {"gentle lowland", {100.0, 120.0, 5.0}, Fill::Vegetation},
      {"beach", {dem::kBeachMetres, 3.0, 0.0}, Fill::Bare},
      {"just above the beach", {dem::kBeachMetres + 0.1, 3.0, 0.0}, Fill::Vegetation},
      {"above the tree line", {1990.0, 2001.0, 5.0}, Fill::Bare},
      {"steep", {500.0, 600.0, 36.0}, Fill::Bare},
  };
  for (const RuleCase& c : cases)
    EXPECT_EQ(dem::fillByElevation(c.shape, options), c.expected) << c.what;
}

TEST(Layering, GroundWithoutLandCoverFollowsTheElevation) {
  const dem::LayeredGround lowland = layer(flatRaster(100.0f));
  EXPECT_FALSE(layerTriangles(lowland, Fill::Vegetation).empty());
  EXPECT_TRUE(layerTriangles(lowland, Fill::Bare).empty());
  EXPECT_TRUE(layerTriangles(lowland, Fill::Water).empty());
  EXPECT_FALSE(lowland.world.grid.empty());
  for (const layers::Layer& row : layers::kLayers)
    EXPECT_TRUE(lowland.world.layers.contains(std::string(row.name))) << row.name;

  const dem::LayeredGround summit = layer(flatRaster(2500.0f));
  EXPECT_TRUE(layerTriangles(summit, Fill::Vegetation).empty());
  EXPECT_FALSE(layerTriangles(summit, Fill::Bare).empty());
}

TEST(Layering, SeaIsFlatAtTheSeaLevelAboveTheSunkenFloor) {
  // West half under the sea, east half land.
  const dem::Raster raster =
      makeRaster(16, 16, [](int column, int) { return column < 8 ? -50.0f : 30.0f; });
  const dem::LayeredGround ground = layer(raster);
  const dem::Triangles sea = layerTriangles(ground, Fill::Water);
  ASSERT_FALSE(sea.empty());
  for (const double y : heights(sea)) EXPECT_EQ(y, 0.0);
  double lowestFloor = 0.0;
  for (const double y : heights(layerTriangles(ground, Fill::Bare)))
    lowestFloor = std::min(lowestFloor, y);
  EXPECT_LE(lowestFloor, -dem::kWaterDepth);
}

TEST(Layering, InlandWaterLiesAtTheGroundsHeightOverSunkenSand) {
  const dem::Raster raster = flatRaster(400.0f);
  const dem::LayeredGround ground =
      layer(raster, readyCover(uniformCover(raster, dem::coverOf(Fill::Water))));
  const double surface = 0.0;  // a flat place without sea stands on its own height
  const dem::Triangles water = layerTriangles(ground, Fill::Water);
  ASSERT_FALSE(water.empty());
  for (const double y : heights(water)) EXPECT_NEAR(y, surface, 1e-9);
  const dem::Triangles bed = layerTriangles(ground, Fill::Bare);
  ASSERT_FALSE(bed.empty());
  for (const double y : heights(bed)) EXPECT_NEAR(y, surface - dem::kWaterDepth, 1e-9);
  EXPECT_TRUE(layerTriangles(ground, Fill::Vegetation).empty());
}

// Each layer of the table can be named by --classes and is then filled: a layer added to the
// tables without a way into the imports fails here.
TEST(Layering, EveryLayerIsFilledByItsClassWord) {
  const dem::Raster raster = flatRaster(300.0f);
  for (const dem::LayerFill& row : dem::kLayerFills) {
    const dem::ClassMap map = dem::parseClassMap("1=" + std::string(row.classWord));
    const dem::LayeredGround ground = layer(raster, readyCover(uniformCover(raster, map.of(1))));
    EXPECT_FALSE(layerTriangles(ground, row.fill).empty()) << row.layer;
    EXPECT_EQ(dem::coverWord(map.of(1)), row.classWord);
  }
}

TEST(Layering, CellsWithoutClassFallBackToTheElevationRule) {
  const dem::Raster raster = flatRaster(2500.0f);  // above the tree line: bare by elevation
  const dem::LayeredGround ground = layer(raster, readyCover(uniformCover(raster, Cover::NoClass)));
  EXPECT_FALSE(layerTriangles(ground, Fill::Bare).empty());
  EXPECT_TRUE(layerTriangles(ground, Fill::Vegetation).empty());
}

}  // namespace

namespace {

// The factor picked for a place: the relief lifted to 3 units, bounded by the place's width.
TEST(Layering, ExaggerationKeepsAPlacesCharacter) {
  struct Case {
    const char* what;
    double reliefMetres, widthMetres;
    double factor;
  };
  const Case cases[] = {
      {"a gently sloping town, 88 m over 16 km: bounded by its width", 88.0, 16000.0, 2.8},
      {"an Alpine square, 2500 m over 20 km: its relief fills the view", 2500.0, 20000.0, 0.6},
      {"a region 290 km wide with 2181 m of relief", 2181.0, 290000.0, 10.0},
      {"hills of 450 m over 20 km", 450.0, 20000.0, 3.2},
      {"a small place is never exaggerated past its true heights", 5.0, 500.0, 1.0},
      {"flat ground keeps its heights", 0.0, 10000.0, 1.0},
  };
  for (const Case& c : cases) {
    const dem::PickedExaggeration picked = dem::pickExaggeration(c.reliefMetres, c.widthMetres);
    EXPECT_DOUBLE_EQ(picked.factor, c.factor) << c.what;
    EXPECT_FALSE(picked.reason.empty()) << c.what;
  }
  EXPECT_EQ(dem::pickExaggeration(88.0, 16000.0).reason,
            "bounded by the width, 16 km: at most max(1, sqrt(width / 2 km))");
  EXPECT_EQ(dem::pickExaggeration(2181.0, 290000.0).reason,
            "the relief, 2181 m, stands 3 units high; the width, 290 km, allows up to 12");
}

// A place with ground at or below the sea level stands on the sea level; one without stands
// on its own low ground, which a pit and cells without data do not drag down.
TEST(Layering, BaseIsTheSeaLevelOrThePlacesLowGround) {
  // Ground rising from 300 m in the west to 511 m in the east, 100 columns.
  const auto rising = [](int column, int) { return 300.0f + 211.0f * column / 99.0f; };
  dem::Raster inland = makeRaster(100, 50, rising);
  inland.heights[0] = 12.0f;                 // a pit
  inland.heights[1] = std::nanf("");         // no data
  inland.heights[2] = std::nanf("");
  const double base = dem::baseOf(inland, 0.0);
  // 2% of the 4998 cells with data, 100 cells, lie at or below the base: the two westmost
  // columns (50 and 49 cells) and one of the third.
  EXPECT_NEAR(base, 300.0 + 211.0 * 2.0 / 99.0, 0.01);
  const dem::LayeredGround ground = layer(inland);
  EXPECT_DOUBLE_EQ(ground.baseMetres, base);
  double lowest = INFINITY;
  for (const auto& [name, triangles] : ground.world.layers)
    for (const double y : heights(triangles)) lowest = std::min(lowest, y);
  // The pit alone lies well below the base, at exaggeration 1 and 100 m cells.
  EXPECT_NEAR(lowest, (12.0 - base) * dem::kGroundSize / (99 * 100.0), 1e-9);

  dem::Raster coastal = inland;
  coastal.heights[0] = -3.0f;
  EXPECT_EQ(dem::baseOf(coastal, 0.0), 0.0);
  EXPECT_EQ(dem::baseOf(coastal, 10.0), 10.0);
  EXPECT_EQ(layer(coastal).baseMetres, 0.0);
}

}  // namespace

namespace {

// Corners of a layer's triangles outside the place's square.
std::vector<dem::Vertex> beyondThePlace(const dem::Triangles& triangles) {
  std::vector<dem::Vertex> corners;
  for (const dem::Triangle& t : triangles)
    for (const dem::Vertex& v : t)
      if (std::fabs(v.x) > 20.0 + 1e-9 || std::fabs(v.z) > 20.0 + 1e-9) corners.push_back(v);
  return corners;
}

// The ground goes on beyond the place, to the far plane from any eye over the square: flat at
// the base (sea over its floor where the place has sea), then rising like far hills; the
// place's edges hang down to it, so nothing is open below the ground.
TEST(Layering, TheGroundGoesOnBeyondThePlace) {
  const auto hills = [](int column, int row) {
    return static_cast<float>(400 + 100 * std::sin(column * 0.4) * std::cos(row * 0.3));
  };
  const dem::LayeredGround inland = layer(makeRaster(16, 16, hills));
  const std::vector<dem::Vertex> lowland = beyondThePlace(allOfLayer(inland, Fill::Vegetation));
  ASSERT_FALSE(lowland.empty());
  double reach = 0.0;
  for (const dem::Vertex& v : lowland) {
    const double out = std::max(std::fabs(v.x), std::fabs(v.z));
    reach = std::max(reach, out);
    const double rise =
        std::max(0.0, (out - dem::kSurroundingFlat) /
                          (dem::kSurroundingReach - dem::kSurroundingFlat) * dem::kSurroundingRise);
    EXPECT_NEAR(v.y, rise, 1e-9) << v.x << "," << v.z;
  }
  EXPECT_EQ(reach, dem::kSurroundingReach);
  EXPECT_TRUE(beyondThePlace(allOfLayer(inland, Fill::Water)).empty());
  // Walls: triangles standing on the place's border, down to the base.
  int walls = 0;
  for (const auto& [name, triangles] : inland.world.layers)
    for (const dem::Triangle& t : triangles) {
      const double twiceArea =
          (t[1].x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (t[1].z - t[0].z);
      if (std::fabs(twiceArea) > 1e-12) continue;
      ++walls;
      for (const dem::Vertex& v : t)
        EXPECT_NEAR(std::max(std::fabs(v.x), std::fabs(v.z)), 20.0, 1e-9);
      EXPECT_TRUE(t[0].y == 0.0 || t[1].y == 0.0 || t[2].y == 0.0);  // reaching the base
    }
  EXPECT_GE(walls, 4 * 2);

  // West half under the sea: the sea goes on to the far plane over a bare floor.
  const dem::LayeredGround coastal =
      layer(makeRaster(16, 16, [](int column, int) { return column < 8 ? -50.0f : 30.0f; }));
  const std::vector<dem::Vertex> sea = beyondThePlace(allOfLayer(coastal, Fill::Water));
  ASSERT_FALSE(sea.empty());
  for (const dem::Vertex& v : sea) EXPECT_EQ(v.y, 0.0);
  const std::vector<dem::Vertex> floor = beyondThePlace(allOfLayer(coastal, Fill::Bare));
  ASSERT_FALSE(floor.empty());
  for (const dem::Vertex& v : floor)
    if (std::max(std::fabs(v.x), std::fabs(v.z)) <= dem::kSurroundingFlat) {
      EXPECT_EQ(v.y, -dem::kWaterDepth);
    }
}

}  // namespace

namespace {

// A 40x40 raster of rolling ground at 300 to 340 m with `hole` cells without data.
dem::Raster rollingWith(const std::function<bool(int, int)>& hole) {
  return makeRaster(40, 40, [&](int column, int row) {
    return hole(column, row) ? std::nanf("")
                             : static_cast<float>(320 + 20 * std::sin(column * 0.3 + row * 0.2));
  });
}

// Which cells without data are voids to fill and which are left for the ground around.
TEST(NoData, VoidsAreSmallRegionsInsideThePlace) {
  struct Case {
    const char* what;
    std::function<bool(int, int)> hole;
    std::size_t voids, laidAround;
  };
  const Case cases[] = {
      {"two voids of a few cells", [](int c, int r) {
         return (c >= 10 && c < 13 && r >= 10 && r < 12) || (c == 30 && r == 25);
       }, 7, 0},
      {"a corner past the source's coverage", [](int c, int r) { return c + r < 10; }, 0, 55},
      {"a region wider than twice the reach", [](int c, int r) {
         return c >= 2 && c < 38 && r >= 2 && r < 38;
       }, 0, 36 * 36},
      {"every cell with data", [](int, int) { return false; }, 0, 0},
  };
  for (const Case& c : cases) {
    const dem::NoDataRegions regions = dem::findVoids(rollingWith(c.hole));
    EXPECT_EQ(regions.voids.size(), c.voids) << c.what;
    EXPECT_EQ(regions.laidAround, c.laidAround) << c.what;
  }
}

TEST(NoData, VoidsAreFilledBetweenTheirNeighboursAndTheRestStaysMissing) {
  const auto hole = [](int c, int r) {
    return (c >= 10 && c < 14 && r >= 10 && r < 13) || c + r < 6;
  };
  dem::Raster raster = rollingWith(hole);
  const dem::NoDataShares shares = dem::fillVoids(raster);
  EXPECT_EQ(shares.filled, 12u);
  EXPECT_EQ(shares.laidAround, 21u);
  EXPECT_EQ(dem::describeNoDataShares(shares), "no-data: 0.8% filled, 1.3% laid as the ground around");
  // The ring of cells around the void bounds its filled heights.
  float low = INFINITY, high = -INFINITY;
  for (int r = 9; r <= 13; ++r)
    for (int c = 9; c <= 14; ++c)
      if (!hole(c, r)) low = std::min(low, raster.at(c, r)), high = std::max(high, raster.at(c, r));
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) {
      if (!hole(c, r)) continue;
      if (c + r < 6) {
        EXPECT_TRUE(std::isnan(raster.at(c, r))) << c << "," << r;
      } else {
        EXPECT_GE(raster.at(c, r), low) << c << "," << r;
        EXPECT_LE(raster.at(c, r), high) << c << "," << r;
      }
    }
  EXPECT_EQ(dem::describeNoDataShares(dem::fillVoids(raster)),
            "no-data: 0.0% filled, 1.3% laid as the ground around");
  dem::Raster full = rollingWith([](int, int) { return false; });
  EXPECT_EQ(dem::describeNoDataShares(dem::fillVoids(full)), "");
}

// A region without data is laid flat at the base in the layer of the ground around it, and
// the place's ground hangs down to it by walls: seen from above, the square is covered.
TEST(NoData, ARegionWithoutDataIsTheGroundAroundWithWalls) {
  // The raster's north-west corner lies past the source's coverage.
  const dem::LayeredGround ground = layer(rollingWith([](int c, int r) { return c + r < 25; }));
  double flat = 0.0, walls = 0.0, sloping = 0.0;
  for (const dem::Triangle& t : allOfLayer(ground, Fill::Vegetation)) {
    if (!test::placesOwnGround({{{t[0].x, t[0].z}, {t[1].x, t[1].z}, {t[2].x, t[2].z}}})) {
      bool inside = true;
      for (const dem::Vertex& v : t) inside = inside && std::fabs(v.x) <= 20 && std::fabs(v.z) <= 20;
      walls += inside;
      continue;
    }
    const double area = std::fabs((t[1].x - t[0].x) * (t[2].z - t[0].z) -
                                  (t[2].x - t[0].x) * (t[1].z - t[0].z)) / 2.0;
    const bool atBase = t[0].y == 0.0 && t[1].y == 0.0 && t[2].y == 0.0;
    (atBase ? flat : sloping) += area;
  }
  const double cell = 40.0 / 39.0;
  // The corner's 325 cells are about its share of the square; together they cover it.
  EXPECT_NEAR(flat / 1600.0, 325.0 / 1600.0, 0.05);
  EXPECT_NEAR(flat + sloping, 1600.0, 1e-6);
  EXPECT_GE(walls, 2 * 24 / cell);  // two triangles at least for each cell of the diagonal
  EXPECT_TRUE(allOfLayer(ground, Fill::Bare).empty());
  EXPECT_TRUE(allOfLayer(ground, Fill::Water).empty());
}

// The fill of the ground around `ground` on the place's west side: the layer its flat part
// lies in, just beyond the place.
std::vector<Fill> westOfThePlace(const dem::LayeredGround& ground) {
  std::vector<Fill> fills;
  for (const Fill fill : dem::kFills)
    for (const dem::Triangle& t : allOfLayer(ground, fill)) {
      bool west = true;  // the flat quad west of the place, between its north and south
      for (const dem::Vertex& v : t) west = west && v.x <= -20.0 && std::fabs(v.z) <= 20.0 + 1e-9;
      if (west && std::find(fills.begin(), fills.end(), fill) == fills.end())
        fills.push_back(fill);
    }
  return fills;
}

// The ground around takes the layer of the place's edge on each side: fields go on as fields
// (here: desert, the layer --classes gives them), a coast as sea, a forest as forest.
TEST(Layering, TheGroundAroundContinuesThePlacesEdge) {
  const dem::Raster raster = flatRaster(300.0f);
  struct Case {
    const char* what;
    Cover west;
    std::vector<Fill> expected;
  };
  const Case cases[] = {
      {"fields", dem::coverOf(Fill::Bare), {Fill::Bare}},
      {"a forest", dem::coverOf(Fill::Vegetation), {Fill::Vegetation}},
  };
  for (const Case& c : cases) {
    dem::CoverGrid grid = uniformCover(raster, dem::coverOf(Fill::Vegetation));
    for (int row = 0; row < raster.height; ++row)
      for (int column = 0; column < 8; ++column)
        grid.cells[static_cast<std::size_t>(row * raster.width + column)] = c.west;
    EXPECT_EQ(westOfThePlace(layer(raster, readyCover(grid))), c.expected) << c.what;
  }
  // A coast: the west half under the sea goes on as sea over a bare floor, the east as land.
  const dem::LayeredGround coastal =
      layer(makeRaster(16, 16, [](int column, int) { return column < 8 ? -50.0f : 30.0f; }));
  EXPECT_EQ(westOfThePlace(coastal), (std::vector<Fill>{Fill::Bare, Fill::Water}));
}

}  // namespace
