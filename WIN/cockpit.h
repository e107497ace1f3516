// The cockpit model: seven passes of colours and vertices in the cockpit's own coordinates
// (x right, y up, +z toward the viewer). Some values follow the FlightState; the flags of
// an item say which. FLY::Cockpit walks these tables with one loop.
#pragma once

#include <GL/gl.h>

#include <span>

namespace cockpit {

enum Follow : unsigned {
  Fixed = 0,
  RaisedByRootY = 1,    // vertex y + rootY
  PushedByViewZ = 2,    // vertex z - viewZ
  DimmedByVA1 = 4,      // colour red, green, blue - VA1
  DimmedByVA8 = 8,      // colour red, green, blue - VA8
  AlphaMinusNightV = 16 // colour alpha - nightV
};

struct Item {
  bool isColour;
  float value[4];  // red, green, blue, alpha, or x, y, z
  unsigned follow;
};

constexpr Item colour(float r, float g, float b, float a, unsigned follow = Fixed) {
  return {true, {r, g, b, a}, follow};
}
constexpr Item vertex(float x, float y, float z, unsigned follow = Fixed) {
  return {false, {x, y, z, 0}, follow};
}
// A vertex of the floor, in the plane y = -0.4.
constexpr Item floor(float x, float z) { return vertex(x, -0.4f, z); }

constexpr Item kDark = colour(0.3f, 0.2f, 0.2f, 1);
constexpr Item kLight = colour(0.35f, 0.25f, 0.25f, 1);
constexpr Item kFrameColour = colour(0.4f, 0.3f, 0.3f, 1, DimmedByVA1);
constexpr unsigned kOnBarPlane = PushedByViewZ;
constexpr unsigned kOnBar = RaisedByRootY | PushedByViewZ;

constexpr Item kFloorTriangles[] = {
    kDark,  floor(0, 0),      floor(0.5f, 0),     floor(0, -0.5f),
    kLight, floor(0.5f, 0),   floor(0, -0.5f),    floor(0.5f, -0.5f),
    kDark,  floor(0, 0),      floor(-0.5f, 0),    floor(0, -0.5f),
    kLight, floor(-0.5f, 0),  floor(0, -0.5f),    floor(-0.5f, -0.5f),
    kLight, floor(0, -0.5f),  floor(0.5f, -0.5f), floor(0.5f, -1),
    kDark,  floor(0, -0.5f),  floor(0, -1),       floor(0.5f, -1),
    kLight, floor(0, -0.5f),  floor(-0.5f, -0.5f), floor(-0.5f, -1),
    kDark,  floor(0, -0.5f),  floor(0, -1),       floor(-0.5f, -1),
    kLight, floor(1, -0.5f),  floor(0.5f, -0.5f), floor(0.5f, -1),
    kLight, floor(-1, -0.5f), floor(-0.5f, -0.5f), floor(-0.5f, -1),
    kDark,  floor(0.5f, 0),   floor(1, 0),        floor(1, -0.5f),
    kLight, floor(0.5f, 0),   floor(0.5f, -0.5f), floor(1, -0.5f),
    kDark,  floor(0.5f, 0),   floor(1, 0),        floor(1, 0.5f),
    kLight, floor(0.5f, 0),   floor(0.5f, 0.5f),  floor(1, 0.5f),
    kLight, floor(1, 0.5f),   floor(0.5f, 0.5f),  floor(0.5f, 1),
    kDark,  floor(1, 0.5f),   floor(1, 1),        floor(0.5f, 1),
    kDark,  floor(-0.5f, 0),  floor(-1, 0),       floor(-1, -0.5f),
    kLight, floor(-0.5f, 0),  floor(-0.5f, -0.5f), floor(-1, -0.5f),
    kDark,  floor(-0.5f, 0),  floor(-1, 0),       floor(-1, 0.5f),
    kLight, floor(-0.5f, 0),  floor(-0.5f, 0.5f), floor(-1, 0.5f),
    kLight, floor(-1, 0.5f),  floor(-0.5f, 0.5f), floor(-0.5f, 1),
    kDark,  floor(-1, 0.5f),  floor(-1, 1),       floor(-0.5f, 1),
};

constexpr Item kRecessWalls[] = {
    // far wall, z = 0
    colour(0.35f, 0.25f, 0.25f, 1),
    vertex(-0.5f, -0.5f, 0), vertex(0.5f, -0.5f, 0), vertex(0.5f, -0.4f, 0), vertex(-0.5f, -0.4f, 0),
    // right wall, x = 0.5
    colour(0.3f, 0.2f, 0.2f, 1),
    vertex(0.5f, -0.5f, 1), vertex(0.5f, -0.5f, 0), vertex(0.5f, -0.4f, 0), vertex(0.5f, -0.4f, 1),
    // left wall, x = -0.5
    colour(0.3f, 0.2f, 0.2f, 1),
    vertex(-0.5f, -0.5f, 1), vertex(-0.5f, -0.5f, 0), vertex(-0.5f, -0.4f, 0), vertex(-0.5f, -0.4f, 1),
};

constexpr Item kOutlines[] = {
    // pane
    colour(0.9f, 0.9f, 0.9f, 1),
    vertex(-0.3f, -0.2f, 0.3f), vertex(0.3f, -0.2f, 0.3f), vertex(0.3f, 0.3f, 0.3f), vertex(-0.3f, 0.3f, 0.3f),
    // frame
    kFrameColour,
    vertex(-0.5f, -0.5f, 0), vertex(0.5f, -0.5f, 0), vertex(0.5f, 0.5f, 0), vertex(-0.5f, 0.5f, 0),
    // lower plate
    kFrameColour,
    vertex(-0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 0), vertex(-0.5f, -0.5f, 0),
    // upper plate
    kFrameColour,
    vertex(-0.5f, 0.5f, 1.5f), vertex(0.5f, 0.5f, 1.5f), vertex(0.5f, 0.5f, 0), vertex(-0.5f, 0.5f, 0),
    // bar
    colour(0.8f, 0.4f, 0.25f, 1),
    vertex(-2, 0.64f, 0.5f, kOnBar), vertex(2, 0.64f, 0.5f, kOnBar),
    vertex(2, 0.6f, 0.5f, kOnBar), vertex(-2, 0.6f, 0.5f, kOnBar),
};

constexpr Item kFrameLamps[] = {
    colour(0, 1, 0, 1),
    vertex(-0.45f, -0.45f, 0.15f), vertex(0.45f, -0.45f, 0.15f),
    vertex(0.45f, 0.45f, 0.15f), vertex(-0.45f, 0.45f, 0.15f),
    colour(1, 0.5f, 0, 1),
    vertex(-0.45f, -0.45f, 0.99f), vertex(0.45f, -0.45f, 0.99f),
    vertex(0.45f, -0.45f, 0.15f), vertex(-0.45f, -0.45f, 0.15f),
    colour(1, 1, 0, 1),
    vertex(-0.45f, 0.45f, 0.99f), vertex(0.45f, 0.45f, 0.99f),
    vertex(0.45f, 0.45f, 0.15f), vertex(-0.45f, 0.45f, 0.15f),
};

constexpr Item kPaneLamps[] = {
    colour(1, 0, 0, 1), vertex(-0.3f, 0.3f, 0.31f),
    colour(0, 0, 1, 1), vertex(0.3f, 0.3f, 0.31f),
    colour(0, 1, 0, 1), vertex(0.3f, -0.2f, 0.31f),
    colour(0, 0, 0, 1), vertex(-0.3f, -0.2f, 0.31f),
};

constexpr Item kFills[] = {
    // pane
    colour(0.9f, 0.9f, 0.9f, 0.4f, DimmedByVA8),
    vertex(-0.3f, -0.2f, 0.3f), vertex(0.3f, -0.2f, 0.3f), vertex(0.3f, 0.3f, 0.3f), vertex(-0.3f, 0.3f, 0.3f),
    // lower plate
    colour(0.2f, 0.2f, 0.2f, 1),
    vertex(-0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 0), vertex(-0.5f, -0.5f, 0),
    // upper plate
    colour(0.2f, 0.2f, 0.2f, 1),
    vertex(0.5f, 0.5f, 1.5f), vertex(-0.5f, 0.5f, 1.5f), vertex(-0.5f, 0.5f, 0), vertex(0.5f, 0.5f, 0),
    // bar
    colour(0.05f, 0.1f, 0.15f, 0.9f),
    vertex(-2, 0.6f, 0.5f, kOnBar), vertex(2, 0.6f, 0.5f, kOnBar),
    vertex(2, 0.64f, 0.5f, kOnBar), vertex(-2, 0.64f, 0.5f, kOnBar),
    // band
    colour(0, 0, 0, 0.8f),
    vertex(-2, 0.6f, 0.5f, kOnBar), vertex(2, 0.6f, 0.5f, kOnBar),
    vertex(2, 1.1f, 0.5f, kOnBar), vertex(-2, 1.1f, 0.5f, kOnBar),
};

// Green over the whole view; its opacity is -nightV.
constexpr Item kTint[] = {
    colour(0, 1, 0, 0, AlphaMinusNightV),
    vertex(-2, -1, 0.5f, kOnBarPlane), vertex(2, -1, 0.5f, kOnBarPlane),
    vertex(2, 1, 0.5f, kOnBarPlane), vertex(-2, 1, 0.5f, kOnBarPlane),
};

struct Pass {
  GLenum polygonMode;
  GLenum primitive;
  std::span<const Item> items;
  bool isTint = false;  // the green tint, which changes no pixel while nightV >= 0
};

constexpr Pass kPasses[] = {
    {GL_FILL, GL_TRIANGLES, kFloorTriangles},
    {GL_FILL, GL_QUADS, kRecessWalls},
    {GL_LINE, GL_QUADS, kOutlines},
    {GL_LINE, GL_POINTS, kFrameLamps},
    {GL_FILL, GL_POINTS, kPaneLamps},
    {GL_FILL, GL_QUADS, kFills},
    {GL_FILL, GL_QUADS, kTint, true},
};

// The model's distance ahead of the eye at viewZ 0.
constexpr float kDistance = 1.501f;

}  // namespace cockpit
