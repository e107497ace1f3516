// The frame report with a clock the test controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "WIN/fps.h"

namespace {

timeval fakeNow{};
timeval fakeClock() { return fakeNow; }

// Runs `frames` frames as the frame loop does (report, then clock reading) with the clock
// advancing by `step` microseconds each frame; returns the reports.
std::vector<std::string> runFrames(FPS& fps, int frames, long step) {
  std::vector<std::string> reports;
  for (int i = 0; i < frames; ++i) {
    testing::internal::CaptureStdout();
    fps.CalculateFPS();
    std::fflush(stdout);
    reports.push_back(testing::internal::GetCapturedStdout());
    fakeNow.tv_usec += step;
    fakeNow.tv_sec += fakeNow.tv_usec / 1000000;
    fakeNow.tv_usec %= 1000000;
    fps.UpdateTimeCounter();
  }
  return reports;
}

class FrameReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fps = FPS{};
    Frame = 1;
    prevTime = 0;
    fakeNow = {1000, 0};
    fps.clock = fakeClock;
    fps.InitTimeCounter();
  }
  FPS fps;
};

TEST_F(FrameReport, RateIsRefreshedInFrame59AndThenEvery60Frames) {
  // 10 ms a frame: the clock reading at the end of frame n is n * 0.01 s.
  auto reports = runFrames(fps, 180, 10000);
  EXPECT_EQ(reports[0], " 0.0 seconds * 0.00 fps\n");
  for (int frame = 1; frame <= 58; ++frame)
    EXPECT_NE(reports[frame - 1].find("* 0.00 fps"), std::string::npos) << frame;
  // Frame 59 shows the reading of frame 58 and divides 60 by it.
  EXPECT_EQ(reports[58], " 0.6 seconds * 103.45 fps\n");
  EXPECT_EQ(reports[117], " 1.2 seconds * 103.45 fps\n");
  // Frame 119 divides 60 by the time of exactly 60 frames.
  EXPECT_EQ(reports[118], " 1.2 seconds * 100.00 fps\n");
  EXPECT_EQ(reports[178], " 1.8 seconds * 100.00 fps\n");
}

TEST_F(FrameReport, RateKeepsItsSixtyFrameCadencePastTwoToThe31AndTwoToThe32Frames) {
  for (std::uint64_t start : {(std::uint64_t{1} << 31) - 30, (std::uint64_t{1} << 32) - 38}) {
    SCOPED_TRACE(start);
    // 2^31 - 30 and 2^32 - 38 both leave 22 frames to the next multiple of 60: that frame
    // divides 60 by the first 21 frames' time, 0.21 s; 60 frames later by 0.6 s.
    SetUp();
    Frame = start;
    const auto reports = runFrames(fps, 150, 10000);
    EXPECT_EQ(reports[20], " 0.2 seconds * 0.00 fps\n");
    EXPECT_EQ(reports[21], " 0.2 seconds * 285.71 fps\n");
    EXPECT_EQ(reports[80], " 0.8 seconds * 285.71 fps\n");
    EXPECT_EQ(reports[81], " 0.8 seconds * 100.00 fps\n");
    EXPECT_EQ(reports[141], " 1.4 seconds * 100.00 fps\n");
  }
}

TEST_F(FrameReport, TimesAndRatesAreFormattedByWidth) {
  struct Case {
    float time, rate;
    const char* expected;
  };
  const Case cases[] = {
      {12.34f, 59.94f, "12.3 seconds * 59.94 fps\n"},
      {123.4f, 5.0f, "123.4 seconds * 5.00 fps\n"},
      {1.25f, 1000.0f, " 1.2 seconds * 1000.00 fps\n"},
  };
  for (const auto& c : cases) {
    fps.TimeCounter = c.time;
    fps.fpse = c.rate;
    fps.FramesPerFPS = 1 << 30;  // no refresh
    testing::internal::CaptureStdout();
    fps.CalculateFPS();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
}

TEST_F(FrameReport, MicrosecondsMayBorrowFromSeconds) {
  fakeNow = {1001, 999999};
  fps.InitTimeCounter();
  fakeNow = {1003, 1};
  fps.UpdateTimeCounter();
  EXPECT_FLOAT_EQ(fps.TimeCounter, 1.000002f);
  fakeNow = {1004, 1};
  fps.UpdateTimeCounter();
  EXPECT_FLOAT_EQ(fps.dt, 1.0f);
}

TEST(FrameClock, IsMonotonic) {
  timeval a = FPS::monotonicNow();
  timeval b = FPS::monotonicNow();
  EXPECT_TRUE(b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_usec >= a.tv_usec));
  EXPECT_GE(a.tv_usec, 0);
  EXPECT_LT(a.tv_usec, 1000000);
}

}  // namespace
