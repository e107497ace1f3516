// The build flavour: the only place where the two programs differ. Each is built with one
// of ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C defined; it picks data paths and console formats.
#pragma once

#include <cstdio>

namespace flavour {

#if defined(ORNILO_FLAVOUR_C)
#define ORNILO_TREE "C/"
inline constexpr const char* kSizeReportFormat = "%dx%d screen ";
inline constexpr const char* kFrameReportFormat = "%4.1f seconds * %04.2f fps \n";
#elif defined(ORNILO_FLAVOUR_CPP)
#define ORNILO_TREE "CPP/"
inline constexpr const char* kSizeReportFormat = " %dx%d screen ";
inline constexpr const char* kFrameReportFormat = "%4.1f seconds * %04.2f fps\n";
#else
#error "define ORNILO_FLAVOUR_CPP or ORNILO_FLAVOUR_C"
#endif

// The pictures of this flavour's tree; the scene's picture table says which layer uses which.
inline constexpr const char* kPictureForest = ORNILO_TREE "PIXEL/forest.png";
inline constexpr const char* kPictureDesert = ORNILO_TREE "PIXEL/desert.png";
inline constexpr const char* kPictureCloud = ORNILO_TREE "PIXEL/cloud.png";
inline constexpr const char* kPictureSea = ORNILO_TREE "PIXEL/sea.png";
inline constexpr const char* kGridWireframe = ORNILO_TREE "DATA/gridB.fs";
#undef ORNILO_TREE

// Read by both programs alike. The terrain layers' files, in the order they are drawn.
inline constexpr const char* kLayerFiles[] = {
    "C/DATA/forest.fs",
    "C/DATA/desert.fs",
    "C/DATA/seaoce.fs",
};
inline constexpr const char* kGridPoints = "CPP/DATA/gridB.fs";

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
