/*
 * Runs ffmpeg as a child process fed through a pipe on its standard input and turns its exit
 * status into a finished file or an exception. The constructor claims the temporary file, opens
 * the pipe and spawns the child; write feeds the pipe; finish closes it, reaps the child and
 * renames the result. Once the temporary file exists, failures go through fail, which cleans up
 * with abandon before it reads ffmpeg's messages and throws. A value of -1 in frames_ or ffmpeg_
 * marks what is closed or reaped, so abandon can run after whichever step failed.
 */
#include "tools/replay/encoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tools/replay/interrupt.h"

extern char** environ;

namespace replay {
namespace {

namespace fs = std::filesystem;

std::string formatOf(const std::string& target) {
  return target.size() >= 5 && target.compare(target.size() - 5, 5, ".webm") == 0 ? "webm" : "mp4";
}

// Ten digits, because the stream's default of six would turn 29.97002997 into 29.97.
std::string number(double value) {
  std::ostringstream text;
  text.precision(10);
  text << value;
  return text.str();
}

}  // namespace

std::vector<std::string> ffmpegArguments(int width, int height, double fps,
                                         const std::string& format, const std::string& output) {
  // Raw video has no header, so the pixel format, size and rate must come before -i, where they
  // describe the input.
  std::vector<std::string> arguments{
      "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      "-f", "rawvideo", "-pix_fmt", "rgb24",
      "-video_size", std::to_string(width) + "x" + std::to_string(height),
      "-framerate", number(fps), "-i", "pipe:0", "-an"};
  if (format == "webm") {
    arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32",
                                       "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"});
  } else {
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"});
  }
  // The same frames make the same file: no encoder version or time stamps in it.
  arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-fflags", "+bitexact", "-flags:v",
                                     "+bitexact", "-f", format, output});
  return arguments;
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    // A directory can pass X_OK too, hence the second test.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
  }
  return "";
}

VideoEncoder::VideoEncoder(const std::string& target, int width, int height, double fps)
    : target_(target) {
  const std::string ffmpeg = findOnPath("ffmpeg");
  if (ffmpeg.empty()) throw std::runtime_error("cannot record: ffmpeg is not on the PATH (install ffmpeg)");
  temporary_ = target + ".part-" + std::to_string(getpid());
  // O_EXCL refuses a name that already exists. That error is thrown directly, since fail would
  // unlink a file this encoder did not create.
  const int probe = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (probe < 0) throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
  close(probe);

  // Messages go to a file, not a second pipe, which could fill up and block ffmpeg while nobody
  // reads it.
  messages_ = std::tmpfile();
  int pipeEnds[2];
  // O_CLOEXEC keeps the write end out of the child; if ffmpeg held it, its input would never end.
  if (messages_ == nullptr || pipe2(pipeEnds, O_CLOEXEC) != 0) fail("cannot start ffmpeg");
  frames_ = pipeEnds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(messages_), STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The format is passed explicitly because the temporary name ends in .part- and the process id,
  // which tells ffmpeg nothing about the container.
  const std::vector<std::string> arguments =
      ffmpegArguments(width, height, fps, formatOf(target), temporary_);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&ffmpeg_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy closed, ffmpeg holds the read end, so its death leaves the pipe without a
  // reader.
  close(pipeEnds[0]);
  if (spawned != 0) {
    ffmpeg_ = -1;
    fail(std::string("cannot start ffmpeg: ") + std::strerror(spawned));
  }
}

VideoEncoder::~VideoEncoder() {
  if (!finished_) abandon();
  if (messages_ != nullptr) std::fclose(messages_);
}

// The child is reaped before the unlink, so it cannot create the file again afterwards.
void VideoEncoder::abandon() {
  if (frames_ >= 0) close(frames_);
  frames_ = -1;
  if (ffmpeg_ > 0) {
    kill(ffmpeg_, SIGTERM);
    while (waitpid(ffmpeg_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ffmpeg_ = -1;
  }
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

// The child shares this file's offset, so rewinding is sound only once it has ended; fail calls
// abandon first for that reason.
std::string VideoEncoder::ffmpegsLastWords() {
  if (messages_ == nullptr) return "";
  std::fflush(messages_);
  std::rewind(messages_);
  std::string last, line;
  char buffer[512];
  // A line longer than the buffer arrives in pieces, joined until its newline.
  while (std::fgets(buffer, sizeof buffer, messages_) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty()) last = line;
      line.clear();
    }
  }
  if (!line.empty()) last = line;
  return last;
}

void VideoEncoder::fail(const std::string& what) {
  abandon();
  finished_ = true;
  const std::string said = ffmpegsLastWords();
  throw std::runtime_error(what + (said.empty() ? "" : " (ffmpeg: " + said + ")"));
}

void VideoEncoder::write(const std::vector<unsigned char>& rgb) {
  std::size_t done = 0;
  while (done < rgb.size()) {
    // A pipe may accept only part of a frame, so the loop continues from `done`.
    const ssize_t n = ::write(frames_, rgb.data() + done, rgb.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (interrupted()) throw Interrupted{};
    } else {
      fail("ffmpeg stopped while recording " + target_);
    }
  }
}

void VideoEncoder::finish() {
  // Closing the pipe is the end of input that lets ffmpeg complete the file.
  close(frames_);
  frames_ = -1;
  int status = 0;
  while (waitpid(ffmpeg_, &status, 0) < 0) {
    if (errno != EINTR) fail("lost ffmpeg while finishing " + target_);
    // finished_ is still false here, so the destructor stops ffmpeg and removes the temporary
    // file.
    if (interrupted()) throw Interrupted{};
  }
  // Cleared before fail can run: a reaped process id may be reused, and abandon would signal it.
  ffmpeg_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("ffmpeg failed to write " + target_);
  std::error_code error;
  fs::rename(temporary_, target_, error);
  if (error) fail("cannot write " + target_ + ": " + error.message());
  finished_ = true;
}

}  // namespace replay
