// Tests of ornilo as a user installs it: `cmake --install` into a temporary prefix and the
// two Debian packages unpacked with dpkg-deb. The installed commands run from an unrelated folder,
// found through PATH as a user types them, on a private X server.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
// Xlib after GoogleTest: its macros (None, Bool) would break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "ornilo/version.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

constexpr int kWidth = 1280;  // the program's window, at the screen's top-left corner
constexpr int kHeight = 640;

// What each package holds, relative to the prefix; `cmake --install` installs both.
const std::vector<std::string> kViewerFiles = {
    "bin/ornilo",
    "bin/ornilo-c",
    "lib/ornilo/CPP/ornilo",
    "lib/ornilo/C/ornilo",
    "lib/ornilo/data-root.sh",
    "share/ornilo/CPP/DATA/gridB.fs",
    "share/ornilo/CPP/PIXEL/forest.png",
    "share/ornilo/C/DATA/forest.fs",
    "share/ornilo/C/DATA/desert.fs",
    "share/ornilo/C/DATA/seaoce.fs",
    "share/ornilo/C/DATA/gridB.fs",
    "share/ornilo/C/PIXEL/sea.png",
    "share/applications/ornilo.desktop",
    "share/icons/hicolor/128x128/apps/ornilo.png",
    "share/doc/ornilo/README.md",
    "share/doc/ornilo/docs/RUNNING.md",
    "share/doc/ornilo/copyright",
};
const std::vector<std::string> kToolsFiles = {
    "bin/ornilo-fly",
    "bin/ornilo-datagen",
    "bin/ornilo-check",
    "bin/ornilo-replay",
    "lib/ornilo/fly",
    "lib/ornilo/fly-script.sh",
    "lib/ornilo/private-x.sh",
    "lib/ornilo/packages.sh",
    "share/doc/ornilo-tools/copyright",
};

std::string commandOutput(const std::vector<std::string>& argv, int* status = nullptr) {
  test::RunOptions options;
  options.timeout = 300s;
  const test::RunResult result = test::run(argv, options);
  if (status) *status = result.status;
  return result.out + result.err;
}

// The screen's pixels where the program's window lies.
std::vector<char> windowArea(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return {};
  XImage* image =
      XGetImage(connection, DefaultRootWindow(connection), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  std::vector<char> pixels;
  if (image) {
    pixels.assign(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * kHeight);
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return pixels;
}

struct Flight {
  test::RunResult result;
  std::vector<char> pixels;  // the window after a few frames
  int frames = 0;
};

// Types `words` (a command and its arguments) in an empty folder with `bin` first on PATH,
// on a private X server; after a few frames takes the window's pixels and presses Escape.
Flight flyCommand(const std::string& bin, const std::vector<std::string>& words,
                  std::map<std::string, std::optional<std::string>> env = {}) {
  test::XServer server;
  test::RunOptions options;
  options.cwd = test::makeTempDir();
  options.env = std::move(env);
  options.env["DISPLAY"] = server.display();
  options.env["PATH"] = bin + ":" + std::getenv("PATH");
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), words.begin(), words.end());
  test::Child child(argv, options);
  Flight flight;
  // The first frame is drawn before the projection is set; the scene stands still after it.
  if (child.waitForLines(4, 120s)) flight.pixels = windowArea(server.display());
  test::xdotool(server.display(), {"mousemove", "100", "100", "key", "Escape"});
  flight.result = child.wait(60s);
  for (char c : flight.result.out) flight.frames += c == '\n';
  fs::remove_all(options.cwd);
  return flight;
}

// The lines of the CPP program's console: one frame report a line, the last one cut short.
const std::regex kCppFrames(R"(( 1280x640 screen +[0-9]+\.[0-9] seconds \* [0-9]+\.[0-9]{2} fps\n)+ 1280x640 screen )");
const std::regex kCFrames(R"((1280x640 screen +[0-9]+\.[0-9] seconds \* [0-9]+\.[0-9]{2} fps \n)+1280x640 screen )");

