// Smooth value noise derived from a seed: the one source of randomness of the synthetic
// terrain and the pictures, so the same seed always gives the same bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace datagen {

// Each user of the noise mixes its own salt into the seed, so that the terrain and each
// picture get unrelated values. The numbers are part of the output: changing one changes the
// bytes written for that seed. A new user takes a new number.
enum class Stream : std::uint64_t {
  Terrain = 1,  // the height of the ground
  Border = 2,   // the wobble of the border between forest and desert
  ForestPicture = 3,
  DesertPicture = 4,
  CloudPicture = 5,
  SeaPicture = 6,
};

inline std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

inline double smootherstep(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

inline double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

// 0 below `edge0`, 1 above `edge1`, a smooth rise between (either edge may be the larger).
inline double ramp(double edge0, double edge1, double x) {
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

// Smooth value noise in [0, 1): random values on the integer lattice, blended with a
// quintic fade.
class ValueNoise {
 public:
  ValueNoise(std::uint64_t seed, Stream stream)
      : key_(mix64(seed ^ mix64(static_cast<std::uint64_t>(stream)))) {}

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

}  // namespace datagen
