// The programs as a user runs them: console bytes and exit statuses, under a private X server.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "ornilo/version.h"
#include "tests/support.h"

namespace {

using test::runProgram;

// On its own this is the reply to a lone h in argument zero; ArgumentZeroCounts expects it without
// the option list that kFullHelp adds.
const std::string kUsage = "usage: ornilo [ -F ][ -T ][ -G ][ -C ][ -N ][ -h ][ -v ]\n\n";
const std::string kFullHelp = kUsage +
                             "               -F          Fullscreen\n"
                             "               -T          Texture\n"
                             "               -G          Grid\n"
                             "               -C          Cloud\n"
                             "               -N          Night\n"
                             "\n"
                             "               -h          Display the Help Messages\n"
                             "               -v          Ornilo Version \n"
                             "\n";

// The parameter is the path of the program under test, so each TEST_P below runs once per flavour.
// gtest builds a new fixture for every test, which gives each its own X server.
class Console : public ::testing::TestWithParam<std::string> {
 protected:
  test::RunOptions onServer() {
    test::RunOptions options;
    options.env["DISPLAY"] = server.display();
    return options;
  }
  test::XServer server;
};

TEST_P(Console, HelpAndVersionTexts) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // How the letters are grouped matters: "-hv" in one argument prints the full help, while "-h"
  // and "-v" as two arguments print nothing. An empty expectation still demands status 0, so
  // naming no mode, as with "-C -N -F", is not an error.
  const Case cases[] = {
      {{"-h"}, kFullHelp},
      {{"-hv"}, kFullHelp},
      {{"-v"}, "ornilo " ORNILO_VERSION "\n"},
      {{"-x", "-v", "-y"}, "ornilo " ORNILO_VERSION "\n"},
      {{"-h", "-v"}, ""},
      {{"-h", "-x"}, ""},
      {{}, ""},
      {{"-C", "-N", "-F"}, ""},
  };
  for (const auto& c : cases) {
    auto result = runProgram(GetParam(), c.arguments, onServer());
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    EXPECT_EQ(result.out, c.expected) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.status, 0) << shown;
  }
}

TEST_P(Console, ArgumentZeroCounts) {
  // argv[0] stays the real path to execute, while options.argv0 changes the name the program sees.
  // No argument follows it, so the letters of that name alone bring out the reply.
  auto options = onServer();
  std::vector<std::string> argv = {GetParam()};
  options.argv0 = "/home/ornilo";  // one lower-case h, no other letter
  auto help = test::run(argv, options);
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.status, 0);
  options.argv0 = "/srv/ornilo";  // one lower-case v
  EXPECT_EQ(test::run(argv, options).out, "ornilo " ORNILO_VERSION "\n");
}

TEST_P(Console, NoDisplayFailsWithStatusOne) {
  test::RunOptions options;
  options.env["DISPLAY"] = std::nullopt;
  // Even -h and -v give only the connection error, so the display must be opened before either
  // text is printed. The first element spells out its type because the bare braces after it cannot
  // be deduced.
  for (const auto& arguments : {std::vector<std::string>{"-T"}, {"-h"}, {"-v"}}) {
    auto result = runProgram(GetParam(), arguments, options);
    EXPECT_EQ(result.out, "\nCannot connect to x server\n\n");
    EXPECT_EQ(result.status, 1);
  }
}

TEST_P(Console, NoGlxVisualFailsWithStatusOne) {
  test::XServer noGlx({"-extension", "GLX"});
  test::RunOptions options;
  options.env["DISPLAY"] = noGlx.display();
  auto result = runProgram(GetParam(), {"-T"}, options);
  EXPECT_EQ(result.out, "\nNo matching visual\n\n");
  EXPECT_EQ(result.status, 1);
}

