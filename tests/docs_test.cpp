// Tests of the documents a reader follows: every relative link of README.md and docs/*.md
// leads to a file that exists and, when it names a heading (`#anchor`), to that heading;
// the README stays a front door, short enough to read at once; and the documents, manual
// pages and help texts describe the layers of the layer table (WIN/layers.h) as it is; the
// code map names every source folder and tool, and REPLAY.md every option of the replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "WIN/layers.h"
#include "tests/support.h"
#include "tools/dem/fills.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kReadmeMostBytes = 15000;

// One line of a Markdown document as the link scan sees it.
struct Line {
  int number;
  std::string text;
  bool code;  // inside a fenced or an indented code block
};

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

// The document's lines, each marked as code when it lies in a ``` fence or is an indented
// code block (four blanks or more after a blank line or after another code line).
std::vector<Line> linesOf(const std::string& document) {
  std::istringstream stream(document);
  std::vector<Line> lines;
  std::string text;
  bool fenced = false;
  bool previousBlankOrCode = true;
  for (int number = 1; std::getline(stream, text); ++number) {
    const bool fence = text.find_first_not_of(' ') != std::string::npos &&
                       text.compare(text.find_first_not_of(' '), 3, "```") == 0;
    const bool indented = text.rfind("    ", 0) == 0 && !blank(text) && previousBlankOrCode;
    const bool code = fence || fenced || indented;
    if (fence) fenced = !fenced;
    lines.push_back({number, text, code});
    previousBlankOrCode = blank(text) || code;
  }
  return lines;
}

// The text without its code spans (`...`), where brackets are not links.
std::string withoutCodeSpans(const std::string& text) {
  std::string kept;
  bool inSpan = false;
  for (char c : text) {
    if (c == '`') {
      inSpan = !inSpan;
      continue;
    }
    if (!inSpan) kept += c;
  }
  return kept;
}

// The anchor a heading gets where Markdown is shown (GitHub's rule): lower case, blanks
// become hyphens, punctuation other than '-' and '_' is dropped. Bytes of other scripts are
// kept as they are.
std::string anchorOf(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

// Every anchor of a document's headings; a repeated heading gets -1, -2, ... as it does
// when shown.
std::set<std::string> anchorsOf(const std::string& document) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const Line& line : linesOf(document)) {
    if (line.code || line.text.rfind('#', 0) != 0) continue;
    const size_t start = line.text.find_first_not_of('#');
    if (start == std::string::npos || line.text[start] != ' ') continue;
    std::string heading = line.text.substr(start + 1);
    heading.erase(heading.find_last_not_of(" #") + 1);
    const std::string anchor = anchorOf(heading);
    const int repeat = seen[anchor]++;
    anchors.insert(repeat == 0 ? anchor : anchor + "-" + std::to_string(repeat));
  }
  return anchors;
}

struct Link {
  int line;
  std::string target;
};

// The targets of the inline links and pictures of a document, `[text](target "title")`,
// outside code.
std::vector<Link> linksOf(const std::string& document) {
  std::vector<Link> links;
  for (const Line& line : linesOf(document)) {
    if (line.code) continue;
    const std::string text = withoutCodeSpans(line.text);
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const size_t end = text.find(')', at + 2);
      if (end == std::string::npos) break;
      std::string target = text.substr(at + 2, end - at - 2);
      target = target.substr(0, target.find(' '));  // a title follows a blank
      if (target.size() > 1 && target.front() == '<' && target.back() == '>')
        target = target.substr(1, target.size() - 2);
      links.push_back({line.number, target});
    }
  }
  return links;
}

bool isExternal(const std::string& target) {
  const size_t colon = target.find(':');
  const size_t slash = target.find('/');
  return colon != std::string::npos && (slash == std::string::npos || colon < slash);
}

// Each relative link of the Markdown file `path` that leads nowhere, as
// "FILE:LINE: TARGET (why)".
std::vector<std::string> brokenLinks(const fs::path& path) {
  const std::string document = test::readFile(path.string());
  std::vector<std::string> broken;
  for (const Link& link : linksOf(document)) {
    if (link.target.empty() || isExternal(link.target)) continue;
    const size_t hash = link.target.find('#');
    const std::string file = link.target.substr(0, hash);
    const fs::path linked = file.empty() ? path : path.parent_path() / file;
    const std::string where = path.string() + ":" + std::to_string(link.line) + ": " + link.target;
    if (!fs::exists(linked)) {
      broken.push_back(where + " (no such file)");
      continue;
    }
    if (hash == std::string::npos) continue;
    if (linked.extension() != ".md" || fs::is_directory(linked)) {
      broken.push_back(where + " (an anchor in a file that is not Markdown)");
      continue;
    }
    const std::set<std::string> anchors = anchorsOf(test::readFile(linked.string()));
    if (!anchors.count(link.target.substr(hash + 1)))
      broken.push_back(where + " (no such heading)");
  }
  return broken;
}

