// The synthetic terrain: rolling hills over the ground square, split between the ground
// layers of the layer table by how high the ground stands, a flat sea over the low ground,
// and the grid over the same hills. Deterministic from a seed. Called by the generator's main.
#pragma once

#include <cstdint>

#include "tools/datagen/treefiles.h"

namespace datagen {

// Fills every layer and the grid of `world`: about `vertices` vertices in each layer and
// `gridCells` x `gridCells` grid cells.
void makeSyntheticTerrain(World& world, std::uint64_t seed, long vertices, long gridCells);

}  // namespace datagen
