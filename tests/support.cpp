/*
 * Runs programs as child processes and collects what they print, and supplies the display, picture
 * and file helpers that tests need around that. run and runProgram both come down to a Child: its
 * constructor forks with two pipes, its drain moves pipe data into two strings, and its wait reaps
 * the process and turns the wait status into a RunResult. XServer starts a display whose name goes
 * to other programs through DISPLAY, as xdotool does. The remaining functions write and read PNG
 * files, build expected report text and manage temporary folders.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "WIN/layers.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads whatever `fd` holds now into `sink`; returns false once the writer has closed it.
bool readAvailable(int fd, std::string& sink) {
  // The loop ends only when read returns no data, so `fd` must be non-blocking; on a blocking pipe
  // it would hang while the writer is alive but silent.
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means empty but still open. End of file (0) and other errors both count as closed,
    // which lets the last loop of Child::wait finish.
    return n < 0 && errno == EAGAIN;
  }
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Child::Child(const std::vector<std::string>& argv, const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  // Only this copy gets the replaced argument 0; execv still takes its path from argv[0], so the
  // override changes what the program sees, not which file runs.
  std::vector<std::string> args = argv;
  if (!options.argv0.empty()) args[0] = options.argv0;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    // The folder changes before execv, so a relative program path resolves against options.cwd.
    // Failures here show up as ordinary exit statuses, 126 for the folder and 127 for execv, and
    // _exit keeps the forked copy from running the parent's exit handlers.
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    // These pointers reach into the strings of `args`, which must stay unchanged until execv; the
    // null entry ends the list.
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(argv[0].c_str(), cargv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent has just closed its write ends; if it kept them, reading would never reach end of
  // file.
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  setNonBlocking(outFd_);
  setNonBlocking(errFd_);
}

// wait sets done_ once it has reaped the child. Signalling after that could hit an unrelated
// process that got the same pid.
Child::~Child() {
  if (!done_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(outFd_);
  ::close(errFd_);
}

// Both pipes are emptied together, because a child blocks once either one is full.
void Child::drain() {
  readAvailable(outFd_, out_);
  readAvailable(errFd_, err_);
}

const std::string& Child::out() {
  drain();
  return out_;
}

// Counts all lines since the start, not since the last call, so lines already collected count at
// once. The 20 ms limit on poll also keeps standard error drained, though only standard output is
// polled.
bool Child::waitForLines(int count, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    long lines = 0;
    for (char c : out_) lines += c == '\n';
    if (lines >= count) return true;
    if (Clock::now() >= deadline) return false;
    pollfd fds[1] = {{outFd_, POLLIN, 0}};
    ::poll(fds, 1, 20);
  }
}

RunResult Child::wait(std::chrono::milliseconds timeout) {
  RunResult result;
  auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    drain();
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Clock::now() >= deadline) {
      // The status then comes from SIGKILL, so the result has signal 9 and status stays -1.
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    ::poll(fds, 2, 10);
  }
  done_ = true;
  // The pipes may still hold output written just before the exit.
  for (int i = 0; i < 100; ++i) {
    // A process the child started may still hold the pipes open, so this waits at most 100 rounds
    // of 5 ms, about half a second, for both to close.
    bool outOpen = readAvailable(outFd_, out_);
    bool errOpen = readAvailable(errFd_, err_);
    if (!outOpen && !errOpen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.out = out_;
  result.err = err_;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  Child child(argv, options);
  return child.wait(options.timeout);
}

XServer::XServer(const std::vector<std::string>& extraArguments) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(fds[0]);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // Xvfb picks a free display itself and writes its number to the inherited descriptor fds[1],
    // which therefore stays open in the child.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execvp("Xvfb", cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // Blocks until the server reports its number: "99" and a line end give ":99". If Xvfb cannot be
  // executed, the pipe closes without a digit and the number stays empty.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
}

XServer::~XServer() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

int xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.env["DISPLAY"] = display;
  return run(argv, options).status;
}

std::unique_ptr<Child> startProgram(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    RunOptions options) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.argv0 = "ornilo";
  return std::make_unique<Child>(argv, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     RunOptions options) {
  // The Child constructor does not use the timeout, so it is kept here for wait before `options`
  // is moved from.
  const std::chrono::milliseconds timeout = options.timeout;
  return startProgram(program, arguments, std::move(options))->wait(timeout);
}

namespace {

// The libpng part of writePng. A libpng error leaves through longjmp: no object with a
// destructor may live in this frame.
bool writeWithLibpng(std::FILE* file, const PngHeader& header, png_bytepp rows,
                     const std::function<void(png_structp, png_infop)>* addChunks) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; a libpng error in any later call comes back here with a nonzero
  // value, and the structures are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, header.width, header.height, header.bitDepth, header.colorType,
               header.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Chunks must be set before png_write_info, which writes them out.
  if (*addChunks) (*addChunks)(png, info);
  png_write_info(png, info);
  if (rows) {
    // With packing on, rows hold one pixel per byte and libpng squeezes them: at bit depth 1,
    // eight bytes become one.
    if (header.bitDepth < 8) png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<unsigned char> rgbPixels(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set after the begin call, which fills in the file's own format. PNG_IMAGE_SIZE depends on it:
  // 128 x 128 in RGB takes 49152 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

bool writePng(const std::string& path, const PngHeader& header, png_bytepp rows,
              const std::function<void(png_structp, png_infop)>& addChunks) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = writeWithLibpng(file, header, rows, &addChunks);
  // fclose comes first so that the file is closed even when libpng failed; an error in the final
  // flush also gives false.
  return std::fclose(file) == 0 && written;
}

std::string layerFileList() {
  std::string list;
  for (const layers::Layer& row : layers::kLayers)
    list += (list.empty() ? "" : " ") + layers::dataPath(row);
  return list;
}

std::string pictureFileList(const std::string& tree) {
  std::string list;
  for (const layers::Layer& row : layers::kLayers)
    list += layers::picturePath(tree, row.picture) + " ";
  return list + layers::picturePath(tree, layers::kCloud);
}

double reportedShare(const std::string& line, const std::string& word) {
  // The word must follow "(" or ", ", so it cannot match the tail of a longer word. For "desert"
  // in "(forest 33.3%, desert 44.4%)" the second prefix matches, and sscanf reads 44.4 just past
  // the word.
  for (const std::string before : {"(", ", "}) {
    const auto at = line.find(before + word + " ");
    double share = 0;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + before.size() + word.size(), " %lf%%", &share) == 1)
      return share;
  }
  return -1;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string makeTempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable string.
  std::string pattern = "/tmp/ornilo-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

std::string scratchFolder() {
  struct Folders {
    std::vector<std::string> paths;
    ~Folders() {
      std::error_code ignored;  // a destructor at exit has nobody to throw to
      for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    }
  };
  // One list serves the whole process, and its destructor removes the folders at normal exit.
  static Folders folders;
  folders.paths.push_back(makeTempDir());
  return folders.paths.back();
}

std::map<std::string, std::string> treeFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  // Directories themselves get no entry, so an empty one leaves no trace in the map. The iterator
  // throws when `folder` does not exist.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
  }
  return files;
}

}  // namespace test

namespace test {

void keepForPictures(const std::string& path) {
  const char* folder = std::getenv("ORNILO_PICTURE_RASTERS");
  if (folder == nullptr || *folder == '\0') return;
  // Copying is best effort: errors are dropped so they cannot fail a test. Only the file name is
  // kept, so a later raster of the same name replaces the earlier one.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::filesystem::copy_file(path,
                             std::filesystem::path(folder) / std::filesystem::path(path).filename(),
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace test
