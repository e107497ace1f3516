// ornilo_frameclock: runs a program that prints one console line a frame, timestamps each
// line as it arrives through a pipe, and after a fixed number of lines runs a stop command
// (an Escape sent with xdotool, say). Prints the frame times: median, min and max in ms.
//
//   ornilo_frameclock --frames N [--skip K] [--cwd DIR] [--argv0 NAME] [--at LINE COMMAND]...
//                     -- PROGRAM ARGS
//
// The time of frame i is the gap between lines i-1 and i; the first K gaps (start-up and
// warm-up) are left out. `--at LINE COMMAND` runs COMMAND through /bin/sh once LINE lines
// have arrived (a screenshot, say), with the program's process id in ORNILO_FRAMECLOCK_PID;
// the stop command is `--at N ...` with N = --frames. `--argv0 NAME` starts the program with
// argument 0 NAME instead of its path (ornilo reads option letters in argument 0 too).
// Exit status 0 when the program printed at least N lines and ended by itself with 0.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Hook {
  long line;
  std::string command;
};

struct Options {
  long frames = 0;
  long skip = 10;
  std::string cwd = ".";
  std::vector<Hook> hooks;
  std::vector<char*> program;  // null-terminated argv
  const char* path = nullptr;  // the executable; program[0] may be another name
  int timeoutSeconds = 600;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "ornilo_frameclock: %s\nusage: ornilo_frameclock --frames N [--skip K] "
               "[--cwd DIR] [--timeout S] [--argv0 NAME]\n"
               "                         [--at LINE COMMAND]... -- PROGRAM ARGS...\n",
               why);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  auto value = [&](const char* name) -> char* {
    if (i + 1 >= argc) usage(name);
    return argv[++i];
  };
  const char* argv0 = nullptr;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--frames") {
      options.frames = std::atol(value("--frames needs a number"));
    } else if (arg == "--skip") {
      options.skip = std::atol(value("--skip needs a number"));
    } else if (arg == "--cwd") {
      options.cwd = value("--cwd needs a directory");
    } else if (arg == "--timeout") {
      options.timeoutSeconds = std::atoi(value("--timeout needs seconds"));
    } else if (arg == "--argv0") {
      argv0 = value("--argv0 needs a name");
    } else if (arg == "--at") {
      const long line = std::atol(value("--at needs a line number"));
      options.hooks.push_back({line, value("--at needs a command")});
    } else {
      usage(("unknown option " + arg).c_str());
    }
  }
  if (i >= argc - 1) usage("no program given");
  if (options.frames <= options.skip) usage("--frames must exceed --skip");
  options.program.assign(argv + i + 1, argv + argc);
  options.path = options.program[0];
  // The program starts in --cwd: a path relative to here must not depend on that.
  if (std::strchr(options.path, '/')) {
    if (char* absolute = ::realpath(options.path, nullptr)) options.path = absolute;
  }
  if (argv0) options.program[0] = const_cast<char*>(argv0);
  options.program.push_back(nullptr);
  return options;
}

// Starts the program in `cwd` with its standard output on a pipe; returns the read end.
int startProgram(const Options& options, pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) usage("pipe failed");
  pid = ::fork();
  if (pid < 0) usage("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execv(options.path, options.program.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::setenv("ORNILO_FRAMECLOCK_PID", std::to_string(pid).c_str(), 1);
  return fds[0];
}

void runHooks(const Options& options, long line) {
  for (const Hook& hook : options.hooks) {
    if (hook.line == line && std::system(hook.command.c_str()) != 0)
      std::fprintf(stderr, "ornilo_frameclock: '%s' failed\n", hook.command.c_str());
  }
}

// Reads the pipe to its end, noting the arrival time of every line end.
std::vector<Clock::time_point> timestampLines(const Options& options, int fd) {
  std::vector<Clock::time_point> arrivals;
  arrivals.reserve(options.frames + 16);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  char buffer[4096];
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) == 0) break;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') continue;
      arrivals.push_back(now);
      runHooks(options, static_cast<long>(arrivals.size()));
    }
  }
  return arrivals;
}

// Waits a few seconds for the program to end after its output closed, then kills it.
int reap(pid_t pid, const char* name) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10000);
  }
  std::fprintf(stderr, "ornilo_frameclock: %s still runs, killing it\n", name);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  pid_t pid = -1;
  const int fd = startProgram(options, pid);
  const std::vector<Clock::time_point> arrivals = timestampLines(options, fd);
  ::close(fd);

  const int status = reap(pid, options.path);
  const bool endedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  const long lines = static_cast<long>(arrivals.size());
  if (lines < options.frames) {
    std::fprintf(stderr, "ornilo_frameclock: %s: only %ld of %ld lines\n", options.path, lines,
                 options.frames);
    return 1;
  }
  std::vector<double> frames;
  for (long i = options.skip + 1; i < options.frames; ++i)
    frames.push_back(milliseconds(arrivals[i] - arrivals[i - 1]));
  std::sort(frames.begin(), frames.end());
  const size_t n = frames.size();
  const double median = n % 2 ? frames[n / 2] : (frames[n / 2 - 1] + frames[n / 2]) / 2;
  std::printf("%.3f %.3f %.3f\n", median, frames.front(), frames.back());
  if (!endedWell) std::fprintf(stderr, "ornilo_frameclock: the program did not end with 0\n");
  return endedWell ? 0 : 1;
}
