/*
 * Draws the replay's extras with fixed-function OpenGL, in two passes a frame. The constructor
 * turns each pilot's fixes into vertex, colour and ground-height arrays once, so a frame mostly
 * picks ranges of them. drawInWorld comes first, under the scene's own matrices, and draws tracks,
 * thermals, other gliders and the drop line; with several pilots it also saves those matrices.
 * drawOnTop then switches to pixel coordinates and draws labels, barograph, readout and standings,
 * the labels by projecting through the saved matrices. Both passes change GL state and reset just
 * part of it.
 */
#include "tools/replay/overlay.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tools/replay/font.h"

namespace replay {
namespace {

// The colours are red, green, blue and alpha, with alpha not multiplied in, as the blend function
// GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA expects.
constexpr float kFaintTrack[] = {1.0f, 1.0f, 1.0f, 0.35f};
constexpr float kThermalColour[] = {1.0f, 0.85f, 0.1f, 0.55f};
constexpr float kDropLineColour[] = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr float kShadowColour[] = {0.05f, 0.05f, 0.05f, 0.7f};
constexpr float kPanelColour[] = {0.0f, 0.0f, 0.0f, 0.5f};
constexpr float kGroundColour[] = {0.45f, 0.33f, 0.2f, 0.9f};
constexpr float kCursorColour[] = {1.0f, 0.85f, 0.1f, 1.0f};
constexpr float kThermalShade[] = {1.0f, 0.45f, 0.1f, 0.35f};
constexpr float kTextColour[] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kTextShadow[] = {0.0f, 0.0f, 0.0f, 0.9f};
constexpr int kPadding = 4;  // font pixels around the readout's text
constexpr double kBarographShare = 0.16;  // of the picture's height
constexpr std::size_t kStandingRows = 10;  // the group's standings: the leaders and the followed

// Quads, four corners of x, y each, drawn in one call.
struct Quads {
  std::vector<float> corners;
  // The corners go round the rectangle, as GL_QUADS needs; row by row they would make a bow tie.
  void add(float x0, float y0, float x1, float y1) {
    corners.insert(corners.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
  }
  // Needs GL_VERTEX_ARRAY enabled, which beginPicturePlane does. GL reads the corners at the draw
  // call, so they must live until then. One quad is 8 floats, so 4 vertices.
  void draw(const float* colour) const {
    if (corners.empty()) return;
    glColor4fv(colour);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 2));
  }
};

// The font as a texture: each glyph in a cell of kCellWidth x kCellHeight texels, lit texels
// opaque, so that a glyph is one textured quad (the software rasteriser pays for every
// primitive, however small).
constexpr int kCellWidth = 8, kCellHeight = 16, kCellsAcross = 16, kAtlasSide = 128;
static_assert(kCellWidth >= kGlyphWidth && kCellHeight >= kGlyphHeight);
// The atlas has 128 / 16 = 8 rows of 16 cells, so the highest slot that fits is 127.
static_assert((kBoxGlyph / kCellsAcross + 1) * kCellHeight <= kAtlasSide);

// Needs a current context. Text::add works out texture coordinates from the same cell layout, so
// the two must change together.
GLuint makeFontTexture() {
  std::vector<unsigned char> texels(kAtlasSide * kAtlasSide, 0);
  for (int slot = 0; slot <= kBoxGlyph; ++slot) {
    const char c = slot == kBoxGlyph ? '\x7f' : static_cast<char>(kFirstGlyph + slot);
    // Slot 35, for example, is column 3 of row 2, so its cell starts at texel (24, 32).
    const int x0 = slot % kCellsAcross * kCellWidth, y0 = slot / kCellsAcross * kCellHeight;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column)
        if (glyphPixel(c, column, row)) texels[(y0 + row) * kAtlasSide + x0 + column] = 255;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // There is just one level, and GL's default minifying filter wants mipmaps: without this the
  // texture would be incomplete and not applied. Nearest also keeps the font's pixels sharp when
  // enlarged.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An alpha texture leaves the colour to glColor under GL_MODULATE, so one atlas serves text of
  // any colour as well as its shadow.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSide, kAtlasSide, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               texels.data());
  return texture;
}

// Text as textured quads: x, y, s, t at each corner.
struct Text {
  std::vector<float> corners;
  // `text`, `scale` pixels a font pixel, its first glyph's top-left at (left, top) of a
  // picture `height` pixels high (GL counts rows from the bottom).
  void add(std::string_view text, int left, int top, int scale, int height) {
    const float y1 = static_cast<float>(height - top), y0 = y1 - kGlyphHeight * scale;
    for (std::size_t n = 0; n < text.size(); ++n) {
      const int slot = glyphSlot(text[n]);
      const float s0 = static_cast<float>(slot % kCellsAcross * kCellWidth) / kAtlasSide;
      const float s1 = s0 + static_cast<float>(kGlyphWidth) / kAtlasSide;
      const float t0 = static_cast<float>(slot / kCellsAcross * kCellHeight) / kAtlasSide;
      const float t1 = t0 + static_cast<float>(kGlyphHeight) / kAtlasSide;
      const float x0 = static_cast<float>(left + static_cast<int>(n) * kAdvance * scale);
      const float x1 = x0 + kGlyphWidth * scale;
      // The glyph's top row was uploaded first, so t grows downwards while y grows upwards: the
      // bottom corners, y0, take t1 and the top ones t0.
      corners.insert(corners.end(), {x0, y0, s0, t1, x1, y0, s1, t1, x1, y1, s1, t0, x0, y1, s0, t0});
    }
  }
  void draw(GLuint font, const float* colour) const {
    if (corners.empty()) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4fv(colour);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), corners.data());
    // Position and texture coordinates are interleaved, four floats a corner, so s and t start two
    // floats in.
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), corners.data() + 2);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 4));
    // Switched off again because Quads and the barograph draw untextured through the vertex array
    // alone.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
  }
};

