// ornilo_reference: draws the picture that ornilo draws, with the least work a frame, as the
// yardstick of the frame-time benchmark. `-T` texture mode (`-TC` with the cloud quad), `-G`
// grid mode; data read from the working directory as ornilo reads it (the CPP tree's pictures
// and grid). Same window (1280x640, same GLX attribute list), same clear colour, camera,
// projection, blending, layers and cockpit at the neutral FlightState. By day colour material
// changes no pixel (lighting is off), so it is left off.
//
// Work done once: the pictures are decoded and uploaded into one texture object each, the data
// files are parsed into one vertex buffer object, the cockpit is compiled into a display list.
// Work done every frame: the mode's GL state, clear, camera, one glDrawArrays per layer or
// grid pass, the cloud quad, the cockpit list, viewport and projection, swap, one console line,
// and a non-blocking look at the event queue (Escape ends it). Unlike ornilo it does not ask
// the server for the window size every frame (the window cannot be resized), unless the
// letter R is given too (`-TCR`, `-GR`), to measure what that round trip costs.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "WIN/cockpit.h"
#include "WIN/flavour.h"
#include "WIN/layers.h"
#include "WIN/records.h"
#include "WIN/texture.h"

namespace {

using layers::PixelLayout;
using texture::DecodedPicture;
using texture::decodePicture;
using texture::kPictureSide;

constexpr int kWidth = 1280;
constexpr int kHeight = 640;

// ornilo's attribute list, row by row.
int visualAttributes[] = {
    GLX_USE_GL, GLX_RGBA,
    GLX_RED_SIZE, 4, GLX_GREEN_SIZE, 4, GLX_BLUE_SIZE, 4, GLX_ALPHA_SIZE, 4,
    GLX_AUX_BUFFERS, 0,
    GLX_ACCUM_RED_SIZE, 0, GLX_ACCUM_GREEN_SIZE, 0, GLX_ACCUM_BLUE_SIZE, 0,
    GLX_ACCUM_ALPHA_SIZE, 0,
    GLX_BUFFER_SIZE, 24, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8,
    GLX_DOUBLEBUFFER,
    None,
};

struct Surface {
  Display* display;
  Window window;
  bool askSize;  // read the window size from the server every frame, as ornilo does
};

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "ornilo_reference: %s\n", message);
  std::exit(1);
}

Surface openWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("cannot connect to the X server");
  const Window root = XDefaultRootWindow(display);
  XVisualInfo* visual = glXChooseVisual(display, 0, visualAttributes);
  if (!visual) fail("no matching visual");
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.event_mask = KeyPressMask | KeyReleaseMask;
  const Window window =
      XCreateWindow(display, root, 0, 0, kWidth, kHeight, 2, visual->depth, InputOutput,
                    visual->visual, CWBorderPixel | CWEventMask | CWColormap, &attributes);
  XStoreName(display, window, "ornilo reference");
  XMapWindow(display, window);
  glXMakeCurrent(display, window, glXCreateContext(display, visual, nullptr, True));
  std::fprintf(stderr, "ornilo_reference: renderer %s, OpenGL %s\n", glGetString(GL_RENDERER),
               glGetString(GL_VERSION));
  return {display, window, false};
}

GLuint uploadPicture(const layers::Picture& source) {
  const DecodedPicture picture =
      decodePicture(flavour::picturePath(source).c_str(), source.layout);
  if (!picture.ok()) fail(picture.error.c_str());
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  const GLenum format = source.layout == PixelLayout::BGR ? GL_BGR : GL_BGRA;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPictureSide, kPictureSide, 0, format,
               GL_UNSIGNED_BYTE, picture.pixels.data());
  return name;
}

// A run of vertices inside the one vertex buffer.
struct Range {
  GLint first = 0;
  GLsizei count = 0;
};

// Appends the records of `path` to `vertices` (one float a field), reading through `fields`
// so that a short record carries the values before it, as ornilo reads them.
Range appendFile(const char* path, std::span<float* const> fields, std::vector<float>& vertices) {
  std::string text;
  if (!records::loadFile(path, text)) fail((std::string("cannot read ") + path).c_str());
  Range range{static_cast<GLint>(vertices.size() / fields.size()), 0};
  records::Scanner scanner(text);
  while (scanner.readRecord(fields)) {
    for (float* field : fields) vertices.push_back(*field);
    ++range.count;
  }
  return range;
}

void uploadVertices(const std::vector<float>& vertices) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(),
               GL_STATIC_DRAW);
}

void draw(GLenum primitive, Range range) {
  if (range.count > 0) glDrawArrays(primitive, range.first, range.count);
}

