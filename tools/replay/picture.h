// Saving a frame as a PNG picture (libpng), under a temporary name first, so the target is
// either the whole picture or untouched.
#pragma once

#include <string>
#include <vector>

namespace replay {

// `rgb`: width x height RGB pixels, top row first. Throws std::runtime_error.
void savePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb);

}  // namespace replay
