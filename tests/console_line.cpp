// The console line's bytes, formatted in process by the flavour this program is built
// against: the build makes one such program for each flavour, and each checks its own rows
// of one table. The frame report ends the line; the size report opens it.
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
    const char* flavour;
    std::string (*format)();  // formats the report with this program's flavour
    const char* expected;
  };
  const Case cases[] = {
      {"CPP", [] { return size(1280, 640); }, " 1280x640 screen "},
      {"CPP", [] { return size(1280, 1024); }, " 1280x1024 screen "},
      {"CPP", [] { return size(1, 1); }, " 1x1 screen "},
      {"CPP", [] { return frame(0, 0); }, " 0.0 seconds * 0.00 fps\n"},
      {"CPP", [] { return frame(12.34f, 59.94f); }, "12.3 seconds * 59.94 fps\n"},
      {"CPP", [] { return frame(123.4f, 5.0f); }, "123.4 seconds * 5.00 fps\n"},
      {"CPP", [] { return frame(1.25f, 1000.0f); }, " 1.2 seconds * 1000.00 fps\n"},
      {"CPP", [] { return frame(0.05f, kInfinity); }, " 0.1 seconds *  inf fps\n"},
      {"C", [] { return size(1280, 640); }, "1280x640 screen "},
      {"C", [] { return size(1280, 1024); }, "1280x1024 screen "},
      {"C", [] { return size(1, 1); }, "1x1 screen "},
      {"C", [] { return frame(0, 0); }, " 0.0 seconds * 0.00 fps \n"},
      {"C", [] { return frame(12.34f, 59.94f); }, "12.3 seconds * 59.94 fps \n"},
      {"C", [] { return frame(123.4f, 5.0f); }, "123.4 seconds * 5.00 fps \n"},
      {"C", [] { return frame(1.25f, 1000.0f); }, " 1.2 seconds * 1000.00 fps \n"},
      {"C", [] { return frame(0.05f, kInfinity); }, " 0.1 seconds *  inf fps \n"},
  };
  int checked = 0;
  for (const Case& c : cases) {
    if (c.flavour != kFlavour) continue;
    EXPECT_EQ(c.format(), c.expected);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no rows for flavour " << kFlavour;
}

// One frame's line holds exactly one line end, at its end: counting lines counts frames.
TEST(ConsoleLine, AFrameIsOneLine) {
  const std::string line =
      size(1280, 640) + frame(1.5f, 60);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

}  // namespace
