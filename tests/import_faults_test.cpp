// Faulty inputs to ornilo_datagen and ornilo_check, as a user meets them: rasters holding
// fill values, infinities and heights no place has, places beyond the poles, named pipes and
// devices. Each ends with its status and one clear line; a failure leaves the previous trees
// as they were, and no run leaves a temporary folder or writes "inf" or "nan".
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/rasters.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

const std::string kChecker = (fs::path(test::kDatagen).parent_path() / "ornilo_check").string();

float hills(int column, int row) {
  return static_cast<float>(500 + 300 * std::sin(column * 0.11) * std::cos(row * 0.07));
}

struct RasterPlan {
  int width = 60;
  int height = 50;
  std::function<double(int, int)> at;
  int epsg = 32632;
  std::array<double, 6> transform{500000, 30, 0, 5300000, 0, -30};
};

// A Float32 GeoTIFF without a stated no-data value.
void writeRaster(const std::string& path, const RasterPlan& plan) {
  GDALAllRegister();
  GDALDatasetH memory =
      GDALCreate(GDALGetDriverByName("MEM"), "", plan.width, plan.height, 1, GDT_Float32, nullptr);
  ASSERT_NE(memory, nullptr);
  test::georeference(memory, plan.epsg, plan.transform);
  ASSERT_TRUE(test::fillBand(GDALGetRasterBand(memory, 1), plan.width, plan.height, plan.at));
  ASSERT_TRUE(test::copyRaster(memory, "GTiff", path)) << CPLGetLastErrorMsg();
  GDALClose(memory);
}

// Every path below `folder` whose name starts with ".ornilo_datagen.".
std::vector<std::string> temporaryFolders(const std::string& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".ornilo_datagen.", 0) == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

