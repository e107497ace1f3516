// One frame of the replay: the program's own scene (the mode's set-up, the world camera, the
// layers and, in the cockpit view, the cockpit) drawn with the FlightState that the replay
// computed, and in the chase view a glider marker at the pilot. Draws into the current
// context, window or off screen alike.
#pragma once

#include <array>
#include <functional>

#include "tools/replay/camera.h"

namespace replay {

struct SceneOptions {
  bool night = false, clouds = false;
};

// The pilot as the frame shows it.
struct PilotView {
  View view;
  Point position;
  Attitude attitude;
  CameraState camera;
  double unitsPerMetre;
  std::array<float, 3> colour{1.0f, 0.55f, 0.05f};  // of the glider marker
};

// A glider marker at `position`, turned as `attitude`, `length` world units from nose to
// tail, in `colour`: drawn in world space, with the depth test as it is.
void drawGlider(const Point& position, const Attitude& attitude, double length,
                const std::array<float, 3>& colour);

// The marker's length for a world of `unitsPerMetre`: large enough to read as a glider from
// the chase view's distance.
double gliderLength(double unitsPerMetre);

class SceneRenderer {
 public:
  // Decodes the pictures into texture objects of the current context; the working directory
  // must be the data root (the program's paths are relative to it).
  explicit SceneRenderer(SceneOptions options);

  // The projection of a width x height picture, the scene, then `inWorld` (with the world
  // camera loaded and the depth of the ground kept), then the cockpit or the marker.
  void draw(const PilotView& pilot, int width, int height,
            const std::function<void()>& inWorld = {});

 private:
  SceneOptions options_;
};

// The projection's near plane: the program's 1 unit, closer in the chase view so the glider
// in front of the eye is not cut.
double nearPlane(const PilotView& pilot);

}  // namespace replay
