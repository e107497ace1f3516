/*
 * Writes fixed texts to standard output, the full help being the usage followed by the option
 * list.
 */
#include "WIN/help.h"

#include <cstdio>

#include "ornilo/version.h"

namespace {

// fputs adds no line end, so each text carries its own.
constexpr const char* kUsage =
    "usage: ornilo [ -F ][ -T ][ -G ][ -C ][ -N ][ -h ][ -v ]\n"
    "\n";

constexpr const char* kOptions =
    "               -F          Fullscreen\n"
    "               -T          Texture\n"
    "               -G          Grid\n"
    "               -C          Cloud\n"
    "               -N          Night\n"
    "\n"
    "               -h          Display the Help Messages\n"
    "               -v          Ornilo Version \n"
    "\n";

// ORNILO_VERSION must be a string literal to join the text around it.
constexpr const char* kBanner = "ornilo " ORNILO_VERSION "\n";

}  // namespace

void HELP::Desk(int egac) {
  if (egac == 1) std::fputs(kUsage, stdout);
  if (egac == 2) {
    std::fputs(kUsage, stdout);
    std::fputs(kOptions, stdout);
  }
}

void HELP::version() { std::fputs(kBanner, stdout); }
