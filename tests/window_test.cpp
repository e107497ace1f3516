// The program's window as another X client sees it, and the window manager's close button.
// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "ornilo/version.h"
#include "tests/support.h"

namespace {

// A running flight and an X connection of our own to inspect its window.
class RunningFlight {
 public:
  explicit RunningFlight(const std::vector<std::string>& arguments) {
    test::RunOptions options;
    options.env["DISPLAY"] = server.display();
    flight = test::startProgram(test::kProgramCPP, arguments, options);
    EXPECT_TRUE(flight->waitForLines(2));
    display = XOpenDisplay(server.display().c_str());
    window = findWindow();
  }
  ~RunningFlight() { XCloseDisplay(display); }

  test::XServer server;
  std::unique_ptr<test::Child> flight;
  Display* display = nullptr;
  Window window = 0;

 private:
  Window findWindow() {
    test::RunOptions options;
    options.env["DISPLAY"] = server.display();
    auto found = test::run({"/usr/bin/xdotool", "search", "--name", "DIDOZOREZ"}, options);
    return std::stoul(found.out);
  }
};

// The window's name as XFetchName or its icon name as XGetIconName reads it.
std::string nameOf(Display* display, Window window, Status (*fetch)(Display*, Window, char**)) {
  char* name = nullptr;
  fetch(display, window, &name);
  std::string result = name ? name : "";
  XFree(name);
  return result;
}

TEST(Window, ManagedWindowHasItsTitleFixedSizeAndHints) {
  RunningFlight run({"-T"});
  EXPECT_EQ(nameOf(run.display, run.window, XFetchName), "[ DIDOZOREZ - " ORNILO_VERSION " ]");
  EXPECT_EQ(nameOf(run.display, run.window, XGetIconName), "[ DIDOZOREZ - " ORNILO_VERSION " ]");
  XWindowAttributes attributes;
  XGetWindowAttributes(run.display, run.window, &attributes);
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 640);
  EXPECT_EQ(attributes.border_width, 2);
  EXPECT_FALSE(attributes.override_redirect);
  // This connection selects nothing, so every selected event is the program's.
  EXPECT_EQ(attributes.all_event_masks, KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                                  ButtonReleaseMask | EnterWindowMask |
                                                  LeaveWindowMask);
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(run.display, run.window, &hints, &supplied));
  EXPECT_EQ(hints.flags, PSize | PMinSize | PMaxSize);
  EXPECT_EQ(hints.min_width, 1280);
  EXPECT_EQ(hints.max_width, 1280);
  EXPECT_EQ(hints.min_height, 640);
  EXPECT_EQ(hints.max_height, 640);
}

TEST(Window, FullScreenCoversScreenZeroAndGrabsTheKeyboard) {
  RunningFlight run({"-FG"});
  XWindowAttributes attributes;
  XGetWindowAttributes(run.display, run.window, &attributes);
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 1024);
  EXPECT_TRUE(attributes.override_redirect);
  // Another client cannot take the keyboard while the program holds it.
  EXPECT_EQ(XGrabKeyboard(run.display, DefaultRootWindow(run.display), False, GrabModeAsync,
                          GrabModeAsync, CurrentTime),
            AlreadyGrabbed);
  // Keys reach the program wherever the pointer is.
  test::xdotool(run.server.display(), {"mousemove", "1279", "1023", "key", "Escape"});
  auto result = run.flight->wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(result.out.rfind('\n') + 1), " 1280x1024 screen ");
}

// Sends the window a ClientMessage of type `type` whose first word is WM_DELETE_WINDOW.
void sendDeleteWindow(const RunningFlight& run, const char* type) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = run.window;
  message.xclient.message_type = XInternAtom(run.display, type, False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = XInternAtom(run.display, "WM_DELETE_WINDOW", False);
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(run.display, run.window, False, NoEventMask, &message);
  XFlush(run.display);
}

TEST(Window, CloseButtonEndsTheProgramLikeEscape) {
  RunningFlight run({"-T"});
  // The same words in a message of another type are no close request.
  sendDeleteWindow(run, "ORNILO_OTHER_MESSAGE");
  int lines = 0;
  for (char c : run.flight->out()) lines += c == '\n';
  EXPECT_TRUE(run.flight->waitForLines(lines + 30)) << "the program ended";

  sendDeleteWindow(run, "WM_PROTOCOLS");
  auto result = run.flight->wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.substr(result.out.rfind('\n') + 1), " 1280x640 screen ");
}

}  // namespace
