/*
 * Holds the flight values, zero at start, and changes them by walking the key table.
 */
#include "WIN/flight.h"

float roll, yaw, pitch;
float planeX, planeY, planeZ;
float rootY, viewZ, nightV, VA1, VA8;

namespace flight {

bool applyKey(unsigned long keysym) {
  for (const KeyBinding& binding : kKeyBindings) {
    if (binding.keysym != keysym) continue;
    switch (binding.action) {
      case KeyAction::Add:
        *binding.value += binding.amount;
        break;
      case KeyAction::Set:
        *binding.value = binding.amount;
        break;
      case KeyAction::Quit:
        // Ends the walk at once, skipping later rows of the same key.
        return true;
    }
  }
  return false;
}

}  // namespace flight
