#include "WIN/opengl.h"

#include <GL/glu.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "WIN/cockpit.h"
#include "WIN/flavour.h"
#include "WIN/flight.h"
#include "WIN/layers.h"
#include "WIN/texture.h"
#include "WIN/vertexfile.h"
#include "WIN/win.h"

WIND wind1;  // closes the window on Escape
PNG png2;    // decodes the pictures

namespace {

using layers::PixelLayout;
using texture::kPictureSide;

// The GL pixel format of a decoded picture's layout.
constexpr GLenum glFormat(PixelLayout layout) {
  return layout == PixelLayout::BGR ? GL_BGR : GL_BGRA;
}

using layers::kPictureCount;

constexpr std::size_t readingPlace(std::string_view name) {
  for (std::size_t i = 0; i < kPictureCount; ++i)
    if (layers::kPictures[i].name == name) return i;
  throw "no picture of that name";
}

// Each decoded picture lives in static storage of its layout's exact size for the life of
// the program: decoded into once, handed to GL once, never a heap block.
template <std::size_t Place>
GLubyte decodedPixels[texture::pictureBytes(layers::kPictures[Place].layout)];

template <std::size_t... Place>
constexpr std::array<GLubyte*, kPictureCount> storageOf(std::index_sequence<Place...>) {
  return {decodedPixels<Place>...};
}
constexpr std::array<GLubyte*, kPictureCount> kStorage =
    storageOf(std::make_index_sequence<kPictureCount>());

constexpr GLubyte* storageNamed(std::string_view name) { return kStorage[readingPlace(name)]; }

}  // namespace

constinit GLubyte* const bla = storageNamed("forest");
constinit GLubyte* const des = storageNamed("desert");
constinit GLubyte* const sky = storageNamed("cloud");
constinit GLubyte* const sea = storageNamed("sea");

namespace {

// One picture: what the table says of it, where its decoded pixels are, and its texture
// object.
struct Picture {
  layers::Picture source;
  GLubyte* pixels;
  GLuint texture = 0;
};

constexpr std::array<Picture, kPictureCount> picturesInReadingOrder() {
  std::array<Picture, kPictureCount> pictures{};
  for (std::size_t i = 0; i < kPictureCount; ++i) pictures[i] = {layers::kPictures[i], kStorage[i]};
  return pictures;
}
constinit std::array<Picture, kPictureCount> pictures = picturesInReadingOrder();

Picture& pictureNamed(std::string_view name) { return pictures[readingPlace(name)]; }
Picture& cloudPicture = pictures[readingPlace(layers::kCloud.name)];

// A terrain layer of the table: its data file, parsed, and the picture it is textured with.
struct Layer {
  explicit Layer(const layers::Layer& row)
      : path(layers::dataPath(row)), file(path.c_str()), picture(pictureNamed(row.picture.name)) {}
  Layer(const Layer&) = delete;  // `file` points into `path`

  std::string path;
  VertexFile file;
  const Picture& picture;
};

template <std::size_t... Row>
std::array<Layer, sizeof...(Row)> layersOfTheTable(std::index_sequence<Row...>) {
  return {Layer(layers::kLayers[Row])...};
}
// In the table's order, which draws the translucent layers after the opaque ones.
std::array<Layer, layers::kLayerCount> sceneLayers =
    layersOfTheTable(std::make_index_sequence<layers::kLayerCount>());

const std::string gridPointsPath = flavour::gridPointsPath();
const std::string gridWireframePath = flavour::gridWireframePath();
VertexFile gridPoints(gridPointsPath.c_str());
VertexFile gridWireframe(gridWireframePath.c_str());

struct CloudCorner {
  GLfloat s, t, x, y, z;
};
constexpr CloudCorner kCloudQuad[] = {
    {0, 0, 20, 4, 20},
    {2, 0, 20, 4, -20},
    {2, 2, -20, 4, -20},
    {0, 2, -20, 4, 20},
};

void upload(Picture& picture) {
  glGenTextures(1, &picture.texture);
  glBindTexture(GL_TEXTURE_2D, picture.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPictureSide, kPictureSide, 0,
               glFormat(picture.source.layout), GL_UNSIGNED_BYTE, picture.pixels);
}

// Draws the vertices of `file`, laid out as `layout` says, as `primitive`.
void drawVertices(const VertexFile& file, GLenum layout, GLenum primitive) {
  if (file.vertexCount() == 0) return;
  glInterleavedArrays(layout, 0, file.vertices().data());
  glDrawArrays(primitive, 0, file.vertexCount());
}

void drawCloud() {
  glBindTexture(GL_TEXTURE_2D, cloudPicture.texture);
  glBegin(GL_QUADS);
  for (const CloudCorner& corner : kCloudQuad) {
    glTexCoord2f(corner.s, corner.t);
    glVertex3f(corner.x, corner.y, corner.z);
  }
  glEnd();
}

void issue(const cockpit::Item& item) {
  using namespace cockpit;
  float v[4] = {item.value[0], item.value[1], item.value[2], item.value[3]};
  if (item.isColour) {
    for (int i = 0; i < 3; ++i) {
      if (item.follow & DimmedByVA1) v[i] = v[i] - VA1;
      if (item.follow & DimmedByVA8) v[i] = v[i] - VA8;
    }
    if (item.follow & AlphaMinusNightV) v[3] = v[3] - nightV;
    glColor4f(v[0], v[1], v[2], v[3]);
  } else {
    if (item.follow & RaisedByRootY) v[1] = rootY + v[1];
    if (item.follow & PushedByViewZ) v[2] = v[2] - viewZ;
    glVertex3f(v[0], v[1], v[2]);
  }
}

// The green tint has opacity -nightV; at zero or below it changes no pixel, and nothing
// drawn after it needs its depth, so it is left out.
bool tintIsInvisible(const cockpit::Pass& pass) {
  return pass.isTint && 0.0f - nightV <= 0.0f;
}

}  // namespace

