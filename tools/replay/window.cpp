/*
 * Opens a fixed-size GLX window and gathers its input for a loop that asks for it. The constructor
 * leaves the GL context current, so drawing can start at once. pollEvents drains the X connection
 * through handle, which fills the key queue and sets the close flag; the loop then reads these
 * with takeKeys and shouldClose.
 */
#include "tools/replay/window.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <stdexcept>

#include "WIN/win.h"

namespace replay {

ReplayWindow::ReplayWindow(int width, int height, const std::string& title)
    : width_(width), height_(height) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr)
    throw std::runtime_error("cannot open the display '" +
                             std::string(XDisplayName(nullptr)) +
                             "'; --record and --shot need none");
  const Window root = XDefaultRootWindow(display_);
  // The visual of the program's own window: the frames are drawn the same way.
  XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), att);
  if (visual == nullptr) throw std::runtime_error("the display has no GLX visual for the scene");
  // A window whose visual differs from its parent's needs a colormap made for that visual, or the
  // server refuses to create it.
  colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap_;
  attributes.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, visual->depth, InputOutput,
                          visual->visual, CWColormap | CWEventMask, &attributes);
  XSizeHints size{};
  size.flags = PSize | PMinSize | PMaxSize;
  // Equal minimum and maximum ask the window manager not to resize the window, as width() and
  // height() keep the values given here.
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  XSetWMNormalHints(display_, window_, &size);
  deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  // With this protocol set, the window manager's close button sends a ClientMessage that handle
  // recognises, instead of cutting the connection.
  XSetWMProtocols(display_, window_, &deleteWindow_, 1);
  setTitle(title);
  XMapWindow(display_, window_);
  context_ = glXCreateContext(display_, visual, nullptr, True);
  // Freed before the context is tested, so the failing path releases it too.
  XFree(visual);
  if (context_ == nullptr) throw std::runtime_error("the display gives no GL context");
  glXMakeCurrent(display_, window_, context_);
}

ReplayWindow::~ReplayWindow() {
  // The context is released before it is destroyed, and the connection closes last because every
  // call above it needs it.
  glXMakeCurrent(display_, None, nullptr);
  if (context_ != nullptr) glXDestroyContext(display_, context_);
  if (window_ != 0) XDestroyWindow(display_, window_);
  if (colormap_ != 0) XFreeColormap(display_, colormap_);
  XCloseDisplay(display_);
}

void ReplayWindow::setTitle(const std::string& title) {
  XStoreName(display_, window_, title.c_str());
  // Xlib buffers requests; the flush sends the new title now rather than with some later call.
  XFlush(display_);
}

void ReplayWindow::handle(XEvent& event) {
  switch (event.type) {
    case KeyPress: {
      const bool shift = (event.xkey.state & ShiftMask) != 0;
      keys_.push_back({XLookupKeysym(&event.xkey, 0), shift});
      break;
    }
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) closeRequested_ = true;
      break;
    case DestroyNotify:
      closeRequested_ = true;
      break;
    default:
      break;
  }
}

void ReplayWindow::pollEvents(double seconds) {
  XFlush(display_);
  // Events may already sit in Xlib's own queue, where poll cannot see them, so XPending is asked
  // before sleeping. Keys not yet taken also prevent the wait.
  if (seconds > 0 && XPending(display_) == 0 && keys_.empty()) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    // The wait is in whole milliseconds: 0.04 s becomes 40, and less than 0.001 s becomes no wait.
    poll(&connection, 1, static_cast<int>(seconds * 1000));
  }
  // XNextEvent blocks on an empty queue, so it is called only while something is pending.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

std::vector<Key> ReplayWindow::takeKeys() {
  std::vector<Key> keys;
  // The swap empties the queue, so each key press is handed out once.
  keys.swap(keys_);
  return keys;
}

void ReplayWindow::swapBuffers() { glXSwapBuffers(display_, window_); }

}  // namespace replay
