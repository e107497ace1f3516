// The command-line Options. main scans every character of every argument (argument 0
// included) once; everything else only reads the flags.
#pragma once

struct Options {
  bool wide = false;      // F: full-screen window
  bool texture = false;   // T: texture mode
  bool grid = false;      // G: grid mode
  bool cloud = false;     // C: cloud layer in texture mode
  bool night = false;     // N: night variant of texture mode
  bool fhelp = false;     // h: help text when no mode runs
  bool fversion = false;  // v: version banner when no mode runs

  bool operator==(const Options&) const = default;
};

namespace options {

// Sets a flag for each option letter met anywhere in egav[0..egac); ignores every other byte.
Options scanArguments(int egac, const char* const* egav);

}  // namespace options
