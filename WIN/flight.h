// The FlightState that the user steers, and the key table that changes it. The key bindings
// (FLY::process_event) are the only writer; the world camera and the cockpit read it.
#pragma once

#include <X11/keysym.h>

#include <cstddef>
#include <string_view>
#include <utility>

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
  // What the key does, in the words of the documents' key tables; {} stands for the amount
  // (with its sign when it is added). A key with several rows shows them joined by commas.
  std::string_view effect;
};

// A key may have several rows (F3 and F4 set two values); all of them apply. The key tables
// of README.md and ornilo.1 and the key names of tools/fly's help follow this table, row for
// row: tests/keys_test.cpp compares them and prints the rows to paste.
inline constexpr KeyBinding kKeyBindings[] = {
    {XK_Up, KeyAction::Add, &pitch, -0.1f, "pitch {} degrees"},
    {XK_Down, KeyAction::Add, &pitch, 0.1f, "pitch {} degrees"},
    {XK_Left, KeyAction::Add, &roll, 0.2f, "roll {} degrees"},
    {XK_Right, KeyAction::Add, &roll, -0.2f, "roll {} degrees"},
    {XK_e, KeyAction::Add, &yaw, 0.1f, "yaw {} degrees"},
    {XK_q, KeyAction::Add, &yaw, -0.1f, "yaw {} degrees"},
    {XK_a, KeyAction::Add, &planeX, -0.02f, "move {} along x"},
    {XK_d, KeyAction::Add, &planeX, 0.02f, "move {} along x"},
    {XK_w, KeyAction::Add, &planeY, 0.01f, "move {} along y (up)"},
    {XK_s, KeyAction::Add, &planeY, -0.01f, "move {} along y (down)"},
    {XK_b, KeyAction::Add, &planeZ, 0.02f, "move {} along z (back)"},
    {XK_space, KeyAction::Add, &planeZ, -0.02f, "move {} along z (forward)"},
    {XK_x, KeyAction::Set, &viewZ, 0.0f, "cockpit at its normal depth ({})"},
    {XK_y, KeyAction::Set, &viewZ, -0.5f, "cockpit pushed back ({}): the rear lamps show"},
    {XK_m, KeyAction::Set, &nightV, 0.2f, "green night tint off ({})"},
    {XK_n, KeyAction::Set, &nightV, -0.2f, "green night tint on ({})"},
    {XK_F1, KeyAction::Set, &rootY, -0.6f, "dark band lowered ({})"},
    {XK_F2, KeyAction::Set, &rootY, 0.6f, "dark band raised ({})"},
    {XK_F3, KeyAction::Set, &VA1, 0.1f, "darker frame ({})"},
    {XK_F3, KeyAction::Set, &VA8, 0.89f, "dark pane ({})"},
    {XK_F4, KeyAction::Set, &VA1, -0.1f, "lighter frame ({})"},
    {XK_F4, KeyAction::Set, &VA8, -0.89f, "white pane ({})"},
    {XK_Escape, KeyAction::Quit, nullptr, 0.0f, "end the program"},
};

// Keysyms that no key gives without Shift (or Num Lock) on a US layout of 105 keys: capital
// letters, the shifted symbols, Shift+Tab and the keypad's digits. The program reads a key's
// unshifted keysym (XLookupKeysym, index 0), so a binding of one of these would never fire.
inline constexpr std::pair<unsigned long, unsigned long> kShiftedKeysyms[] = {
    {XK_A, XK_Z},
    {XK_Agrave, XK_Odiaeresis},
    {XK_Ooblique, XK_Thorn},
    {XK_exclam, XK_ampersand},  // ! " # $ % &
    {XK_asterisk, XK_plus},
    {XK_colon, XK_colon},
    {XK_greater, XK_at},  // > ? @
    {XK_asciicircum, XK_underscore},
    {XK_braceleft, XK_asciitilde},  // { | } ~
    {XK_ISO_Left_Tab, XK_ISO_Left_Tab},
    {XK_KP_0, XK_KP_9},
};

// True when `keysym` is what a key gives without Shift.
constexpr bool isUnshifted(unsigned long keysym) {
  for (const auto& [first, last] : kShiftedKeysyms) {
    if (keysym >= first && keysym <= last) return false;
  }
  return true;
}

constexpr bool everyKeyIsUnshifted() {
  for (const KeyBinding& binding : kKeyBindings) {
    if (!isUnshifted(binding.keysym)) return false;
  }
  return true;
}
static_assert(everyKeyIsUnshifted(),
              "bind the key's keysym without Shift (XK_r, not XK_R): the program reads that one");

// A row that changes a value has one {} for its amount in its effect; Escape's has none.
constexpr bool everyEffectShowsItsAmount() {
  for (const KeyBinding& binding : kKeyBindings) {
    const std::size_t at = binding.effect.find("{}");
    const bool shown = at != std::string_view::npos;
    const bool shownTwice = shown && binding.effect.find("{}", at + 2) != std::string_view::npos;
    if (binding.effect.empty() || shown != (binding.action != KeyAction::Quit) || shownTwice)
      return false;
  }
  return true;
}
static_assert(everyEffectShowsItsAmount(),
              "give every key row an effect, with one {} where its amount goes");

// Applies every binding of `keysym` to the FlightState. Returns true when the key quits.
bool applyKey(unsigned long keysym);

}  // namespace flight