// The README and every document of docs/, the ones a reader follows links through.
std::vector<fs::path> documents() {
  std::vector<fs::path> paths = {fs::path(test::kRoot) / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(test::kRoot) / "docs"))
    if (entry.path().extension() == ".md") paths.push_back(entry.path());
  std::sort(paths.begin() + 1, paths.end());
  return paths;
}

TEST(Documents, EveryRelativeLinkResolves) {
  const std::vector<fs::path> paths = documents();
  ASSERT_GT(paths.size(), 1u) << "docs/*.md not found";
  for (const fs::path& path : paths) {
    for (const std::string& link : brokenLinks(path)) ADD_FAILURE() << link;
  }
}

// The documents of figures open with a table of what holds today and keep only that: a
// measurement that a later one replaced goes (git keeps it), so each stays short enough to
// read through.
TEST(Documents, FiguresDocumentsStayShort) {
  constexpr std::uintmax_t kMostBytes = 20000;
  for (const char* name :
       {"docs/PERFORMANCE.md", "docs/IMPORT.md", "docs/RELIABILITY.md", "docs/REPLAY.md"}) {
    const fs::path path = fs::path(test::kRoot) / name;
    ASSERT_TRUE(fs::exists(path)) << name;
    EXPECT_LE(fs::file_size(path), kMostBytes)
        << name << " is " << fs::file_size(path) << " bytes, more than " << kMostBytes
        << ": keep today's figures, drop what a later measurement replaced";
  }
}

TEST(Documents, ReadmeIsAFrontDoor) {
  EXPECT_LE(fs::file_size(fs::path(test::kRoot) / "README.md"), kReadmeMostBytes)
      << "README.md is the front door: move the details to docs/ and link them";
}

// The scan itself, on a small pair of documents: what it must take as a link, what it must
// leave alone, and what it must report.
TEST(Documents, LinkScanReportsWhatLeadsNowhere) {
  const fs::path folder = test::makeTempDir();
  fs::create_directory(folder / "docs");
  test::writeFile((folder / "docs/other.md").string(),
                  "# Other page\n\n## Make terrain: `tools/gen`\n\n## Twice\n\n## Twice\n");
  test::writeFile((folder / "picture.png").string(), "");
  struct Case {
    const char* line;
    bool broken;
  };
  const Case cases[] = {
      {"[page](docs/other.md)", false},
      {"![picture](picture.png \"a title\")", false},
      {"[heading](docs/other.md#make-terrain-toolsgen)", false},
      {"[repeated heading](docs/other.md#twice-1)", false},
      {"[own heading](#front)", false},
      {"[web](https://example.org/none.md)", false},
      {"`[in a code span](missing.md)`", false},
      {"[missing file](docs/none.md)", true},
      {"[missing picture](docs/picture.png)", true},
      {"[missing heading](docs/other.md#no-such-heading)", true},
      {"[third repeat](docs/other.md#twice-2)", true},
      {"[own missing heading](#back)", true},
  };
  for (const Case& c : cases) {
    const fs::path front = folder / "front.md";
    test::writeFile(front.string(), std::string("# Front\n\n") + c.line + "\n\n    [code block](none.md)\n");
    EXPECT_EQ(brokenLinks(front).size(), c.broken ? 1u : 0u) << c.line;
  }
  fs::remove_all(folder);
}

// ---- The layers as the documents describe them ------------------------------------------

// A paragraph of a text: its lines up to a blank line, or in a manual page up to a request
// that starts a paragraph or a section; each row of a Markdown table is one of its own.
struct Paragraph {
  std::string text;                 // its lines joined by blanks
  std::vector<int> lines;           // the number of each line
  std::vector<std::size_t> starts;  // where each line starts in `text`

  int lineAt(std::size_t offset) const {
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return lines[static_cast<std::size_t>(after - starts.begin()) - 1];
  }
};

// A fault found in a paragraph: where, and what is wrong.
struct Fault {
  std::size_t offset;
  std::string what;
};

