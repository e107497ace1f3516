// The texture pictures of the data trees, painted from the seed and encoded as PNG.
#pragma once

#include <cstdint>

#include "tools/datagen/treefiles.h"

namespace datagen {

// Paints every picture of kPictures into `world.pictures`, each in its layout: RGB for
// a BGR picture, RGB with alpha for a BGRA one, 8 bits a channel. Throws
// std::runtime_error when a picture cannot be encoded.
void paintPictures(World& world, std::uint64_t seed);

}  // namespace datagen
