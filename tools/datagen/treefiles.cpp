#include "tools/datagen/treefiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace datagen {
namespace {

// World units covered by one copy of a layer's picture: the texture coordinates of a vertex
// are its distance from the ground square's corner in these units.
struct Tiling {
  std::string_view layer;
  double tileUnits;
};
constexpr Tiling kTilings[] = {{"forest", 7.0}, {"desert", 7.0}, {"sea", 9.0}};

constexpr bool everyLayerHasOneTiling() {
  for (const layers::Layer& row : layers::kLayers) {
    int found = 0;
    for (const Tiling& tiling : kTilings) found += tiling.layer == row.name ? 1 : 0;
    if (found != 1) return false;
  }
  return std::size(kTilings) == layers::kLayerCount;
}
static_assert(everyLayerHasOneTiling(), "give every layer of layers::kLayers one row of kTilings in tools/datagen/treefiles.cpp");

double tileUnits(std::string_view layer) {
  for (const Tiling& tiling : kTilings) {
    if (tiling.layer == layer) return tiling.tileUnits;
  }
  throw std::logic_error("no tiling for layer " + std::string(layer));
}

// Zero is written as "0", never "-0".
double tidy(double value) { return value + 0.0; }

// Appends a word and its numbers as one record line, each number as "%.4g" writes it
// (std::to_chars gives the same characters, several times faster).
template <std::size_t N>
void appendRecord(std::string& out, char word, const std::array<double, N>& numbers) {
  char line[16 + 16 * N];
  char* end = line;
  *end++ = word;
  for (const double number : numbers) {
    // A record the program reads must hold numbers; "inf" or "nan" would be text to it.
    if (!std::isfinite(number))
      throw std::runtime_error("a vertex of the world is not a finite number; nothing written");
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line, tidy(number), std::chars_format::general, 4).ptr;
  }
  *end++ = '\n';
  out.append(line, end);
}

std::string layerText(const Triangles& triangles, double tileUnits) {
  std::string text;
  for (const Triangle& triangle : triangles) {
    for (const Vertex& v : triangle) {
      appendRecord<5>(text, 'v', {(v.x - kGroundMin) / tileUnits, (v.z - kGroundMin) / tileUnits,
                                  v.x, v.y, v.z});
    }
  }
  return text;
}

std::string gridText(const Triangles& triangles) {
  std::string text;
  for (const Triangle& triangle : triangles) {
    for (const Vertex& v : triangle) appendRecord<3>(text, 'g', {v.x, v.y, v.z});
  }
  return text;
}

std::string dataFile(std::string_view file) { return "DATA/" + std::string(file); }

// The tree from which every program reads the tree file `name`, whatever its own tree;
// empty for a file that each program reads from its own tree.
std::string_view sharedTree(const std::string& name) {
  for (const layers::Layer& row : layers::kLayers) {
    if (name == dataFile(row.file)) return layers::kLayerTree;
  }
  if (name == dataFile(layers::kGridFile)) return layers::kGridPointsTree;
  return {};
}

}  // namespace

std::vector<TreeFile> treeFiles(const World& world) {
  std::vector<TreeFile> files;
  for (const layers::Layer& row : layers::kLayers) {
    const auto triangles = world.layers.find(row.name);
    if (triangles == world.layers.end())
      throw std::logic_error("the world has no layer " + std::string(row.name));
    files.push_back({dataFile(row.file), layerText(triangles->second, tileUnits(row.name))});
  }
  files.push_back({dataFile(layers::kGridFile), gridText(world.grid)});
  for (const layers::Picture& picture : kPictures) {
    const auto bytes = world.pictures.find(picture.name);
    if (bytes != world.pictures.end())
      files.push_back({"PIXEL/" + std::string(picture.file), bytes->second});
  }
  return files;
}

std::vector<RootFile> rootFiles(const std::vector<TreeFile>& files,
                                const std::vector<std::string>& programs) {
  std::vector<RootFile> placed;
  const auto place = [&placed](std::string_view tree, const TreeFile& file) {
    const std::string path = std::string(tree) + "/" + file.name;
    const auto samePath = [&path](const RootFile& other) { return other.path == path; };
    if (std::none_of(placed.begin(), placed.end(), samePath)) placed.push_back({path, file.bytes});
  };
  for (const std::string& program : programs) {
    for (const TreeFile& file : files) {
      place(program, file);
      const std::string_view shared = sharedTree(file.name);
      if (!shared.empty()) place(shared, file);
    }
  }
  return placed;
}

}  // namespace datagen