// The cockpit at the neutral FlightState: every value that follows the FlightState is its
// table value, and the green tint, at opacity 0, changes nothing and is left out.
GLuint compileCockpit() {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glLoadIdentity();
  glTranslatef(0, 0, -cockpit::kDistance);
  glLineWidth(2);
  glPointSize(15);
  for (const cockpit::Pass& pass : cockpit::kPasses) {
    if (pass.isTint) continue;
    glPolygonMode(GL_FRONT_AND_BACK, pass.polygonMode);
    glBegin(pass.primitive);
    for (const cockpit::Item& item : pass.items) {
      if (item.isColour)
        glColor4fv(item.value);
      else
        glVertex3fv(item.value);
    }
    glEnd();
  }
  glColor4f(1, 1, 1, 1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEndList();
  return list;
}

void worldCamera() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gluLookAt(0, 2, 20, 0, 2, -20, 0, 5, 0);
}

void project() {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(52.0, static_cast<double>(kWidth) / kHeight, 1.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Swaps, prints the frame's console line and ends the program on Escape.
void present(const Surface& w, long frame) {
  if (w.askSize) {
    XWindowAttributes attributes;
    XGetWindowAttributes(w.display, w.window, &attributes);
  }
  glXSwapBuffers(w.display, w.window);
  std::printf("frame %ld\n", frame);
  for (int pending = XPending(w.display); pending > 0; --pending) {
    XEvent event;
    XNextEvent(w.display, &event);
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) std::exit(0);
  }
}

// A textured run of the one vertex buffer: a layer of the table or the cloud quad.
struct TexturedRun {
  GLuint texture = 0;
  Range range;
};

struct Landscape {
  TexturedRun terrain[layers::kLayerCount];  // the table's layers in its drawing order
  TexturedRun cloud;
};

Landscape loadLandscape() {
  Landscape scene{};
  float record[5] = {};
  float* const fields[] = {&record[0], &record[1], &record[2], &record[3], &record[4]};
  std::vector<float> vertices;
  for (std::size_t i = 0; i < layers::kLayerCount; ++i) {
    const layers::Layer& row = layers::kLayers[i];
    scene.terrain[i].texture = uploadPicture(row.picture);
    scene.terrain[i].range = appendFile(layers::dataPath(row).c_str(), fields, vertices);
  }
  scene.cloud.texture = uploadPicture(layers::kCloud);
  scene.cloud.range = {static_cast<GLint>(vertices.size() / 5), 4};
  constexpr float kCloudQuad[] = {0, 0, 20, 4, 20,  2, 0, 20, 4, -20,
                                  2, 2, -20, 4, -20, 0, 2, -20, 4, 20};
  vertices.insert(vertices.end(), std::begin(kCloudQuad), std::end(kCloudQuad));
  uploadVertices(vertices);
  glInterleavedArrays(GL_T2F_V3F, 0, nullptr);
  return scene;
}

void draw(GLenum primitive, const TexturedRun& run) {
  glBindTexture(GL_TEXTURE_2D, run.texture);
  draw(primitive, run.range);
}

// Each frame's start: the mode's blending, depth test and clear colour, then the camera.
void beginFrame(float red, float green, float blue) {
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(red, green, blue, 0.5f);
  worldCamera();
}

[[noreturn]] void flyLandscape(const Surface& w, bool cloud) {
  const Landscape scene = loadLandscape();
  const GLuint cockpitList = compileCockpit();
  for (long frame = 1;; ++frame) {
    beginFrame(0.3f, 0.5f, 0.7f);
    glEnable(GL_TEXTURE_2D);
    for (const TexturedRun& layer : scene.terrain) draw(GL_TRIANGLES, layer);
    if (cloud) draw(GL_QUADS, scene.cloud);
    glDisable(GL_TEXTURE_2D);
    glCallList(cockpitList);
    project();
    present(w, frame);
  }
}

[[noreturn]] void flyGrid(const Surface& w) {
  float record[3] = {};
  float* const fields[] = {&record[0], &record[1], &record[2]};
  std::vector<float> vertices;
  const Range points = appendFile(flavour::gridPointsPath().c_str(), fields, vertices);
  const Range wireframe = appendFile(flavour::gridWireframePath().c_str(), fields, vertices);
  uploadVertices(vertices);
  glInterleavedArrays(GL_V3F, 0, nullptr);
  const GLuint cockpitList = compileCockpit();
  for (long frame = 1;; ++frame) {
    beginFrame(0.01f, 0.01f, 0.01f);
    glLineWidth(1);
    glPointSize(5);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(0, 0.9f, 0.9f, 1);
    draw(GL_POINTS, points);
    glColor4f(0.7f, 0.7f, 0.7f, 1);
    draw(GL_TRIANGLES, wireframe);
    glCallList(cockpitList);
    project();
    present(w, frame);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool texture = false, cloud = false, grid = false, askSize = false;
  for (int i = 1; i < argc; ++i) {
    texture = texture || std::strchr(argv[i], 'T');
    cloud = cloud || std::strchr(argv[i], 'C');
    grid = grid || std::strchr(argv[i], 'G');
    askSize = askSize || std::strchr(argv[i], 'R');
  }
  if (!texture && !grid) fail("usage: ornilo_reference -T | -TC | -G, with R: -TCR, -GR");
  Surface w = openWindow();
  w.askSize = askSize;
  if (texture) flyLandscape(w, cloud);
  flyGrid(w);
}
