// ornilo_check as a user runs it: the report lines and exit statuses for small malformed
// layer and grid files, the carry-over between files, usage errors, and the shipped data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "WIN/layers.h"
#include "tests/support.h"

namespace {

// The checker is built beside the data generator, in the build's tools folder.
const std::string kChecker =
    (std::filesystem::path(test::kDatagen).parent_path() / "ornilo_check").string();

// One input file. The name is relative to the run's folder and is also what the checker prints at
// the start of each report line about it.
struct File {
  std::string name;
  std::string text;
};

// Writes `files` into a fresh folder and runs the checker there with `arguments`.
test::RunResult check(const std::vector<File>& files, const std::vector<std::string>& arguments) {
  test::RunOptions options;
  // The folder is the working directory too, so reports carry the bare file names and not a
  // temporary path, and no row can pick up a file left by another.
  options.cwd = test::makeTempDir();
  for (const File& file : files) test::writeFile(options.cwd + "/" + file.name, file.text);
  std::vector<std::string> argv{kChecker};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return test::run(argv, options);
}

// One run of the checker. Files are only written to the folder; what is read, in which order and
// in which role, is decided by the arguments.
struct Case {
  const char* what;
  std::vector<File> files;
  std::vector<std::string> arguments;
  // Each line starts with file:line:column, counted from 1. Input that runs out is reported just
  // after the last character that is not blank: "v 1" and a newline gives 1:4. The line about
  // left-over vertices points to the word that starts the first of them.
  std::string report;  // standard output, line by line
  // 1 for each row that expects a report, 0 for each row that expects none.
  int status;
};

// Most rows turn on where a failed read stops. In "v 1 1 abc 8 9" x fails at column 7 and abc
// stays unread, so it becomes the word of a fourth record that takes s=8 and t=9 and then meets
// the end: three lines give four vertices, one left over. In "g 1.2.3 4 5" the spare 5 likewise
// starts a third record, which makes the count a multiple of 3, so no left-over line is expected.
// Values for later frames are those the last record of the same role leaves: t=2 x=2 y=2 z=2 from
// desert.fs.
const Case kCases[] = {
    {"complete records, a multiple of 3",
     {{"a.fs", "v 0 0 1 2 3\nv 1 0 4 5 6\nv 1 1 7 8 9\n"}},
     {"a.fs"},
     "",
     0},
    {"empty and blank files draw nothing and are clean",
     {{"empty.fs", ""}, {"blank.fs", " \n\t\r\n"}},
     {"empty.fs", "blank.fs"},
     "",
     0},
    {"letters where x belongs: x y z carried over, the letters start the next read",
     {{"a.fs", "v 0 0 1 2 3\nv 1 0 4 5 6\nv 1 1 abc 8 9\n"}},
     {"a.fs"},
     "a.fs:3:7: expected a number for x, found \"abc\"; the program draws this vertex with "
     "s=1 t=1 and x=4 y=5 z=6 carried over\n"
     "a.fs:3:14: expected a number for x, found the end of the file; the program draws this "
     "vertex with s=8 t=9 and x=4 y=5 z=6 carried over\n"
     "a.fs:3:7: 4 vertices, not a multiple of 3: the last vertex draws nothing\n",
     1},
    {"a short first record of the first file carries 0, and later frames the frame's end; "
     "the next file carries from the file before",
     {{"forest.fs", "v 0.5\nv 1 2 3 4 5\nv 1 2 3 4 5\n"},
      {"desert.fs", "d 0.25 0.75\nd 1 1 1 1 1\nd 2 2 2 2 2\n"}},
     {"forest.fs", "desert.fs"},
     "forest.fs:2:1: expected a number for t, found \"v\"; the program draws this vertex with "
     "s=0.5 and t=0 x=0 y=0 z=0 carried over (t x y z not read before: 0 in the first "
     "frame, t=2 x=2 y=2 z=2 in later frames)\n"
     "desert.fs:2:1: expected a number for x, found \"d\"; the program draws this vertex with "
     "s=0.25 t=0.75 and x=3 y=4 z=5 carried over\n",
     1},
    {"fields that no record ever takes stay 0 in every frame",
     {{"one.fs", "v 1\n"}},
     {"one.fs"},
     "one.fs:1:4: expected a number for t, found the end of the file; the program draws this "
     "vertex with s=1 and t=0 x=0 y=0 z=0 carried over (t x y z not read before: 0 from the "
     "start)\n"
     "one.fs:1:1: 1 vertex, not a multiple of 3: the last vertex draws nothing\n",
     1},
    {"grid file cut after the last word",
     {{"g.fs", "g 1 2 3\ng 4 5 6\ng 7 8 9\ng"}},
     {"--grid", "g.fs"},
     "g.fs:4:2: expected a number for x, found the end of the file; the program draws this "
     "vertex with x=7 y=8 z=9 carried over\n"
     "g.fs:4:1: 4 vertices, not a multiple of 3: the last vertex makes no wireframe triangle "
     "(it still shows as a point)\n",
     1},
    {"x written 1.2.3: x takes 1.2, y .3, z the 4, and the 5 becomes a word",
     {{"g.fs", "g 1 2 3\ng 1.2.3 4 5\n"}},
     {"--grid", "g.fs"},
     "g.fs:2:3: the number for x ends inside \"1.2.3\": x=1.2 and the rest \".3\" is read for "
     "y\n"
     "g.fs:2:12: expected a number for x, found the end of the file; the program draws this "
     "vertex with x=1.2 y=0.3 z=4 carried over\n",
     1},
    {"a last number glued to the next word",
     {{"e.fs", "v 0 0 1 2 3v 1 1 4 5 6\nv 0 1 7 8 9\n"}},
     {"e.fs"},
     "e.fs:1:11: the number for z ends inside \"3v\": z=3 and the rest \"v\" is read as the "
     "next record's word\n",
     1},
    {"unprintable bytes and quotes are escaped",
     {{"q.fs", "v 0 0 1 2 \x01\"\n"}},
     {"q.fs"},
     "q.fs:1:11: expected a number for z, found \"\\x01\\\"\"; the program draws this vertex "
     "with s=0 t=0 x=1 y=2 and z=0 carried over (z not read before: 0 from the start)\n"
     "q.fs:1:13: expected a number for s, found the end of the file; the program draws this "
     "vertex with s=0 t=0 x=1 y=2 z=0 carried over (z not read before: 0 from the start)\n"
     "q.fs:1:1: 2 vertices, not a multiple of 3: the last 2 vertices draw nothing\n",
     1},
    {"--layer switches back: each file is read in the role given last before it",
     {{"g.fs", "g 1 2 3\ng 4 5 6\ng 7 8 9\n"}, {"l.fs", "v 0 0 1 2 3\nv 0 0 1 2 3\nv 0 0 1 2 3\n"}},
     {"--grid", "g.fs", "--layer", "l.fs"},
     "",
     0},
    {"grid files carry among themselves, never from layer files",
     {{"l.fs", "v 0 0 1 2 3\nv 0 0 1 2 3\nv 0 0 1 2 3\n"},
      {"g.fs", "g 5\ng 6 7 8\ng 9 10 11\n"}},
     {"l.fs", "--grid", "g.fs"},
     "g.fs:2:1: expected a number for y, found \"g\"; the program draws this vertex with x=5 "
     "and y=0 z=0 carried over (y z not read before: 0 in the first frame, y=10 z=11 in later "
     "frames)\n",
     1},
};

TEST(Checker, ReportsEveryIncompleteReadAndLeftOverVertex) {
  for (const Case& c : kCases) {
    const test::RunResult result = check(c.files, c.arguments);
    // The whole output is compared, so a change to the checker's wording, order or number format
    // has to be made in the table as well.
    EXPECT_EQ(result.out, c.report) << c.what;
    // Findings belong on standard output; even a run that ends with status 1 must leave standard
    // error empty when all its files could be read.
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
}

TEST(Checker, UnreadableFileIsAnErrorAndLeavesTheCarryOverAlone) {
  // a.fs leaves t=2 x=3 y=4 z=5 behind. Each record of b.fs has only s, so its reports show
  // whether those four values outlived the failed read of missing.fs in between. They also show
  // that the checker goes on to the files after an unreadable one.
  const test::RunResult result =
      check({{"a.fs", "v 1 2 3 4 5\nv 1 2 3 4 5\nv 1 2 3 4 5\n"}, {"b.fs", "v 9\nv 9\nv 9\n"}},
            {"a.fs", "missing.fs", "b.fs"});
  EXPECT_EQ(result.err, "ornilo_check: cannot read missing.fs: No such file or directory\n");
  EXPECT_EQ(result.out,
            "b.fs:2:1: expected a number for t, found \"v\"; the program draws this vertex "
            "with s=9 and t=2 x=3 y=4 z=5 carried over\n"
            "b.fs:3:1: expected a number for t, found \"v\"; the program draws this vertex "
            "with s=9 and t=2 x=3 y=4 z=5 carried over\n"
            "b.fs:3:4: expected a number for t, found the end of the file; the program draws "
            "this vertex with s=9 and t=2 x=3 y=4 z=5 carried over\n");
  EXPECT_EQ(result.status, 1);
}

// A usage error is the message and one line pointing to the help, on standard error, with
// status 2; no file is read.
TEST(Checker, UsageErrors) {
  // Arguments and the message expected for them. A role option alone names no file, and
  // --grid=a.fs is refused because --grid is a flag that takes no value: the files follow as
  // separate arguments.
  const std::pair<std::vector<std::string>, std::string> usageErrors[] = {
      {{}, "no file to check"},
      {{"--grid"}, "no file to check"},
      {{"--fast", "a.fs"}, "The following argument was not expected: --fast"},
      {{"--grid=a.fs"}, "grid was given a disallowed flag override"},
  };
  for (const auto& [arguments, message] : usageErrors) {
    // The record in a.fs is incomplete, so checking it would print a report; the empty standard
    // output below therefore shows that it was not checked.
    const test::RunResult result = check({{"a.fs", "v 1\n"}}, arguments);
    EXPECT_EQ(result.status, 2) << message;
    EXPECT_EQ(result.out, "") << message;
    EXPECT_EQ(result.err, "ornilo_check: " + message + "\nRun with --help for more information.\n");
  }
  // Runs the same program under another name: the prefix of the message must follow the name it
  // was started with, not a fixed string.
  test::RunOptions installed;
  installed.argv0 = "ornilo-check";
  const test::RunResult named = test::run({kChecker, "--fast"}, installed);
  EXPECT_EQ(named.err,
            "ornilo-check: The following argument was not expected: --fast\n"
            "Run with --help for more information.\n");
}

// The help names the layer files in the order the program reads them, from the layer table.
TEST(Checker, HelpListsTheOptionsAndTheLayerFiles) {
  const test::RunResult help = check({}, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Searching backwards from position 0 can match only at the very start, so this asks that the
  // help begin with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: ornilo_check [--layer] FILE... [--grid FILE...]\n", 0), 0u);
  std::string layerFiles;
  // Each name is preceded by a space, the first one too. With the space in the search below, the
  // line of files must be indented by two spaces and hold nothing else.
  for (const layers::Layer& layer : layers::kLayers) layerFiles += " " + layers::dataPath(layer);
  EXPECT_NE(help.out.find("\n " + layerFiles + "\n"), std::string::npos) << help.out;
  // The line break and indent before the name, and the space after it, keep a mention in the usage
  // line from counting as the option's own entry.
  for (const std::string option : {"--layer", "--grid", "--help"})
    EXPECT_NE(help.out.find("\n  " + option + " "), std::string::npos) << option;
}

TEST(Checker, FileNamedLikeAnOptionAfterDoubleDash) {
  // The file holds one complete layer record, so the only finding is the left-over vertex, worded
  // as for a layer file. Read as an option, the name would leave no file to check and give status
  // 2.
  const test::RunResult result = check({{"--grid", "v 1 2 3 4 5\n"}}, {"--", "--grid"});
  EXPECT_EQ(result.out,
            "--grid:1:1: 1 vertex, not a multiple of 3: the last vertex draws nothing\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Checker, ShippedDataIsClean) {
  for (const std::string tree : {"CPP", "C"}) {
    const std::string data = test::kRoot + "/" + tree + "/DATA/";
    std::vector<std::string> argv{kChecker};
    // All layers go into one run in the table's order, because values carry over from file to file
    // and a short record's report depends on what was read before it.
    for (const layers::Layer& layer : layers::kLayers) argv.push_back(data + std::string(layer.file));
    // The grid file comes last, since --grid changes the role of every file after it until
    // --layer.
    argv.insert(argv.end(), {"--grid", data + std::string(layers::kGridFile)});
    const test::RunResult result = test::run(argv);
    EXPECT_EQ(result.out, "") << tree;
    EXPECT_EQ(result.err, "") << tree;
    EXPECT_EQ(result.status, 0) << tree;
  }
}

}  // namespace
