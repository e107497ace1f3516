// The console line's bytes, formatted in process by the flavour this program is built
// against: the build makes one such program for each flavour, and each checks its own
// column of one table. The frame report ends the line; the size report opens it.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "WIN/flavour.h"

namespace {

const std::string kFlavour = ORNILO_TEST_FLAVOUR;  // "CPP" or "C"
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string size(int width, int height) { return flavour::sizeReport(width, height).text; }
std::string frame(float seconds, float rate) { return flavour::frameReport(seconds, rate).text; }

TEST(ConsoleLine, ReportBytesOfBothFlavours) {
  struct Case {
    std::string (*format)();  // formats a report with this program's flavour
    const char* cpp;          // the bytes of flavour CPP
    const char* c;            // the bytes of flavour C
  };
  const Case cases[] = {
      {[] { return size(1280, 640); }, " 1280x640 screen ", "1280x640 screen "},
      {[] { return size(1280, 1024); }, " 1280x1024 screen ", "1280x1024 screen "},
      {[] { return size(1, 1); }, " 1x1 screen ", "1x1 screen "},
      {[] { return frame(0, 0); }, " 0.0 seconds * 0.00 fps\n", " 0.0 seconds * 0.00 fps \n"},
      {[] { return frame(12.34f, 59.94f); }, "12.3 seconds * 59.94 fps\n",
       "12.3 seconds * 59.94 fps \n"},
      {[] { return frame(123.4f, 5.0f); }, "123.4 seconds * 5.00 fps\n",
       "123.4 seconds * 5.00 fps \n"},
      {[] { return frame(1.25f, 1000.0f); }, " 1.2 seconds * 1000.00 fps\n",
       " 1.2 seconds * 1000.00 fps \n"},
      // A rate measured over no time.
      {[] { return frame(0.05f, kInfinity); }, " 0.1 seconds *  inf fps\n",
       " 0.1 seconds *  inf fps \n"},
  };
  ASSERT_TRUE(kFlavour == "CPP" || kFlavour == "C") << kFlavour;
  for (const Case& c : cases) EXPECT_EQ(c.format(), kFlavour == "CPP" ? c.cpp : c.c);
}

// One frame's line holds exactly one line end, at its end: counting lines counts frames.
TEST(ConsoleLine, AFrameIsOneLine) {
  const std::string line =
      size(1280, 640) + frame(1.5f, 60);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

}  // namespace
