#include "tools/replay/overlay.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tools/replay/font.h"

namespace replay {
namespace {

constexpr float kFaintTrack[] = {1.0f, 1.0f, 1.0f, 0.35f};
constexpr float kThermalColour[] = {1.0f, 0.85f, 0.1f, 0.9f};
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

// Quads, four corners of x, y each, drawn in one call.
struct Quads {
  std::vector<float> corners;
  void add(float x0, float y0, float x1, float y1) {
    corners.insert(corners.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
  }
  void draw(const float* colour) const {
    if (corners.empty()) return;
    glColor4fv(colour);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 2));
  }
};

// The set pixels of `text`, `scale` pixels each, its first glyph's top-left at (left, top)
// of a picture `height` pixels high (GL counts rows from the bottom).
void addText(Quads& quads, std::string_view text, int left, int top, int scale, int height) {
  for (std::size_t n = 0; n < text.size(); ++n) {
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (!glyphPixel(text[n], column, row)) continue;
        const float x = static_cast<float>(left + (static_cast<int>(n) * kAdvance + column) * scale);
        const float y = static_cast<float>(height - top - (row + 1) * scale);
        quads.add(x, y, x + scale, y + scale);
      }
    }
  }
}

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
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
}

// The last fix at or before `seconds`.
std::size_t fixBefore(const std::vector<WorldFix>& fixes, double seconds) {
  const auto after = std::upper_bound(fixes.begin(), fixes.end(), seconds,
                                      [](double t, const WorldFix& f) { return t < f.seconds; });
  return after == fixes.begin() ? 0 : static_cast<std::size_t>(after - fixes.begin()) - 1;
}

unsigned char byte(float value) {
  return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
}

// The legend's ends: the climb scale in the readout's unit.
std::string legendEnd(double climb, Units units) {
  char text[32];
  if (units == Units::Imperial)
    std::snprintf(text, sizeof text, "%+.0f", climb * 196.850394);
  else
    std::snprintf(text, sizeof text, "%+.0f", climb);
  return text;
}

}  // namespace

TextLayout readoutLayout(int width, int height) {
  const int scale = std::max(1, static_cast<int>(std::lround(std::min(width / 2, height) / 320.0)));
  return {scale, 2 * kPadding * scale, 2 * kPadding * scale};
}

Overlay::Overlay(Overlays shown, Units units, std::optional<double> utcOffsetHours,
                 const dem::WorldLocation& location, const FlightPath& path, const Flight& flight)
    : shown_(shown), units_(units), zone_(utcOffsetHours), location_(location), path_(path),
      flight_(flight) {
  const std::vector<WorldFix>& fixes = path.fixes();
  positions_.reserve(fixes.size() * 3);
  colours_.reserve(fixes.size() * 4);
  groundUnderFixes_.reserve(fixes.size());
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    positions_.insert(positions_.end(), {static_cast<float>(fixes[i].x), static_cast<float>(fixes[i].y),
                                         static_cast<float>(fixes[i].z)});
    const Rgb colour = climbColour(flight.climbAtFixes()[i]);
    colours_.insert(colours_.end(), {byte(colour.r), byte(colour.g), byte(colour.b), 255});
    groundUnderFixes_.push_back(metresOf(ground_.yAt(fixes[i].x, fixes[i].z)));
  }
}

double Overlay::worldY(double metres) const {
  return (metres - location_.baseMetres) * location_.unitsPerMetre * location_.exaggeration;
}

double Overlay::metresOf(double y) const {
  return y / (location_.unitsPerMetre * location_.exaggeration) + location_.baseMetres;
}

double Overlay::groundMetresAt(const Point& position) const {
  return metresOf(ground_.yAt(position.x, position.z));
}

void Overlay::drawInWorld(const PilotView& pilot, double seconds) const {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (shown_.track) {
    drawTrack(seconds);
    drawThermals();
    drawDropLine(pilot);
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glLineWidth(1);
  glPointSize(1);
  glColor4f(1, 1, 1, 1);
}

void Overlay::drawTrack(double seconds) const {
  const std::vector<WorldFix>& fixes = path_.fixes();
  const std::size_t now = fixBefore(fixes, seconds);
  const Point at = path_.positionAt(seconds);
  glLineWidth(2);
  glVertexPointer(3, GL_FLOAT, 0, positions_.data());
  // Still to fly: faint, from the fix before the pilot on.
  glColor4fv(kFaintTrack);
  glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(now), static_cast<GLsizei>(fixes.size() - now));
  // Flown: by climb, up to the fix before the pilot, then on to the pilot.
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours_.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(now + 1));
  glDisableClientState(GL_COLOR_ARRAY);
  const unsigned char* c = &colours_[now * 4];
  glColor4ub(c[0], c[1], c[2], 255);
  glBegin(GL_LINES);
  glVertex3f(positions_[now * 3], positions_[now * 3 + 1], positions_[now * 3 + 2]);
  glVertex3d(at.x, at.y, at.z);
  glEnd();
}

void Overlay::drawThermals() const {
  glLineWidth(3);
  glColor4fv(kThermalColour);
  glBegin(GL_LINES);
  for (const Thermal& thermal : flight_.thermals()) {
    const double x = thermal.east * location_.unitsPerMetre, z = -thermal.north * location_.unitsPerMetre;
    glVertex3d(x, worldY(flight_.fixes()[thermal.first].metres), z);
    glVertex3d(x, worldY(flight_.fixes()[thermal.last].metres), z);
  }
  glEnd();
}

