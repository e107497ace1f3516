// The adaptive terrain mesher on small synthetic rasters: the triangulation is valid and
// Delaunay, keeps clear of cells without data, honours the vertex budget and the error bound
// (measured here by resampling the mesh at every cell), repeats exactly, and beats a uniform
// grid on a ridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/dem/mesher.h"

namespace {

constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

using HeightAt = std::function<float(int column, int row)>;

dem::Raster makeRaster(int width, int height, const HeightAt& heightAt) {
  dem::Raster raster;
  raster.width = width;
  raster.height = height;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) raster.heights.push_back(heightAt(column, row));
  }
  return raster;
}

float cone(int column, int row) {
  return static_cast<float>(std::max(0.0, 200.0 - 6.0 * std::hypot(column - 30.5, row - 25.0)));
}

// A sharp ridge that runs at a slant across the raster, on a gentle slope.
float ridge(int column, int row) {
  const double across = std::fabs(column - 0.6 * row - 30.0);
  return static_cast<float>(0.2 * row + 150.0 * std::max(0.0, 1.0 - across / 12.0));
}

// Twice the signed area of (a, b, c) with x east and y north (row 0 is the north edge).
std::int64_t orientNorthUp(std::array<int, 2> a, std::array<int, 2> b, std::array<int, 2> c) {
  return static_cast<std::int64_t>(b[0] - a[0]) * (a[1] - c[1]) -
         static_cast<std::int64_t>(a[1] - b[1]) * (c[0] - a[0]);
}

std::array<std::array<int, 2>, 3> corners(const dem::Mesh& mesh, std::size_t t) {
  const auto& tri = mesh.triangles[t];
  return {mesh.points[tri[0]], mesh.points[tri[1]], mesh.points[tri[2]]};
}

// Calls visit(column, row, interpolated height) for every cell inside or on the triangle.
void forEachCoveredCell(const dem::Raster& raster, const std::array<std::array<int, 2>, 3>& v,
                        const std::function<void(int, int, double)>& visit) {
  const std::int64_t area = orientNorthUp(v[0], v[1], v[2]);
  const int x0 = std::min({v[0][0], v[1][0], v[2][0]}), x1 = std::max({v[0][0], v[1][0], v[2][0]});
  const int y0 = std::min({v[0][1], v[1][1], v[2][1]}), y1 = std::max({v[0][1], v[1][1], v[2][1]});
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const std::array<int, 2> p{x, y};
      const std::int64_t w0 = orientNorthUp(v[1], v[2], p), w1 = orientNorthUp(v[2], v[0], p),
                         w2 = orientNorthUp(v[0], v[1], p);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const double z = (w0 * static_cast<double>(raster.at(v[0][0], v[0][1])) +
                        w1 * static_cast<double>(raster.at(v[1][0], v[1][1])) +
                        w2 * static_cast<double>(raster.at(v[2][0], v[2][1]))) /
                       static_cast<double>(area);
      visit(x, y, z);
    }
  }
}

struct Resampled {
  double maxError = 0.0;
  double rmsError = 0.0;
  std::size_t covered = 0;  // cells inside some triangle
  std::size_t missingCovered = 0;
};

// The mesh's error at every cell it covers, found without the mesher's own code.
Resampled resample(const dem::Raster& raster, const dem::Mesh& mesh) {
  std::vector<char> seen(raster.heights.size(), 0);
  Resampled out;
  double sumSquares = 0.0;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    forEachCoveredCell(raster, corners(mesh, t), [&](int x, int y, double z) {
      const float h = raster.at(x, y);
      if (std::isnan(h) || std::isnan(z)) {
        ++out.missingCovered;
        return;
      }
      char& s = seen[static_cast<std::size_t>(y) * raster.width + x];
      if (s) return;
      s = 1;
      const double err = std::fabs(h - z);
      out.maxError = std::max(out.maxError, err);
      sumSquares += err * err;
      ++out.covered;
    });
  }
  if (out.covered > 0) out.rmsError = std::sqrt(sumSquares / out.covered);
  return out;
}

std::size_t validCells(const dem::Raster& raster) {
  return static_cast<std::size_t>(std::count_if(raster.heights.begin(), raster.heights.end(),
                                                [](float h) { return !std::isnan(h); }));
}

