// What a pilot sees over the scene: the track in 3-D coloured by climb (the part still to fly
// faint), the thermals marked where they are, a drop line and a shadow under the pilot; then
// in the picture's own plane a readout with the climb scale's legend, and a barograph strip
// with the ground under the track, the thermals shaded and a cursor. GL 1.x, vertex arrays
// for everything that grows with the track.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/dem/location.h"
#include "tools/replay/analysis.h"
#include "tools/replay/frame.h"
#include "tools/replay/ground.h"
#include "tools/replay/options.h"

namespace replay {

// Where the readout's text starts and how large it is drawn: for tests and the layout.
struct TextLayout {
  int scale;     // pixels a font pixel
  int left, top;  // the first glyph's top-left pixel, from the picture's top-left
};
TextLayout readoutLayout(int width, int height);

class Overlay {
 public:
  // `grid`: the fixes in metres of the world's grid, as the analysis reads them; `path` the
  // same fixes in world units. Reads the ground from the data root in the working directory.
  Overlay(Overlays shown, Units units, std::optional<double> utcOffsetHours,
          const dem::WorldLocation& location, const FlightPath& path, const Flight& flight);

  // The parts in world space, with the scene's camera still loaded (before the cockpit).
  void drawInWorld(const PilotView& pilot, double seconds) const;
  // The parts in the picture's plane, over everything.
  void drawOnTop(const PilotView& pilot, double seconds, int width, int height) const;

  // The height of the ground under the pilot, metres.
  double groundMetresAt(const Point& position) const;

 private:
  double worldY(double metres) const;
  double metresOf(double worldY) const;
  void drawTrack(double seconds) const;
  void drawThermals() const;
  void drawDropLine(const PilotView& pilot) const;
  void drawReadout(double seconds, const Point& position, int width, int height) const;
  void drawBarograph(double seconds, int width, int height) const;

  Overlays shown_;
  Units units_;
  std::optional<double> zone_;
  dem::WorldLocation location_;
  const FlightPath& path_;
  const Flight& flight_;
  GroundHeights ground_;
  std::vector<float> positions_;         // x, y, z a fix
  std::vector<unsigned char> colours_;   // r, g, b, a a fix: its climb
  std::vector<double> groundUnderFixes_;  // metres
};

}  // namespace replay
