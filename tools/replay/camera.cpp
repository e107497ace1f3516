#include "tools/replay/camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace replay {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

// GL's rotations by `degrees` about the x, y and z axes.
Matrix aboutX(double degrees) {
  const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Matrix aboutY(double degrees) {
  const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Matrix aboutZ(double degrees) {
  const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

Point apply(const Matrix& m, const Point& p) {
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

// The turn of the view from the camera's own axes to the world's: heading about the vertical
// (a heading east looks along +x), climb about the wings, bank about the line of sight.
Matrix turnOf(const Attitude& attitude) {
  return multiply(multiply(aboutY(-attitude.heading), aboutX(attitude.climb)),
                  aboutZ(-attitude.bank));
}

// The world camera's turn Rx(pitch) Ry(yaw) Rz(roll) that equals `m`. Near a yaw of a
// quarter turn pitch and roll turn about the same axis; their sum is then all that counts,
// and roll takes none of it.
void decompose(const Matrix& m, CameraState& state) {
  const double sinYaw = std::clamp(m[0][2], -1.0, 1.0);
  state.yaw = std::asin(sinYaw) / kDegree;
  if (std::hypot(m[1][2], m[2][2]) > 1e-9) {
    state.pitch = std::atan2(-m[1][2], m[2][2]) / kDegree;
    state.roll = std::atan2(-m[0][1], m[0][0]) / kDegree;
  } else {
    state.pitch = std::atan2(m[2][1], m[1][1]) / kDegree;
    state.roll = 0.0;
  }
}

Matrix turnOf(const CameraState& state) {
  return multiply(multiply(aboutX(state.pitch), aboutY(state.yaw)), aboutZ(state.roll));
}

}  // namespace

CameraState cameraLookingFrom(const Point& eye, const Attitude& attitude) {
  const Matrix turn = turnOf(attitude);
  CameraState state{};
  decompose(turn, state);
  // The steered point is the eye less the world camera's offset, turned as the state turns it
  // (which is `turn` itself, up to rounding).
  const Point offset = apply(turnOf(state), kEyeOffset);
  state.planeX = eye.x - offset.x;
  state.planeY = eye.y - offset.y;
  state.planeZ = eye.z - offset.z;
  return state;
}

double chaseDistance(double unitsPerMetre) { return kChaseMetres * unitsPerMetre; }

CameraState cameraFor(View view, const Point& position, const Attitude& attitude,
                      double unitsPerMetre) {
  if (view == View::Cockpit) return cameraLookingFrom(position, attitude);
  const Attitude chase{attitude.heading, -kChaseDownDegrees, 0.0};
  const double back = chaseDistance(unitsPerMetre);
  const Point behind = apply(turnOf(chase), {0.0, 0.0, back});
  return cameraLookingFrom({position.x + behind.x, position.y + behind.y, position.z + behind.z},
                           chase);
}

Point eyeOf(const CameraState& state) {
  const Point offset = apply(turnOf(state), kEyeOffset);
  return {state.planeX + offset.x, state.planeY + offset.y, state.planeZ + offset.z};
}

Point lookOf(const CameraState& state) { return apply(turnOf(state), {0.0, 0.0, -1.0}); }

}  // namespace replay
