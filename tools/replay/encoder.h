// A video written frame by frame: raw RGB frames through a pipe to ffmpeg, which encodes
// H.264 in MP4 or VP9 in WebM (by the target's extension) under a temporary name beside the
// target; the finished video is renamed to it. A failure, or an encoder left unfinished,
// stops ffmpeg and leaves nothing under either name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace replay {

class VideoEncoder {
 public:
  // Checks that ffmpeg is on the PATH and the target's folder can be written, and starts
  // ffmpeg. Throws std::runtime_error with the reason.
  VideoEncoder(const std::string& target, int width, int height, double fps);
  ~VideoEncoder();  // abandons an unfinished video
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // One frame of width x height RGB pixels, top row first. Throws std::runtime_error when
  // ffmpeg has failed, Interrupted when a signal came while it waited.
  void write(const std::vector<unsigned char>& rgb);
  // Waits for ffmpeg to finish and renames the video. Throws std::runtime_error.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& what);
  void abandon();
  std::string ffmpegsLastWords();

  std::string target_, temporary_;
  pid_t ffmpeg_ = -1;
  int frames_ = -1;         // the pipe ffmpeg reads the frames from
  std::FILE* messages_ = nullptr;  // what ffmpeg writes on its standard error
  bool finished_ = false;
};

// The arguments that make ffmpeg encode raw RGB frames from its standard input into
// `output` as `format` ("mp4" or "webm"). Plain, for the tests.
std::vector<std::string> ffmpegArguments(int width, int height, double fps,
                                         const std::string& format, const std::string& output);

// The executable's path along PATH, or empty.
std::string findOnPath(const std::string& name);

}  // namespace replay
