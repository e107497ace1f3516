// The GL state that each mode's set-up leaves, and the world camera's modelview matrix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "WIN/flight.h"
#include "WIN/opengl.h"
#include "tests/window.h"

namespace {

using Vec = std::array<float, 3>;

// The eye coordinates of world point `p` under the current modelview matrix.
Vec toEye(const Vec& p) {
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  Vec e;
  // GL returns the matrix column by column, so a row's terms lie four elements apart and m[12] to
  // m[14] hold the translation. The point's w is taken as 1.
  for (int row = 0; row < 3; ++row)
    e[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  return e;
}

// The tolerance is absolute because a 90 degree turn computed in floating point can leave a tiny
// residue where the exact answer is 0.
void expectNear(const Vec& actual, const Vec& expected) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << "coordinate " << i;
}

struct CameraCase {
  const char* name;
  // The flight variable this row changes, or null to leave them all at 0. The loop sets it back to
  // 0 after the check, so that one row's turn does not leak into the next.
  float* value;
  float amount;
  Vec world;  // a world point
  Vec eye;    // where it must land
};

TEST(WorldCamera, PlacesTheWorldAroundTheViewpoint) {
  test::programWindow();
  FLY fly;
  // The expected points follow from turning the world first and then shifting it by (0, -2, -20).
  // Roll 90 takes (0, 2, 0) to (2, 0, 0), which the shift moves to (2, -2, -20); yaw 90 takes (20,
  // 2, 0) to (0, 2, 20), which the shift moves to the eye at (0, 0, 0).
  const CameraCase cases[] = {
      {"all zero: world origin 2 below and 20 ahead", nullptr, 0, {0, 0, 0}, {0, -2, -20}},
      {"planeX 10", &planeX, 10, {10, 0, 0}, {0, -2, -20}},
      {"yaw 90: (0, 2, 0) straight ahead", &yaw, 90, {0, 2, 0}, {0, 0, -20}},
      {"yaw 90: the eye sits at (20, 2, 0)", &yaw, 90, {20, 2, 0}, {0, 0, 0}},
      {"pitch 90: the eye sits at (0, -20, 2)", &pitch, 90, {0, -20, 2}, {0, 0, 0}},
      {"roll 90 turns the world clockwise", &roll, 90, {0, 2, 0}, {2, -2, -20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) *c.value = c.amount;
    fly.worldCamera();
    expectNear(toEye(c.world), c.eye);
    if (c.value) *c.value = 0;
  }
}

TEST(WorldCamera, AllZeroIsExactlyATranslation) {
  test::programWindow();
  // A temporary FLY is enough, since the matrix is read back from the GL context and not from the
  // object.
  FLY().worldCamera();
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, -20, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
}

TEST(WorldCamera, CockpitValuesLeaveItUnchanged) {
  test::programWindow();
  FLY fly;
  fly.worldCamera();
  Vec before = toEye({3, 4, 5});
  for (float* value : {&rootY, &viewZ, &nightV, &VA1, &VA8}) *value = 0.7f;
  fly.worldCamera();
  Vec after = toEye({3, 4, 5});
  for (float* value : {&rootY, &viewZ, &nightV, &VA1, &VA8}) *value = 0;
  // Exact equality is fair here: with the camera's own inputs unchanged, both calls do the same
  // arithmetic.
  EXPECT_EQ(before, after);
}

struct ModeState {
  const char* name;
  bool blend, depth, colourMaterial, lighting, light7;
  std::array<float, 4> clear;
};

void expectState(const ModeState& s) {
  SCOPED_TRACE(s.name);
  EXPECT_EQ(glIsEnabled(GL_BLEND), s.blend);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), s.depth);
  EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), s.colourMaterial);
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), s.lighting);
  EXPECT_EQ(glIsEnabled(GL_LIGHT7), s.light7);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint source, destination;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
  std::array<float, 4> clear;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(clear[i], s.clear[i]);
}

// Each case runs in a fresh GL state: these tests run as separate processes, and a process
// draws in one mode only.
TEST(ModeSetUp, GridTouchesOnlyBlendDepthAndClearColour) {
  test::programWindow();
  FLY().initGrid();
  // The three false flags are GL's initial values, so this row would fail in a context where
  // initLand had already run.
  expectState({"grid", true, true, false, false, false, {0.01f, 0.01f, 0.01f, 0.5f}});
}

TEST(ModeSetUp, TextureModeByDayAndByNight) {
  test::programWindow();
  FLY fly;
  fly.initLand(false);
  expectState({"day", true, true, true, false, true, {0.3f, 0.5f, 0.7f, 0.5f}});
  // This call starts from the day state, so the night row passes only if the set-up also turns
  // GL_LIGHT7 off, besides turning lighting on.
  fly.initLand(true);
  expectState({"night", true, true, true, true, false, {0.1f, 0.2f, 0.3f, 0.5f}});
}

}  // namespace
