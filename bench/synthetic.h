// What the benchmark rasters share: seeded value noise, so the same arguments always give
// the same file. They are written through tests/rasters.h, as the tests' rasters are.
#pragma once

#include <cstdint>

namespace synthetic {

// A well-mixed 64-bit hash of `z` (splitmix64's finaliser).
std::uint64_t mix64(std::uint64_t z);

// Smooth value noise in [0, 1) at (x, y), one lattice cell a unit; `salt` picks the field.
double noise(double x, double y, std::uint64_t salt);

// Ground from nine octaves of noise at (u, v), each half the weight of the one before:
// rolling hills, and ridges whose crests are sharp lines. Each is a weighted sum; divided by
// `total`, the sum of the weights, it lies in [0, 1).
struct Relief {
  double rolling, ridges, total;
};
Relief relief(double u, double v);

}  // namespace synthetic
