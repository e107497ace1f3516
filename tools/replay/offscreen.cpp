/*
 * Builds an EGL display, pbuffer and desktop OpenGL context, and copies finished frames out of it.
 * The constructor runs the EGL calls in the order they depend on each other and leaves the context
 * current for the drawing that follows; a step that fails ends in fail(), which throws. readPixels
 * passes the stored size to readFrame, which works on whatever context is current.
 */
#include "tools/replay/offscreen.h"

#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace replay {
namespace {

// Reads the error of the latest EGL call, so no other EGL call may come between the failure and
// this one. A refusal that is no EGL error, such as a config search with no match, shows 0x3000,
// EGL's success code.
[[noreturn]] void fail(const std::string& what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  throw std::runtime_error("cannot draw off screen: " + what + " (EGL error " + code + ")");
}

// The surfaceless platform: Mesa renders without a display server, in software here.
EGLDisplay surfacelessDisplay() {
  const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) fail("EGL has no eglGetPlatformDisplayEXT");
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// As the program's window asks: RGBA, depth 24, stencil 8.
constexpr EGLint kConfigAttributes[] = {
    EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
    EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
    EGL_RED_SIZE, 8,
    EGL_GREEN_SIZE, 8,
    EGL_BLUE_SIZE, 8,
    EGL_ALPHA_SIZE, 8,
    EGL_DEPTH_SIZE, 24,
    EGL_STENCIL_SIZE, 8,
    EGL_NONE,
};

constexpr EGLint kContextAttributes[] = {
    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
    EGL_NONE,
};

}  // namespace

OffscreenContext::OffscreenContext(int width, int height) : width_(width), height_(height) {
  display_ = surfacelessDisplay();
  if (display_ == EGL_NO_DISPLAY) fail("no surfaceless EGL display");
  if (!eglInitialize(display_, nullptr, nullptr)) fail("EGL does not start");
  // Comes before eglCreateContext, which makes a context for the bound API; EGL's default is
  // OpenGL ES.
  if (!eglBindAPI(EGL_OPENGL_API)) fail("EGL has no desktop OpenGL");
  EGLConfig config;
  EGLint count = 0;
  // A search that matches nothing still succeeds, with a count of 0, so both are tested before
  // config is used.
  if (!eglChooseConfig(display_, kConfigAttributes, &config, 1, &count) || count == 0)
    fail("no RGBA pbuffer with a depth and stencil buffer");
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, size);
  if (surface_ == EGL_NO_SURFACE) fail("no pbuffer of " + std::to_string(width) + "x" + std::to_string(height));
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, kContextAttributes);
  if (context_ == EGL_NO_CONTEXT) fail("no OpenGL compatibility context");
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) fail("the context cannot be made current");
}

OffscreenContext::~OffscreenContext() {
  // Released first, because EGL puts off destroying a context or surface that is still current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  eglTerminate(display_);
}

void OffscreenContext::readPixels(std::vector<unsigned char>& rgb) const {
  readFrame(width_, height_, rgb);
}

void readFrame(int width, int height, std::vector<unsigned char>& rgb) {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  rgb.resize(row * static_cast<std::size_t>(height));
  // GL pads rows to 4 bytes by default: a row 18 pixels wide is 54 bytes but would take 56 and
  // overrun the tightly sized buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // GL's rows start at the bottom; pictures and videos start at the top.
  std::vector<unsigned char> swap(row);
  // Swaps rows from the outside in. Of 5 rows, 0 and 4 then 1 and 3 change places, and row 2
  // stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    unsigned char* a = rgb.data() + row * static_cast<std::size_t>(top);
    unsigned char* b = rgb.data() + row * static_cast<std::size_t>(bottom);
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
}

}  // namespace replay
