/*
 * Opens an X window with a double-buffered OpenGL context, sets its projection, pumps its events
 * and tears it down. createWin must come first, as it fills the shared display, window and context
 * handles the other methods use. eventloop hands waiting events to fly1, but a close request ends
 * the program through closeWin. Set-up failures caught here print a message and exit with status
 * 1.
 */
#include "WIN/win.h"

#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>

#include "WIN/flavour.h"
#include "WIN/opengl.h"
#include "ornilo/version.h"

// Sized attributes are name and value pairs, bare names mean true, and None ends the list for
// glXChooseVisual.
GLint att[28] = {
    GLX_USE_GL,
    GLX_RGBA,
    GLX_RED_SIZE, 4,
    GLX_GREEN_SIZE, 4,
    GLX_BLUE_SIZE, 4,
    GLX_ALPHA_SIZE, 4,
    GLX_AUX_BUFFERS, 0,
    GLX_ACCUM_RED_SIZE, 0,
    GLX_ACCUM_GREEN_SIZE, 0,
    GLX_ACCUM_BLUE_SIZE, 0,
    GLX_ACCUM_ALPHA_SIZE, 0,
    GLX_BUFFER_SIZE, 24,
    GLX_DEPTH_SIZE, 24,
    GLX_STENCIL_SIZE, 8,
    GLX_DOUBLEBUFFER,
    None,
};
XVisualInfo* vi;
Colormap cmap;
XSetWindowAttributes swa;
Window windows;
GLXContext glc;
XWindowAttributes gwa;
XEvent xev;

FLY fly1;  // receives the events of the pump

namespace {

Display* display;
Window monitor;
unsigned int width;
unsigned int height;
XSizeHints sizeh;
Atom wmProtocols;     // the type of the window manager's protocol messages
Atom wmDeleteWindow;  // the window manager's close button

// The window's title and its icon's name.
constexpr const char* sname = "[ DIDOZOREZ - " ORNILO_VERSION " ]";
constexpr const char* nicon = "[ DIDOZOREZ - " ORNILO_VERSION " ]";
constexpr long kSelectedEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                 ButtonReleaseMask | EnterWindowMask | LeaveWindowMask;

[[noreturn]] void failWith(const char* message) {
  std::printf("\n%s\n\n", message);
  std::exit(1);
}

// The window manager's close button: a WM_PROTOCOLS message naming WM_DELETE_WINDOW.
bool isCloseRequest(const XEvent& event) {
  return event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
         static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow;
}

}  // namespace

void WIND::createWin(bool wide) {
  display = XOpenDisplay(nullptr);
  if (!display) failWith("Cannot connect to x server");
  monitor = XDefaultRootWindow(display);
  vi = glXChooseVisual(display, 0, att);
  if (!vi) failWith("No matching visual");
  cmap = XCreateColormap(display, monitor, vi->visual, AllocNone);
  if (cmap == 0) failWith("Cannot create colormap");

  if (wide) {
    width = XDisplayWidth(display, 0);
    height = XDisplayHeight(display, 0);
    swa.override_redirect = True;
    // A window manager leaves an override-redirect window alone and gives it no focus, so the
    // keyboard is grabbed through the root window.
    XGrabKeyboard(display, monitor, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  } else {
    width = 1280;
    height = 640;
    swa.override_redirect = False;
  }
  sizeh.flags = PSize | PMinSize | PMaxSize;
  sizeh.min_width = sizeh.max_width = width;
  sizeh.min_height = sizeh.max_height = height;
  swa.colormap = cmap;
  swa.event_mask = kSelectedEvents;

  // The visual may differ from the parent's, and X then demands an explicit border and colour map;
  // border_pixel is 0 because swa is a zeroed global.
  windows = XCreateWindow(display, monitor, 0, 0, width, height, 2, vi->depth, InputOutput,
                          vi->visual, CWBorderPixel | CWOverrideRedirect | CWEventMask | CWColormap,
                          &swa);
  XSetStandardProperties(display, windows, sname, nicon, None, nullptr, 0, &sizeh);
  XStoreName(display, windows, sname);
  wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Without this registration a window manager typically closes the window by cutting the
  // connection, and closeWin would not run.
  XSetWMProtocols(display, windows, &wmDeleteWindow, 1);
  XMapWindow(display, windows);
  glc = glXCreateContext(display, vi, nullptr, True);
  // The visual info was needed for the colour map, the window and the context only.
  XFree(vi);
  vi = nullptr;
  if (!glc) failWith("Cannot create GL context");
  glXMakeCurrent(display, windows, glc);
}

void WIND::perspective() {
  XGetWindowAttributes(display, windows, &gwa);
  glViewport(0, 0, gwa.width, gwa.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The cast keeps the fraction: 1920 by 1080 gives about 1.78, where integer division would give
  // 1.
  gluPerspective(52.0, static_cast<double>(gwa.width) / gwa.height, 1.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glXSwapBuffers(display, windows);
  std::fputs(flavour::sizeReport(gwa.width, gwa.height).text, stdout);
}

// Takes only the events counted on entry and returns at once when there are none; later arrivals
// wait for the next call.
void WIND::eventloop() {
  XFlush(display);
  int events = XPending(display);
  while (events-- > 0) {
    XNextEvent(display, &xev);
    if (isCloseRequest(xev)) closeWin();
    fly1.process_event(xev);
  }
}

// The context is released before it is destroyed, and the display closes last because the calls
// before it need the connection. Does not return.
void WIND::closeWin() {
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, glc);
  XDestroyWindow(display, windows);
  XCloseDisplay(display);
  std::exit(0);
}

Display* WIND::connection() const { return display; }
