// Real key and pointer events from an X server, through the event pump into the FlightState.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

// True when some key of the display's keyboard gives `keysym` without Shift.
bool someKeyGivesUnshifted(Display* display, unsigned long keysym) {
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  XKeyEvent press{};
  press.type = KeyPress;
  press.display = display;
  for (int code = first; code <= last; ++code) {
    press.keycode = static_cast<unsigned>(code);
    if (XLookupKeysym(&press, 0) == keysym) return true;
  }
  return false;
}

// What the key table counts as unshifted is what the private server's keyboard (a US
// layout on 105 keys) gives without Shift, for every keysym that some key gives at all.
TEST(KeyTable, UnshiftedKeysymsAreThoseTheKeyboardGivesWithoutShift) {
  Display* display = XOpenDisplay(test::programWindow().display().c_str());
  ASSERT_NE(display, nullptr);
  std::vector<unsigned long> keysyms = {XK_Tab, XK_ISO_Left_Tab, XK_F1, XK_Escape, XK_Agrave};
  for (unsigned long keysym = XK_space; keysym <= XK_asciitilde; ++keysym) keysyms.push_back(keysym);
  for (unsigned long keysym = XK_KP_Space; keysym <= XK_KP_9; ++keysym) keysyms.push_back(keysym);
  int checked = 0;
  for (unsigned long keysym : keysyms) {
    if (XKeysymToKeycode(display, keysym) == 0) continue;
    ++checked;
    EXPECT_EQ(flight::isUnshifted(keysym), someKeyGivesUnshifted(display, keysym))
        << XKeysymToString(keysym);
  }
  EXPECT_GT(checked, 100);
  XCloseDisplay(display);
  static_assert(!flight::isUnshifted(XK_R) && flight::isUnshifted(XK_r));
}

// The key tables of the documents, row by row, as the key table says they read.
struct KeyRow {
  std::string key;     // the X name of the keysym, which xdotool takes too
  std::string effect;  // the effects of the key's rows, joined by commas
};

// `amount` for a table: `minus` stands for the minus sign; an added amount shows its sign.
std::string formatAmount(const flight::KeyBinding& binding, const std::string& minus) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::fabs(binding.amount));
  const std::string sign = binding.amount < 0                        ? minus
                           : binding.action == flight::KeyAction::Add ? "+"
                                                                     : "";
  return sign + text;
}

std::vector<KeyRow> keyRows(const std::string& minus) {
  std::vector<KeyRow> rows;
  for (const flight::KeyBinding& binding : flight::kKeyBindings) {
    std::string effect(binding.effect);
    const size_t placeholder = effect.find("{}");
    if (placeholder != std::string::npos)
      effect.replace(placeholder, 2, formatAmount(binding, minus));
    const std::string key = XKeysymToString(binding.keysym);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const KeyRow& r) { return r.key == key; });
    if (row != rows.end()) {
      row->effect += ", " + effect;
    } else {
      rows.push_back({key, effect});
    }
  }
  return rows;
}

// The lines of `document` after the line `header`, up to the first that `isRow` refuses.
std::string linesAfter(const std::string& document, const std::string& header,
                       bool (*isRow)(const std::string&)) {
  std::istringstream lines(document);
  std::string line, text;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (inside && !isRow(line)) break;
    if (inside) text += line + "\n";
    inside = inside || line == header;
  }
  return text;
}

std::string fromRows(const std::vector<KeyRow>& rows, const std::string& start,
                     const std::string& separator, const std::string& end) {
  std::string text;
  for (const KeyRow& row : rows) text += start + row.key + separator + row.effect + end + "\n";
  return text;
}

// The README's key table and the manual page's read exactly as the key table says, row
// for row; a failure shows the rows to paste.
TEST(KeyDocuments, TheKeyTablesOfTheReadmeAndTheManualPageAreTheKeyTable) {
  struct Document {
    const char* name;
    std::string path;
    std::string header;  // the table's header line, after which its rows follow
    bool (*isRow)(const std::string&);
    std::string expected;
  };
  const Document documents[] = {
      {"README.md", test::kRoot + "/README.md", "| Key | Effect |",
       [](const std::string& line) { return line.rfind("|", 0) == 0; },
       "|---|---|\n" + fromRows(keyRows("\u2212"), "| ", " | ", " |")},
      {"ornilo.1", test::kRoot + "/ornilo.1", "Key|Effect",
       [](const std::string& line) { return line != ".TE"; },
       fromRows(keyRows("\\-"), "", "|", "")},
  };
  for (const Document& document : documents) {
    EXPECT_EQ(linesAfter(test::readFile(document.path), document.header, document.isRow),
              document.expected)
        << document.name << ": the rows after '" << document.header << "' should read\n"
        << document.expected;
  }
}

// fly's help names the keys a script can press: every bound key, in the table's order.
TEST(KeyDocuments, FlysHelpNamesEveryBoundKey) {
  const test::RunResult help = test::run({test::kRoot + "/tools/fly", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const size_t from = help.out.find("key name:");
  const size_t to = help.out.find("hold NAME");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << help.out;
  std::istringstream words(help.out.substr(from + 9, to - from - 9));
  std::string named, word;
  while (words >> word) named += word + " ";
  std::string expected;
  for (const KeyRow& row : keyRows("-")) expected += row.key + " ";
  EXPECT_EQ(named, expected);
}

}  // namespace
