// ornilo_check: reads ornilo's layer and grid files exactly as the program reads them and
// reports every record that a read cannot take whole, with the vertex the program draws in
// its place, and every file whose vertex count leaves one or two vertices without a triangle.
// Files are read in command-line order, sharing one record as the program's reads do.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "WIN/flavour.h"
#include "WIN/layers.h"
#include "WIN/records.h"
#include "tools/cli.h"

namespace {

// Where the program finds its files, for the examples of the help.
std::string layerFiles() {
  std::string list;
  for (const layers::Layer& row : layers::kLayers) list += " " + layers::dataPath(row);
  return list;
}

std::string description() {
  return "Reads ornilo's data files as the program reads them and reports every record\n"
         "that a read cannot take whole, with the vertex the program draws instead, and\n"
         "every file whose vertex count is not a multiple of 3.\n"
         "\n"
         "Files are layer files (records \"WORD S T X Y Z\") unless --grid stands before\n"
         "them (records \"WORD X Y Z\"); --layer switches back. A field that a read cannot\n"
         "take keeps the value that the reads before left in it, which may come from the\n"
         "file before, so list the files in the order the program reads them. Texture\n"
         "mode reads, every frame,\n"
         " " + layerFiles() + "\n"
         "and grid mode the dots' file, then the wireframe's (here C/ornilo's),\n"
         "  --grid " + flavour::gridPointsPath() + " " + flavour::gridWireframePath() + "\n"
         "Values no record has taken yet are 0 in the program's first frame; later frames\n"
         "start with what the last records of the frame before left, and the report names\n"
         "both.\n";
}

constexpr const char* kExitStatus =
    "Exit status: 0 when every file is clean, 1 when something was reported or a file\n"
    "cannot be read, 2 for a usage error.\n";

// ---------------------------------------------------------------------------------------
// Command line

enum class Role { Layer, Grid };

constexpr std::array<const char*, 5> kLayerFields{"s", "t", "x", "y", "z"};
constexpr std::array<const char*, 3> kGridFields{"x", "y", "z"};
constexpr size_t kMostFields = kLayerFields.size();

std::span<const char* const> fieldNames(Role role) {
  if (role == Role::Grid) return kGridFields;
  return kLayerFields;
}

struct FileArgument {
  std::string path;
  Role role;
};

struct CommandLine {
  std::vector<FileArgument> files;
  std::string help;  // not empty: print it and end
};

using cli::UsageError;

// Each file takes the role that the last --layer or --grid before it sets. "--" ends the
// options, so a file may be called --grid.
CommandLine parseCommandLine(const std::string& program, int argc, const char* const* argv) {
  CommandLine command;
  CLI::App app(description(), program);
  app.formatter(std::make_shared<cli::HelpFormatter>(" [--layer] FILE... [--grid FILE...]"));
  app.footer(kExitStatus);
  std::vector<std::string> paths;
  // The files are explained in the description, not listed among the options.
  const CLI::Option* files = app.add_option("FILE", paths)->group("");
  const CLI::Option* layer =
      app.add_flag("--layer")
          ->description("the files that follow are layer files (the default)")
          ->disable_flag_override();
  const CLI::Option* grid = app.add_flag("--grid")
                                ->description("the files that follow are grid files")
                                ->disable_flag_override();
  app.set_help_flag("--help", "print this text and exit");
  command.help = cli::parse(app, argc, argv);
  if (!command.help.empty()) return command;
  Role role = Role::Layer;
  std::size_t next = 0;
  for (const CLI::Option* option : app.parse_order()) {
    if (option == layer) role = Role::Layer;
    if (option == grid) role = Role::Grid;
    if (option == files) command.files.push_back({paths.at(next++), role});
  }
  if (command.files.empty()) throw UsageError("no file to check");
  return command;
}

// ---------------------------------------------------------------------------------------
// Reading

using Fields = std::array<float, kMostFields>;
using FieldSet = std::array<bool, kMostFields>;

// The record that the program's reads share, for one chain of files: the layer files of a
// texture-mode frame, or the grid files of a grid-mode frame.
struct SharedRecord {
  Fields values{};
  FieldSet taken{};  // some read of the chain has taken the field
};

struct Place {
  size_t line;    // 1-based
  size_t column;  // 1-based, in bytes
};

// A number field that took only the front of a token: the rest is read as the next field.
struct SplitNumber {
  Place at;          // where the token starts
  size_t field;      // index of the field
  float value;       // what the field took
  std::string token;
  std::string rest;  // the part left for the next field
};

// A read that stopped at a number field it could not take.
struct ShortRead {
  Place at;             // where the read stopped
  size_t field;         // index of the field not taken; the fields before it were taken
  bool atEnd;           // the input ended there
  std::string found;    // else the text there, up to the next whitespace
  Fields drawn;         // the vertex as the program draws it in its first frame
  FieldSet fromBefore;  // carried fields that no read of the chain had taken yet
};

using Finding = std::variant<SplitNumber, ShortRead>;

struct FileReport {
  const FileArgument* file;
  std::string unreadable;  // why the file cannot be read, empty when it was read
  std::vector<Finding> findings;
  size_t vertices = 0;
  Place firstLeftOver{0, 0};  // the first vertex that makes no triangle, if any
};

// The C locale's whitespace, which separates the fields of a record.
bool isSpace(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

size_t tokenEnd(std::string_view text, size_t at) {
  while (at < text.size() && !isSpace(text[at])) ++at;
  return at;
}

// Whitespace-separated tokens in [from, to).
size_t countTokens(std::string_view text, size_t from, size_t to) {
  size_t tokens = 0;
  for (size_t at = skipSpace(text, from); at < to; at = skipSpace(text, tokenEnd(text, at)))
    ++tokens;
  return tokens;
}

// Turns byte offsets into lines and columns.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  Place place(size_t offset) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const size_t line = static_cast<size_t>(next - starts_.begin());
    return {line, offset - starts_[line - 1] + 1};
  }

