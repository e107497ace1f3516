// tools/fly as a user runs it without a display: a whole flight on a private X server that
// saves a screenshot, scripts that fail, each with a clear message and status, and flights of
// another world (--data, ORNILO_DATA).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "WIN/layers.h"
#include "ornilo/version.h"
#include "tests/support.h"

namespace {

const std::string kFly = test::kRoot + "/tools/fly";

struct Flight {
  std::string folder;  // holds the script, and the shots the script names
  test::RunResult result;
};

using Environment = std::map<std::string, std::optional<std::string>>;

// Runs tools/fly on a private server with `script` in a file, the shots going to the folder
// (a fresh one unless `folder` names one), with `env` changing the environment.
Flight runFly(const std::string& script, const std::vector<std::string>& options,
              const Environment& env = {}, const std::string& folder = "") {
  Flight flight;
  flight.folder = folder.empty() ? test::makeTempDir() : folder;
  test::writeFile(flight.folder + "/script.fly", script);
  // The program of this build, which an instrumented build keeps in its own folder.
  std::vector<std::string> argv{kFly, "--private", "--binary", test::kProgramCPP};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("script.fly");
  test::RunOptions run;
  run.cwd = flight.folder;
  run.env = env;
  run.env["DISPLAY"] = std::nullopt;
  run.timeout = std::chrono::seconds(120);
  flight.result = test::run(argv, run);
  return flight;
}

std::uint32_t bigEndian(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Fly, FliesTakesAScreenshotAndEndsWithEscape) {
  const Flight flight = runFly(
      "# a short flight\n"
      "key Left 3\n"
      "hold space 0.5   # forward\n"
      "shot view.png\n",
      {"--options", "-G", "--console", "console.txt"});
  ASSERT_EQ(flight.result.status, 0) << flight.result.out << flight.result.err;
  EXPECT_EQ(flight.result.out,
            "fly: saved view.png\nfly: ./CPP/ornilo -G ended with status 0\n");

  const std::string png = test::readFile(flight.folder + "/view.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  EXPECT_EQ(bigEndian(png, 16), 1280u);
  EXPECT_EQ(bigEndian(png, 20), 640u);

  // The program ran its frames and was ended by Escape: its console ends with a size report.
  const std::string console = test::readFile(flight.folder + "/console.txt");
  EXPECT_TRUE(contains(console, " 1280x640 screen  0.0 seconds * 0.00 fps\n")) << console;
  EXPECT_EQ(console.substr(console.size() - 17), " 1280x640 screen ");
}

// A recording runs beside the script; fly lets it finish before it ends the program.
TEST(Fly, RecordsTheWindowAsVideo) {
  const Flight flight = runFly("record flight.mp4 2\nkey Left 3\nrecord flight.webm 1\n",
                               {"--options", "-G"});
  ASSERT_EQ(flight.result.status, 0) << flight.result.out << flight.result.err;
  EXPECT_EQ(flight.result.out,
            "fly: recorded flight.mp4\nfly: recorded flight.webm\n"
            "fly: ./CPP/ornilo -G ended with status 0\n");
  const std::string mp4 = test::readFile(flight.folder + "/flight.mp4");
  ASSERT_GE(mp4.size(), 1000u);
  EXPECT_EQ(mp4.substr(4, 4), "ftyp");
  const std::string webm = test::readFile(flight.folder + "/flight.webm");
  ASSERT_GE(webm.size(), 1000u);
  EXPECT_EQ(webm.substr(0, 4), "\x1a\x45\xdf\xa3");  // the EBML header of a WebM file
}

TEST(Fly, FailingScriptsSayWhyAndWhere) {
  struct Case {
    std::string script;
    int status;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      // Found before the program starts.
      {"key a\njump 3\n", 2,
       "fly: script line 2: unknown command 'jump' (the commands are key, hold, wait, shot, "
       "record)\n"},
      {"key a 0\n", 2, "fly: script line 1: key COUNT must be a whole number from 1 to 9999"},
      {"shot nowhere/view.png\n", 2, "fly: script line 1: shot: no folder 'nowhere'"},
      {"record view.avi 2\n", 2,
       "fly: script line 1: record: FILE must end in .mp4 or .webm, not 'view.avi'\n"},
      {"record view.mp4\n", 2, "fly: script line 1: record takes FILE SECONDS\n"},
      // Found while flying.
      {"key Escape\nwait 3\nshot view.png\n", 1,
       "fly: ./CPP/ornilo -G ended with status 0 at the Escape of script line 1, before "
       "script line 2\n"},
      {"key NoSuchKey\n", 1, "fly: script line 1: xdotool knows no key 'NoSuchKey'\n"},
  };
  for (const Case& c : cases) {
    const Flight flight = runFly(c.script, {"--options", "-G"});
    EXPECT_EQ(flight.result.status, c.status) << c.script;
    EXPECT_TRUE(contains(flight.result.err, c.message)) << c.script << flight.result.err;
    EXPECT_FALSE(std::filesystem::exists(flight.folder + "/view.png")) << c.script;
  }
}

TEST(Fly, ProgramWithoutAModeEndsBeforeItsWindow) {
  const Flight flight = runFly("wait 1\n", {"--argv0", "ornilo", "--options", "-v"});
  EXPECT_EQ(flight.result.status, 1);
  EXPECT_TRUE(contains(flight.result.err,
                       "fly: ornilo -v ended with status 0 before its window appeared (no T or "
                       "G among its arguments: no mode runs)\n"))
      << flight.result.err;
  EXPECT_TRUE(contains(flight.result.err, "ornilo " ORNILO_VERSION)) << flight.result.err;
}

TEST(Fly, WithoutOptionsFliesTextureMode) {
  const Flight flight = runFly("shot view.png\n", {"--argv0", "ornilo"});
  ASSERT_EQ(flight.result.status, 0) << flight.result.err;
  EXPECT_EQ(flight.result.out, "fly: saved view.png\nfly: ornilo -T ended with status 0\n");
  const auto view = test::rgbPixels(flight.folder + "/view.png");
  ASSERT_EQ(view.size(), 1280u * 640 * 3);
  std::filesystem::remove_all(flight.folder);
}

// The layer files and pictures that fly and the launchers require are listed in shell, which
// cannot include the layer table: the lists must be the table's, and a failure gives the
// lines to paste into scripts/data-root.sh.
TEST(FlyData, RequiredFilesAreThoseOfTheLayerTable) {
  const test::RunResult listed = test::run(
      {"/bin/bash", "-c",
       "source scripts/data-root.sh && echo \"data_root_layer_tree=$data_root_layer_tree\" && "
       "echo \"data_root_layer_files=(${data_root_layer_files[*]})\" && "
       "echo \"data_root_pictures=(${data_root_pictures[*]})\""});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::string files, pictures;
  for (const layers::Layer& layer : layers::kLayers) {
    files += (files.empty() ? "" : " ") + std::string(layer.file);
    pictures += std::string(layer.picture.file) + " ";
  }
  pictures += std::string(layers::kCloud.file);
  const std::string lists = "data_root_layer_tree=" + std::string(layers::kLayerTree) + "\n" +
                            "data_root_layer_files=(" + files + ")\n" +
                            "data_root_pictures=(" + pictures + ")\n";
  EXPECT_EQ(listed.out, lists)
      << "scripts/data-root.sh must list the layer table's files (WIN/layers.h); put these "
         "lines in place of its lists:\n"
      << lists;
}

// A generated world flown by --data (given relative, its name full of shell syntax, a
// leading dash and blanks) and by ORNILO_DATA shows the same view, which is not the shipped
// world's; --data wins over ORNILO_DATA.
TEST(FlyData, DataAndOrniloDataFlyAnotherWorld) {
  const std::string folder = test::makeTempDir();
  const std::string name = "-a world $(touch pwned) 'q\"";
  const test::RunResult made = test::run({test::kDatagen, "--out", folder + "/" + name, "--seed", "7"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> texture{"--argv0", "ornilo", "--options", "-T"};
  auto withData = texture;
  withData.insert(withData.end(), {"--data", name});

  const Flight shipped = runFly("shot view.png\n", texture);
  const Flight byOption = runFly("shot option.png\n", withData,
                                 {{"ORNILO_DATA", folder + "/nowhere"}}, folder);
  const Flight byVariable = runFly("shot variable.png\n", texture,
                                   {{"ORNILO_DATA", folder + "/" + name}}, folder);
  for (const Flight* flight : {&shipped, &byOption, &byVariable})
    ASSERT_EQ(flight->result.status, 0) << flight->result.out << flight->result.err;
  EXPECT_EQ(byOption.result.out, "fly: saved option.png\nfly: ornilo -T ended with status 0\n");

  const auto shippedView = test::rgbPixels(shipped.folder + "/view.png");
  const auto optionView = test::rgbPixels(folder + "/option.png");
  ASSERT_EQ(shippedView.size(), 1280u * 640 * 3);
  ASSERT_EQ(optionView.size(), shippedView.size());
  EXPECT_NE(optionView, shippedView);
  EXPECT_EQ(test::rgbPixels(folder + "/variable.png"), optionView);
  EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + name + "/pwned"));
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(shipped.folder);
}

// A root that cannot be flown is one line and status 1, before any server or window starts.
TEST(FlyData, UnflyableRootIsRefusedInOneLine) {
  const std::string folder = test::makeTempDir();
  const std::string cppOnly = folder + "/cpp only";
  const test::RunResult made = test::run({test::kDatagen, "--out", cppOnly, "--seed", "7"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::remove_all(cppOnly + "/C");
  const std::string noLayers =
      " lacks the layer files " + test::layerFileList() +
      ", which both programs read (ornilo-datagen --out DIR writes both trees)\n";
  struct Case {
    std::vector<std::string> options;
    Environment env;
    std::string message;
  };
  const Case cases[] = {
      {{"--data", cppOnly}, {}, "fly: --data " + cppOnly + noLayers},
      {{"--program", "C"}, {{"ORNILO_DATA", cppOnly}}, "fly: ORNILO_DATA=" + cppOnly + noLayers},
      {{"--data", folder + "/missing"}, {}, "fly: --data " + folder + "/missing: no such folder\n"},
      {{}, {{"ORNILO_DATA", ""}}, "fly: ORNILO_DATA=: no such folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto options = c.options;
    options.insert(options.end(), {"--options", "-T"});
    const Flight flight = runFly("shot view.png\n", options, c.env);
    EXPECT_EQ(flight.result.status, 1);
    EXPECT_EQ(flight.result.err, c.message);
    EXPECT_EQ(flight.result.out, "");
    std::filesystem::remove_all(flight.folder);
  }
  std::filesystem::remove_all(folder);
}

// A world written for one program alone flies with that program, and the program finds
// every file it reads: texture mode reads the layers and pictures, grid mode the grid's
// points and wireframe.
TEST(FlyData, OneFlavourWorldFliesItsProgram) {
  const std::string folder = test::makeTempDir();
  struct Case {
    const char* program;
    const char* mode;
  };
  for (const Case c : {Case{"CPP", "-T"}, Case{"C", "-G"}}) {
    SCOPED_TRACE(c.program);
    const std::string world = folder + "/" + c.program;
    const test::RunResult made =
        test::run({test::kDatagen, "--out", world, "--flavour", c.program, "--seed", "7"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Flight flight = runFly("shot view.png\n", {"--program", c.program, "--binary",
                                                     c.program == std::string("C") ? test::kProgramC
                                                                                 : test::kProgramCPP,
                                                     "--data", world, "--options", c.mode});
    EXPECT_EQ(flight.result.status, 0);
    EXPECT_EQ(flight.result.err, "");
    std::filesystem::remove_all(flight.folder);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