std::vector<Paragraph> paragraphsOf(const std::string& text) {
  static const std::regex kBreak(R"(^\.(PP|LP|P|SH|SS|TP|IP)\b.*)");
  std::vector<Paragraph> paragraphs;
  std::istringstream stream(text);
  std::string line;
  bool open = false;
  for (int number = 1; std::getline(stream, line); ++number) {
    if (blank(line) || std::regex_match(line, kBreak)) {
      open = false;
      continue;
    }
    if (line.rfind('|', 0) == 0) open = false;
    if (!open) paragraphs.emplace_back();
    Paragraph& paragraph = paragraphs.back();
    paragraph.lines.push_back(number);
    paragraph.starts.push_back(paragraph.text.size());
    paragraph.text += line + " ";
    open = true;
  }
  return paragraphs;
}

// A number before "layers" or "pictures" counts them, and goes stale with the next row of
// the table.
std::vector<Fault> countedLayers(const Paragraph& paragraph) {
  static const std::regex kCount(
      R"(\b(two|three|four|five|six|seven|eight|nine|ten|[0-9]+)\s+((textured|terrain|translucent|opaque|PNG|[0-9]+x[0-9]+)\s+)*(layers|pictures|layer files|layer draws)\b)",
      std::regex::icase);
  std::vector<Fault> faults;
  for (std::sregex_iterator it(paragraph.text.begin(), paragraph.text.end(), kCount), end;
       it != end; ++it)
    faults.push_back({static_cast<std::size_t>(it->position()),
                      "counts the layers or pictures (\"" + it->str() +
                          "\"); say \"the layers\" or \"the pictures\""});
  return faults;
}

// A paragraph that names two of the layer files or more lists them, and lists them all; the
// same for the pictures. One file alone is a file of its own ("inf in desert.fs").
std::vector<Fault> partialFileLists(const Paragraph& paragraph) {
  std::vector<Fault> faults;
  const auto check = [&](const std::vector<std::string_view>& files, const char* what) {
    std::string named, missing;
    std::size_t first = std::string::npos, count = 0;
    for (const std::string_view file : files) {
      const std::size_t at = paragraph.text.find(file);
      (at == std::string::npos ? missing : named) += " " + std::string(file);
      first = std::min(first, at);
      count += at == std::string::npos ? 0 : 1;
    }
    if (count >= 2 && !missing.empty())
      faults.push_back({first, "names the " + std::string(what) + named + " but not" + missing +
                                   ": name every one of WIN/layers.h, or none"});
  };
  std::vector<std::string_view> layerFiles, pictureFiles;
  for (const layers::Layer& row : layers::kLayers) layerFiles.push_back(row.file);
  for (const layers::Picture& picture : layers::kPictures) pictureFiles.push_back(picture.file);
  check(layerFiles, "layer files");
  check(pictureFiles, "pictures");
  return faults;
}

