// The console line's bytes, formatted in process by the flavour this program is built
// against: the build makes one such program for each flavour, and each checks its own rows
// of one table. The frame report ends the line; the size report opens it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "WIN/flavour.h"

namespace {

const std::string kFlavour = ORNILO_TEST_FLAVOUR;  // "CPP" or "C"
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct SizeCase {
  const char* flavour;
  int width, height;
  const char* expected;
};
constexpr SizeCase kSizeCases[] = {
    {"CPP", 1280, 640, " 1280x640 screen "},
    {"CPP", 1280, 1024, " 1280x1024 screen "},
    {"CPP", 1, 1, " 1x1 screen "},
    {"C", 1280, 640, "1280x640 screen "},
    {"C", 1280, 1024, "1280x1024 screen "},
    {"C", 1, 1, "1x1 screen "},
};

struct FrameCase {
  const char* flavour;
  float seconds, rate;
  const char* expected;
};
constexpr FrameCase kFrameCases[] = {
    {"CPP", 0, 0, " 0.0 seconds * 0.00 fps\n"},
    {"CPP", 12.34f, 59.94f, "12.3 seconds * 59.94 fps\n"},
    {"CPP", 123.4f, 5.0f, "123.4 seconds * 5.00 fps\n"},
    {"CPP", 1.25f, 1000.0f, " 1.2 seconds * 1000.00 fps\n"},
    {"CPP", 0.05f, kInfinity, " 0.1 seconds *  inf fps\n"},  // a rate over no time
    {"C", 0, 0, " 0.0 seconds * 0.00 fps \n"},
    {"C", 12.34f, 59.94f, "12.3 seconds * 59.94 fps \n"},
    {"C", 123.4f, 5.0f, "123.4 seconds * 5.00 fps \n"},
    {"C", 1.25f, 1000.0f, " 1.2 seconds * 1000.00 fps \n"},
    {"C", 0.05f, kInfinity, " 0.1 seconds *  inf fps \n"},
};

TEST(ConsoleLine, SizeReportBytes) {
  int checked = 0;
  for (const SizeCase& c : kSizeCases) {
    if (c.flavour != kFlavour) continue;
    EXPECT_EQ(std::string(flavour::sizeReport(c.width, c.height).text), c.expected);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no rows for flavour " << kFlavour;
}

TEST(ConsoleLine, FrameReportBytes) {
  int checked = 0;
  for (const FrameCase& c : kFrameCases) {
    if (c.flavour != kFlavour) continue;
    EXPECT_EQ(std::string(flavour::frameReport(c.seconds, c.rate).text), c.expected);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no rows for flavour " << kFlavour;
}

// One frame's line holds exactly one line end, at its end: counting lines counts frames.
TEST(ConsoleLine, AFrameIsOneLine) {
  const std::string line =
      std::string(flavour::sizeReport(1280, 640).text) + flavour::frameReport(1.5f, 60).text;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

}  // namespace