void FLY::process_event(XEvent report) {
  if (report.type != KeyPress && report.type != KeyRelease) return;
  if (flight::applyKey(XLookupKeysym(&report.xkey, 0))) wind1.closeWin();
}

void FLY::initLand(bool night) {
  glEnable(GL_BLEND);
  glEnable(GL_LIGHT7);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_COLOR_MATERIAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (night) {
    glClearColor(0.1f, 0.2f, 0.3f, 0.5f);
    glDisable(GL_LIGHT7);
  } else {
    glClearColor(0.3f, 0.5f, 0.7f, 0.5f);
    glDisable(GL_LIGHTING);
  }
}

void FLY::initGrid() {
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.01f, 0.01f, 0.01f, 0.5f);
}

void FLY::worldCamera() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gluLookAt(0, 2, 20, 0, 2, -20, 0, 5, 0);
  glRotatef(-roll, 0, 0, 1);
  glRotatef(-yaw, 0, 1, 0);
  glRotatef(-pitch, 1, 0, 0);
  glTranslatef(-planeX, -planeY, -planeZ);
}

void FLY::Landscape(bool cloud) {
  worldCamera();
  float* const fields[] = {&gl.tex.s, &gl.tex.t, &gl.tri.x, &gl.tri.y, &gl.tri.z};
  for (Layer& layer : sceneLayers) layer.file.refresh(fields);
  glEnable(GL_TEXTURE_2D);
  for (const Layer& layer : sceneLayers) {
    glBindTexture(GL_TEXTURE_2D, layer.picture.texture);
    drawVertices(layer.file, GL_T2F_V3F, GL_TRIANGLES);
  }
  if (cloud) drawCloud();
  endLandscape();
}

void FLY::endLandscape() {
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
}

void FLY::GridView() {
  worldCamera();
  glLineWidth(1);
  glPointSize(5);
  float* const fields[] = {&gl.tri.x, &gl.tri.y, &gl.tri.z};
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor4f(0, 0.9f, 0.9f, 1);
  gridPoints.refresh(fields);
  drawVertices(gridPoints, GL_V3F, GL_POINTS);
  glColor4f(0.7f, 0.7f, 0.7f, 1);
  gridWireframe.refresh(fields);
  drawVertices(gridWireframe, GL_V3F, GL_TRIANGLES);
}

void FLY::Cockpit() {
  // The exact inverse of the world camera, then the cockpit's distance: the model stays in
  // front of the viewer whatever the angles and the position are.
  glLoadIdentity();
  glTranslatef(0, 0, viewZ - cockpit::kDistance);
  glLineWidth(2);
  glPointSize(15);
  for (const cockpit::Pass& pass : cockpit::kPasses) {
    if (tintIsInvisible(pass)) continue;
    glPolygonMode(GL_FRONT_AND_BACK, pass.polygonMode);
    glBegin(pass.primitive);
    for (const cockpit::Item& item : pass.items) issue(item);
    glEnd();
  }
  glColor4f(1, 1, 1, 1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
}

void FLY::loadPNG() {
  for (Picture& picture : pictures) {
    png2.read_png(flavour::picturePath(picture.source).c_str(), picture.pixels,
                  picture.source.layout);
    upload(picture);
  }
}
