// Faults a running program must survive: its X server going away, its data files rewritten,
// truncated, replaced, deleted or swapped for things that are no files at all while it flies,
// a huge layer of random bytes, and pictures replaced after start-up; and pictures missing at
// start-up, which end it. Each test runs a program as a process in a private working folder
// on a private X server and reads pixels of its window through an X connection of its own.
// Last, the inputs that fuzzing found costly.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "WIN/layers.h"
#include "WIN/texture.h"
#include "tests/scene.h"
#include "tests/support.h"

namespace {

using layers::PixelLayout;
using texture::DecodedPicture;
using texture::decodePicture;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Pixel;

// Drawn with the solid desert picture.
const std::string kLayer = layers::dataPath(layers::layer("desert"));
const char* const kLayerMessage = "ornilo: cannot read C/DATA/desert.fs: ";

// Pixels left and right of the cockpit, below the horizon, as X counts them (from the top).
struct Probe {
  int x, y;
};
Probe probeAt(double ndcX, double ndcY) {
  const test::Point p = test::ndcToWindow(ndcX, ndcY).pixel();
  return {p.x, test::kHeight - 1 - p.y};
}
const Probe kLeft = probeAt(-0.8, -0.2);
const Probe kRight = probeAt(0.8, -0.2);

// A triangle 20 units ahead that covers the left (side '-') or the right (side '+') half of
// the view. Both sides give texts of the same length, for rewrites in place.
std::string halfView(char side) {
  const std::string s(1, side);
  return "v 0.5 0.5 " + s + "200 -100 0\nv 0.5 0.5 " + s + "1 -100 0\nv 0.5 0.5 " + s +
         "1 200 0\n";
}

using test::DataTrees;

// A program flying in texture mode in `trees` on a private X server.
class Flight {
 public:
  Flight(const std::string& program, const test::DataTrees& trees) {
    test::RunOptions options;
    options.cwd = trees.directory();
    options.env["DISPLAY"] = server_.display();
    child_ = test::startProgram(program, {"-T"}, options);
  }
  ~Flight() {
    if (display_) XCloseDisplay(display_);
  }

  int frames() {
    int lines = 0;
    for (char c : child_->out()) lines += c == '\n';
    return lines;
  }
  // Waits for `count` more frames than have been reported so far.
  bool waitForMoreFrames(int count, std::chrono::milliseconds timeout = 60s) {
    return child_->waitForLines(frames() + count, timeout);
  }

