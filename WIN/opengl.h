// The scene: key bindings, each mode's GL set-up, the world camera, the landscape layers,
// the grid view and the cockpit, and the start-up loading of the pictures. main calls the
// drawing once per frame; the event pump hands it the X events.
#pragma once

#include <GL/gl.h>
#include <X11/Xlib.h>

class FLY {
 public:
  struct f_texture {
    GLfloat s, t;
  };
  struct f_triangles {
    GLfloat x, y, z;
  };
  struct f_float {
    f_texture tex;
    f_triangles tri;
  };

  // Applies a key press or release to the FlightState; Escape ends the program.
  void process_event(XEvent report);
  // Texture mode's GL state and clear colour, by day or by night.
  void initLand(bool night);
  // Grid mode's GL state and clear colour.
  void initGrid();
  // Clears, applies the world camera, draws forest, desert, sea and optionally the clouds.
  void Landscape(bool cloud);
  // Clears, applies the world camera, draws the grid as points and as wireframe.
  void GridView();
  // Draws the cockpit in front of the viewer, then turns depth test and blending off.
  void Cockpit();
  // Decodes the four pictures and hands them to GL once.
  void loadPNG();

  // Clears the buffers and sets the modelview to the view from the FlightState's viewpoint;
  // both scene views begin with it.
  void worldCamera();

  // The record that the data readers fill; fields a read does not take keep their values.
  f_float gl{};
};

// The decoded pictures: 128 bottom-up rows, BGR for the forest, BGRA for the others.
extern GLubyte* bla;
extern GLubyte* des;
extern GLubyte* sky;
extern GLubyte* sea;