void Overlay::drawDropLine(const PilotView& pilot) const {
  const Point& p = pilot.position;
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
  glVertex3d(p.x, ground + 1e-3, p.z);
  glEnd();
}

void Overlay::drawOnTop(const PilotView& pilot, double seconds, int width, int height) const {
  if (!shown_.readout && !shown_.barograph) return;
  beginPicturePlane(width, height);
  if (shown_.barograph) drawBarograph(seconds, width, height);
  if (shown_.readout) drawReadout(seconds, pilot.position, width, height);
  glLineWidth(1);
  glColor4f(1, 1, 1, 1);
}

void Overlay::drawReadout(double seconds, const Point& position, int width, int height) const {
  const Flight::Readout readout = flight_.readoutAt(seconds, groundMetresAt(position));
  const std::vector<std::string> lines = readoutLines(readout, units_, zone_);
  const TextLayout layout = readoutLayout(width, height);
  const int s = layout.scale;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, textWidth(line));
  const int legendTop = layout.top + static_cast<int>(lines.size()) * kLineHeight * s + 2 * s;
  const int legendWidth = std::max(widest, 20 * kAdvance);
  const int bottom = legendTop + 3 * s + kLineHeight * s;
  Quads panel;
  panel.add(static_cast<float>(layout.left - kPadding * s), static_cast<float>(height - bottom - kPadding * s),
            static_cast<float>(layout.left + legendWidth * s + kPadding * s),
            static_cast<float>(height - layout.top + kPadding * s));
  panel.draw(kPanelColour);
  // The climb scale: sink blue through white to climb red, its ends and middle named.
  const int stripes = 48;
  const float bar = static_cast<float>(legendWidth * s) / stripes;
  for (int i = 0; i < stripes; ++i) {
    const Rgb c = climbColour(kClimbScale * (2.0 * (i + 0.5) / stripes - 1.0));
    const float colour[] = {c.r, c.g, c.b, 1.0f};
    Quads stripe;
    stripe.add(layout.left + i * bar, static_cast<float>(height - legendTop - 3 * s),
               layout.left + (i + 1) * bar, static_cast<float>(height - legendTop));
    stripe.draw(colour);
  }
  Quads text, shadow;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int top = layout.top + static_cast<int>(n) * kLineHeight * s;
    addText(text, lines[n], layout.left, top, s, height);
    addText(shadow, lines[n], layout.left + s, top + s, s, height);
  }
  const std::string low = legendEnd(-kClimbScale, units_), high = legendEnd(kClimbScale, units_);
  const std::string unit = units_ == Units::Imperial ? "ft/min" : "m/s";
  const int labelTop = legendTop + 4 * s;
  addText(text, low, layout.left, labelTop, s, height);
  addText(text, "0 " + unit, layout.left + (legendWidth - textWidth("0 " + unit)) / 2 * s, labelTop, s, height);
  addText(text, high, layout.left + (legendWidth - textWidth(high)) * s, labelTop, s, height);
  shadow.draw(kTextShadow);
  text.draw(kTextColour);
}

void Overlay::drawBarograph(double seconds, int width, int height) const {
  const std::vector<FlightFix>& fixes = flight_.fixes();
  const double strip = std::max(24.0, height * kBarographShare);
  const double left = 8, right = width - 8.0, bottom = 6, top = bottom + strip;
  double low = *std::min_element(groundUnderFixes_.begin(), groundUnderFixes_.end());
  double high = std::max(flight_.highestMetres(), low + 1.0);
  for (const FlightFix& f : fixes) low = std::min(low, f.metres);
  const double margin = (high - low) * 0.08;
  low -= margin;
  high += margin;
  const double start = fixes.front().seconds, span = std::max(1e-9, flight_.duration());
  const auto xOf = [&](double t) { return static_cast<float>(left + (t - start) / span * (right - left)); };
  const auto yOf = [&](double m) { return static_cast<float>(bottom + (m - low) / (high - low) * strip); };

  Quads panel;
  panel.add(static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
            static_cast<float>(top));
  panel.draw(kPanelColour);
  Quads shades;
  for (const Thermal& thermal : flight_.thermals())
    shades.add(xOf(thermal.startSeconds), static_cast<float>(bottom), xOf(thermal.endSeconds),
               static_cast<float>(top));
  shades.draw(kThermalShade);

  // A point a column at most: long flights cost no more than the strip is wide.
  const std::size_t step = std::max<std::size_t>(1, fixes.size() / static_cast<std::size_t>(2 * width));
  std::vector<float> ground, altitude;
  for (std::size_t i = 0; i < fixes.size(); i += step) {
    const float x = xOf(fixes[i].seconds);
    ground.insert(ground.end(), {x, static_cast<float>(bottom), x, yOf(groundUnderFixes_[i])});
    altitude.insert(altitude.end(), {x, yOf(fixes[i].metres)});
  }
  glColor4fv(kGroundColour);
  glVertexPointer(2, GL_FLOAT, 0, ground.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(ground.size() / 2));
  glLineWidth(std::max(1.0f, static_cast<float>(height) / 400.0f));
  glColor4f(1, 1, 1, 1);
  glVertexPointer(2, GL_FLOAT, 0, altitude.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(altitude.size() / 2));
  const float cursor = xOf(std::clamp(seconds, start, start + span));
  glLineWidth(2);
  glColor4fv(kCursorColour);
  const float line[] = {cursor, static_cast<float>(bottom), cursor, static_cast<float>(top)};
  glVertexPointer(2, GL_FLOAT, 0, line);
  glDrawArrays(GL_LINES, 0, 2);
}

}  // namespace replay
