// The replay's --log: one CSV row a pilot a frame, with the moment, the pilot's position on
// its track and the flight state of the view that follows that pilot (the frame was drawn
// with the followed pilot's); and the progress line of a recording, on a terminal only.
#pragma once

#include <ctime>
#include <fstream>
#include <string>

#include "tools/replay/camera.h"

namespace replay {

class FrameLog {
 public:
  // No file, no rows, when `path` is empty. Throws std::runtime_error.
  explicit FrameLog(const std::string& path);
  // `fromStart`: seconds from the replay's first fix.
  void row(double fromStart, const Point& position, const CameraState& camera,
           const std::string& pilot);
  bool on() const { return file_.is_open(); }
  // Throws std::runtime_error when the rows could not all be written.
  void close();

 private:
  std::string path_;
  std::ofstream file_;
};

inline constexpr const char* kLogHeader =
    "seconds,fix_x,fix_y,fix_z,yaw,pitch,roll,plane_x,plane_y,plane_z,pilot";

// A field of CSV: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);

class Progress {
 public:
  explicit Progress(std::size_t total);
  // Rewrites the line, at most four times a second, and ends it at the last frame.
  void at(std::size_t done);

 private:
  std::size_t total_;
  bool shown_;
  timespec start_{};
  double last_ = -1.0;
};

}  // namespace replay
