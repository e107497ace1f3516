// Where the replay puts the program's world camera: the FlightState angles and position that
// show the pilot's view (the eye on the track, looking along it, banked in turns) or a chase
// view (behind and above the pilot, looking at it). The world camera puts its eye 2 units
// above and 20 behind the steered point and turns it by Rx(pitch) Ry(yaw) Rz(roll), so the
// replay works that rotation out from the attitude. Plain computation, in double precision.
#pragma once

#include "tools/replay/path.h"

namespace replay {

enum class View { Cockpit, Chase };

// The values of the FlightState that the world camera reads.
struct CameraState {
  double yaw, pitch, roll;  // degrees
  double planeX, planeY, planeZ;
};

// The world camera's eye, looking along -z, 2 units up and 20 back from the steered point.
inline constexpr Point kEyeOffset{0.0, 2.0, 20.0};

// The chase view: how far behind the pilot the eye is, in metres of the world, and how far
// it looks down at the pilot.
inline constexpr double kChaseMetres = 300.0;
inline constexpr double kChaseDownDegrees = 15.0;

// The state whose eye is at `eye` and whose view is turned as `attitude`: the bank rolls the
// view with the glider, so in a right turn the horizon rises to the right.
CameraState cameraLookingFrom(const Point& eye, const Attitude& attitude);

// The view of the pilot at `position` flying with `attitude`: in the cockpit the eye is the
// position itself; in the chase view it trails kChaseMetres behind along the heading,
// looking down at the pilot, level.
CameraState cameraFor(View view, const Point& position, const Attitude& attitude,
                      double unitsPerMetre);

// Where the world camera puts the eye for `state`, and where it looks (a unit vector).
Point eyeOf(const CameraState& state);
Point lookOf(const CameraState& state);

// The distance from the eye to the pilot in the chase view, in world units.
double chaseDistance(double unitsPerMetre);

}  // namespace replay
