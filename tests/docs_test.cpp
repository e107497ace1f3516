// Tests of the documents a reader follows: every relative link of README.md and docs/*.md
// leads to a file that exists and, when it names a heading (`#anchor`), to that heading;
// and the README stays a front door, short enough to read at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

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

}  // namespace