// Structure of a triangulation: vertices on valid cells, triangles counter-clockwise and not
// flat, no directed edge twice (no overlap or fold), Delaunay (no vertex strictly inside a
// triangle's circumcircle).
void expectValidTriangulation(const dem::Raster& raster, const dem::Mesh& mesh) {
  for (const auto& p : mesh.points) {
    ASSERT_TRUE(p[0] >= 0 && p[0] < raster.width && p[1] >= 0 && p[1] < raster.height);
    EXPECT_FALSE(std::isnan(raster.at(p[0], p[1]))) << p[0] << "," << p[1];
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    for (std::uint32_t i : tri) ASSERT_LT(i, mesh.points.size());
    const auto v = corners(mesh, t);
    EXPECT_GT(orientNorthUp(v[0], v[1], v[2]), 0) << "triangle " << t;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(edges.insert({tri[i], tri[(i + 1) % 3]}).second) << "edge twice, triangle " << t;
    }
  }
  // Delaunay: every triangle against every vertex (the rasters are small).
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto v = corners(mesh, t);
    for (const auto& d : mesh.points) {
      const double adx = v[0][0] - d[0], ady = d[1] - v[0][1];
      const double bdx = v[1][0] - d[0], bdy = d[1] - v[1][1];
      const double cdx = v[2][0] - d[0], cdy = d[1] - v[2][1];
      const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                         (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                         (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
      EXPECT_LE(det, 0.0) << "vertex " << d[0] << "," << d[1] << " inside the circle of " << t;
    }
  }
}

// A case's vertex budget and error bound, as the mesher's limits.
struct Budget {
  std::size_t maxVertices;
  double maxError;
  operator dem::MeshLimits() const {
    dem::MeshLimits limits;
    limits.maxVertices = maxVertices;
    limits.maxError = maxError;
    return limits;
  }
};

struct Case {
  std::string name;
  int width, height;
  HeightAt heightAt;
  Budget limits;
  bool hasHoles;
};

std::vector<Case> cases() {
  const auto coneWithHole = [](int x, int y) {
    return std::hypot(x - 20.0, y - 18.0) < 7.0 ? kMissing : cone(x, y);
  };
  // Data only inside a wobbly disc, as in a tile cut along a coast or a survey's edge.
  const auto missingBorder = [](int x, int y) {
    const double angle = std::atan2(y - 30.0, x - 32.0);
    const double radius = 24.0 + 4.0 * std::sin(5.0 * angle);
    return std::hypot(x - 32.0, y - 30.0) > radius ? kMissing : ridge(x, y);
  };
  // Scattered single missing cells and a missing corner.
  const auto speckled = [](int x, int y) {
    if ((x * 7 + y * 13) % 37 == 0 || (x < 3 && y < 3)) return kMissing;
    return cone(x, y);
  };
  return {
      {"cone by error", 61, 50, cone, {100000, 2.0}, false},
      {"cone by budget", 61, 50, cone, {40, 0.0}, false},
      {"ridge by error", 80, 64, ridge, {100000, 1.0}, false},
      {"ridge by budget", 80, 64, ridge, {30, 0.0}, false},
      {"plane", 33, 17, [](int x, int y) { return 0.5f * x - 0.25f * y + 3.0f; }, {1000, 0.0},
       false},
      {"constant", 40, 30, [](int, int) { return 12.0f; }, {1000, 0.0}, false},
      {"exact, no limit", 23, 19, ridge, {100000, 0.0}, false},
      {"2x2", 2, 2, [](int x, int y) { return float(x * 3 + y * 5); }, {1000, 0.0}, false},
      {"tall and thin", 3, 90, [](int x, int y) { return float(40 * std::sin(y * 0.2) + 3 * x); },
       {100000, 0.5}, false},
      {"one row", 40, 1, ridge, {1000, 0.0}, false},
      {"1x1", 1, 1, [](int, int) { return 5.0f; }, {1000, 0.0}, false},
      {"cone with a hole", 61, 50, coneWithHole, {100000, 2.0}, true},
      {"missing border", 64, 60, missingBorder, {100000, 1.0}, true},
      {"missing border, budget", 64, 60, missingBorder, {100, 0.0}, true},
      {"speckled", 61, 50, speckled, {100000, 3.0}, true},
  };
}

