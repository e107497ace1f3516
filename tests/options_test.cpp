#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WIN/options.h"

namespace {

Options scan(const std::vector<std::string>& arguments) {
  std::vector<const char*> pointers;
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  return options::scanArguments(static_cast<int>(pointers.size()), pointers.data());
}

Options with(std::initializer_list<bool Options::*> flags) {
  Options options;
  for (auto flag : flags) options.*flag = true;
  return options;
}

struct ScanCase {
  const char* name;
  std::vector<std::string> arguments;
  Options expected;
};

TEST(ArgumentScan, EveryCharacterOfEveryArgumentCounts) {
  const std::string longPath = std::string(99, 'x') + "C";
  const ScanCase cases[] = {
      {"plain path", {"/usr/bin/ornilo"}, {}},
      {"argument 0 counts", {"./CPP/ornilo"}, with({&Options::cloud})},
      {"argument 0 with h", {"/home/ornilo"}, with({&Options::fhelp})},
      {"-FT", {"ornilo", "-FT"}, with({&Options::wide, &Options::texture})},
      {"FT", {"ornilo", "FT"}, with({&Options::wide, &Options::texture})},
      {"xTx", {"ornilo", "xTx"}, with({&Options::texture})},
      {"-F -T", {"ornilo", "-F", "-T"}, with({&Options::wide, &Options::texture})},
      {"-f -t sets nothing", {"ornilo", "-f", "-t", "-g", "-c", "-n", "-H", "-V"}, {}},
      {"every letter", {"ornilo", "FTGCNhv"},
       with({&Options::wide, &Options::texture, &Options::grid, &Options::cloud,
             &Options::night, &Options::fhelp, &Options::fversion})},
      {"repeated letters", {"ornilo", "-TT", "T"}, with({&Options::texture})},
      {"bytes above 127 and digits", {"ornilo", "\xc3\x89\xff" "123-"}, {}},
      {"100-character path ending in C", {longPath}, with({&Options::cloud})},
      {"empty argument", {"ornilo", ""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.arguments), c.expected) << c.name;
}

TEST(ArgumentScan, EmptyVectorSetsNothing) {
  EXPECT_EQ(options::scanArguments(0, nullptr), Options{});
}

}  // namespace
