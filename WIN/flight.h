// The FlightState that the user steers, and the key table that changes it. The key bindings
// (FLY::process_event) are the only writer; the world camera and the cockpit read it.
#pragma once

#include <X11/keysym.h>

// Angles in degrees, position in world units, then the five values that shape the cockpit.
// They stay global names, unlike the key table below: the camera and the cockpit table read
// them as the model's own variables, as the program always has.
extern float roll, yaw, pitch;
extern float planeX, planeY, planeZ;
extern float rootY, viewZ, nightV, VA1, VA8;

namespace flight {

enum class KeyAction { Add, Set, Quit };

struct KeyBinding {
  unsigned long keysym;
  KeyAction action;
  float* value;  // the FlightState value changed (none for Quit)
  float amount;  // added, or stored
};

// A key may have several rows (F3 and F4 set two values); all of them apply.
inline constexpr KeyBinding kKeyBindings[] = {
    {XK_Up, KeyAction::Add, &pitch, -0.1f},
    {XK_Down, KeyAction::Add, &pitch, 0.1f},
    {XK_Left, KeyAction::Add, &roll, 0.2f},
    {XK_Right, KeyAction::Add, &roll, -0.2f},
    {XK_e, KeyAction::Add, &yaw, 0.1f},
    {XK_q, KeyAction::Add, &yaw, -0.1f},
    {XK_a, KeyAction::Add, &planeX, -0.02f},
    {XK_d, KeyAction::Add, &planeX, 0.02f},
    {XK_w, KeyAction::Add, &planeY, 0.01f},
    {XK_s, KeyAction::Add, &planeY, -0.01f},
    {XK_b, KeyAction::Add, &planeZ, 0.02f},
    {XK_space, KeyAction::Add, &planeZ, -0.02f},
    {XK_x, KeyAction::Set, &viewZ, 0.0f},
    {XK_y, KeyAction::Set, &viewZ, -0.5f},
    {XK_m, KeyAction::Set, &nightV, 0.2f},
    {XK_n, KeyAction::Set, &nightV, -0.2f},
    {XK_F1, KeyAction::Set, &rootY, -0.6f},
    {XK_F2, KeyAction::Set, &rootY, 0.6f},
    {XK_F3, KeyAction::Set, &VA1, 0.1f},
    {XK_F3, KeyAction::Set, &VA8, 0.89f},
    {XK_F4, KeyAction::Set, &VA1, -0.1f},
    {XK_F4, KeyAction::Set, &VA8, -0.89f},
    {XK_Escape, KeyAction::Quit, nullptr, 0.0f},
};

// Applies every binding of `keysym` to the FlightState. Returns true when the key quits.
bool applyKey(unsigned long keysym);

}  // namespace flight
