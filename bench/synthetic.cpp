/*
 * Builds repeatable terrain out of hashed lattice corners. relief sums rescaled copies of noise,
 * noise blends the four corners around a point, and lattice computes each corner on demand through
 * mix64. No table or state is kept, so a result depends on the arguments alone.
 */
#include "bench/synthetic.h"

#include <cmath>

namespace synthetic {

std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

namespace {

double lattice(std::int64_t x, std::int64_t y, std::uint64_t salt) {
  const std::uint64_t h = mix64(salt ^ mix64(static_cast<std::uint64_t>(x) * 0x632be59bd9b4e019ULL +
                                             static_cast<std::uint64_t>(y)));
  // Keeps the top 53 bits, as many as a double holds exactly, so the result cannot round up to 1.
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

}  // namespace

double noise(double x, double y, std::uint64_t salt) {
  // Floor rather than truncation keeps cells even below zero: x = -0.25 gives cell -1 and offset
  // 0.75.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = fade(x - fx), ty = fade(y - fy);
  const double a = lattice(ix, iy, salt), b = lattice(ix + 1, iy, salt);
  const double c = lattice(ix, iy + 1, salt), d = lattice(ix + 1, iy + 1, salt);
  const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

Relief relief(double u, double v) {
  double rolling = 0, ridges = 0, weight = 0.5, total = 0;
  for (int octave = 0; octave < 9; ++octave) {
    rolling += weight * noise(u + 13.1 * octave, v - 7.7 * octave, 1);
    // Folds the noise at its middle: 0.5 gives the crest value 1, while 0.25 and 0.75 both give
    // 0.5.
    const double r = 1.0 - std::fabs(2.0 * noise(u * 0.7 + 3.3 * octave, v * 0.7, 2) - 1.0);
    ridges += weight * r * r;
    total += weight;
    u *= 2.0, v *= 2.0, weight *= 0.5;
  }
  return {rolling, ridges, total};
}

}  // namespace synthetic