 private:
  std::vector<size_t> starts_;
};

// A value no read can store: every number that a read takes, NaN included, has other bits.
constexpr std::uint32_t kUntakenBits = 0x7fa5a5a5;

// Reads one file's records as the program does, one read per vertex, and notes every read
// that does not take its fields whole.
class FileChecker {
 public:
  FileChecker(std::string_view text, Role role)
      : text_(text), fieldCount_(fieldNames(role).size()), lines_(text), scanner_(text) {}

  // Reads the next record through `shared`; false when the input has ended.
  bool readRecord(SharedRecord& shared, std::vector<Finding>& findings) {
    const size_t start = scanner_.position();
    Fields fresh;
    fresh.fill(std::bit_cast<float>(kUntakenBits));
    const Targets targets = pointersTo(fresh);
    if (!scanner_.readRecord(std::span(targets.data(), fieldCount_))) return false;
    size_t taken = 0;
    while (taken < fieldCount_ && std::bit_cast<std::uint32_t>(fresh[taken]) != kUntakenBits)
      ++taken;
    wordStarts_.push_back(skipSpace(text_, start));
    if (!tokensWhole(start, taken)) noteSplitNumbers(start, taken, fresh, findings);
    const SharedRecord before = shared;
    for (size_t i = 0; i < taken; ++i) {
      shared.values[i] = fresh[i];
      shared.taken[i] = true;
    }
    if (taken < fieldCount_) findings.push_back(shortRead(start, taken, before, shared));
    return true;
  }

  size_t vertices() const { return wordStarts_.size(); }

  // The first vertex of an incomplete last triangle.
  Place firstLeftOver() const {
    return lines_.place(wordStarts_[vertices() - vertices() % 3]);
  }

 private:
  using Targets = std::array<float*, kMostFields>;

  static Targets pointersTo(Fields& fields) {
    Targets pointers;
    for (size_t i = 0; i < kMostFields; ++i) pointers[i] = &fields[i];
    return pointers;
  }

  // Where the first `taken` fields of the record at `start` end: the same read with only
  // those fields stops right behind the last of them.
  size_t fieldsEnd(size_t start, size_t taken) const {
    Fields scratch{};
    const Targets targets = pointersTo(scratch);
    records::Scanner replay(text_.substr(start));
    replay.readRecord(std::span(targets.data(), taken));
    return start + replay.position();
  }

