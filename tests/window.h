// Opens the program's own window on a private X server inside a test program, so tests can
// call the scene and the window system directly and read back GL state and pixels.
#pragma once

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "WIN/flight.h"
#include "WIN/win.h"
#include "tests/screenshot.h"
#include "tests/support.h"

namespace test {

// The X server of this test program; the window is opened on first use.
inline const XServer& programWindow() {
  static std::unique_ptr<XServer> server;
  if (!server) {
    server = std::make_unique<XServer>();
    ::setenv("DISPLAY", server->display().c_str(), 1);
    WIND window;
    window.createWin(false);
    XWindowAttributes attributes{};
    for (int i = 0; i < 500 && attributes.map_state != IsViewable; ++i) {
      XGetWindowAttributes(window.connection(), windows, &attributes);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return *server;
}

// Every value of the FlightState, for tests that set or compare them all.
inline float* const kFlightState[] = {&roll,  &yaw,   &pitch,  &planeX, &planeY, &planeZ,
                                      &rootY, &viewZ, &nightV, &VA1,    &VA8};
inline void resetFlightState() {
  for (float* value : kFlightState) *value = 0;
}

struct Pixel {
  int r, g, b;
};

// Reads the pixel at (x, y), counted from the bottom-left corner, of the buffer drawn into.
inline Pixel readPixel(int x, int y) {
  unsigned char rgba[4];
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2]};
}

}  // namespace test