// Makes one GL unit one pixel, with the origin at the bottom left. It overwrites both matrices
// without saving them, which is why drawInWorld takes copies for the labels. With depth testing
// off, whatever is drawn later covers what came before.
void beginPicturePlane(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Left enabled, a colour array would override the glColor calls the panels and text rely on.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
}

// The last fix at or before `seconds`.
std::size_t fixBefore(const std::vector<WorldFix>& fixes, double seconds) {
  // The fixes must be in order of time. With fixes at 0, 10 and 20 s, a time of 10 gives index 1,
  // 25 gives 2, and -5 gives 0, so a time before the start falls back to the first fix.
  const auto after = std::upper_bound(fixes.begin(), fixes.end(), seconds,
                                      [](double t, const WorldFix& f) { return t < f.seconds; });
  return after == fixes.begin() ? 0 : static_cast<std::size_t>(after - fixes.begin()) - 1;
}

// Clamped before scaling, so the result fits a byte: 0.5 becomes 128 and 1.2 becomes 255.
unsigned char byte(float value) {
  return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
}

// The legend's ends: the climb scale in the readout's unit.
std::string legendEnd(double climb, Units units) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f", climb * systemOf(units).climbPerMetreSecond);
  return text;
}

}  // namespace

TextLayout readoutLayout(int width, int height) {
  // One font pixel grows by a picture pixel for each 320 of the height or half the width,
  // whichever is smaller. At 1280x640 the scale is 2 and the margins are 16 pixels; a 16x16
  // picture would round to 0 and is held at 1.
  const int scale = std::max(1, static_cast<int>(std::lround(std::min(width / 2, height) / 320.0)));
  return {scale, 2 * kPadding * scale, 2 * kPadding * scale};
}

// Making the font texture needs a current GL context. The arrays are computed once here, so a
// pilot's fixes must not change afterwards.
Overlay::Overlay(Overlays shown, Units units, const dem::WorldLocation& location,
                 const std::vector<Pilot>& pilots)
    : shown_(shown), units_(units), location_(location), pilots_(pilots), font_(makeFontTexture()) {
  lines_.reserve(pilots.size());
  for (const Pilot& pilot : pilots) {
    const std::vector<WorldFix>& fixes = pilot.path.fixes();
    Line line;
    line.positions.reserve(fixes.size() * 3);
    line.climbs.reserve(fixes.size() * 4);
    line.groundMetres.reserve(fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      line.positions.insert(line.positions.end(), {static_cast<float>(fixes[i].x),
                                                   static_cast<float>(fixes[i].y),
                                                   static_cast<float>(fixes[i].z)});
      // Climbs are looked up by the index of the path's fix, so the flight and the path must hold
      // the same fixes in the same order.
      const Rgb colour = climbColour(pilot.flight.climbAtFixes()[i]);
      line.climbs.insert(line.climbs.end(), {byte(colour.r), byte(colour.g), byte(colour.b), 255});
      line.groundMetres.push_back(metresOf(ground_.yAt(fixes[i].x, fixes[i].z)));
    }
    // Needs at least one fix, as min_element on an empty list gives nothing to dereference.
    line.lowest = *std::min_element(line.groundMetres.begin(), line.groundMetres.end());
    for (const FlightFix& f : pilot.flight.fixes()) line.lowest = std::min(line.lowest, f.metres);
    // At least a metre above the lowest point, so the barograph never divides by a zero height
    // range.
    line.highest = std::max(pilot.flight.highestMetres(), line.lowest + 1.0);
    lines_.push_back(std::move(line));
  }
}