  // Whether the word and the `taken` fields of the record at `start` each took a whole token.
  bool tokensWhole(size_t start, size_t taken) const {
    const size_t end = fieldsEnd(start, taken);
    const bool endsAtBreak = end == text_.size() || isSpace(text_[end]);
    return endsAtBreak && countTokens(text_, start, end) == taken + 1;
  }

  void noteSplitNumbers(size_t start, size_t taken, const Fields& values,
                        std::vector<Finding>& findings) const {
    for (size_t field = 0; field < taken; ++field) {
      const size_t from = skipSpace(text_, fieldsEnd(start, field));
      const size_t to = fieldsEnd(start, field + 1);
      const size_t end = tokenEnd(text_, from);
      if (to == end) continue;
      findings.push_back(SplitNumber{lines_.place(from), field, values[field],
                                     std::string(text_.substr(from, end - from)),
                                     std::string(text_.substr(to, end - to))});
    }
  }

  ShortRead shortRead(size_t start, size_t taken, const SharedRecord& before,
                      const SharedRecord& after) const {
    ShortRead read;
    read.field = taken;
    const size_t behindLastField = fieldsEnd(start, taken);
    const size_t tokenStart = skipSpace(text_, behindLastField);
    read.atEnd = tokenStart == text_.size();
    read.at = lines_.place(read.atEnd ? behindLastField : tokenStart);
    read.found = text_.substr(tokenStart, tokenEnd(text_, tokenStart) - tokenStart);
    read.drawn = after.values;
    for (size_t i = 0; i < kMostFields; ++i) read.fromBefore[i] = i >= taken && !before.taken[i];
    return read;
  }

  std::string_view text_;
  size_t fieldCount_;
  LineIndex lines_;
  records::Scanner scanner_;
  std::vector<size_t> wordStarts_;
};

// Far more than any layer file holds (the generator writes at most about 250 MB a layer): a
// file that grows past it while it is read is refused rather than read without end.
constexpr std::size_t kLargestFile = std::size_t{1} << 30;

// Reads a regular file of at most kLargestFile bytes into `text`; otherwise returns why not.
// The file is opened without waiting, so that a named pipe put in its place cannot block,
// and judged by what was opened.
std::string loadRegularFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status;
  std::string problem;
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
  } else {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > kLargestFile) {
        problem = "larger than 1 GiB, more than any data file";
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) text.clear();
  return problem;
}

// Reads one file through `shared` as the program does, and notes what it finds.
FileReport checkFile(const FileArgument& file, SharedRecord& shared) {
  FileReport report;
  report.file = &file;
  std::string text;
  report.unreadable = loadRegularFile(file.path, text);
  if (!report.unreadable.empty()) return report;
  FileChecker checker(text, file.role);
  while (checker.readRecord(shared, report.findings)) {
  }
  report.vertices = checker.vertices();
  if (report.vertices % 3 != 0) report.firstLeftOver = checker.firstLeftOver();
  return report;
}

// ---------------------------------------------------------------------------------------
// Reporting

std::string formatValue(float value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, error == std::errc{} ? end : buffer);
}