class InstallTest : public testing::Test {
 protected:
  // Every installation rewrites the build's one install_manifest.txt, and the test programs
  // run in parallel: each installs and reads the manifest under a lock.
  static void SetUpTestSuite() {
    prefix_ = new std::string(test::makeTempDir() + "/prefix");
    const int lock = ::open(ORNILO_BUILD_DIR "/install_test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    int status = -1;
    installLog_ = new std::string(commandOutput(
        {ORNILO_CMAKE, "--install", ORNILO_BUILD_DIR, "--prefix", *prefix_}, &status));
    installStatus_ = status;
    manifest_ = new std::string(test::readFile(ORNILO_BUILD_DIR "/install_manifest.txt"));
    if (lock >= 0) ::close(lock);
  }
  static void TearDownTestSuite() {
    fs::remove_all(fs::path(*prefix_).parent_path());
    delete prefix_;
    delete installLog_;
    delete manifest_;
  }
  void SetUp() override { ASSERT_EQ(installStatus_, 0) << *installLog_; }

  static std::string prefix() { return *prefix_; }
  static std::string bin() { return *prefix_ + "/bin"; }
  static const std::string& manifest() { return *manifest_; }

 private:
  static inline std::string* prefix_ = nullptr;
  static inline std::string* installLog_ = nullptr;
  static inline std::string* manifest_ = nullptr;
  static inline int installStatus_ = -1;
};

TEST_F(InstallTest, PrefixHoldsCommandsProgramsDataAndManualPages) {
  for (const auto* files : {&kViewerFiles, &kToolsFiles})
    for (const std::string& file : *files) EXPECT_TRUE(fs::exists(prefix() + "/" + file)) << file;
  EXPECT_TRUE(fs::is_regular_file(prefix() + "/share/man/man1/ornilo.1"));
  EXPECT_TRUE(fs::exists(prefix() + "/share/doc/ornilo/LICENSE"));
  EXPECT_EQ(fs::canonical(prefix() + "/share/man/man1/ornilo-c.1"),
            fs::canonical(prefix() + "/share/man/man1/ornilo.1"));
  // The built programs stay in the build; the installed data trees hold data alone.
  EXPECT_FALSE(fs::exists(prefix() + "/share/ornilo/CPP/ornilo"));
  EXPECT_FALSE(fs::exists(prefix() + "/share/ornilo/C/ornilo"));
}

// Every file is installed under its final name: the manifest lists exactly what is there.
TEST_F(InstallTest, ManifestListsExactlyTheInstalledFiles) {
  std::set<std::string> listed;
  std::istringstream lines(manifest());
  for (std::string line; std::getline(lines, line);) listed.insert(line);
  for (const std::string& file : listed)
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file << " is in the manifest, not installed";
  std::set<std::string> installed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix()))
    if (!fs::is_directory(entry.symlink_status())) installed.insert(entry.path().string());
  EXPECT_EQ(listed, installed);
  EXPECT_TRUE(listed.count(bin() + "/ornilo-datagen")) << manifest();
}

// Installed, each tool names itself by its command, in its help (examples included) and its
// usage errors, and its help shows no path of the repository or the build.
TEST_F(InstallTest, ToolsNameThemselvesByTheirCommands) {
  for (const char* command : {"ornilo-fly", "ornilo-datagen", "ornilo-check", "ornilo-replay"}) {
    SCOPED_TRACE(command);
    const test::RunResult help = test::run({bin() + "/" + command, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(command) + " ", 0), 0u) << help.out;
    EXPECT_THAT(help.out, testing::Not(testing::ContainsRegex("tools/|build/|ornilo_")));
    const test::RunResult refused = test::run({bin() + "/" + command, "--bogus"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind(std::string(command) + ": ", 0), 0u) << refused.err;
  }
  EXPECT_THAT(test::run({bin() + "/ornilo-fly", "--help"}).out,
              HasSubstr("| ornilo-fly --options -TC\n"));
}

// The options that a tool's help lists, e.g. "--seed".
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  --", 0) == 0) options.insert(line.substr(2, line.find(' ', 2) - 2));
  return options;
}

