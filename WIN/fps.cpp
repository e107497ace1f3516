/*
 * Measures elapsed time and frame rate; InitTimeCounter must run first, as it sets the zero point
 * and a nonzero divisor.
 */
#include "WIN/fps.h"

#include <time.h>

#include <cstdio>

#include "WIN/flavour.h"

std::uint64_t Frame = 1;
float prevTime = 0;

timeval FPS::monotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return {now.tv_sec, now.tv_nsec / 1000};
}

void FPS::InitTimeCounter() {
  tv0 = clock();
  FramesPerFPS = 60;
}

void FPS::CalculateFPS() {
  ++Frame;
  // Frame starts at 1, so the first measurement falls on the 59th call.
  if (Frame % static_cast<std::uint64_t>(FramesPerFPS) == 0) {
    fpse = FramesPerFPS / (TimeCounter - prevTime);
    prevTime = TimeCounter;
  }
  std::fputs(flavour::frameReport(TimeCounter, fpse).text, stdout);
}

void FPS::UpdateTimeCounter() {
  LastFrameTimeCounter = TimeCounter;
  tv = clock();
  long seconds = tv.tv_sec - tv0.tv_sec;
  long micros = tv.tv_usec - tv0.tv_usec;
  // A negative micros is fine: 2 and -300000 give 1.7.
  TimeCounter = static_cast<float>(seconds + micros * 0.000001);
  dt = TimeCounter - LastFrameTimeCounter;
}
