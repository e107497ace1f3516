// What the tools' command lines share: the program's name as invoked, the help layout, the
// form of a usage error and the steps of main before the tool's own work. The options themselves are declared with CLI11 in each tool, so
// the help is generated from the same declarations that parse.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The basename of argument 0: "ornilo-datagen" when installed, "ornilo_datagen" in the build.
inline std::string programName(const char* argv0) {
  const std::string_view path = argv0 != nullptr ? argv0 : "";
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  return std::string(name.empty() ? path : name);
}

// Prints a usage error the way every tool does: the message and one line pointing to the
// help, on standard error. Returns the usage error status, 2.
inline int reportUsageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program.c_str(),
               message.c_str());
  return 2;
}

// A command line that cannot be used: main prints the message and ends with status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses `argv` into the options declared on `app`. Returns the help when --help is given
// (nothing else is then checked), else an empty string; throws UsageError for a command
// line CLI11 refuses.
inline std::string parse(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return app.help();
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  return "";
}

// A tool's main: `parse(program, argc, argv)` gives the command (with its `help`, empty
// unless asked for) or throws UsageError; the help is printed (status 0), a usage error
// reported (status 2), else `run(program, command)` does the work and gives the status.
template <typename Parse, typename Run>
int runTool(int argc, const char* const* argv, Parse parse, Run run) {
  const std::string program = programName(argc > 0 ? argv[0] : nullptr);
  decltype(parse(program, argc, argv)) command;
  try {
    command = parse(program, argc, argv);
  } catch (const UsageError& error) {
    return reportUsageError(program, error.what());
  }
  if (!command.help.empty()) {
    std::fputs(command.help.c_str(), stdout);
    return 0;
  }
  return run(program, command);
}

// Columns of a terminal line: every line of a tool's help fits.
inline constexpr std::size_t kHelpWidth = 80;
// The column at which an option's help starts, after its name and placeholder.
inline constexpr std::size_t kOptionColumn = 22;

// `text` laid on lines of at most `width` columns, broken only after a `separator` (a blank
// at a line's end is dropped): the first line goes on from column `start`, the others begin
// with `indent` blanks. A piece longer than a line keeps a line of its own.
inline std::string wrap(std::string_view text, char separator, std::size_t width,
                        std::size_t start = 0, std::size_t indent = 0) {
  std::string lines;
  std::size_t column = start, lineStart = start;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    const std::size_t end = at == std::string_view::npos ? text.size() : at + 1;
    const std::string_view piece = text.substr(0, end);
    const std::size_t shown = piece.size() - (piece.back() == ' ' ? 1 : 0);
    if (column > lineStart && column + shown > width) {
      while (!lines.empty() && lines.back() == ' ') lines.pop_back();
      lines += "\n" + std::string(indent, ' ');
      column = lineStart = indent;
    }
    lines += piece;
    column += piece.size();
    text.remove_prefix(end);
  }
  return lines;
}

// The help: the usage line, the description, each group of options under its heading with
// its default, then the footer. An option's help may span several lines ('\n').
class HelpFormatter : public CLI::Formatter {
 public:
  // `synopsis` follows the program's name on the usage line, e.g. " [options]".
  explicit HelpFormatter(std::string synopsis) : synopsis_(std::move(synopsis)) {
    column_width(kOptionColumn);
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = "Usage: " + name + synopsis_ + "\n" + app->get_description();
    for (const std::string& group : app->get_groups()) {
      const std::vector<const CLI::Option*> options = app->get_options(
          [&](const CLI::Option* option) { return option->get_group() == group; });
      if (group.empty() || options.empty()) continue;
      help += "\n" + group + ":\n";
      for (const CLI::Option* option : options) help += make_option(option, false);
    }
    const std::string footer = app->get_footer();
    return footer.empty() ? help : help + "\n" + footer;
  }

  // The name and the value's placeholder, e.g. "--seed N".
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_size() == 0 ? "" : " " + option->get_type_name();
  }

  // The help, then the default if the option has one: on the help's last line if it fits
  // within kHelpWidth columns, else on a line of its own.
  std::string make_option_desc(const CLI::Option* option) const override {
    const std::string help = option->get_description();
    const std::string defaultValue = option->get_default_str();
    if (defaultValue.empty()) return help;
    const std::string note = "(default: " + defaultValue + ")";
    const std::size_t lastLine = help.size() - (help.rfind('\n') + 1);
    const bool fits = get_column_width() + lastLine + 1 + note.size() <= kHelpWidth;
    return help + (fits ? " " : "\n") + note;
  }

 private:
  std::string synopsis_;
};

}  // namespace cli
