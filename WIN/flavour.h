// The build flavour: the only place where the two programs differ. Each is built with one
// of ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C defined; it picks data paths and console formats.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "WIN/layers.h"

namespace flavour {

#if defined(ORNILO_FLAVOUR_C)
inline constexpr std::string_view kTree = "C";
inline constexpr const char* kSizeReportFormat = "%dx%d screen ";
inline constexpr const char* kFrameReportFormat = "%4.1f seconds * %04.2f fps \n";
#elif defined(ORNILO_FLAVOUR_CPP)
inline constexpr std::string_view kTree = "CPP";
inline constexpr const char* kSizeReportFormat = " %dx%d screen ";
inline constexpr const char* kFrameReportFormat = "%4.1f seconds * %04.2f fps\n";
#else
#error "define ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C"
#endif

// A picture of the layer table as this flavour reads it, e.g. "CPP/PIXEL/sea.png".
inline std::string picturePath(const layers::Picture& picture) {
  return layers::picturePath(kTree, picture);
}

// The grid's wireframe comes from this flavour's tree, e.g. "C/DATA/gridB.fs".
inline std::string gridWireframePath() {
  return std::string(kTree) + "/DATA/" + std::string(layers::kGridFile);
}

// Read by both programs alike: the layers (layers::dataPath) and the grid's points, which
// come from the CPP tree whatever the flavour.
inline std::string gridPointsPath() {
  return std::string(layers::kGridPointsTree) + "/DATA/" + std::string(layers::kGridFile);
}

// The console line. Every frame writes exactly one line to standard output: the size
// report (no line end), then the frame report, which ends the line; nothing else is
// printed while the frame loop runs. Counting lines counts frames, and tools/fly,
// scripts/private-x.sh, scripts/soak.sh, scripts/valgrind.sh, bench/frameclock.cpp and the
// test harness (test::Child::waitForLines) all rely on that.

// A formatted piece of the console line, held without a heap allocation.
struct Report {
  char text[160];
};

// The size report for a window of `width` by `height` pixels.
inline Report sizeReport(int width, int height) {
  Report report;
  std::snprintf(report.text, sizeof report.text, kSizeReportFormat, width, height);
  return report;
}

// The frame report: seconds since start-up and the latest frame rate.
inline Report frameReport(float seconds, float framesPerSecond) {
  Report report;
  std::snprintf(report.text, sizeof report.text, kFrameReportFormat, seconds, framesPerSecond);
  return report;
}

}  // namespace flavour