// The inverse of metresOf. With a base of 200 m, 0.01 units a metre and an exaggeration of 2, 700
// m lies at y = 10, and metresOf(10) gives 700 again.
double Overlay::worldY(double metres) const {
  return (metres - location_.baseMetres) * location_.unitsPerMetre * location_.exaggeration;
}

double Overlay::metresOf(double y) const {
  return y / (location_.unitsPerMetre * location_.exaggeration) + location_.baseMetres;
}

double Overlay::groundMetresAt(const Point& position) const {
  return metresOf(ground_.yAt(position.x, position.z));
}

// Must be called while the scene's matrices are set, and before drawOnTop in the same frame, whose
// labels use the matrices and viewport read here.
void Overlay::drawInWorld(const PilotView& view, const Group& group, double seconds) const {
  if (!shown_.track) return;
  if (pilots_.size() > 1) {  // for the labels over the other gliders
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview_.data());
    glGetDoublev(GL_PROJECTION_MATRIX, projection_.data());
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
  }
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (std::size_t i = 0; i < pilots_.size(); ++i) {
    // The followed pilot is left out of this loop and gets the fuller track, with climb colours
    // and thermals, below.
    if (i == group.followed || !group.shown[i]) continue;
    drawFlown(i, seconds);
    const FlightPath& path = pilots_[i].path;
    const Rgb c = pilots_[i].colour;
    drawGlider(path.positionAt(seconds), path.attitudeAt(seconds), gliderLength(location_.unitsPerMetre),
               {c.r, c.g, c.b});
  }
  if (group.shown[group.followed]) {
    drawTrack(group.followed, seconds);
    drawThermals(group.followed);
  }
  // Outside the test above, so hiding the followed pilot removes its track and thermals but keeps
  // the drop line.
  drawDropLine(view);
  glDisableClientState(GL_COLOR_ARRAY);
  glLineWidth(1);
  glPointSize(1);
  glColor4f(1, 1, 1, 1);
}

void Overlay::drawTrack(std::size_t pilot, double seconds) const {
  const Line& line = lines_[pilot];
  const FlightPath& path = pilots_[pilot].path;
  const std::vector<WorldFix>& fixes = path.fixes();
  const std::size_t now = fixBefore(fixes, seconds);
  const Point at = path.positionAt(seconds);
  glVertexPointer(3, GL_FLOAT, 0, line.positions.data());
  // Still to fly: faint and thin (GL's cheapest lines), from the fix before the pilot on.
  glLineWidth(1);
  glColor4fv(kFaintTrack);
  // With 100 fixes and now at 40, this strip takes the 60 vertices 40 to 99 and the climb strip
  // the 41 vertices 0 to 40; they share fix 40, so no gap shows. At the last fix a single vertex
  // remains, which draws no line.
  glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(now), static_cast<GLsizei>(fixes.size() - now));
  // Flown: by climb, up to the fix before the pilot, then on to the pilot.
  glLineWidth(2);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, line.climbs.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(now + 1));
  glDisableClientState(GL_COLOR_ARRAY);
  // The current colour is undefined after drawing with a colour array, so it is set anew. The
  // piece from the last fix to the pilot's position between fixes takes that fix's climb colour.
  const unsigned char* c = &line.climbs[now * 4];
  glColor4ub(c[0], c[1], c[2], 255);
  glBegin(GL_LINES);
  glVertex3f(line.positions[now * 3], line.positions[now * 3 + 1], line.positions[now * 3 + 2]);
  glVertex3d(at.x, at.y, at.z);
  glEnd();
}

