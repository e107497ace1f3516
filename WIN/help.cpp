#include "WIN/help.h"

#include <cstdio>

namespace {

constexpr const char* usage =
    "usage: ornilo [ -F ][ -T ][ -G ][ -C ][ -N ][ -h ][ -v ]\n"
    "\n";

constexpr const char* options =
    "               -F          Fullscreen\n"
    "               -T          Texture\n"
    "               -G          Grid\n"
    "               -C          Cloud\n"
    "               -N          Night\n"
    "\n"
    "               -h          Display the Help Messages\n"
    "               -v          Ornilo Version \n"
    "\n";

constexpr const char* banner = "ornilo 1.4\n";

}  // namespace

void HELP::Desk(int egac) {
  if (egac == 1) std::fputs(usage, stdout);
  if (egac == 2) {
    std::fputs(usage, stdout);
    std::fputs(options, stdout);
  }
}

void HELP::version() { std::fputs(banner, stdout); }