// The files below `folder` that hold "inf" or "nan" (the pictures aside: they are bytes).
std::vector<std::string> filesWithNonNumbers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : test::treeFiles(folder)) {
    if (name.ends_with(".png") || name.ends_with(".tif")) continue;
    if (bytes.find("inf") != std::string::npos || bytes.find("nan") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// A world made by an earlier run, for each case to replace or leave alone.
std::string previousWorld() {
  const std::string out = test::scratchFolder() + "/world";
  const test::RunResult made = test::run({test::kDatagen, "--out", out, "--vertices", "300"});
  EXPECT_EQ(made.status, 0) << made.err;
  return out;
}

TEST(ImportFaults, FaultyRastersAndFiles) {
  const std::string folder = test::scratchFolder();
  const float lowest = std::numeric_limits<float>::lowest();
  const double infinity = std::numeric_limits<double>::infinity();
  const auto raster = [&folder](const std::string& name, const RasterPlan& plan) {
    writeRaster(folder + "/" + name, plan);
    return folder + "/" + name;
  };
  const std::string fill = raster("fill.tif", {.at = [lowest](int c, int r) {
    return c < 5 || r > 44 ? lowest : hills(c, r);
  }});
  const std::string infinities = raster("inf.tif", {.at = [infinity](int c, int r) {
    return c == 10 && r == 10 ? infinity : c == 20 && r == 20 ? -infinity : hills(c, r);
  }});
  const std::string plateau = raster("plateau.tif", {.at = [](int c, int r) {
    return c > 10 && c < 30 && r > 10 && r < 30 ? -1e15 : hills(c, r);
  }});
  const std::string nines = raster("nines.tif", {.at = [](int c, int r) {
    return c < 3 ? -9999.0 : hills(c, r);
  }});
  const std::string shorts = raster("shorts.tif", {.at = [](int c, int r) {
    return r == 0 ? -32768.0 : hills(c, r);
  }});
  const std::string noData = raster("nothing.tif", {.at = [](int, int) { return 1e15; }});
  const std::string pastPole = raster("pole.tif", {.at = hills, .epsg = 4326,
                                                   .transform = {10, 0.01, 0, 100, 0, -0.01}});
  const std::string wide = raster("wide.tif", {.at = hills, .epsg = 4326,
                                               .transform = {-180, 8, 0, 10, 0, -0.01}});
  // A virtual raster of 2^31 - 1 cells a side without sources: GDAL reads it as 0 m.
  const std::string huge = folder + "/huge.vrt";
  test::writeFile(huge, "<VRTDataset rasterXSize=\"2147483647\" rasterYSize=\"2147483647\">"
                        "<VRTRasterBand dataType=\"Float32\" band=\"1\"/></VRTDataset>\n");
  const std::string fifo = folder + "/pipe.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string line;  // status 0: a line of standard output; else standard error
  };
  const Case cases[] = {
      {"untagged fill value -3.4e38", {"--dem", fill}, 0,
       "no data: 525 cells of the untagged fill value -3.4028235e+38"},
      {"one +Inf and one -Inf", {"--dem", infinities}, 0, "no data: 2 cells not finite"},
      {"a plateau at -1e15", {"--dem", plateau}, 0, "no data: 361 cells beyond -12000 to 10000 m"},
      {"-9999 filling an edge", {"--dem", nines}, 0,
       "no data: 150 cells of the untagged fill value -9999"},
      {"-32768 along an edge", {"--dem", shorts}, 0,
       "no data: 60 cells of the untagged fill value -32768"},
      {"2147483647 cells a side", {"--dem", huge}, 0,
       huge + ": 2147483647x2147483647 cells, no georeferencing, 30 m cells"},
      {"no height a place has", {"--dem", noData}, 1,
       noData + " has no cell with data (no data: 3000 cells beyond -12000 to 10000 m)"},
      {"latitudes up to 100", {"--dem", pastPole}, 1,
       pastPole + " reaches latitude 100, beyond the poles at -90 and 90: not a place on Earth"},
      {"480 degrees of longitude", {"--dem", wide}, 1,
       wide + " spans 480 degrees of longitude, more than the 360 around the Earth"},
      {"a named pipe as --dem", {"--dem", fifo}, 1, "cannot read " + fifo + ": not a regular file"},
      {"a device as --dem", {"--dem", "/dev/zero"}, 1,
       "cannot read /dev/zero: not a regular file"},
      {"a named pipe as --landcover", {"--dem", nines, "--landcover", fifo}, 1,
       "cannot read " + fifo + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    std::vector<std::string> argv{test::kDatagen, "--out", out, "--vertices", "3000"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    test::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    const test::RunResult result = test::run(argv, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_EQ(result.err, "");
      EXPECT_NE(("\n" + result.out).find("\n" + c.line + "\n"), std::string::npos) << result.out;
      EXPECT_FALSE(test::treeFiles(out) == before);
    } else {
      EXPECT_EQ(result.err, "ornilo_datagen: " + c.line + "\n");
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(test::treeFiles(out) == before);
    }
    EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
    EXPECT_EQ(filesWithNonNumbers(out), std::vector<std::string>{});
  }
}

TEST(ImportFaults, CheckerReadsRegularFilesOnly) {
  const std::string folder = test::scratchFolder();
  const std::string fifo = folder + "/pipe.fs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
    SCOPED_TRACE(path);
    const test::RunResult result = test::run({kChecker, path});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ornilo_check: cannot read " + path + ": not a regular file\n");
  }
}

// The new world replaces the old one whole or not at all: a failure injected at each move of
// the swap (each file of the old world put aside, each new one put in its place) puts every
// file back.
TEST(ImportFaults, AFailureAtAnyMoveRollsBack) {
  const std::string out = previousWorld();
  const auto before = test::treeFiles(out);
  int moves = 0;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    test::RunOptions run;
    run.env["ORNILO_DATAGEN_FAIL_MOVE"] = std::to_string(failAt);
    const test::RunResult result =
        test::run({test::kDatagen, "--out", out, "--vertices", "200", "--seed", "9"}, run);
    if (result.status == 0) break;  // past the last move
    moves = failAt;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("ornilo_datagen: cannot replace " + out + "/", 0), 0u)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(": Input/output error\n")) << result.err;
    EXPECT_TRUE(test::treeFiles(out) == before);
    EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
    ASSERT_LT(failAt, 100);
  }
  // Both trees, their data files and pictures, each put aside and replaced.
  EXPECT_EQ(moves, 2 * 2 * static_cast<int>(before.size() / 2));
  EXPECT_FALSE(test::treeFiles(out) == before);
}

