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

  // The scene functions below draw into the current context. Each lists the GL state it
  // sets and leaves; state it does not name it leaves as it found it.

  // Texture mode's set-up. Enables blending (source alpha, one minus source alpha), depth
  // test and colour material; by day enables light 7 and disables lighting, by night
  // enables lighting and disables light 7. Clear colour (0.3, 0.5, 0.7, 0.5) by day,
  // (0.1, 0.2, 0.3, 0.5) by night.
  void initLand(bool night);
  // Grid mode's set-up. Enables blending (source alpha, one minus source alpha) and depth
  // test; clear colour (0.01, 0.01, 0.01, 0.5).
  void initGrid();
  // Clears colour and depth and loads the view from the FlightState's viewpoint into the
  // current matrix, which must be the modelview (GL's initial mode, and where
  // WIND::perspective leaves it). Both scene views begin with it.
  void worldCamera();
  // worldCamera, then the forest, desert and sea layers (and the cloud quad when `cloud`),
  // textured, as triangles from interleaved arrays (texture coordinate and vertex). Leaves
  // the cloud's or the last layer's texture bound and, once a layer had vertices, the vertex
  // and texture coordinate arrays enabled; ends with endLandscape.
  void Landscape(bool cloud);
  // Disables colour material, texturing and lighting: what the landscape leaves behind.
  void endLandscape();
  // worldCamera, then the grid as 5-pixel points in cyan and as a grey wireframe from
  // interleaved vertex arrays. Leaves line width 1, point size 5, polygon mode GL_LINE for
  // both faces, the colour (0.7, 0.7, 0.7, 1) and the vertex array enabled.
  void GridView();
  // Loads the cockpit's own modelview and draws its passes. Leaves line width 2, point size
  // 15, the last pass's polygon mode (GL_FILL), the colour (1, 1, 1, 1), and depth test and
  // blending disabled.
  void Cockpit();
  // Decodes the pictures and hands each to a texture object of its own (mirrored repeat,
  // linear filters); leaves the last one bound. Ends the process when a picture fails.
  void loadPNG();

  // The record that the data readers fill; fields a read does not take keep their values.
  f_float gl{};
};

// The decoded pictures of the forest, desert, cloud and sea: 128 bottom-up rows each, in
// their layer table layout (BGR for the forest, BGRA for the others), in static storage of
// that exact size, filled by loadPNG and kept for the life of the process.
extern GLubyte* const bla;
extern GLubyte* const des;
extern GLubyte* const sky;
extern GLubyte* const sea;
