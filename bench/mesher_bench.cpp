// Terrain mesher benchmark: a 3601x3601 16-bit terrain (the size of a one-arc-second
// elevation tile), made in memory from fractal value noise and ridges, meshed to about
// 60,000 vertices; prints the time, the peak memory, and the error of the adaptive mesh
// against a uniform grid with as many vertices.
//
//   mesher_bench [--size N] [--vertices N] [--repeats N] [--missing-border]
//
// MESHER_BENCH_NO_TABLE=1 in the environment skips the error table (it takes a minute).
// --missing-border leaves data only inside a wobbly disc (a coast or a survey's edge): the
// cells outside it are missing, about 45 percent of the raster.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/dem/mesher.h"

namespace {

// A value in [-1, 1] for each lattice point, the same on every run.
double latticeValue(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

double valueNoise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double top = latticeValue(ix, iy, seed) * (1 - tx) + latticeValue(ix + 1, iy, seed) * tx;
  const double bottom =
      latticeValue(ix, iy + 1, seed) * (1 - tx) + latticeValue(ix + 1, iy + 1, seed) * tx;
  return top * (1 - ty) + bottom * ty;
}

// Heights in whole metres (as a 16-bit tile stores them): rolling fractal ground, sharp
// ridged mountains where a large-scale mask rises, and valleys below.
dem::Raster makeTerrain(int size) {
  dem::Raster raster;
  raster.width = raster.height = size;
  raster.heights.resize(static_cast<std::size_t>(size) * size);
  const double scale = 3601.0 / size;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double x = column * scale / 900.0, y = row * scale / 900.0;
      double rolling = 0.0, ridged = 0.0, amplitude = 1.0, frequency = 1.0;
      for (int octave = 0; octave < 9; ++octave) {
        rolling += amplitude * valueNoise(x * frequency, y * frequency, 11 + octave);
        const double r =
            1.0 - std::fabs(valueNoise(x * frequency * 1.7, y * frequency * 1.7, 41 + octave));
        ridged += amplitude * r * r;
        amplitude *= 0.5;
        frequency *= 2.0;
      }
      const double mountains = std::clamp(valueNoise(x * 0.6, y * 0.6, 7) * 1.5 + 0.4, 0.0, 1.0);
      const double metres = 400.0 + 350.0 * rolling + 1800.0 * mountains * ridged;
      raster.heights[static_cast<std::size_t>(row) * size + column] =
          static_cast<float>(std::clamp(std::round(metres), -32768.0, 32767.0));
    }
  }
  return raster;
}

std::string loadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  char line[128] = "?\n";
  if (file) {
    if (!std::fgets(line, sizeof line, file)) std::strcpy(line, "?\n");
    std::fclose(file);
  }
  return line;
}

void removeBorder(dem::Raster& raster) {
  const double centre = (raster.width - 1) / 2.0;
  for (int row = 0; row < raster.height; ++row) {
    for (int column = 0; column < raster.width; ++column) {
      const double angle = std::atan2(row - centre, column - centre);
      const double radius =
          raster.width * (0.42 + 0.05 * std::sin(7 * angle) + 0.02 * std::sin(31 * angle));
      if (std::hypot(row - centre, column - centre) > radius) {
        raster.heights[static_cast<std::size_t>(row) * raster.width + column] = std::nanf("");
      }
    }
  }
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Errors {
  double max = 0.0, rms = 0.0;
};

// A uniform grid of n x n vertices (two triangles a square, split north-west to south-east),
// measured at every cell.
Errors uniformGridErrors(const dem::Raster& raster, int n) {
  std::vector<int> xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    xs[i] = static_cast<int>(std::lround(double(i) * (raster.width - 1) / (n - 1)));
    ys[i] = static_cast<int>(std::lround(double(i) * (raster.height - 1) / (n - 1)));
  }
  double sumSquares = 0.0, maxError = 0.0;
  std::size_t cells = 0;
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const int x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
      const double nw = raster.at(x0, y0), ne = raster.at(x1, y0);
      const double sw = raster.at(x0, y1), se = raster.at(x1, y1);
      // Each cell once: the square's last row and column belong to the next square.
      const int yEnd = j + 2 < n ? y1 - 1 : y1, xEnd = i + 2 < n ? x1 - 1 : x1;
      for (int y = y0; y <= yEnd; ++y) {
        const double v = double(y - y0) / (y1 - y0);
        for (int x = x0; x <= xEnd; ++x) {
          const double u = double(x - x0) / (x1 - x0);
          const double z = u >= v ? nw + u * (ne - nw) + v * (se - ne)
                                  : nw + v * (sw - nw) + u * (se - sw);
          const double err = std::fabs(raster.at(x, y) - z);
          maxError = std::max(maxError, err);
          sumSquares += err * err;
          ++cells;
        }
      }
    }
  }
  return {maxError, std::sqrt(sumSquares / static_cast<double>(cells))};
}