// A run of three names or more ("forest, desert and sea", "forest/desert/sea") lists the
// layers, in the table's order; one with the cloud among them lists the pictures in their
// reading order, and one with a word that only a class map uses ("water", "none") lists the
// class maps' words in the fill table's order. Two names are often a pair of the ground
// layers, and are left alone.
std::vector<Fault> staleNameLists(const Paragraph& paragraph) {
  const std::string cloud(layers::kCloud.name), none = "none";
  std::set<std::string> layerNames, names{cloud, none};
  std::string layerList, pictureList, wordList;
  for (const layers::Layer& row : layers::kLayers) {
    layerNames.insert(std::string(row.name));
    layerList += (layerList.empty() ? "" : ", ") + std::string(row.name);
  }
  for (const layers::Picture& picture : layers::kPictures)
    pictureList += (pictureList.empty() ? "" : ", ") + std::string(picture.name);
  for (const dem::LayerFill& row : dem::kLayerFills) {
    names.insert(std::string(row.classWord));
    wordList += (wordList.empty() ? "" : ", ") + std::string(row.classWord);
  }
  names.insert(layerNames.begin(), layerNames.end());
  static const std::regex kWord(R"([A-Za-z]+)");
  static const std::regex kJoin(
      R"(^[`'"*]*(\s*,\s*(and\s+|or\s+)?|\s+(and|or)\s+|\s*/\s*)(a\s+|the\s+)?((translucent|opaque)\s+)?[`'"*]*$)");
  std::vector<Fault> faults;
  std::vector<std::string> run;
  std::size_t runStart = 0, runEnd = 0;
  const auto finish = [&] {
    if (run.size() >= 3) {
      std::string listed;
      bool pictures = false, words = false, withNone = false;
      for (const std::string& name : run) {
        listed += (listed.empty() ? "" : ", ") + name;
        pictures = pictures || name == cloud;
        withNone = withNone || name == none;
        words = words || name == none || layerNames.count(name) == 0;
      }
      const std::string expected = pictures ? pictureList
                                   : words  ? wordList + (withNone ? ", " + none : "")
                                            : layerList;
      const char* what = pictures ? "pictures, in reading order, are "
                         : words  ? "class map words are "
                                  : "layers are ";
      if (listed != expected)
        faults.push_back({runStart, "lists " + listed + "; the table's " + what + expected});
    }
    run.clear();
  };
  const std::string& text = paragraph.text;
  for (std::sregex_iterator it(text.begin(), text.end(), kWord), end; it != end; ++it) {
    const std::string word = it->str();
    const auto start = static_cast<std::size_t>(it->position());
    const bool joined = !run.empty() && std::regex_match(text.substr(runEnd, start - runEnd), kJoin);
    if (names.count(word) == 0) {
      const bool adjective = word == "a" || word == "the" || word == "and" || word == "or" ||
                             word == "translucent" || word == "opaque";
      if (!adjective) finish();
      continue;
    }
    if (!run.empty() && !joined) finish();
    if (run.empty()) runStart = start;
    run.push_back(word);
    runEnd = start + word.size();
  }
  finish();
  return faults;
}

// Every place in `text` (called `name`) that describes the layers otherwise than the table
// does, as "NAME:LINE: what is wrong".
std::vector<std::string> layerFaults(const std::string& name, const std::string& text) {
  std::vector<std::string> faults;
  for (const Paragraph& paragraph : paragraphsOf(text)) {
    for (const auto& check : {countedLayers, partialFileLists, staleNameLists})
      for (const Fault& fault : check(paragraph))
        faults.push_back(name + ":" + std::to_string(paragraph.lineAt(fault.offset)) + ": " +
                         fault.what);
  }
  return faults;
}

// Everything a reader is told about the layers: the documents, the manual pages, fly (its
// help), the packages' description, and the help the tools print.
std::vector<std::pair<std::string, std::string>> layerDescriptions() {
  std::vector<std::pair<std::string, std::string>> texts;
  const fs::path root = test::kRoot;
  std::vector<fs::path> files = documents();
  files.push_back(root / "ornilo.1");
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "tools/man"))
    if (entry.path().extension() == ".h2m") files.push_back(entry.path());
  files.push_back(root / "tools/fly");
  files.push_back(root / "packaging/install.cmake");
  for (const fs::path& file : files)
    texts.push_back({fs::relative(file, root).string(), test::readFile(file.string())});
  const std::string tools = fs::path(test::kDatagen).parent_path().string();
  const std::vector<std::vector<std::string>> helps = {
      {test::kDatagen, "--help"}, {tools + "/ornilo_check", "--help"},
      {"/bin/bash", (root / "tools/fly").string(), "--help"}};
  for (const std::vector<std::string>& command : helps) {
    const test::RunResult help = test::run(command);
    texts.push_back({fs::path(command[command.size() - 2]).filename().string() + " --help",
                     help.out});
  }
  return texts;
}

TEST(Documents, DescribeTheLayersAsTheTableHasThem) {
  for (const auto& [name, text] : layerDescriptions()) {
    EXPECT_FALSE(text.empty()) << name;
    for (const std::string& fault : layerFaults(name, text)) ADD_FAILURE() << fault;
  }
}

// The checks themselves, on texts made from the table: what they must take as a fault, and
// what they must leave alone.
TEST(Documents, LayerChecksFindWhatGoesStale) {
  std::string allFiles, layerNames, pictureNames;
  for (const layers::Layer& row : layers::kLayers) {
    allFiles += std::string(row.file) + ", ";
    layerNames += std::string(row.name) + ", ";
  }
  for (const layers::Picture& picture : layers::kPictures)
    pictureNames += std::string(picture.name) + ", ";
  const std::string first(layers::kLayers[0].name);
  std::string tableWords;
  for (const dem::LayerFill& row : dem::kLayerFills)
    tableWords += (tableWords.empty() ? "" : ", ") + std::string(row.classWord);
  const std::string twoFiles =
      std::string(layers::kLayers[0].file) + " and " + std::string(layers::kLayers[1].file);
  struct Case {
    std::string text;
    std::size_t faults;
  };
  const Case cases[] = {
      {"Draws the layers and the pictures.", 0},
      {"Draws three layers from four pictures.", 2},
      {"Draws 3 textured terrain layers.", 1},
      {"Reads " + allFiles + "and the grid.", 0},
      {"Writes inf in " + std::string(layers::kLayers[0].file) + ".", 0},
      {"Reads " + twoFiles + "\nand the grid.", layers::kLayerCount > 2 ? 1u : 0u},
      {"Reads " + twoFiles + ".\n\nThen " + allFiles + "and the grid.",
       layers::kLayerCount > 2 ? 1u : 0u},
      {"| " + twoFiles + " |\n| " + allFiles + " |", layers::kLayerCount > 2 ? 1u : 0u},
      {"Layers: " + layerNames + "then the grid.", 0},
      {"Pictures in reading order: " + pictureNames + "then the frame.", 0},
      {"Layers: " + first + ", " + first + ", " + first + ".", 1},
      {"Pictures: " + first + ", " + first + ", cloud.", 1},
      {"LAYER is " + tableWords + " or `none`.", 0},
      {"LAYER is `" + first + "`, `" + first + "`, `" + first + "` or `none`.", 1},
      {"The " + first + " and " + first + " layers.", 0},
      {"one layer at a time, from its picture", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(layerFaults("text", c.text).size(), c.faults);
  }
}

}  // namespace

// ---- The code map ------------------------------------------------------------------------

namespace {

// Every folder that holds tracked source (.cpp, .h, .sh), relative to the root.
std::set<std::string> sourceFolders() {
  const test::RunResult listed = test::run({"/usr/bin/env", "git", "-C", test::kRoot, "ls-files"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> folders;
  std::istringstream files(listed.out);
  static const std::regex kSource(R"((.+)/[^/]+\.(cpp|h|sh))");
  std::smatch match;
  for (std::string file; std::getline(files, file);)
    if (std::regex_match(file, match, kSource)) folders.insert(match[1]);
  return folders;
}

// The tools: every program tools/CMakeLists.txt builds, and the scripts in tools/ itself.
std::set<std::string> tools() {
  const fs::path folder = fs::path(test::kRoot) / "tools";
  const std::string cmake = test::readFile((folder / "CMakeLists.txt").string());
  std::set<std::string> names;
  static const std::regex kProgram(R"(add_executable\((\w+))");
  for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), kProgram);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension().empty() &&
        (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
      names.insert("tools/" + entry.path().filename().string());
  return names;
}

}  // namespace

// docs/CODE.md, the newcomer's map, names every source folder and every tool as code
// (`tools/dem`, `ornilo_replay`), so a folder or a tool added without its row fails here.
TEST(Documents, CodeMapNamesEveryFolderAndTool) {
  const std::string map = test::readFile(test::kRoot + "/docs/CODE.md");
  std::set<std::string> names = sourceFolders();
  EXPECT_TRUE(names.count("tools/replay") && names.count("scripts")) << "no folders found";
  const std::set<std::string> programs = tools();
  EXPECT_TRUE(programs.count("ornilo_replay") && programs.count("tools/fly")) << "no tools found";
  names.insert(programs.begin(), programs.end());
  std::vector<std::string> missing;
  for (const std::string& name : names)
    if (map.find("`" + name + "`") == std::string::npos &&
        map.find("`" + name + "/`") == std::string::npos)
      missing.push_back(name);
  std::string list;
  for (const std::string& name : missing) list += "\n  " + name;
  EXPECT_TRUE(missing.empty()) << "docs/CODE.md does not name these folders and tools (as `NAME`); "
                                  "give each its row:" << list;
}

// Every option of ornilo-replay's help is described in docs/REPLAY.md: an option added in
// tools/replay/options.cpp without its words fails here, naming it.
TEST(Documents, ReplayNamesEveryOption) {
  const std::string tools = fs::path(test::kDatagen).parent_path().string();
  const test::RunResult help = test::run({tools + "/ornilo_replay", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string document = test::readFile(test::kRoot + "/docs/REPLAY.md");
  static const std::regex kOption(R"(^ {1,4}(--[a-z][a-z0-9-]*))");
  std::set<std::string> options;
  std::istringstream lines(help.out);
  std::smatch match;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, match, kOption) && match[1] != "--help") options.insert(match[1]);
  EXPECT_GE(options.size(), 10u) << help.out;
  for (const std::string& option : options)
    EXPECT_TRUE(std::regex_search(document, std::regex(option + "(?![a-z0-9-])")))
        << "docs/REPLAY.md does not describe " << option;
}