TEST(Mesher, TableOfRasters) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const dem::Raster raster = makeRaster(c.width, c.height, c.heightAt);
    const dem::Mesh mesh = dem::buildMesh(raster, c.limits);
    expectValidTriangulation(raster, mesh);

    EXPECT_LE(mesh.points.size(), c.limits.maxVertices);
    const Resampled measured = resample(raster, mesh);
    EXPECT_EQ(measured.missingCovered, 0u);
    EXPECT_NEAR(mesh.maxError, measured.maxError, 1e-6);
    EXPECT_NEAR(mesh.rmsError, measured.rmsError, 1e-6);
    if (c.limits.maxVertices > 10000) {
      EXPECT_LE(measured.maxError, std::max(c.limits.maxError, dem::kNegligibleError) + 1e-9);
    }

    std::int64_t doubleArea = 0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      const auto v = corners(mesh, t);
      doubleArea += orientNorthUp(v[0], v[1], v[2]);
    }
    if (c.width < 2 || c.height < 2) {
      EXPECT_TRUE(mesh.triangles.empty());
    } else if (!c.hasHoles) {
      // Exactly the raster's rectangle, and every cell in it.
      EXPECT_EQ(doubleArea, 2 * std::int64_t{c.width - 1} * (c.height - 1));
      EXPECT_EQ(measured.covered, raster.heights.size());
    } else {
      // Triangles near a hole's border may go; the valid ground must stay.
      EXPECT_GE(measured.covered, validCells(raster) * 95 / 100)
          << measured.covered << " of " << validCells(raster);
    }

    const dem::Mesh again = dem::buildMesh(raster, c.limits);
    EXPECT_EQ(again.points, mesh.points);
    EXPECT_EQ(again.triangles, mesh.triangles);
  }
}

// Heights in whole metres give the same mesh and errors held in 16 bits as held as floats:
// every raster of the table, its heights rounded.
TEST(Mesher, WholeMetresMeshAsFloatsDo) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const dem::Raster floats =
        makeRaster(c.width, c.height, [&](int x, int y) { return std::round(c.heightAt(x, y)); });
    dem::Raster whole{floats.width, floats.height, {}, {}, {}, {}};
    for (const float h : floats.heights)
      whole.wholeMetres.push_back(std::isnan(h) ? dem::kNoMetres : static_cast<std::int16_t>(h));
    const dem::Mesh expected = dem::buildMesh(floats, c.limits);
    const dem::Mesh mesh = dem::buildMesh(whole, c.limits);
    EXPECT_EQ(mesh.points, expected.points);
    EXPECT_EQ(mesh.triangles, expected.triangles);
    EXPECT_EQ(mesh.maxError, expected.maxError);
    EXPECT_EQ(mesh.rmsError, expected.rmsError);
  }
}

// Heights held as 16-bit steps: the heights of `floats` rounded to steps of `metres` from
// the lowest (cells without data kept so).
dem::Raster inSteps(const dem::Raster& floats, double metres, bool rounded) {
  dem::Raster steps{floats.width, floats.height, {}, {}, {}, {}};
  float low = INFINITY;
  for (const float h : floats.heights) low = std::isnan(h) ? low : std::min(low, h);
  steps.steps = {metres, static_cast<std::int32_t>(std::floor(low / metres + 0.5)), rounded};
  for (const float h : floats.heights) {
    steps.stepCells.push_back(
        std::isnan(h) ? dem::kNoStep
                      : static_cast<std::uint16_t>(std::floor(h / metres + 0.5) - steps.steps.first));
  }
  return steps;
}

// Steps convert to metres exactly: heights already on the steps mesh as the same floats do,
// vertex for vertex. Fractional heights rounded to steps give a mesh within the error bound
// of the true heights, but for the rounding (at most a step), with about as many vertices.
TEST(Mesher, StepsMeshAsTheirFloatsDoAndWithinTheBound) {
  constexpr double kStep = 1.0 / 64;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const dem::Raster onSteps = makeRaster(c.width, c.height, [&](int x, int y) {
      return static_cast<float>(std::floor(c.heightAt(x, y) / kStep + 0.5) * kStep);
    });
    const dem::Mesh expected = dem::buildMesh(onSteps, c.limits);
    const dem::Mesh mesh = dem::buildMesh(inSteps(onSteps, kStep, false), c.limits);
    EXPECT_EQ(mesh.points, expected.points);
    EXPECT_EQ(mesh.triangles, expected.triangles);
    EXPECT_EQ(mesh.maxError, expected.maxError);
    EXPECT_EQ(mesh.rmsError, expected.rmsError);
  }
  const dem::Raster floats = makeRaster(121, 97, [](int x, int y) {
    return static_cast<float>(ridge(x, y) + 3.3 * std::sin(0.7 * x) * std::cos(0.45 * y));
  });
  for (const double bound : {0.5, 2.0}) {
    SCOPED_TRACE(bound);
    const dem::MeshLimits limits = Budget{100000, bound};
    const dem::Mesh fromFloats = dem::buildMesh(floats, limits);
    const dem::Mesh fromSteps = dem::buildMesh(inSteps(floats, kStep, true), limits);
    EXPECT_LE(resample(floats, fromFloats).maxError, bound + 1e-9);
    EXPECT_LE(resample(floats, fromSteps).maxError, bound + kStep);
    EXPECT_NEAR(static_cast<double>(fromSteps.points.size()),
                static_cast<double>(fromFloats.points.size()), 0.1 * fromFloats.points.size());
  }
}