void Overlay::drawFlown(std::size_t pilot, double seconds) const {
  const Line& line = lines_[pilot];
  const FlightPath& path = pilots_[pilot].path;
  // A pilot who has not started has no line yet, though drawInWorld still draws the glider waiting
  // at its position.
  if (seconds <= path.start()) return;
  const std::size_t now = fixBefore(path.fixes(), seconds);
  const Point at = path.positionAt(seconds);
  const Rgb c = pilots_[pilot].colour;
  glLineWidth(1);
  glColor4f(c.r, c.g, c.b, 0.9f);
  glVertexPointer(3, GL_FLOAT, 0, line.positions.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(now + 1));
  glBegin(GL_LINES);
  glVertex3f(line.positions[now * 3], line.positions[now * 3 + 1], line.positions[now * 3 + 2]);
  glVertex3d(at.x, at.y, at.z);
  glEnd();
}

void Overlay::drawThermals(std::size_t pilot) const {
  const Flight& flight = pilots_[pilot].flight;
  glLineWidth(2);
  glColor4fv(kThermalColour);
  glBegin(GL_LINES);
  for (const Thermal& thermal : flight.thermals()) {
    // North is towards negative z: 500 m north at 0.01 units a metre is z = -5. Heights go through
    // worldY instead, which adds the exaggeration.
    const double x = thermal.east * location_.unitsPerMetre, z = -thermal.north * location_.unitsPerMetre;
    // first and last index the flight's fixes, so the upright line spans the heights where the
    // climb began and ended.
    glVertex3d(x, worldY(flight.fixes()[thermal.first].metres), z);
    glVertex3d(x, worldY(flight.fixes()[thermal.last].metres), z);
  }
  glEnd();
}

void Overlay::drawDropLine(const PilotView& view) const {
  if (!shown_.track) return;
  const Point& p = view.position;
  const double ground = ground_.yAt(p.x, p.z);
  glLineWidth(1);
  glColor4fv(kDropLineColour);
  glBegin(GL_LINES);
  glVertex3d(p.x, p.y, p.z);
  glVertex3d(p.x, ground, p.z);
  glEnd();
  glPointSize(6);
  glColor4fv(kShadowColour);
  glBegin(GL_POINTS);
  // Raised a little off the ground, because at equal depth the terrain could hide the point under
  // the depth test.
  glVertex3d(p.x, ground + 1e-3, p.z);
  glEnd();
}

void Overlay::drawOnTop(const PilotView& view, const Group& group, double seconds, int width,
                        int height) const {
  const bool several = pilots_.size() > 1;
  // Returns before touching GL state when there is nothing to draw. Labels need both the track
  // overlay and several pilots, the same condition under which drawInWorld saved the matrices.
  if (!shown_.readout && !shown_.barograph && !(shown_.track && several)) return;
  beginPicturePlane(width, height);
  // Labels go first, so the panels cover a number that falls behind them.
  if (shown_.track && several) drawLabels(group, seconds, width, height);
  if (shown_.barograph) drawBarograph(group.followed, seconds, width, height);
  if (shown_.readout) {
    drawReadout(group, seconds, view.position, width, height);
    if (several) drawStandings(group, seconds, width, height);
  }
  glLineWidth(1);
  glColor4f(1, 1, 1, 1);
}

