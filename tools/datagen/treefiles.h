// The files of the data trees that the generator writes for a world (tools/dem/world.h):
// one record file a layer, the grid file and the pictures, placed in the trees of the
// programs asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dem/world.h"

namespace datagen {

// The world's types belong to the import library, which fills them too.
using dem::appendQuad;
using dem::kGroundMin;
using dem::kGroundSize;
using dem::Triangle;
using dem::Triangles;
using dem::Vertex;
using dem::World;
using layers::kPictures;  // every picture of a data tree

// A file of a data tree: its path below the tree (e.g. "DATA/forest.fs") and its bytes.
struct TreeFile {
  std::string name;
  std::string bytes;
};

// The files of one data tree: a layer file for each layer, the grid file and the pictures.
// Throws std::logic_error when the world lacks a layer of the table.
std::vector<TreeFile> treeFiles(const World& world);

// A file to write below the output root, e.g. "C/DATA/forest.fs", with the bytes of a
// TreeFile.
struct RootFile {
  std::string path;
  std::string_view bytes;
};

// The files that the programs `programs` ("CPP", "C") read below the output root: each
// one's whole tree, and the files of the other tree that it reads too (the layer files of
// layers::kLayerTree, the grid's points of layers::kGridPointsTree). Each path once; the
// bytes stay in `files`.
std::vector<RootFile> rootFiles(const std::vector<TreeFile>& files,
                                const std::vector<std::string>& programs);

}  // namespace datagen