  // The pixel at `probe` of the program's window, as the last swap left it.
  Pixel pixel(Probe probe) {
    Display* display = connection();
    XImage* image = XGetImage(display, window_, probe.x, probe.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>(value >> 16 & 0xff), static_cast<int>(value >> 8 & 0xff),
            static_cast<int>(value & 0xff)};
  }
  // Waits until the left and right probes show `left` and `right`.
  ::testing::AssertionResult waitForView(Pixel left, Pixel right, std::chrono::seconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    Pixel l{}, r{};
    do {
      l = pixel(kLeft);
      r = pixel(kRight);
      if (test::isNear(l, left) && test::isNear(r, right)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return ::testing::AssertionFailure()
           << "left (" << l.r << ", " << l.g << ", " << l.b << "), right (" << r.r << ", " << r.g
           << ", " << r.b << ") after " << frames() << " frames";
  }

  test::RunResult quit() {
    test::xdotool(server_.display(), {"mousemove", "100", "100", "key", "Escape"});
    return child_->wait(30s);
  }

  test::Child& child() { return *child_; }

 private:
  // Opened on first use, once the program's window is up.
  Display* connection() {
    if (!display_) {
      child_->waitForLines(2);
      display_ = XOpenDisplay(server_.display().c_str());
      window_ = test::programWindowOn(display_);
    }
    return display_;
  }

  test::XServer server_;
  std::unique_ptr<test::Child> child_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

int countOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The process id of this test's X server: its only Xvfb child.
pid_t serverPid() {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    pid_t pid = 0, parent = 0;
    std::string name;
    char state;
    if (stat >> pid >> name >> state >> parent && parent == ::getpid() && name == "(Xvfb)")
      return pid;
  }
  return 0;
}

TEST(Faults, XServerGoingAwayEndsTheProgramWithinASecondWithoutASignal) {
  struct Case {
    const std::string& program;
    int signal;  // sent to the X server
  };
  for (const Case& c : {Case{test::kProgramCPP, SIGTERM}, Case{test::kProgramC, SIGKILL},
                        Case{test::kProgramCPP, SIGKILL}, Case{test::kProgramC, SIGTERM}}) {
    SCOPED_TRACE(c.program + ", X server ended by signal " + std::to_string(c.signal));
    DataTrees trees;
    test::writeFile(trees.path(kLayer), halfView('-'));
    Flight flight(c.program, trees);
    ASSERT_TRUE(flight.waitForMoreFrames(5));
    const pid_t server = serverPid();
    ASSERT_GT(server, 0);
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(server, c.signal), 0);
    const test::RunResult result = flight.child().wait(10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
    EXPECT_FALSE(result.timedOut);
    EXPECT_LT(took, 1s) << took.count() << " ms";
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_GT(result.status, 0) << result.err;
  }
}

TEST(Faults, ChangedLayerFileShowsInTheNextFramesAndAMissingOneDrawsNothing) {
  DataTrees trees;
  const std::string layer = trees.path(kLayer);
  test::writeFile(layer, halfView('-'));
  Flight flight(test::kProgramCPP, trees);
  EXPECT_TRUE(flight.waitForView(test::kDesert, test::kDayClear)) << "at start";

  {
    std::fstream inPlace(layer, std::ios::in | std::ios::out | std::ios::binary);
    inPlace << halfView('+');
  }
  EXPECT_TRUE(flight.waitForView(test::kDayClear, test::kDesert)) << "rewritten in place";

  fs::resize_file(layer, 0);
  EXPECT_TRUE(flight.waitForView(test::kDayClear, test::kDayClear)) << "truncated";

  test::replaceFile(layer, halfView('-'));
  EXPECT_TRUE(flight.waitForView(test::kDesert, test::kDayClear)) << "replaced by rename";

  fs::remove(layer);
  EXPECT_TRUE(flight.waitForView(test::kDayClear, test::kDayClear)) << "deleted";
  ASSERT_TRUE(flight.waitForMoreFrames(10));

  test::writeFile(layer, halfView('+'));
  EXPECT_TRUE(flight.waitForView(test::kDayClear, test::kDesert)) << "created again";

  const test::RunResult result = flight.quit();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(countOf(result.err, kLayerMessage), 1) << result.err;
  EXPECT_EQ(countOf(result.err, std::string(kLayerMessage) + "No such file or directory\n"), 1);
}

// Things that are no regular file would block the frame (a pipe without a writer) or never
// end (a device): each draws nothing, is reported once, and the file put back draws again.
TEST(Faults, LayerThatIsNoRegularFileDrawsNothingAndIsReported) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"directory", [](const std::string& path) { fs::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataTrees trees;
    const std::string layer = trees.path(kLayer);
    fs::remove(layer);
    c.make(layer);
    Flight flight(test::kProgramCPP, trees);
    const bool flying = flight.waitForMoreFrames(10, 15s);
    EXPECT_TRUE(flying) << flight.child().out();
    if (!flying) continue;
    EXPECT_TRUE(flight.waitForView(test::kDayClear, test::kDayClear));

    fs::remove(layer);
    test::writeFile(layer, halfView('-'));
    EXPECT_TRUE(flight.waitForView(test::kDesert, test::kDayClear)) << "a file again";

    const test::RunResult result = flight.quit();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(countOf(result.err, kLayerMessage), 1) << result.err;
  }
}

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = generator();
    for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(word >> (8 * j));
  }
  return bytes;
}

