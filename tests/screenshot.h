// Reading a program's window from outside the program, over the X protocol: finding it on
// its server, taking pictures of it, and the colour of a pixel of such a picture.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace test {

// The only top-level window on the server: the program's (0 when there is none or more).
inline Window programWindowOn(Display* display) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  const Window found = count == 1 ? children[0] : 0;
  XFree(children);
  return found;
}

// A connection of its own to an X server on which one program shows its window, to take
// pictures of that window.
class WindowReader {
 public:
  explicit WindowReader(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ != nullptr) window_ = programWindowOn(display_);
    if (window_ == 0) return;
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    width_ = attributes.width;
    height_ = attributes.height;
  }
  ~WindowReader() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // Connected, and the server shows exactly one top-level window.
  bool found() const { return window_ != 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The whole window as it is now, or null; free it with XDestroyImage.
  XImage* shot() const {
    return XGetImage(display_, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  int width_ = 0, height_ = 0;
};

struct Rgb {
  int r, g, b;
};

// The colour at (x, y) from the top left of `image`, whatever the visual's channel masks.
inline Rgb pixelOf(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  const auto channel = [&](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<int>((pixel >> shift) & mask);
  };
  return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

// The pixels of the one program window on `display` as it is now, RGB rows from the top;
// empty when there is no such window.
inline std::vector<unsigned char> windowPixels(const std::string& display) {
  const WindowReader reader(display);
  std::vector<unsigned char> pixels;
  XImage* shot = reader.found() ? reader.shot() : nullptr;
  for (int y = 0; shot && y < reader.height(); ++y) {
    for (int x = 0; x < reader.width(); ++x) {
      const Rgb rgb = pixelOf(shot, x, y);
      pixels.insert(pixels.end(), {static_cast<unsigned char>(rgb.r), static_cast<unsigned char>(rgb.g),
                                   static_cast<unsigned char>(rgb.b)});
    }
  }
  if (shot) XDestroyImage(shot);
  return pixels;
}

}  // namespace test
