// The window system: the one X11 window with its GLX context, the per-frame projection and
// buffer swap with the size report, the non-blocking event pump, and the shutdown.
// main opens the window and drives the frame; the key bindings close it on Escape.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class WIND {
 public:
  // Connects to the display, picks the visual, creates and maps the window (full screen
  // without the window manager and with the keyboard grabbed when `wide`), makes the GL
  // context current. On failure prints its message and ends the process with status 1.
  void createWin(bool wide);
  // Viewport and 52-degree projection from the window's current size, buffer swap, and the
  // size report (no line end).
  void perspective();
  // Hands every event pending now to the key bindings; never waits.
  void eventloop();
  // Releases the context, destroys the window, closes the display, exits with status 0.
  [[noreturn]] void closeWin();
  // The open display connection (null before createWin).
  Display* connection() const;
};

// Window state shared with the rest of the program, valid from createWin until exit.
extern GLint att[28];
extern XVisualInfo* vi;  // freed (null) once the context exists
extern Colormap cmap;
extern XSetWindowAttributes swa;
extern Window windows;
extern GLXContext glc;
extern XWindowAttributes gwa;
extern XEvent xev;