void Overlay::drawReadout(const Group& group, double seconds, const Point& position, int width,
                          int height) const {
  const Pilot& pilot = pilots_[group.followed];
  const Flight::Readout readout = pilot.flight.readoutAt(seconds, groundMetresAt(position));
  std::vector<std::string> lines = readoutLines(readout, units_, pilot.utcOffsetHours);
  // Inserted before anything is measured, so the panel's width and height allow for the name.
  if (pilots_.size() > 1) lines.insert(lines.begin(), std::to_string(group.followed + 1) + " " + pilot.name);
  const TextLayout layout = readoutLayout(width, height);
  const int s = layout.scale;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, textWidth(line));
  const int legendTop = layout.top + static_cast<int>(lines.size()) * kLineHeight * s + 2 * s;
  // Widths here are in font pixels and are scaled by s on use. The minimum of 20 characters leaves
  // room for the three legend labels when the lines are short.
  const int legendWidth = std::max(widest, 20 * kAdvance);
  const int bottom = legendTop + 3 * s + kLineHeight * s;
  Quads panel;
  // Layout positions count down from the top while GL counts up, so the panel's lower edge is the
  // height less bottom.
  panel.add(static_cast<float>(layout.left - kPadding * s), static_cast<float>(height - bottom - kPadding * s),
            static_cast<float>(layout.left + legendWidth * s + kPadding * s),
            static_cast<float>(height - layout.top + kPadding * s));
  panel.draw(kPanelColour);
  // The climb scale: sink blue through white to climb red, its ends and middle named.
  const int stripes = 48;
  const float bar = static_cast<float>(legendWidth * s) / stripes;
  for (int i = 0; i < stripes; ++i) {
    // Samples each stripe at its middle: the first is at -0.979 of the scale and the last at
    // +0.979, symmetric about zero.
    const Rgb c = climbColour(kClimbScale * (2.0 * (i + 0.5) / stripes - 1.0));
    const float colour[] = {c.r, c.g, c.b, 1.0f};
    Quads stripe;
    stripe.add(layout.left + i * bar, static_cast<float>(height - legendTop - 3 * s),
               layout.left + (i + 1) * bar, static_cast<float>(height - legendTop));
    stripe.draw(colour);
  }
  Text text, shadow;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int top = layout.top + static_cast<int>(n) * kLineHeight * s;
    text.add(lines[n], layout.left, top, s, height);
    shadow.add(lines[n], layout.left + s, top + s, s, height);
  }
  const std::string low = legendEnd(-kClimbScale, units_), high = legendEnd(kClimbScale, units_);
  const std::string unit = systemOf(units_).climb;
  const int labelTop = legendTop + 4 * s;
  text.add(low, layout.left, labelTop, s, height);
  // Halved before scaling, so the label starts on a whole font pixel like the other text.
  text.add("0 " + unit, layout.left + (legendWidth - textWidth("0 " + unit)) / 2 * s, labelTop, s, height);
  text.add(high, layout.left + (legendWidth - textWidth(high)) * s, labelTop, s, height);
  // The shadows, one font pixel right and down, must be drawn before the text they lie under.
  shadow.draw(font_, kTextShadow);
  text.draw(font_, kTextColour);
}

// The group's standings in the top right corner, each pilot's line in its colour.
void Overlay::drawStandings(const Group& group, double seconds, int width, int height) const {
  // The order is kept because lines[n] is matched with order[n] below to find its pilot's colour.
  const std::vector<Standing> order = leaders(standings(pilots_, group.shown, seconds, group.rank),
                                              group.followed, kStandingRows);
  const std::vector<std::string> lines = standingLines(pilots_, order, units_);
  if (lines.empty()) return;
  const TextLayout layout = readoutLayout(width, height);
  const int s = layout.scale;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, textWidth(line));
  // Aligned to the right with the same margin the readout has on the left: 1280 wide, margin 16,
  // scale 2 and a widest line of 100 give 1280 - 16 - 200 = 1064.
  const int left = width - layout.left - widest * s;
  const int bottom = layout.top + static_cast<int>(lines.size()) * kLineHeight * s;
  Quads panel;
  panel.add(static_cast<float>(left - kPadding * s), static_cast<float>(height - bottom - kPadding * s),
            static_cast<float>(width - layout.left + kPadding * s),
            static_cast<float>(height - layout.top + kPadding * s));
  panel.draw(kPanelColour);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // A draw call takes one colour, so each line gets its own pair of texts. The followed pilot's
    // line is white instead of its own colour.
    Text text, shadow;
    const int top = layout.top + static_cast<int>(n) * kLineHeight * s;
    text.add(lines[n], left, top, s, height);
    shadow.add(lines[n], left + s, top + s, s, height);
    const Rgb c = pilots_[order[n].pilot].colour;
    const float colour[] = {c.r, c.g, c.b, 1.0f};
    shadow.draw(font_, kTextShadow);
    text.draw(font_, order[n].pilot == group.followed ? kTextColour : colour);
  }
}

