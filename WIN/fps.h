// The frame clock and the per-frame rate report. main starts the clock once at start-up;
// at the end of every frame it prints the report, then reads the clock.
#pragma once

#include <sys/time.h>

#include <cstdint>

class FPS {
 public:
  // Where readings come from: the monotonic clock, or a test's own.
  using ClockSource = timeval (*)();
  static timeval monotonicNow();

  // Takes the clock's zero point.
  void InitTimeCounter();
  // Counts the frame, refreshes the rate every FramesPerFPS frames, prints the report.
  void CalculateFPS();
  // Reads the clock: seconds since the zero point, and since the reading before.
  void UpdateTimeCounter();

  ClockSource clock = monotonicNow;
  timeval tv{};                      // latest reading
  timeval tv0{};                     // zero point
  int FramesPerFPS = 0;              // frames per rate measurement
  float TimeCounter = 0;             // seconds from tv0 to tv
  float LastFrameTimeCounter = 0;    // TimeCounter of the reading before
  float dt = 0;                      // seconds between the last two readings
  float fpse = 0;                    // latest frame rate
};

extern std::uint64_t Frame;  // frame count, starting at 1; never wraps in practice
extern float prevTime;       // TimeCounter at the latest rate measurement