TEST(Faults, FiftyMegabytesOfRandomBytesInALayerKeepFramesComing) {
  constexpr size_t kSize = 50 << 20;
  DataTrees trees;
  const std::string sea = trees.path(layers::dataPath(layers::layer("sea")));
  test::writeFile(sea, randomBytes(kSize, 1));
  Flight flight(test::kProgramCPP, trees);
  EXPECT_TRUE(flight.waitForMoreFrames(20, 120s)) << "after start: " << flight.frames() << " frames";
  // Another 50 MB under the running program: parsed once more, and the frames go on.
  test::replaceFile(sea, randomBytes(kSize, 2));
  EXPECT_TRUE(flight.waitForMoreFrames(20, 120s)) << "after the change: " << flight.frames();
  const test::RunResult result = flight.quit();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST(Faults, PictureReplacedAfterStartUpChangesNothing) {
  DataTrees trees;
  test::writeFile(trees.path(kLayer), halfView('-'));
  Flight flight(test::kProgramCPP, trees);
  ASSERT_TRUE(flight.waitForView(test::kDesert, test::kDayClear));

  // Were the picture read again, the desert would turn sea blue, or vanish with the file.
  const std::string desert =
      trees.path(layers::picturePath("CPP", layers::layer("desert").picture));
  test::writeSolidPicture(desert + ".new", test::kSea, 255);
  fs::rename(desert + ".new", desert);
  ASSERT_TRUE(flight.waitForMoreFrames(30));
  EXPECT_TRUE(flight.waitForView(test::kDesert, test::kDayClear, 0s)) << "replaced";
  fs::remove(desert);
  ASSERT_TRUE(flight.waitForMoreFrames(30));
  EXPECT_TRUE(flight.waitForView(test::kDesert, test::kDayClear, 0s)) << "deleted";

  const test::RunResult result = flight.quit();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// The picture of the layer table called `name`: a layer's or the cloud's.
const layers::Picture& pictureNamed(std::string_view name) {
  return name == layers::kCloud.name ? layers::kCloud : layers::layer(name).picture;
}

// The pictures are read at start-up, forest, desert, cloud, sea, from the program's own
// tree; the first that cannot be used ends the program, its reason on standard error.
TEST(Faults, FirstUnusablePictureEndsTheProgramBeforeAnyFrame) {
  struct Case {
    const std::string& program;
    std::vector<const char*> missing;  // pictures removed from the program's tree
    std::string reported;               // the picture named on standard error
  };
  const Case cases[] = {
      {test::kProgramCPP, {"forest", "desert", "cloud", "sea"}, "CPP/PIXEL/forest.png"},
      {test::kProgramC, {"desert", "sea"}, "C/PIXEL/desert.png"},
      {test::kProgramCPP, {"sea", "cloud"}, "CPP/PIXEL/cloud.png"},
      {test::kProgramC, {"sea"}, "C/PIXEL/sea.png"},
  };
  test::XServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + ", reporting " + c.reported);
    DataTrees trees;
    const std::string tree = c.program == test::kProgramCPP ? "CPP" : "C";
    for (const char* name : c.missing)
      fs::remove(trees.path(layers::picturePath(tree, pictureNamed(name))));
    test::RunOptions options;
    options.cwd = trees.directory();
    options.env["DISPLAY"] = server.display();
    const test::RunResult result = test::runProgram(c.program, {"-T"}, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ornilo: " + c.reported + ": No such file or directory\n");
    EXPECT_EQ(result.status, 1);
  }
}

long peakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Found by the picture fuzzer: a damaged chunk length (a text chunk of nearly 2 GiB in a
// 300-byte file) made libpng allocate and fill that much before it failed.
TEST(Faults, PictureWithAHugeChunkLengthFailsWithoutTakingTheMemory) {
  const std::string picture = test::kRoot + "/fuzz/seeds/picture/itxt-length-2gib.png";
  ASSERT_LT(fs::file_size(picture), 1000u);
  const long before = peakResidentKb();
  for (PixelLayout layout : {PixelLayout::BGR, PixelLayout::BGRA}) {
    const DecodedPicture decoded = decodePicture(picture.c_str(), layout);
    EXPECT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.pixels.empty());
  }
  EXPECT_LT(peakResidentKb() - before, 64 * 1024);
}

}  // namespace
