// The terrain layers and the pictures they are textured with: the one table that the
// programs, the data generator, the checker, the reference renderer and the tests walk.
// Adding a layer is one row here, its picture, and how the generator fills it.
// Rows are found by name, never by position.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace layers {

// How a decoded picture stores a pixel: forest 3 bytes (blue, green, red), the pictures
// with alpha 4 (blue, green, red, alpha).
enum class PixelLayout { BGR = 3, BGRA = 4 };

// A texture picture, stored at PIXEL/<file> in each flavour's data tree.
struct Picture {
  std::string_view name;
  std::string_view file;  // below the tree's PIXEL/ folder
  PixelLayout layout;
};

// A terrain layer: records `word s t x y z` in DATA/<file> of the layer tree, drawn as
// triangles textured with `picture`. Translucent layers blend over the others, so they are
// drawn after every opaque one.
struct Layer {
  std::string_view name;
  std::string_view file;  // below the layer tree's DATA/ folder
  Picture picture;
  bool translucent;
};

// Both programs read every layer from this tree, whatever their flavour.
inline constexpr std::string_view kLayerTree = "C";

// In drawing order: the opaque layers first, then the translucent ones.
inline constexpr Layer kLayers[] = {
    {"forest", "forest.fs", {"forest", "forest.png", PixelLayout::BGR}, false},
    {"desert", "desert.fs", {"desert", "desert.png", PixelLayout::BGRA}, false},
    {"sea", "seaoce.fs", {"sea", "sea.png", PixelLayout::BGRA}, true},
};
inline constexpr std::size_t kLayerCount = std::size(kLayers);

// The cloud quad's picture: textured like a layer but with no data file.
inline constexpr Picture kCloud{"cloud", "cloud.png", PixelLayout::BGRA};

// Every picture of a data tree: the opaque layers' pictures, the cloud's, then the
// translucent layers'. The programs read them in this order, so a failing picture ends the
// program before the ones after it are read.
inline constexpr std::size_t kPictureCount = kLayerCount + 1;
inline constexpr auto kPictures = [] {
  std::array<Picture, kPictureCount> pictures{};
  std::size_t next = 0;
  for (const Layer& row : kLayers)
    if (!row.translucent) pictures[next++] = row.picture;
  pictures[next++] = kCloud;
  for (const Layer& row : kLayers)
    if (row.translucent) pictures[next++] = row.picture;
  return pictures;
}();

// The grid file: records `word x y z`. Both programs draw its points from this tree's copy;
// each draws the wireframe from its own tree's (flavour.h).
inline constexpr std::string_view kGridFile = "gridB.fs";
inline constexpr std::string_view kGridPointsTree = "CPP";

// The row called `name`; a name that no row has does not compile where a constant is needed.
constexpr const Layer& layer(std::string_view name) {
  for (const Layer& row : kLayers) {
    if (row.name == name) return row;
  }
  throw "no layer of that name";
}

// The layer's data file below a data root, e.g. "C/DATA/forest.fs".
inline std::string dataPath(const Layer& layer) {
  return std::string(kLayerTree) + "/DATA/" + std::string(layer.file);
}

// A picture's path inside the tree `tree`, e.g. "CPP/PIXEL/sea.png".
inline std::string picturePath(std::string_view tree, const Picture& picture) {
  return std::string(tree) + "/PIXEL/" + std::string(picture.file);
}

// Every layer is drawn opaque ones first; a table that breaks that is caught here.
constexpr bool opaqueBeforeTranslucent() {
  bool seenTranslucent = false;
  for (const Layer& row : kLayers) {
    if (!row.translucent && seenTranslucent) return false;
    seenTranslucent = seenTranslucent || row.translucent;
  }
  return true;
}
static_assert(opaqueBeforeTranslucent(), "list the opaque layers before the translucent ones");

}  // namespace layers
