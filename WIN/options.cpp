/*
 * Turns command-line letters into Options flags by comparing every byte of every argument with one
 * letter table.
 */
#include "WIN/options.h"

namespace {

struct OptionLetter {
  char letter;
  bool Options::*flag;
};

constexpr OptionLetter kOptionLetters[] = {
    {'F', &Options::wide},  {'T', &Options::texture}, {'G', &Options::grid},
    {'C', &Options::cloud}, {'N', &Options::night},   {'h', &Options::fhelp},
    {'v', &Options::fversion},
};

}  // namespace

namespace options {

// Flags are only ever set, so repeats change nothing: "-TC" sets texture and cloud.
Options scanArguments(int egac, const char* const* egav) {
  Options options;
  for (int n = 0; n < egac; ++n)
    for (const char* c = egav[n]; *c != '\0'; ++c)
      for (const auto& [letter, flag] : kOptionLetters)
        if (*c == letter) options.*flag = true;
  return options;
}

}  // namespace options
