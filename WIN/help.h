// The fixed console texts: usage, full help and version banner, printed by main only when
// no frame loop runs.
#pragma once

class HELP {
 public:
  // Prints the usage for egac 1, the full help for egac 2, nothing otherwise.
  void Desk(int egac);
  // Prints the version banner.
  void version();
};
