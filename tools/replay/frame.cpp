#include "tools/replay/frame.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "WIN/flight.h"
#include "WIN/opengl.h"

namespace replay {
namespace {

FLY scene;  // the program's scene functions, and the record its readers fill

// The glider marker, in its own axes (x right, y up, -z ahead), one unit long from nose to
// tail: wings, a body and a fin, as triangles.
struct Corner {
  GLfloat x, y, z;
};
constexpr Corner kGlider[] = {
    // wings
    {0.0f, 0.0f, -0.30f}, {-0.80f, 0.02f, 0.00f}, {0.80f, 0.02f, 0.00f},
    {-0.80f, 0.02f, 0.00f}, {0.80f, 0.02f, 0.00f}, {0.0f, 0.0f, 0.05f},
    // body
    {0.0f, 0.04f, -0.50f}, {-0.05f, 0.0f, 0.50f}, {0.05f, 0.0f, 0.50f},
    // tail plane
    {0.0f, 0.02f, 0.35f}, {-0.25f, 0.02f, 0.50f}, {0.25f, 0.02f, 0.50f},
    // fin
    {0.0f, 0.0f, 0.30f}, {0.0f, 0.22f, 0.50f}, {0.0f, 0.0f, 0.50f},
};
// The marker's length against the chase distance: large enough to read as a glider.
constexpr double kGliderOfChase = 0.12;

void setFlightState(const CameraState& camera) {
  yaw = static_cast<float>(camera.yaw);
  pitch = static_cast<float>(camera.pitch);
  roll = static_cast<float>(camera.roll);
  planeX = static_cast<float>(camera.planeX);
  planeY = static_cast<float>(camera.planeY);
  planeZ = static_cast<float>(camera.planeZ);
}

void project(const PilotView& pilot, int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(52.0, static_cast<double>(width) / height, nearPlane(pilot), 100.0);
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

double gliderLength(double unitsPerMetre) { return kGliderOfChase * chaseDistance(unitsPerMetre); }

void drawGlider(const Point& position, const Attitude& attitude, double length,
                const std::array<float, 3>& colour) {
  glPushMatrix();
  glTranslated(position.x, position.y, position.z);
  glRotated(-attitude.heading, 0, 1, 0);
  glRotated(attitude.climb, 1, 0, 0);
  glRotated(-attitude.bank, 0, 0, 1);
  glScaled(length, length, length);
  glDisable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColor4f(colour[0], colour[1], colour[2], 1.0f);
  glBegin(GL_TRIANGLES);
  for (const Corner& c : kGlider) glVertex3f(c.x, c.y, c.z);
  glEnd();
  glColor4f(1, 1, 1, 1);
  glPopMatrix();
}

double nearPlane(const PilotView& pilot) {
  if (pilot.view == View::Cockpit) return 1.0;
  return std::min(1.0, chaseDistance(pilot.unitsPerMetre) * 0.25);
}

SceneRenderer::SceneRenderer(SceneOptions options) : options_(options) { scene.loadPNG(); }

void SceneRenderer::draw(const PilotView& pilot, int width, int height,
                         const std::function<void()>& inWorld) {
  setFlightState(pilot.camera);
  project(pilot, width, height);
  scene.initLand(options_.night);
  scene.Landscape(options_.clouds);
  if (inWorld) {
    inWorld();
    scene.initLand(options_.night);
    scene.endLandscape();
  }
  if (pilot.view == View::Chase) {
    drawGlider(pilot.position, pilot.attitude, gliderLength(pilot.unitsPerMetre), pilot.colour);
  } else {
    glPushMatrix();
    scene.Cockpit();
    glPopMatrix();
  }
}

}  // namespace replay
