// How an imported place fills each layer of the layer table (WIN/layers.h): which outcome of
// the elevation rule it takes where the land cover says nothing, and the word a class map
// (--classes) uses for it. A layer of the table without a row here, or an outcome of the
// rule without its layer, does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "WIN/layers.h"

namespace dem {

// What fills a layer. Each kind has exactly one layer.
enum class Fill {
  Vegetation,  // gentle ground between the beach and the tree line
  Bare,        // beaches, steep ground, ground above the tree line, and the bed under water
  Water,       // the sea, and the land cover's lakes and rivers, at the ground's height
};
inline constexpr Fill kFills[] = {Fill::Vegetation, Fill::Bare, Fill::Water};

struct LayerFill {
  std::string_view layer;      // a row of layers::kLayers
  Fill fill;
  std::string_view classWord;  // how --classes names it
};

inline constexpr LayerFill kLayerFills[] = {
    {"forest", Fill::Vegetation, "forest"},
    {"desert", Fill::Bare, "desert"},
    {"sea", Fill::Water, "water"},
};
inline constexpr std::size_t kFillCount = std::size(kLayerFills);

constexpr bool everyLayerHasOneFill() {
  for (const layers::Layer& row : layers::kLayers) {
    int found = 0;
    for (const LayerFill& fill : kLayerFills) found += fill.layer == row.name ? 1 : 0;
    if (found != 1) return false;
  }
  return kFillCount == layers::kLayerCount;
}
static_assert(everyLayerHasOneFill(), "give every layer of layers::kLayers one row of kLayerFills in tools/dem/fills.h");

constexpr bool everyFillHasOneLayer() {
  for (const Fill kind : kFills) {
    int found = 0;
    for (const LayerFill& fill : kLayerFills) found += fill.fill == kind ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}
static_assert(everyFillHasOneLayer() && std::size(kFills) == kFillCount,
              "list every kind of Fill in kFills (tools/dem/fills.h) and give each exactly one layer");

// Water blends over the ground beneath it, so its layer must be drawn translucent.
constexpr const LayerFill& fillOf(Fill kind) {
  for (const LayerFill& fill : kLayerFills) {
    if (fill.fill == kind) return fill;
  }
  throw "no layer has that fill";
}
static_assert(layers::layer(fillOf(Fill::Water).layer).translucent,
              "water needs a translucent layer");

// The layer table's row that `kind` fills.
constexpr const layers::Layer& layerOf(Fill kind) { return layers::layer(fillOf(kind).layer); }

// What a cell of land cover makes of the ground: NoClass leaves it to the elevation rule;
// any other value is 1 + the index of its row in kLayerFills.
enum class Cover : std::uint8_t { NoClass = 0 };
inline constexpr std::size_t kCoverCount = kFillCount + 1;

constexpr Cover coverOf(Fill kind) {
  for (std::size_t k = 0; k < kFillCount; ++k) {
    if (kLayerFills[k].fill == kind) return static_cast<Cover>(k + 1);
  }
  throw "no layer has that fill";
}

// The row of a cover other than NoClass.
constexpr const LayerFill& fillRow(Cover cover) {
  return kLayerFills[static_cast<std::size_t>(cover) - 1];
}

}  // namespace dem
