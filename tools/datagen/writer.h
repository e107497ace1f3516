// Writes the data trees all or nothing: every file goes into a temporary folder inside the
// output folder first and is moved into place only when all of them could be written.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/datagen/world.h"

namespace datagen {

// A file or folder that cannot be written; the trees are left as they were.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes `files` into each tree of `trees` (e.g. "CPP", "C") below `out`, replacing the
// files of the same names and leaving every other file alone. A failure on the way (a full
// disk, a file where a folder must go) throws WriteError before anything is replaced.
void writeTrees(const std::filesystem::path& out, const std::vector<std::string>& trees,
                const std::vector<TreeFile>& files);

}  // namespace datagen