// A tree linked to another file system is refused before anything is replaced.
TEST(ImportFaults, TreeOnAnotherFileSystemIsRefusedWhole) {
  const std::string out = previousWorld();
  const std::string elsewhere = "/dev/shm/ornilo_import_faults_" + std::to_string(::getpid());
  struct stat here, there;
  if (::stat(out.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system";
  fs::copy(out + "/C", elsewhere, fs::copy_options::recursive);
  fs::remove_all(out + "/C");
  fs::create_directory_symlink(elsewhere, out + "/C");
  const auto before = test::treeFiles(out);
  const test::RunResult result = test::run({test::kDatagen, "--out", out, "--seed", "9"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ornilo_datagen: cannot write into " + out + "/C/DATA: it lies on another "
                        "file system than " + out + " (a link to another disk?); nothing was "
                        "replaced\n");
  EXPECT_TRUE(test::treeFiles(out) == before);
  EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
  fs::remove_all(elsewhere);
}

// A temporary folder left by a process that has ended is removed by the next run; one of a
// live process stays.
TEST(ImportFaults, StaleTemporaryFoldersOfEndedRunsAreRemoved) {
  const std::string out = previousWorld();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string stale = out + "/.ornilo_datagen." + std::to_string(ended) + ".AbCdEf";
  const std::string live = out + "/.ornilo_datagen." + std::to_string(::getpid()) + ".GhIjKl";
  for (const std::string& folder : {stale, live}) {
    fs::create_directories(folder + "/CPP/DATA");
    test::writeFile(folder + "/CPP/DATA/x.fs", "");
  }
  const test::RunResult result = test::run({test::kDatagen, "--out", out, "--seed", "9"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live + "/CPP/DATA/x.fs"));
  fs::remove_all(live);
}

// A template that finds no elevation tile names the first address and is refused; the
// world stays.
TEST(ImportFaults, TemplateThatFindsNothing) {
  const std::string folder = test::scratchFolder();
  const std::string templates[] = {folder + "/misspelt/{lat}{lon}.tif",
                                   "/vsizip/" + folder + "/tiles.zip/{lat}{lon}.tif"};
  for (const std::string& pattern : templates) {
    SCOPED_TRACE(pattern);
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    const test::RunResult result =
        test::run({test::kDatagen, "--out", out, "--place", "47.5,11.5", "--size", "5",
                   "--landcover-source", "none", "--dem-source", pattern});
    EXPECT_EQ(result.status, 1);
    std::string first = pattern;
    first.replace(first.find("{lat}{lon}"), 10, "N47E011");
    EXPECT_EQ(result.err, "ornilo_datagen: no elevation tile found for the square (1 address "
                          "tried, the first " + first + "); the template may be wrong, or use "
                          "--open-sea for a square of open sea\n");
    EXPECT_TRUE(test::treeFiles(out) == before);
    EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
  }
}

// A socket listening on a free port of the loopback address; `port` gets the port.
int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(fd, 64), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A server that takes connections and never answers: a socket that listens and is never
// read. Closed when this goes.
class SilentServer {
 public:
  SilentServer() {
    fd_ = listenOnLoopback(port_);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A run over `arguments` that ends within 75 s with status 1 and one line that starts with
// `start` and ends with `end`, the previous world unchanged and no temporary folder left.
void expectGivenUpInTime(const std::vector<std::string>& arguments, const std::string& start,
                         const std::string& end) {
  const std::string out = previousWorld();
  const auto before = test::treeFiles(out);
  std::vector<std::string> argv{test::kDatagen, "--out", out};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  test::RunOptions run;
  run.timeout = std::chrono::seconds(75);
  const test::RunResult result = test::run(argv, run);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
  EXPECT_TRUE(result.err.ends_with(end)) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(test::treeFiles(out) == before);
  EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
}

TEST(ImportFaults, SilentServerEndsWithinAMinute) {
  SilentServer server;
  const std::string tile = server.url() + "/dem/N47E011.tif";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string start;  // of the one line on standard error
    std::string end;
  };
  const Case cases[] = {
      {"--place", {"--place", "47.5,11.5", "--size", "5", "--landcover-source", "none",
                   "--dem-source", server.url() + "/dem/{lat}{lon}.tif"},
       "ornilo_datagen: elevation tile N47E011 (" + tile + "): no answer in time (time-out: ",
       "download an elevation tile and use --dem FILE\n"},
      {"--dem", {"--dem", "/vsicurl/" + tile}, "ornilo_datagen: cannot read /vsicurl/" + tile,
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments{"--no-pictures"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    expectGivenUpInTime(arguments, c.start, c.end);
  }
}

// A server, a process of its own, that runs `serve` on its listening socket; stopped by its
// pid when this goes.
class ForkedServer {
 public:
  explicit ForkedServer(const std::function<void(int listener)>& serve) {
    listener_ = listenOnLoopback(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
      serve(listener_);
      ::_exit(0);
    }
  }
  ~ForkedServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(listener_);
  }
  ForkedServer(const ForkedServer&) = delete;
  ForkedServer& operator=(const ForkedServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A request's head as far as its empty line, or what came before the client went.
std::string readRequest(int connection) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

// A server that answers the ranges of one file but sends only the first 100 bytes of any
// range that starts past `stallFrom`, then holds the connection: a transfer that stalls in
// the middle of the block reads.
void serveStalling(int listener, const std::string& bytes, const std::string& path,
                   long long stallFrom) {
  std::vector<int> held;
  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    const std::string request = readRequest(connection);
    const bool head = request.rfind("HEAD ", 0) == 0;
    const std::size_t pathStart = request.find(' ') + 1;
    const std::string asked = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    const long long size = static_cast<long long>(bytes.size());
    long long first = 0, last = size - 1;
    const std::size_t range = request.find("Range: bytes=");
    if (range != std::string::npos) {
      std::sscanf(request.c_str() + range, "Range: bytes=%lld-%lld", &first, &last);
      last = std::min(last, size - 1);
    }
    std::string answer;
    if (asked != path) {
      answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      answer = range == std::string::npos
                   ? "HTTP/1.1 200 OK\r\n"
                   : "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                         std::to_string(first) + "-" + std::to_string(last) + "/" +
                         std::to_string(size) + "\r\n";
      answer += "Content-Length: " + std::to_string(last - first + 1) +
                "\r\nConnection: close\r\n\r\n";
      if (!head) {
        const long long sent = first >= stallFrom ? std::min(100LL, last - first + 1)
                                                  : last - first + 1;
        answer += bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(sent));
        if (first >= stallFrom) {
          [[maybe_unused]] const ssize_t written = ::write(connection, answer.data(), answer.size());
          held.push_back(connection);
          continue;
        }
      }
    }
    [[maybe_unused]] const ssize_t written = ::write(connection, answer.data(), answer.size());
    ::close(connection);
  }
}

// An elevation tile as the published ones are: a cloud-optimised GeoTIFF of 1200 cells a
// degree in 512-cell blocks.
std::string writeTile(const std::string& folder) {
  const std::string path = folder + "/N47E011.tif";
  GDALAllRegister();
  GDALDatasetH memory =
      GDALCreate(GDALGetDriverByName("MEM"), "", 1200, 1200, 1, GDT_Float32, nullptr);
  test::georeference(memory, 4326, {11.0, 1.0 / 1200, 0, 48.0, 0, -1.0 / 1200});
  EXPECT_TRUE(test::fillBand(GDALGetRasterBand(memory, 1), 1200, 1200,
                             [](int c, int r) { return 1000.0 + hills(c, r); }));
  EXPECT_TRUE(test::copyRaster(memory, "COG", path, {"BLOCKSIZE=512", "COMPRESS=DEFLATE"}));
  GDALClose(memory);
  return path;
}

// A transfer that stalls in the middle of the block reads ends within about a minute with
// the time-out named: GDAL would ask again for the rest of the block, piece by piece. The
// same for a raster read over the network with --dem.
TEST(ImportFaults, StalledTransferEndsWithinAMinute) {
  const std::string tile = writeTile(test::scratchFolder());
  const std::string bytes = test::readFile(tile);
  const ForkedServer server(
      [&](int listener) { serveStalling(listener, bytes, "/dem/N47E011.tif", 40000); });
  const std::string url = server.url() + "/dem/N47E011.tif";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string start;  // of the one line on standard error
  };
  const Case cases[] = {
      {"--place", {"--place", "47.5,11.5", "--size", "5", "--landcover-source", "none",
                   "--dem-source", server.url() + "/dem/{lat}{lon}.tif"},
       "ornilo_datagen: elevation tile N47E011 (" + url + "): no answer in time (time-out: "},
      {"--dem", {"--dem", "/vsicurl/" + url},
       "ornilo_datagen: cannot read /vsicurl/" + url + ": no answer in time (time-out: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectGivenUpInTime(c.arguments, c.start, "download an elevation tile and use --dem FILE\n");
  }
}

// A server that answers HEAD with a file of 1 MB and every GET without end: either with no
// length at all, or past the length it gave (a range of 16 kB). A process a connection.
enum class EndlessBody { kNoLength, kPastItsLength };

[[noreturn]] void answerEndlessly(int connection, EndlessBody body) {
  const std::string request = readRequest(connection);
  if (request.find("\r\n\r\n") == std::string::npos) ::_exit(0);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nAccept-Ranges: bytes\r\n"
                     "Connection: close\r\n\r\n";
  if (request.rfind("HEAD ", 0) != 0) {
    head = body == EndlessBody::kNoLength
               ? "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
               : "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                 "0-16383/1000000\r\nContent-Length: 16384\r\nConnection: close\r\n\r\n";
  }
  if (::write(connection, head.data(), head.size()) < 0) ::_exit(0);
  if (request.rfind("HEAD ", 0) == 0) ::_exit(0);
  const std::string bytes(1 << 16, '\0');
  while (::write(connection, bytes.data(), bytes.size()) > 0) {
  }
  ::_exit(0);
}

void serveEndlessly(int listener, EndlessBody body) {
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    if (::fork() == 0) answerEndlessly(connection, body);
    ::close(connection);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}

// The largest resident size of any child this process has waited for, in bytes.
long long largestChildBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// A body without end fills no memory: the reads stop at the run's budget of 1 GiB (without
// it, 7.5 GB in 15 s); a body past its length stops at its length.
TEST(ImportFaults, EndlessAnswersEndWithABoundedPeak) {
  struct Case {
    const char* what;
    EndlessBody body;
    std::vector<std::string> arguments;  // SERVER stands for the server's address
    std::string line;
  };
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's realloc copies GDAL's growing buffer at every piece: 1 GiB would take
  // hours, so the run is given a budget of 16 MB.
  const std::string megabytes = "16";
#else
  const std::string megabytes = "1024";
#endif
  const std::string budget = ": the server sent more than the " + megabytes +
                             " MB that the run allows its reads (an endless answer?)\n";
  const Case cases[] = {
      {"--dem, no length", EndlessBody::kNoLength, {"--dem", "/vsicurl/SERVER/dem.tif"},
       "ornilo_datagen: cannot read SERVER/dem.tif" + budget},
      {"--place, no length", EndlessBody::kNoLength,
       {"--place", "47.5,11.5", "--size", "5", "--landcover-source", "none", "--dem-source",
        "SERVER/dem/{lat}{lon}.tif"},
       "ornilo_datagen: cannot read SERVER/dem/N47E011.tif" + budget},
      {"--dem, past its length", EndlessBody::kPastItsLength,
       {"--dem", "/vsicurl/SERVER/dem.tif"},
       "ornilo_datagen: cannot read /vsicurl/SERVER/dem.tif: `/vsicurl/SERVER/dem.tif' not "
       "recognized as a supported file format.\n"},
  };
  const auto withServer = [](std::string text, const std::string& url) {
    for (auto at = text.find("SERVER"); at != std::string::npos; at = text.find("SERVER", at))
      text.replace(at, 6, url);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ForkedServer server([&](int listener) { serveEndlessly(listener, c.body); });
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    std::vector<std::string> argv{test::kDatagen, "--out", out, "--no-pictures"};
    for (const std::string& argument : c.arguments)
      argv.push_back(withServer(argument, server.url()));
    test::RunOptions run;
    run.timeout = std::chrono::seconds(120);
#ifdef __SANITIZE_ADDRESS__
    run.env["ORNILO_DATAGEN_BYTE_BUDGET"] = std::to_string(16 << 20);
#endif
    const test::RunResult result = test::run(argv, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, withServer(c.line, server.url()));
    EXPECT_LT(largestChildBytes(), 2LL << 30);
    EXPECT_TRUE(test::treeFiles(out) == before);
    EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
  }
}

// One writer at a time: a second run on a folder that a run holds (here waiting for a server
// that never answers) is refused at once, naming the holder; once the holder has ended, even
// killed, the folder is free again.
TEST(ImportFaults, SecondRunOnTheSameFolderIsRefused) {
  SilentServer server;
  const std::string out = previousWorld();
  const auto before = test::treeFiles(out);
  test::Child first({test::kDatagen, "--out", out, "--place", "47.5,11.5", "--size", "5",
                     "--landcover-source", "none", "--dem-source",
                     server.url() + "/dem/{lat}{lon}.tif"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (temporaryFolders(out).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(temporaryFolders(out).empty());
  const test::RunResult second =
      test::run({test::kDatagen, "--out", out, "--vertices", "300", "--seed", "9"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "ornilo_datagen: " + out + " is being written by process " +
                            std::to_string(first.pid()) + "\n");
  EXPECT_EQ(second.out, "");
  ::kill(first.pid(), SIGKILL);
  first.wait();
  EXPECT_TRUE(test::treeFiles(out) == before);
  const test::RunResult third =
      test::run({test::kDatagen, "--out", out, "--vertices", "300", "--seed", "9"});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_FALSE(test::treeFiles(out) == before);
  EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
}

// GDAL's own lines stay off the terminal; --verbose shows them before the run's one line.
TEST(ImportFaults, LibraryMessagesOnlyWithVerbose) {
  const std::string folder = test::scratchFolder();
  const std::string text = folder + "/notes.tif";
  test::writeFile(text, "not a raster\n");
  const std::string line = "ornilo_datagen: cannot read " + text + ": `" + text +
                           "' not recognized as a supported file format.\n";
  const std::vector<std::string> argv{test::kDatagen, "--out", folder + "/world", "--dem", text};
  const test::RunResult quiet = test::run(argv);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, line);
  std::vector<std::string> verbose = argv;
  verbose.push_back("--verbose");
  const test::RunResult shown = test::run(verbose);
  EXPECT_EQ(shown.status, 1);
  EXPECT_TRUE(shown.err.ends_with(line)) << shown.err;
  EXPECT_EQ(shown.err.rfind("GDAL: ", 0), 0u) << shown.err;
  EXPECT_FALSE(fs::exists(folder + "/world"));
}

// SIGINT and SIGTERM in the middle of a run (here waiting for a server that never answers)
// remove the temporary folder, leave the previous world and end with 130 and 143.
TEST(ImportFaults, InterruptLeavesThePreviousWorld) {
  SilentServer server;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string out = previousWorld();
    const auto before = test::treeFiles(out);
    test::Child child({test::kDatagen, "--out", out, "--place", "47.5,11.5", "--size", "5",
                       "--landcover-source", "none", "--dem-source",
                       server.url() + "/dem/{lat}{lon}.tif"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (temporaryFolders(out).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(temporaryFolders(out).empty());
    ::kill(child.pid(), signal);
    const test::RunResult result = child.wait(std::chrono::seconds(20));
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(test::treeFiles(out) == before);
    EXPECT_EQ(temporaryFolders(out), std::vector<std::string>{});
  }
}

}  // namespace
