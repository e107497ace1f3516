// Real key and pointer events from an X server, through the event pump into the FlightState.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "WIN/flight.h"
#include "tests/window.h"

namespace {

using test::resetFlightState;

// Sends `keys` through xdotool, then pumps events until `settled` holds or two seconds pass,
// and a little longer to catch anything that should not have arrived.
template <typename Settled>
void sendAndPump(const std::vector<std::string>& keys, Settled settled) {
  const auto& server = test::programWindow();
  std::vector<std::string> arguments = {"mousemove", "100", "100"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  ASSERT_EQ(test::xdotool(server.display(), arguments), 0);
  WIND window;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!settled() && std::chrono::steady_clock::now() < deadline) {
    window.eventloop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 20; ++i) {
    window.eventloop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct KeyCase {
  const char* key;  // xdotool's name
  std::vector<std::pair<float*, float>> expected;  // after one press and one release
};

const KeyCase kKeyCases[] = {
    {"Up", {{&pitch, -0.1f - 0.1f}}},
    {"Down", {{&pitch, 0.1f + 0.1f}}},
    {"Left", {{&roll, 0.2f + 0.2f}}},
    {"Right", {{&roll, -0.2f - 0.2f}}},
    {"e", {{&yaw, 0.1f + 0.1f}}},
    {"q", {{&yaw, -0.1f - 0.1f}}},
    {"a", {{&planeX, -0.02f - 0.02f}}},
    {"d", {{&planeX, 0.02f + 0.02f}}},
    {"w", {{&planeY, 0.01f + 0.01f}}},
    {"s", {{&planeY, -0.01f - 0.01f}}},
    {"b", {{&planeZ, 0.02f + 0.02f}}},
    {"space", {{&planeZ, -0.02f - 0.02f}}},
    {"y", {{&viewZ, -0.5f}}},
    {"n", {{&nightV, -0.2f}}},
    {"m", {{&nightV, 0.2f}}},
    {"F1", {{&rootY, -0.6f}}},
    {"F2", {{&rootY, 0.6f}}},
    {"F3", {{&VA1, 0.1f}, {&VA8, 0.89f}}},
    {"F4", {{&VA1, -0.1f}, {&VA8, -0.89f}}},
};

bool matches(const KeyCase& c) {
  for (const auto& [value, expected] : c.expected)
    if (*value != expected) return false;
  return true;
}

void expectOnly(const KeyCase& c) {
  for (float* value : test::kFlightState) {
    float expected = 0;
    for (const auto& [target, v] : c.expected)
      if (target == value) expected = v;
    EXPECT_EQ(*value, expected) << "key " << c.key;
  }
}

TEST(Keys, PressAndReleaseEachApplyTheKeysChange) {
  for (const KeyCase& c : kKeyCases) {
    resetFlightState();
    sendAndPump({"key", c.key}, [&] { return matches(c); });
    expectOnly(c);
  }
}

TEST(Keys, ModifiersChangeNothing) {
  const KeyCase e = {"e", {{&yaw, 0.2f}}};
  resetFlightState();
  sendAndPump({"key", "shift+e"}, [&] { return matches(e); });
  expectOnly(e);
  resetFlightState();
  sendAndPump({"key", "Caps_Lock", "e", "Caps_Lock"}, [&] { return matches(e); });
  expectOnly(e);
}

TEST(Keys, SetKeysStoreTheLastValue) {
  resetFlightState();
  sendAndPump({"key", "y", "x", "m", "n", "F3", "F4"},
              [&] { return nightV == -0.2f && VA1 == -0.1f; });
  EXPECT_EQ(viewZ, 0.0f);
  EXPECT_EQ(nightV, -0.2f);
  EXPECT_EQ(VA1, -0.1f);
  EXPECT_EQ(VA8, -0.89f);
}

TEST(Keys, OtherKeysAndThePointerChangeNothing) {
  resetFlightState();
  bool never = false;
  sendAndPump({"key", "KP_Up", "KP_Left", "Return", "F5", "F12", "1", "z", "Shift_L",
               "click", "1", "click", "3", "click", "4", "mousemove", "2000", "900",
               "mousemove", "100", "100"},
              [&] { return never; });
  const KeyCase nothing = {"none", {}};
  expectOnly(nothing);
}

TEST(Keys, SeveralQueuedKeysAreAllAppliedInOneFrame) {
  resetFlightState();
  test::programWindow();
  test::xdotool(test::programWindow().display(),
                {"mousemove", "100", "100", "key", "Left", "Left", "Left"});
  // Everything queued before the pump runs is handled by that one call.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WIND().eventloop();
  EXPECT_EQ(roll, 0.2f + 0.2f + 0.2f + 0.2f + 0.2f + 0.2f);
}

// The words of `text`: its runs of letters, digits and underscores.
std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (char c : text + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  return words;
}

// The text of `document` from the line starting with `from` up to the next line starting
// with `to`.
std::string section(const std::string& document, const std::string& from, const std::string& to) {
  std::istringstream lines(document);
  std::string line, text;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (inside && line.rfind(to, 0) == 0) break;
    if (line.rfind(from, 0) == 0) inside = true;
    if (inside) text += line + "\n";
  }
  return text;
}

// What follows the first `marker` in `text`; empty without one.
std::string after(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? "" : text.substr(at + marker.size());
}

// The first cell of each row of a table whose cells are split by '|'; rows start with
// `rowStart` ("|" in Markdown, nothing in a tbl table).
std::string firstCells(const std::string& table, const std::string& rowStart) {
  std::istringstream lines(table);
  std::string line, cells;
  while (std::getline(lines, line)) {
    if (line.rfind(rowStart, 0) != 0 || line.find('|', rowStart.size()) == std::string::npos)
      continue;
    cells += line.substr(rowStart.size(), line.find('|', rowStart.size()) - rowStart.size()) + "\n";
  }
  return cells;
}

// Each key of the key table is named where a user looks for the keys: the README's key
// table, the manual page's, and the list of key names in tools/fly's help.
TEST(KeyDocuments, EveryBoundKeyIsNamedInEachDocument) {
  const test::RunResult flyHelp = test::run({test::kRoot + "/tools/fly", "--help"});
  ASSERT_EQ(flyHelp.status, 0) << flyHelp.err;
  struct Document {
    const char* name;
    std::set<std::string> keyNames;
  };
  const Document documents[] = {
      {"README.md key table",
       wordsOf(firstCells(section(test::readFile(test::kRoot + "/README.md"), "### Keys", "#"), "|"))},
      {"ornilo.1 KEYS table",
       wordsOf(firstCells(section(test::readFile(test::kRoot + "/ornilo.1"), ".SH KEYS", ".SH"), ""))},
      {"tools/fly --help key names", wordsOf(after(section(flyHelp.out, "  key NAME", "  hold NAME"),
                                                   "key name:"))},
  };
  std::set<unsigned long> keys;
  for (const flight::KeyBinding& binding : flight::kKeyBindings) keys.insert(binding.keysym);
  for (const Document& document : documents) {
    ASSERT_FALSE(document.keyNames.empty()) << document.name << " not found";
    for (unsigned long key : keys) {
      const char* name = XKeysymToString(key);
      ASSERT_NE(name, nullptr) << key;
      EXPECT_TRUE(document.keyNames.count(name)) << name << " is missing from " << document.name;
    }
  }
}

}  // namespace