// The smallest uniform grid, from n x n upwards in steps of 5 percent, whose errors pass;
// 0 when even a grid of every cell's size does not.
template <typename Passes>
int gridMatching(const dem::Raster& raster, int n, Passes passes) {
  const int largest = std::min(raster.width, raster.height);
  for (; n < largest; n = std::max(n + 1, static_cast<int>(n * 1.05))) {
    if (passes(uniformGridErrors(raster, n))) return n;
  }
  return passes(uniformGridErrors(raster, largest)) ? largest : 0;
}

std::string describeGrid(int n) {
  if (n == 0) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d = %d", n, n, n * n);
  return text;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of this process: on a shared machine it moves far less than the wall time.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 3601, repeats = 3;
  std::size_t vertices = 60000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--size")) size = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--vertices")) vertices = std::strtoul(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--repeats")) repeats = std::atoi(argv[i + 1]);
  }
  const bool missingBorder = std::strcmp(argv[argc - 1], "--missing-border") == 0;

  auto begin = std::chrono::steady_clock::now();
  dem::Raster raster = makeTerrain(size);
  if (missingBorder) removeBorder(raster);
  float low = 1e30f, high = -1e30f;
  std::size_t valid = 0;
  for (const float h : raster.heights) {
    if (std::isnan(h)) continue;
    low = std::min(low, h);
    high = std::max(high, h);
    ++valid;
  }
  std::printf("terrain %dx%d, heights %.0f to %.0f m, %zu valid cells, made in %.2f s\n", size,
              size, low, high, valid, seconds(begin));
  const long rssBefore = peakRssKiB();

  std::vector<double> times, cpuTimes;
  dem::Mesh mesh;
  for (int r = 0; r < repeats; ++r) {
    begin = std::chrono::steady_clock::now();
    const double cpuBegin = cpuSeconds();
    mesh = dem::buildMesh(raster, {vertices, 0.0});
    cpuTimes.push_back(cpuSeconds() - cpuBegin);
    times.push_back(seconds(begin));
  }
  std::sort(times.begin(), times.end());
  std::sort(cpuTimes.begin(), cpuTimes.end());
  const long rssAfter = peakRssKiB();
  std::printf("mesh to %zu vertices: %zu vertices, %zu triangles, max error %.2f m, rms %.2f m\n",
              vertices, mesh.points.size(), mesh.triangles.size(), mesh.maxError, mesh.rmsError);
  std::printf("time: median %.3f s, min %.3f s (%d runs); processor time median %.3f s, "
              "min %.3f s\n",
              times[times.size() / 2], times[0], repeats, cpuTimes[cpuTimes.size() / 2],
              cpuTimes[0]);
  std::printf("load average: %s", loadAverage().c_str());
  std::printf("peak RSS: %.1f MiB with the raster (%.1f MiB), %.1f MiB before meshing\n",
              rssAfter / 1024.0, raster.heights.size() * sizeof(float) / 1048576.0,
              rssBefore / 1024.0);

  // The uniform grid has no answer for missing cells: no table then.
  if (missingBorder || std::getenv("MESHER_BENCH_NO_TABLE")) return 0;
  std::printf("\n| vertices | adaptive max | adaptive rms | uniform grid | uniform max |"
              " uniform rms | uniform grid for the same max | for the same rms |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const std::size_t target : {5000, 20000, 60000}) {
    const dem::Mesh adaptive = dem::buildMesh(raster, {target, 0.0});
    const int n = static_cast<int>(std::lround(std::sqrt(double(adaptive.points.size()))));
    const Errors uniform = uniformGridErrors(raster, n);
    const int forMax = gridMatching(raster, n, [&](const Errors& e) {
      return e.max <= adaptive.maxError;
    });
    const int forRms = gridMatching(raster, n, [&](const Errors& e) {
      return e.rms <= adaptive.rmsError;
    });
    std::printf("| %zu | %.1f m | %.2f m | %dx%d = %d | %.1f m | %.2f m | %s | %s |\n",
                adaptive.points.size(), adaptive.maxError, adaptive.rmsError, n, n, n * n,
                uniform.max, uniform.rms, describeGrid(forMax).c_str(),
                describeGrid(forRms).c_str());
  }
  return 0;
}