// Each tool has a page of its own, made from its help: it names the command and lists every
// option that the installed command's help lists.
TEST_F(InstallTest, EachToolHasAPageMadeFromItsHelp) {
  for (const std::string command : {"ornilo-fly", "ornilo-datagen", "ornilo-check", "ornilo-replay"}) {
    SCOPED_TRACE(command);
    const std::string path = prefix() + "/share/man/man1/" + command + ".1";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    const std::string page = test::readFile(path);
    EXPECT_THAT(page, HasSubstr(".SH NAME\n" + command + " \\- "));
    EXPECT_THAT(page, HasSubstr(".SH SYNOPSIS\n.B " + command + "\n"));
    EXPECT_THAT(page, HasSubstr(".SH EXAMPLES\n"));
    const std::set<std::string> options = helpOptions(test::run({bin() + "/" + command, "--help"}).out);
    EXPECT_GE(options.size(), 3u);
    for (std::string option : options) {
      for (size_t at = 0; (at = option.find('-', at)) != std::string::npos; at += 2)
        option.replace(at, 1, "\\-");
      EXPECT_THAT(page, HasSubstr("\\fB" + option + "\\fR")) << option;
    }
  }
}

TEST_F(InstallTest, BothCommandsFlyFromAnyFolderAndEndOnEscape) {
  struct Case {
    const char* command;
    const std::regex* console;
  };
  for (const Case& c : {Case{"ornilo", &kCppFrames}, Case{"ornilo-c", &kCFrames}}) {
    SCOPED_TRACE(c.command);
    const Flight flight = flyCommand(bin(), {c.command, "-T"});
    EXPECT_EQ(flight.result.status, 0) << flight.result.err;
    EXPECT_TRUE(std::regex_match(flight.result.out, *c.console)) << flight.result.out;
    EXPECT_EQ(flight.result.err, "");
  }
}

// The letter scan reads argument 0: the commands pass on the word typed, not their path.
TEST_F(InstallTest, ArgumentZeroIsTheWordTheUserTyped) {
  fs::create_symlink(bin() + "/ornilo", bin() + "/orniloC");
  const Flight plain = flyCommand(bin(), {"ornilo", "-T"});
  const Flight clouds = flyCommand(bin(), {"ornilo", "-TC"});
  const Flight typedC = flyCommand(bin(), {"orniloC", "-T"});
  fs::remove(bin() + "/orniloC");
  for (const Flight* flight : {&plain, &clouds, &typedC}) {
    ASSERT_EQ(flight->result.status, 0) << flight->result.err;
    ASSERT_EQ(flight->pixels.size(), plain.pixels.size());
    ASSERT_FALSE(flight->pixels.empty());
  }
  EXPECT_NE(plain.pixels, clouds.pixels) << "'ornilo -T' flew with clouds";
  EXPECT_EQ(typedC.pixels, clouds.pixels) << "the C of 'orniloC' did not reach the program";
}

// The world's folder name holds blanks and shell syntax, which must stay a name.
TEST_F(InstallTest, OrniloDataFliesAnotherWorld) {
  const std::string folder = test::makeTempDir();
  const std::string world = folder + "/a world $(touch pwned) 'q\"";
  const test::RunResult made = test::run({test::kDatagen, "--out", world, "--seed", "7"});
  ASSERT_EQ(made.status, 0) << made.err;
  const Flight shipped = flyCommand(bin(), {"ornilo", "-T"});
  const Flight generated = flyCommand(bin(), {"ornilo", "-T"}, {{"ORNILO_DATA", world}});
  EXPECT_FALSE(fs::exists(world + "/pwned"));
  fs::remove_all(folder);
  EXPECT_EQ(shipped.result.status, 0) << shipped.result.err;
  EXPECT_EQ(generated.result.status, 0) << generated.result.err;
  EXPECT_EQ(generated.result.err, "");
  ASSERT_FALSE(shipped.pixels.empty());
  ASSERT_EQ(generated.pixels.size(), shipped.pixels.size());
  EXPECT_NE(generated.pixels, shipped.pixels);
}