// Each shown pilot's number over its glider, where the world pass put it on the picture.
void Overlay::drawLabels(const Group& group, double seconds, int width, int height) const {
  const int s = readoutLayout(width, height).scale;
  const double lift = gliderLength(location_.unitsPerMetre) * 0.6;
  for (std::size_t i = 0; i < pilots_.size(); ++i) {
    if (!group.shown[i] || i == group.followed) continue;
    const Point p = pilots_[i].path.positionAt(seconds);
    double x = 0, y = 0, depth = 0;
    // Projects a point a little above the glider through the world pass's matrices. A depth
    // outside 0 to 1 means it lies behind the camera or beyond the clip planes, where x and y
    // would put a misleading number on the picture.
    if (gluProject(p.x, p.y + lift, p.z, modelview_.data(), projection_.data(), viewport_.data(),
                   &x, &y, &depth) != GL_TRUE || depth <= 0 || depth >= 1)
      continue;
    const std::string number = std::to_string(i + 1);
    Text text, shadow;
    const int left = static_cast<int>(x) - textWidth(number) * s / 2;
    // gluProject's y counts from the bottom and Text::add wants the top, so the glyph height comes
    // off as well, which sets the number's lower edge at the projected point.
    const int top = height - static_cast<int>(y) - kGlyphHeight * s;
    text.add(number, left, top, s, height);
    shadow.add(number, left + s, top + s, s, height);
    const Rgb c = pilots_[i].colour;
    const float colour[] = {c.r, c.g, c.b, 1.0f};
    shadow.draw(font_, kTextShadow);
    text.draw(font_, colour);
  }
}

void Overlay::drawBarograph(std::size_t pilot, double seconds, int width, int height) const {
  const Flight& flight = pilots_[pilot].flight;
  const Line& line = lines_[pilot];
  const std::vector<double>& groundUnderFixes = line.groundMetres;
  const std::vector<FlightFix>& fixes = flight.fixes();
  // At a height of 640 the strip is 102.4 pixels; below 150 it stays at 24.
  const double strip = std::max(24.0, height * kBarographShare);
  const double left = 8, right = width - 8.0, bottom = 6, top = bottom + strip;
  const double margin = (line.highest - line.lowest) * 0.08;
  const double low = line.lowest - margin, high = line.highest + margin;
  // The tiny minimum keeps xOf from dividing by zero for a flight with a single fix or no
  // duration.
  const double start = fixes.front().seconds, span = std::max(1e-9, flight.duration());
  const auto xOf = [&](double t) { return static_cast<float>(left + (t - start) / span * (right - left)); };
  const auto yOf = [&](double m) { return static_cast<float>(bottom + (m - low) / (high - low) * strip); };

  Quads panel;
  panel.add(static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
            static_cast<float>(top));
  panel.draw(kPanelColour);
  Quads shades;
  for (const Thermal& thermal : flight.thermals())
    shades.add(xOf(thermal.startSeconds), static_cast<float>(bottom), xOf(thermal.endSeconds),
               static_cast<float>(top));
  shades.draw(kThermalShade);

  // A point every other column at most: a long flight costs no more than a short one.
  const std::size_t step = std::max<std::size_t>(1, 2 * fixes.size() / static_cast<std::size_t>(width));
  std::vector<float> ground, altitude;
  for (std::size_t i = 0; i < fixes.size(); i += step) {
    const float x = xOf(fixes[i].seconds);
    // Each fix adds a point on the strip's floor and one at ground height, which the triangle
    // strip joins into a filled profile. The ground heights were stored by the path's fixes, so
    // the same index must mean the same fix here.
    ground.insert(ground.end(), {x, static_cast<float>(bottom), x, yOf(groundUnderFixes[i])});
    altitude.insert(altitude.end(), {x, yOf(fixes[i].metres)});
  }
  glColor4fv(kGroundColour);
  glVertexPointer(2, GL_FLOAT, 0, ground.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(ground.size() / 2));
  glLineWidth(std::max(1.0f, static_cast<float>(height) / 400.0f));
  glColor4f(1, 1, 1, 1);
  glVertexPointer(2, GL_FLOAT, 0, altitude.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(altitude.size() / 2));
  // Pilots share one clock, so the moment can lie outside this flight; the cursor then rests at
  // the strip's edge.
  const float cursor = xOf(std::clamp(seconds, start, start + span));
  glLineWidth(2);
  glColor4fv(kCursorColour);
  const float cursorLine[] = {cursor, static_cast<float>(bottom), cursor, static_cast<float>(top)};
  glVertexPointer(2, GL_FLOAT, 0, cursorLine);
  glDrawArrays(GL_LINES, 0, 2);
}

}  // namespace replay
