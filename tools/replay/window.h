// The replay's window on the user's display: a GLX window of its own, made with the visual
// the program asks for. Like a small GLFW: the platform layer never calls the replay;
// key presses wait in a queue, and closing the window sets a flag that the loop polls.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace replay {

struct Key {
  unsigned long keysym;  // without Shift: XK_Tab for Tab and Shift+Tab alike
  bool shift;
};

class ReplayWindow {
 public:
  // Opens the window and makes its context current. Throws std::runtime_error.
  ReplayWindow(int width, int height, const std::string& title);
  ~ReplayWindow();
  ReplayWindow(const ReplayWindow&) = delete;
  ReplayWindow& operator=(const ReplayWindow&) = delete;

  void setTitle(const std::string& title);
  // Moves the pending events into the queue; waits up to `seconds` for one when the queue
  // and the connection are both empty (0: never waits).
  void pollEvents(double seconds = 0.0);
  // The key presses queued since the last call.
  std::vector<Key> takeKeys();
  bool shouldClose() const { return closeRequested_; }
  void swapBuffers();
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void handle(XEvent& event);

  Display* display_ = nullptr;
  Window window_ = 0;
  Colormap colormap_ = 0;
  GLXContext context_ = nullptr;
  Atom deleteWindow_ = 0;
  int width_, height_;
  bool closeRequested_ = false;
  std::vector<Key> keys_;
};

}  // namespace replay
