/*
 * Writes the CSV log and the terminal progress line of a replay. A FrameLog given an empty path
 * never opens its file, which turns row and close into no-ops. Rows are not checked as they are
 * written, so close must be called to learn of a failed write.
 */
#include "tools/replay/framelog.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/replay/analysis.h"

namespace replay {
namespace {

// The nanosecond part may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2.
double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

FrameLog::FrameLog(const std::string& path) : path_(path) {
  if (path.empty()) return;
  file_.open(path);
  if (!file_) throw std::runtime_error("cannot write " + path);
  file_ << kLogHeader << '\n';
}

void FrameLog::row(double fromStart, const Point& position, const CameraState& camera,
                   const std::string& pilot) {
  if (!file_.is_open()) return;
  // The state as a frame uses it: the FlightState's floats.
  const float state[] = {static_cast<float>(camera.yaw),    static_cast<float>(camera.pitch),
                         static_cast<float>(camera.roll),   static_cast<float>(camera.planeX),
                         static_cast<float>(camera.planeY), static_cast<float>(camera.planeZ)};
  // The ten numbers need under 200 characters, so n stays inside the buffer; the pilot's name has
  // no such bound and is streamed separately.
  char line[400];
  int n = std::snprintf(line, sizeof line, "%.10g,%.10g,%.10g,%.10g", fromStart, position.x,
                        position.y, position.z);
  // Nine significant digits are enough to read back the same float.
  for (const float value : state) n += std::snprintf(line + n, sizeof line - n, ",%.9g", value);
  file_ << line << ',' << csvField(pilot) << '\n';
}

void FrameLog::close() {
  if (!file_.is_open()) return;
  // Closing flushes the buffer, so a full disk may show only now; the stream also remembers
  // earlier failures.
  file_.close();
  if (!file_) throw std::runtime_error("cannot write " + path_);
}

Progress::Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {
  clock_gettime(CLOCK_MONOTONIC, &start_);
}

void Progress::at(std::size_t done) {
  if (!shown_) return;
  const double elapsed = secondsSince(start_);
  // last_ starts at -1, so the first call passes this test, and the last frame is exempt from it.
  if (done != total_ && elapsed - last_ < 0.25) return;
  last_ = elapsed;
  // Assumes a steady pace: 50 of 200 frames in 10 s leaves 10 / 50 * 150 = 30 s.
  const double left = done > 0 ? elapsed / done * (total_ - done) : 0.0;
  std::fprintf(stderr, "\rrecording: frame %zu of %zu (%.0f%%), about %s left ", done, total_,
               100.0 * done / total_, durationText(left).c_str());
  if (done == total_) std::fputc('\n', stderr);
}

}  // namespace replay
