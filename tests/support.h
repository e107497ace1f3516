// Helpers shared by the test programs: paths of the built programs and data, running a
// program as a child process with its console captured, and small file utilities.
#pragma once

#include <png.h>

#include <chrono>
#include <functional>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

inline const std::string kRoot = ORNILO_ROOT;        // repository root, the tests' working dir
inline const std::string kData = ORNILO_TEST_DATA;   // tests/data: pictures the tests read
inline const std::string kDatagen = ORNILO_DATAGEN;  // the data generator
inline const std::string kProgramCPP = ORNILO_PROGRAM_CPP;  // the programs of this build
inline const std::string kProgramC = ORNILO_PROGRAM_C;

struct RunResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, if any
  bool timedOut = false;   // still running at the deadline, then killed
};

struct RunOptions {
  std::string cwd = kRoot;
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

// Starts one of the programs as a user would, with argument 0 "ornilo" (which holds no
// option letter), so the folder the repository lives in cannot switch options on.
std::unique_ptr<Child> startProgram(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    RunOptions options = {});
// startProgram, then waits for the program to end.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     RunOptions options = {});

// The header of a PNG picture to write.
struct PngHeader {
  png_uint_32 width = 128;
  png_uint_32 height = 128;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
};
// Writes a PNG through libpng: the header, the chunks `addChunks` sets (a palette, say),
// then `rows` (one pointer a row, packed as libpng packs them), or no image data at all
// when `rows` is null. False when the file cannot be written or libpng fails.
bool writePng(const std::string& path, const PngHeader& header, png_bytepp rows,
              const std::function<void(png_structp, png_infop)>& addChunks = {});
// The pixels of a PNG picture as 8-bit RGB, empty when it cannot be read.
std::vector<unsigned char> rgbPixels(const std::string& path);

std::string readFile(const std::string& path);

// The layer table's files as the data root check lists them, blank-separated:
// "C/DATA/forest.fs C/DATA/desert.fs ...".
std::string layerFileList();
// The pictures of the tree `tree` as the data root check lists them: the layers', then the
// cloud's, e.g. "CPP/PIXEL/forest.png ... CPP/PIXEL/cloud.png".
std::string pictureFileList(const std::string& tree);

// The share in percent that a report line gives the word `word` ("forest 33.3%" in
// "... (forest 33.3%, desert 44.4%, water 22.2%)"), or -1 when it gives that word none.
double reportedShare(const std::string& line, const std::string& word);
void writeFile(const std::string& path, const std::string& bytes);
// A fresh empty directory under the system's temporary folder.
std::string makeTempDir();
// makeTempDir for rasters and trees that run to megabytes: the folder goes, with all in
// it, when the test program ends.
std::string scratchFolder();
// Whether a triangle of a layer file, by its corners' (x, z), is the imported place's own
// ground: inside the 40-unit square and not a wall. An import adds the ground beyond the
// place, out past the square, and walls from the place's edges down to it.
inline bool placesOwnGround(const std::array<std::array<double, 2>, 3>& corners) {
  for (const auto& [x, z] : corners)
    if (std::fabs(x) > 20.0 + 1e-6 || std::fabs(z) > 20.0 + 1e-6) return false;
  const double twiceArea = (corners[1][0] - corners[0][0]) * (corners[2][1] - corners[0][1]) -
                           (corners[2][0] - corners[0][0]) * (corners[1][1] - corners[0][1]);
  return std::fabs(twiceArea) > 1e-12;
}

// Copies the raster at `path` into the folder that ORNILO_PICTURE_RASTERS names, when it is
// set: scripts/readme-pictures.sh makes the documentation's pictures from the rasters the
// tests write.
void keepForPictures(const std::string& path);

// Every regular file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, std::string> treeFiles(const std::string& folder);

}  // namespace test