TEST(Mesher, FlatGroundTakesTheCornersOnly) {
  for (const HeightAt& flat : {HeightAt([](int, int) { return -3.5f; }),
                               HeightAt([](int x, int y) { return 0.5f * x - 0.25f * y; })}) {
    const dem::Raster raster = makeRaster(50, 31, flat);
    const dem::Mesh mesh = dem::buildMesh(raster, Budget{1000, 0.0});
    const std::vector<std::array<int, 2>> expected{{0, 0}, {49, 0}, {49, 30}, {0, 30}};
    EXPECT_EQ(mesh.points, expected);
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.maxError, 0.0);
  }
}

TEST(Mesher, NothingWithoutValidCells) {
  const dem::Raster raster = makeRaster(20, 20, [](int, int) { return kMissing; });
  const dem::Mesh mesh = dem::buildMesh(raster, Budget{1000, 0.0});
  EXPECT_TRUE(mesh.triangles.empty());
  EXPECT_TRUE(mesh.points.empty());
}

// Each vertex goes where the error is largest: the first after the corners is the cone's top.
TEST(Mesher, FirstInsertionIsTheLargestError) {
  const dem::Raster raster = makeRaster(41, 41, [](int x, int y) {
    return static_cast<float>(std::max(0.0, 100.0 - 5.0 * std::hypot(x - 27, y - 11)));
  });
  const dem::Mesh mesh = dem::buildMesh(raster, Budget{5, 0.0});
  ASSERT_EQ(mesh.points.size(), 5u);
  EXPECT_EQ(mesh.points[4], (std::array<int, 2>{27, 11}));
}

// A uniform grid of n x n vertices, two triangles a square, counter-clockwise from above.
dem::Mesh uniformGrid(const dem::Raster& raster, int n) {
  dem::Mesh grid;
  const auto at = [&](int i, int extent) {
    return static_cast<int>(std::lround(double(i) * (extent - 1) / (n - 1)));
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) grid.points.push_back({at(i, raster.width), at(j, raster.height)});
  }
  for (std::uint32_t j = 0; j + 1 < static_cast<std::uint32_t>(n); ++j) {
    for (std::uint32_t i = 0; i + 1 < static_cast<std::uint32_t>(n); ++i) {
      const std::uint32_t nw = j * n + i, ne = nw + 1, sw = nw + n, se = sw + 1;
      grid.triangles.push_back({nw, sw, se});
      grid.triangles.push_back({nw, se, ne});
    }
  }
  return grid;
}

TEST(Mesher, FewerVerticesThanAUniformGridOnARidge) {
  const dem::Raster raster = makeRaster(129, 129, ridge);
  for (const double bound : {8.0, 2.0}) {
    SCOPED_TRACE(bound);
    const dem::Mesh adaptive = dem::buildMesh(raster, Budget{1000000, bound});
    int n = 2;
    while (n < 129 && resample(raster, uniformGrid(raster, n)).maxError > bound) ++n;
    const std::size_t uniformVertices = static_cast<std::size_t>(n) * n;
    EXPECT_LT(adaptive.points.size() * 3, uniformVertices)
        << adaptive.points.size() << " adaptive, " << uniformVertices << " uniform";
  }
}

}  // namespace

// Heights no reader lets through (fill values of -3.4e38 along two edges, a plateau at 1e15)
// must still give a mesh within the raster: planes through them are far from exact, and a
// triangle whose corners fall on one row once read far outside its row.
TEST(Mesher, HeightsOfAnyMagnitudeStayWithinTheRaster) {
  const float lowest = std::numeric_limits<float>::lowest();
  const dem::Raster raster = makeRaster(60, 50, [lowest](int x, int y) {
    if (x < 5 || y > 44) return lowest;
    if (x > 20 && x < 40 && y > 10 && y < 30) return 1e15f;
    return cone(x, y);
  });
  const dem::Mesh mesh = dem::buildMesh(raster, Budget{3000, 0.0});
  EXPECT_GT(mesh.triangles.size(), 2u);
  for (const auto& point : mesh.points) {
    EXPECT_TRUE(point[0] >= 0 && point[0] < raster.width && point[1] >= 0 &&
                point[1] < raster.height);
  }
}
