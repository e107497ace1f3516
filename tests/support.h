// Helpers shared by the test programs: paths of the built programs and data, running a
// program as a child process with its console captured, and small file utilities.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

inline const std::string root = ORNILO_ROOT;       // repository root, the tests' working dir
inline const std::string data = ORNILO_TEST_DATA;  // tests/data: pictures the tests read
inline const std::string datagen = ORNILO_DATAGEN; // the data generator
inline const std::string programCPP = ORNILO_PROGRAM_CPP;  // the programs of this build
inline const std::string programC = ORNILO_PROGRAM_C;

struct RunResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, if any
  bool timedOut = false;   // still running at the deadline, then killed
};

struct RunOptions {
  std::string cwd = root;
  // Environment changes: a value replaces the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::milliseconds timeout{20000};
  std::string argv0;  // argument 0 if not the path itself
};

// Runs `argv` (argv[0] is the executable path) to completion and captures its output.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A child process whose output is collected in the background, for programs that run until
// they are told to stop (by a key through xdotool, say).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // Standard output so far (reads what is available without blocking).
  const std::string& out();
  // Waits until standard output holds `count` line ends, or the timeout passes.
  bool waitForLines(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the child to end and returns its result (kills it after the timeout).
  RunResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void drain();
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  bool done_ = false;
};

// A private virtual X server (Xvfb) on a free display, stopped when this object goes.
class XServer {
 public:
  explicit XServer(const std::vector<std::string>& extraArguments = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

// Runs xdotool with `arguments` on `display`; returns its exit status.
int xdotool(const std::string& display, const std::vector<std::string>& arguments);

// Runs one of the programs with argument 0 "ornilo" (which holds no option letter), so the
// folder the repository lives in cannot switch options on.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     RunOptions options = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// A fresh empty directory under the system's temporary folder.
std::string makeTempDir();

}  // namespace test
