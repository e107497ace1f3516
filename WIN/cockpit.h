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

constexpr Item dark = colour(0.3f, 0.2f, 0.2f, 1);
constexpr Item light = colour(0.35f, 0.25f, 0.25f, 1);
constexpr Item frameColour = colour(0.4f, 0.3f, 0.3f, 1, DimmedByVA1);
constexpr unsigned onBarPlane = PushedByViewZ;
constexpr unsigned onBar = RaisedByRootY | PushedByViewZ;

constexpr Item floorTriangles[] = {
    dark,  floor(0, 0),      floor(0.5f, 0),     floor(0, -0.5f),
    light, floor(0.5f, 0),   floor(0, -0.5f),    floor(0.5f, -0.5f),
    dark,  floor(0, 0),      floor(-0.5f, 0),    floor(0, -0.5f),
    light, floor(-0.5f, 0),  floor(0, -0.5f),    floor(-0.5f, -0.5f),
    light, floor(0, -0.5f),  floor(0.5f, -0.5f), floor(0.5f, -1),
    dark,  floor(0, -0.5f),  floor(0, -1),       floor(0.5f, -1),
    light, floor(0, -0.5f),  floor(-0.5f, -0.5f), floor(-0.5f, -1),
    dark,  floor(0, -0.5f),  floor(0, -1),       floor(-0.5f, -1),
    light, floor(1, -0.5f),  floor(0.5f, -0.5f), floor(0.5f, -1),
    light, floor(-1, -0.5f), floor(-0.5f, -0.5f), floor(-0.5f, -1),
    dark,  floor(0.5f, 0),   floor(1, 0),        floor(1, -0.5f),
    light, floor(0.5f, 0),   floor(0.5f, -0.5f), floor(1, -0.5f),
    dark,  floor(0.5f, 0),   floor(1, 0),        floor(1, 0.5f),
    light, floor(0.5f, 0),   floor(0.5f, 0.5f),  floor(1, 0.5f),
    light, floor(1, 0.5f),   floor(0.5f, 0.5f),  floor(0.5f, 1),
    dark,  floor(1, 0.5f),   floor(1, 1),        floor(0.5f, 1),
    dark,  floor(-0.5f, 0),  floor(-1, 0),       floor(-1, -0.5f),
    light, floor(-0.5f, 0),  floor(-0.5f, -0.5f), floor(-1, -0.5f),
    dark,  floor(-0.5f, 0),  floor(-1, 0),       floor(-1, 0.5f),
    light, floor(-0.5f, 0),  floor(-0.5f, 0.5f), floor(-1, 0.5f),
    light, floor(-1, 0.5f),  floor(-0.5f, 0.5f), floor(-0.5f, 1),
    dark,  floor(-1, 0.5f),  floor(-1, 1),       floor(-0.5f, 1),
};

constexpr Item recessWalls[] = {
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

constexpr Item outlines[] = {
    // pane
    colour(0.9f, 0.9f, 0.9f, 1),
    vertex(-0.3f, -0.2f, 0.3f), vertex(0.3f, -0.2f, 0.3f), vertex(0.3f, 0.3f, 0.3f), vertex(-0.3f, 0.3f, 0.3f),
    // frame
    frameColour,
    vertex(-0.5f, -0.5f, 0), vertex(0.5f, -0.5f, 0), vertex(0.5f, 0.5f, 0), vertex(-0.5f, 0.5f, 0),
    // lower plate
    frameColour,
    vertex(-0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 1.5f), vertex(0.5f, -0.5f, 0), vertex(-0.5f, -0.5f, 0),
    // upper plate
    frameColour,
    vertex(-0.5f, 0.5f, 1.5f), vertex(0.5f, 0.5f, 1.5f), vertex(0.5f, 0.5f, 0), vertex(-0.5f, 0.5f, 0),
    // bar
    colour(0.8f, 0.4f, 0.25f, 1),
    vertex(-2, 0.64f, 0.5f, onBar), vertex(2, 0.64f, 0.5f, onBar),
    vertex(2, 0.6f, 0.5f, onBar), vertex(-2, 0.6f, 0.5f, onBar),
};

constexpr Item frameLamps[] = {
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

constexpr Item paneLamps[] = {
    colour(1, 0, 0, 1), vertex(-0.3f, 0.3f, 0.31f),
    colour(0, 0, 1, 1), vertex(0.3f, 0.3f, 0.31f),
    colour(0, 1, 0, 1), vertex(0.3f, -0.2f, 0.31f),
    colour(0, 0, 0, 1), vertex(-0.3f, -0.2f, 0.31f),
};

constexpr Item fills[] = {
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
    vertex(-2, 0.6f, 0.5f, onBar), vertex(2, 0.6f, 0.5f, onBar),
    vertex(2, 0.64f, 0.5f, onBar), vertex(-2, 0.64f, 0.5f, onBar),
    // band
    colour(0, 0, 0, 0.8f),
    vertex(-2, 0.6f, 0.5f, onBar), vertex(2, 0.6f, 0.5f, onBar),
    vertex(2, 1.1f, 0.5f, onBar), vertex(-2, 1.1f, 0.5f, onBar),
};

// Green over the whole view; its opacity is -nightV.
constexpr Item tint[] = {
    colour(0, 1, 0, 0, AlphaMinusNightV),
    vertex(-2, -1, 0.5f, onBarPlane), vertex(2, -1, 0.5f, onBarPlane),
    vertex(2, 1, 0.5f, onBarPlane), vertex(-2, 1, 0.5f, onBarPlane),
};

struct Pass {
  GLenum polygonMode;
  GLenum primitive;
  std::span<const Item> items;
  bool isTint = false;  // the green tint, which changes no pixel while nightV >= 0
};

constexpr Pass passes[] = {
    {GL_FILL, GL_TRIANGLES, floorTriangles},
    {GL_FILL, GL_QUADS, recessWalls},
    {GL_LINE, GL_QUADS, outlines},
    {GL_LINE, GL_POINTS, frameLamps},
    {GL_FILL, GL_POINTS, paneLamps},
    {GL_FILL, GL_QUADS, fills},
    {GL_FILL, GL_QUADS, tint, true},
};

// The model's distance ahead of the eye at viewZ 0.
constexpr float distance = 1.501f;

}  // namespace cockpit