// The server offers the visual but refuses indirect GL contexts, and the client is made to
// ask for one: glXCreateContext returns none.
TEST_P(Console, NoGlContextFailsWithStatusOne) {
  test::XServer noIndirectGl({"-iglx"});
  test::RunOptions options;
  options.env["DISPLAY"] = noIndirectGl.display();
  options.env["LIBGL_ALWAYS_INDIRECT"] = "1";
  auto result = runProgram(GetParam(), {"-T"}, options);
  EXPECT_EQ(result.out, "\nCannot create GL context\n\n");
  // Xlib's default error handler also exits with status 1, after writing to standard error. Empty
  // standard error shows that the program ended through its own message.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

// Starts a flight, lets it draw `frames` frames, presses Escape.
test::RunResult flyAndEscape(const test::XServer& server, const std::string& program,
                             const std::vector<std::string>& arguments, int frames) {
  test::RunOptions options;
  options.env["DISPLAY"] = server.display();
  // A timeout is reported with EXPECT because ASSERT needs a function returning void; Escape is
  // then sent all the same, so the flight can still end.
  const auto flight = test::startProgram(program, arguments, options);
  EXPECT_TRUE(flight->waitForLines(frames, std::chrono::seconds(60)));
  // The window covers the pointer's place, so the server sends it the keys; the key after
  // Escape must never be applied, the program is gone by then.
  test::xdotool(server.display(), {"mousemove", "100", "100", "key", "Escape", "Left"});
  return flight->wait(std::chrono::seconds(20));
}

// Each line keeps its line end, and what follows the last one goes to rest: "a\nb\nc" gives "a\n"
// and "b\n", with rest "c". Empty text gives no lines and an empty rest.
std::vector<std::string> splitLines(const std::string& text, std::string& rest) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start + 1));
  rest = text.substr(start);
  return lines;
}

struct Flavour {
  std::string program;
  std::string sizeReport;  // for a 1280x640 window
  std::string lineEnd;     // after "fps"
};

const Flavour kFlavours[] = {
    {test::kProgramCPP, " 1280x640 screen ", "fps\n"},
    {test::kProgramC, "1280x640 screen ", "fps \n"},
};

TEST(Flight, BothProgramsInBothModesReportEveryFrameAndEndOnEscape) {
  test::XServer server;
  for (const Flavour& flavour : kFlavours) {
    for (const char* mode : {"-T", "-G", "-TCN"}) {
      SCOPED_TRACE(flavour.program + " " + mode);
      // 70 frames take the flight past frame 59, where the rate first changes. More may be drawn
      // before Escape arrives, hence the lower bound on the line count.
      auto result = flyAndEscape(server, flavour.program, {mode}, 70);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.err, "");
      std::string rest;
      auto lines = splitLines(result.out, rest);
      ASSERT_GE(lines.size(), 70u);
      EXPECT_EQ(rest, flavour.sizeReport) << "the last frame's size report, no line end";
      EXPECT_EQ(lines[0], flavour.sizeReport + " 0.0 seconds * 0.00 " + flavour.lineEnd);
      // Two places of blank or digit, then optional digits, accept " 0.0", "12.3" and "123.4". The
      // only group captures the rate.
      const std::regex line(std::regex_replace(flavour.sizeReport, std::regex(" "), " ") +
                            "[ 0-9]{2}[0-9]*\\.[0-9] seconds \\* ([0-9]+\\.[0-9]{2}) " +
                            flavour.lineEnd);
      for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, line)) << "line " << i + 1 << ": " << lines[i];
        // The rate is refreshed first in frame 59.
        if (i < 58) {
          EXPECT_EQ(match[1], "0.00") << "line " << i + 1;
        } else if (i == 58) {
          EXPECT_NE(match[1], "0.00");
        }
      }
    }
  }
}

TEST(Flight, ConsoleLinesReachAPipeAsSoonAsTheyAreComplete) {
  test::XServer server;
  test::RunOptions options;
  options.env["DISPLAY"] = server.display();
  const auto flight = test::startProgram(test::kProgramCPP, {"-G"}, options);
  // The first line arrives on its own, not with a full buffer of them.
  ASSERT_TRUE(flight->waitForLines(1, std::chrono::seconds(30)));
  // A line starts out 41 bytes long, so the limit leaves room for 24 lines (984 bytes) drawn
  // before this check, yet fails if output is held back in larger blocks.
  EXPECT_LT(flight->out().size(), 1024u);
}

// The suffix comes from the position, so the order of the values must stay CPP, then C. A third
// program would also be named "C", and gtest rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(BothPrograms, Console,
                         ::testing::Values(test::kProgramCPP, test::kProgramC),
                         [](const auto& info) { return info.index == 0 ? "CPP" : "C"; });

}  // namespace
