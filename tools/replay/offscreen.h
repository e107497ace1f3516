// A GL context with nothing on screen: EGL on Mesa's surfaceless platform, a desktop OpenGL
// (compatibility) context and a pbuffer of the picture's size, with the depth and stencil
// the program's window has. Needs no X server and no display.
#pragma once

#include <EGL/egl.h>

#include <vector>

namespace replay {

class OffscreenContext {
 public:
  // Makes the context current. Throws std::runtime_error when EGL cannot give one.
  OffscreenContext(int width, int height);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // The frame drawn, as RGB rows from the top one down.
  void readPixels(std::vector<unsigned char>& rgb) const;

 private:
  int width_, height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

// Reads the current context's colour buffer (width x height) as RGB rows, top row first.
void readFrame(int width, int height, std::vector<unsigned char>& rgb);

}  // namespace replay