// Without a display: the check comes before the program would try to open its window.
TEST_F(InstallTest, OrniloDataThatCannotBeFlownIsOneLineAndStatusOne) {
  const std::string base = test::makeTempDir();
  fs::create_directory(base + "/empty");
  fs::create_directory(base + "/other");
  test::writeFile(base + "/other/CPP", "a file, not a tree\n");
  // A world with one of its trees taken away.
  for (const auto& [kept, removed] : {std::pair{"CPP", "C"}, std::pair{"C", "CPP"}}) {
    const std::string world = base + "/" + kept + " only";
    const test::RunResult made = test::run({test::kDatagen, "--out", world, "--seed", "7"});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::remove_all(world + "/" + removed);
  }
  const std::string hint = " (ornilo-datagen --out DIR writes both trees)\n";
  const std::string neither = " holds neither a CPP/ nor a C/ data tree" + hint;
  const std::string noLayers =
      " lacks the layer files " + test::layerFileList() + ", which both programs read" + hint;
  struct Case {
    const char* command;
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {"ornilo", base + "/missing", "ornilo: ORNILO_DATA=" + base + "/missing: no such folder\n"},
      {"ornilo-c", base + "/missing", "ornilo-c: ORNILO_DATA=" + base + "/missing: no such folder\n"},
      {"ornilo", base + "/empty", "ornilo: ORNILO_DATA=" + base + "/empty" + neither},
      {"ornilo", base + "/other", "ornilo: ORNILO_DATA=" + base + "/other" + neither},
      {"ornilo-c", "", "ornilo-c: ORNILO_DATA=: no such folder\n"},
      {"ornilo-c", base + "/CPP only", "ornilo-c: ORNILO_DATA=" + base + "/CPP only" + noLayers},
      // The C tree alone serves the C program; the CPP program lacks its pictures.
      {"ornilo", base + "/C only",
       "ornilo: ORNILO_DATA=" + base + "/C only lacks the pictures " +
           test::pictureFileList("CPP") + " of the CPP program" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.folder);
    test::RunOptions options;
    options.cwd = base;
    options.env["DISPLAY"] = std::nullopt;
    options.env["ORNILO_DATA"] = c.folder;
    options.env["PATH"] = bin() + ":" + std::getenv("PATH");
    const test::RunResult result = test::run({"/usr/bin/env", c.command, "-T"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  fs::remove_all(base);
}

TEST_F(InstallTest, FlyFindsTheInstalledPrograms) {
  const std::string folder = test::makeTempDir();
  const std::string script = folder + "/script";
  test::writeFile(script, "key Up 2\nshot view.png\n");
  test::RunOptions options;
  options.cwd = folder;
  options.env["DISPLAY"] = std::nullopt;
  options.timeout = 120s;
  for (const char* program : {"CPP", "C"}) {
    SCOPED_TRACE(program);
    fs::remove(folder + "/view.png");
    const test::RunResult result =
        test::run({bin() + "/ornilo-fly", "--program", program, "--options", "-G", script}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("ended with status 0"));
    EXPECT_GT(fs::exists(folder + "/view.png") ? fs::file_size(folder + "/view.png") : 0, 1000u);
  }
  fs::remove_all(folder);
}

// The Debian packages, made by CPack from this build into a temporary folder.
class PackageTest : public testing::Test {
 protected:
  struct Package {
    std::string name;
    const std::vector<std::string>* files;   // what it holds under /usr
    const std::vector<std::string>* others;  // what it leaves to the other package
    std::vector<std::string> programs;       // its programs, which must be stripped
    std::string fields;                      // its Depends and Recommends, a regular expression
    std::string deb() const { return name + "_" ORNILO_VERSION "-1_amd64.deb"; }
  };

  // Each package unpacked alone into folder/NAME: the viewer flies without the tools.
  static void checkContents(const Package& package, const std::string& folder) {
    SCOPED_TRACE(package.name);
    const std::string deb = folder + "/" + package.deb();
    const std::string root = folder + "/" + package.name;
    ASSERT_EQ(test::run({"/usr/bin/dpkg-deb", "-x", deb, root}).status, 0);
    for (const std::string& file : *package.files)
      EXPECT_TRUE(fs::exists(root + "/usr/" + file)) << file;
    for (const std::string& file : *package.others)
      EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/usr/" + file))) << file;
    const std::string doc = root + "/usr/share/doc/" + package.name;
    EXPECT_TRUE(fs::is_regular_file(doc + "/changelog.Debian.gz"));
    EXPECT_THAT(test::readFile(doc + "/copyright"),
                HasSubstr("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    for (const std::string& program : package.programs)
      EXPECT_THAT(test::run({"/usr/bin/file", "-b", root + "/usr/" + program}).out,
                  HasSubstr(", stripped"))
          << program;
    const test::RunResult fields = test::run({"/usr/bin/dpkg-deb", "-f", deb, "Depends", "Recommends"});
    EXPECT_THAT(fields.out, testing::MatchesRegex(package.fields));
  }
};

TEST_F(PackageTest, ViewerAndToolsPackagesHoldTheirFilesFlyAndPassLintian) {
  if (::access("/usr/bin/dpkg-deb", X_OK) != 0) GTEST_SKIP() << "dpkg-deb is missing";
  const std::string folder = test::makeTempDir();
  int status = -1;
  const std::string packed = commandOutput(
      {ORNILO_CPACK, "-G", "DEB", "--config", std::string(ORNILO_BUILD_DIR) + "/CPackConfig.cmake",
       "-B", folder},
      &status);
  ASSERT_EQ(status, 0) << packed;

  const Package viewer{"ornilo", &kViewerFiles, &kToolsFiles,
                       {"lib/ornilo/CPP/ornilo", "lib/ornilo/C/ornilo"},
                       // What dpkg-shlibdeps finds for the programs, and bash for the launchers.
                       "Depends: bash \\(>= 5\\), [^\n]*libc6[^\n]*libpng16-16[^\n]*libx11-6[^\n]*\n"};
  const Package tools{"ornilo-tools", &kToolsFiles, &kViewerFiles,
                      {"bin/ornilo-datagen", "bin/ornilo-check"},
                      "Depends: ornilo \\(= " ORNILO_VERSION "-1\\), [^\n]*libgdal[^\n]*\n"
                      "Recommends: xvfb, xdotool, x11-apps, imagemagick, ffmpeg\n"};
  std::set<std::string> debs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".deb") debs.insert(entry.path().filename().string());
  ASSERT_EQ(debs, (std::set<std::string>{viewer.deb(), tools.deb()})) << packed;
  checkContents(viewer, folder);
  checkContents(tools, folder);
  EXPECT_THAT(test::run({"/usr/bin/dpkg-deb", "-f", folder + "/" + viewer.deb(), "Depends"}).out,
              testing::Not(HasSubstr("gdal")));
  const std::string viewerRoot = folder + "/ornilo/usr";
  const std::string toolsRoot = folder + "/ornilo-tools/usr";

  EXPECT_TRUE(fs::is_regular_file(viewerRoot + "/share/man/man1/ornilo.1.gz"));
  EXPECT_EQ(fs::read_symlink(viewerRoot + "/share/man/man1/ornilo-c.1.gz"), "ornilo.1.gz");
  // Every page carries the version of this build.
  const auto titleLine = [](const std::string& page) {
    return test::run({"/bin/sh", "-c", "gzip -dc \"$1\" | grep '^\\.TH'", "sh", page}).out;
  };
  EXPECT_EQ(titleLine(viewerRoot + "/share/man/man1/ornilo.1.gz"),
            ".TH ORNILO 1 \"2024\" \"ornilo " ORNILO_VERSION "\" \"User Commands\"\n");
  for (const std::string command : {"ornilo-fly", "ornilo-datagen", "ornilo-check", "ornilo-replay"}) {
    const std::string page = toolsRoot + "/share/man/man1/" + command + ".1.gz";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(page))) << page;
    std::string title = command;
    std::transform(title.begin(), title.end(), title.begin(), ::toupper);
    EXPECT_THAT(titleLine(page), testing::MatchesRegex(".TH " + title + " \"1\" \"[A-Z][a-z]+ [0-9]+\" \"" +
                                                       command + " " ORNILO_VERSION "\" \"User Commands\"\n"));
  }

  if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    const test::RunResult desktop =
        test::run({"/usr/bin/desktop-file-validate", viewerRoot + "/share/applications/ornilo.desktop"});
    EXPECT_EQ(desktop.status, 0);
    EXPECT_EQ(desktop.out + desktop.err, "");
  }

  const Flight flight = flyCommand(viewerRoot + "/bin", {"ornilo", "-T"});
  EXPECT_EQ(flight.result.status, 0) << flight.result.err;
  EXPECT_TRUE(std::regex_match(flight.result.out, kCppFrames)) << flight.result.out;
  const test::RunResult help = test::run({toolsRoot + "/bin/ornilo-datagen", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("--seed"));

  if (::access("/usr/bin/lintian", X_OK) == 0) {
    const std::string report = commandOutput(
        {"/usr/bin/lintian", folder + "/" + viewer.deb(), folder + "/" + tools.deb()}, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_THAT(report, testing::Not(testing::ContainsRegex("(^|\n)E: "))) << report;
  } else {
    ADD_FAILURE() << "lintian is missing";
  }
  fs::remove_all(folder);
}

}  // namespace