// Text from a data file, quoted, with unprintable bytes escaped and long text cut.
std::string quote(std::string_view text) {
  constexpr size_t kLongest = 40;
  std::string quoted = "\"";
  for (const char c : text.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  if (text.size() > kLongest) quoted += "...";
  return quoted;
}

std::string where(const FileReport& report, Place at) {
  return report.file->path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
         ": ";
}

// "name=value" for the fields in [first, last) that `pick` allows, blank-separated.
template <typename Pick>
std::string listFields(Role role, const Fields& values, size_t first, size_t last, Pick pick) {
  std::string list;
  for (size_t i = first; i < last; ++i) {
    if (!pick(i)) continue;
    if (!list.empty()) list += ' ';
    list += std::string(fieldNames(role)[i]) + "=" + formatValue(values[i]);
  }
  return list;
}

// The carried fields that no read had taken yet are 0 in the first frame; in later frames
// they hold what the last records of the frame before left (`frameEnd`).
std::string describeFromBefore(Role role, const ShortRead& read, const Fields& frameEnd) {
  const size_t fieldCount = fieldNames(role).size();
  std::string names;
  bool laterDiffers = false;
  for (size_t i = read.field; i < fieldCount; ++i) {
    if (!read.fromBefore[i]) continue;
    names += names.empty() ? "" : " ";
    names += fieldNames(role)[i];
    laterDiffers = laterDiffers || frameEnd[i] != 0.0f;
  }
  if (names.empty()) return "";
  if (!laterDiffers) return " (" + names + " not read before: 0 from the start)";
  const std::string later = listFields(role, frameEnd, read.field, fieldCount,
                                       [&](size_t i) { return read.fromBefore[i]; });
  return " (" + names + " not read before: 0 in the first frame, " + later +
         " in later frames)";
}

std::string describe(const FileReport& report, const ShortRead& read, const Fields& frameEnd) {
  const Role role = report.file->role;
  const size_t fieldCount = fieldNames(role).size();
  const auto all = [](size_t) { return true; };
  const std::string found = read.atEnd ? "the end of the file" : quote(read.found);
  const std::string taken = listFields(role, read.drawn, 0, read.field, all);
  const std::string carried = listFields(role, read.drawn, read.field, fieldCount, all);
  return where(report, read.at) + "expected a number for " + fieldNames(role)[read.field] +
         ", found " + found + "; the program draws this vertex with " +
         (taken.empty() ? "" : taken + " and ") + carried + " carried over" +
         describeFromBefore(role, read, frameEnd);
}

std::string describe(const FileReport& report, const SplitNumber& split, const Fields&) {
  const Role role = report.file->role;
  const std::string name = fieldNames(role)[split.field];
  const bool lastField = split.field + 1 == fieldNames(role).size();
  const std::string next =
      lastField ? "is read as the next record's word"
                : std::string("is read for ") + fieldNames(role)[split.field + 1];
  return where(report, split.at) + "the number for " + name + " ends inside " +
         quote(split.token) + ": " + name + "=" + formatValue(split.value) + " and the rest " +
         quote(split.rest) + " " + next;
}

std::string describeLeftOver(const FileReport& report) {
  const size_t leftOver = report.vertices % 3;
  const bool grid = report.file->role == Role::Grid;
  const std::string what = leftOver == 1 ? "the last vertex" : "the last 2 vertices";
  const std::string effect =
      grid ? (leftOver == 1 ? " makes no wireframe triangle (it still shows as a point)"
                            : " make no wireframe triangle (they still show as points)")
           : (leftOver == 1 ? " draws nothing" : " draw nothing");
  const std::string count =
      std::to_string(report.vertices) + (report.vertices == 1 ? " vertex" : " vertices");
  return where(report, report.firstLeftOver) + count + ", not a multiple of 3: " + what + effect;
}

// Prints what was found in one file; returns true when there was anything.
bool printReport(const std::string& program, const FileReport& report, const Fields& frameEnd) {
  if (!report.unreadable.empty()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", program.c_str(), report.file->path.c_str(),
                 report.unreadable.c_str());
    return true;
  }
  for (const Finding& finding : report.findings) {
    const std::string line =
        std::visit([&](const auto& f) { return describe(report, f, frameEnd); }, finding);
    std::printf("%s\n", line.c_str());
  }
  if (report.vertices % 3 != 0) std::printf("%s\n", describeLeftOver(report).c_str());
  return !report.findings.empty() || report.vertices % 3 != 0;
}

int checkAll(const std::string& program, const std::vector<FileArgument>& files) {
  // Layer files and grid files are never read by the same run of the program.
  std::array<SharedRecord, 2> shared{};
  std::vector<FileReport> reports;
  for (const FileArgument& file : files)
    reports.push_back(checkFile(file, shared[static_cast<size_t>(file.role)]));
  bool found = false;
  for (const FileReport& report : reports)
    found = printReport(program, report, shared[static_cast<size_t>(report.file->role)].values) || found;
  return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cli::runTool(argc, argv, parseCommandLine,
                      [](const std::string& program, const CommandLine& command) {
                        return checkAll(program, command.files);
                      });
}
