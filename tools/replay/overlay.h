// What a pilot sees over the scene: the followed pilot's track in 3-D coloured by climb (the
// part still to fly faint), its thermals marked where they are, a drop line and a shadow
// under it; the other pilots' flown tracks and gliders in their colours, numbered; then in
// the picture's own plane the readout with the climb scale's legend, the group's standings,
// and a barograph strip with the ground under the track, the thermals shaded and a cursor.
// GL 1.x, vertex arrays for everything that grows with the tracks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/dem/location.h"
#include "tools/replay/analysis.h"
#include "tools/replay/frame.h"
#include "tools/replay/ground.h"
#include "tools/replay/options.h"
#include "tools/replay/pilots.h"

namespace replay {

// Where the readout's text starts and how large it is drawn: for tests and the layout.
struct TextLayout {
  int scale;     // pixels a font pixel
  int left, top;  // the first glyph's top-left pixel, from the picture's top-left
};
TextLayout readoutLayout(int width, int height);

// Who is followed and who is shown, for one frame.
struct Group {
  std::size_t followed = 0;
  std::vector<bool> shown;
  Rank rank = Rank::Distance;
};

class Overlay {
 public:
  // Reads the ground from the data root in the working directory.
  Overlay(Overlays shown, Units units, const dem::WorldLocation& location,
          const std::vector<Pilot>& pilots);

  // The parts in world space, with the scene's camera still loaded (before the cockpit).
  void drawInWorld(const PilotView& view, const Group& group, double seconds) const;
  // The parts in the picture's plane, over everything.
  void drawOnTop(const PilotView& view, const Group& group, double seconds, int width,
                 int height) const;

  // The height of the ground under a world position, metres.
  double groundMetresAt(const Point& position) const;

 private:
  // What is drawn of a pilot's track, made once.
  struct Line {
    std::vector<float> positions;        // x, y, z a fix
    std::vector<unsigned char> climbs;   // r, g, b, a a fix: its climb's colour
    std::vector<double> groundMetres;    // under each fix
    double lowest, highest;              // the barograph's range: ground and flight, metres
  };

  double worldY(double metres) const;
  double metresOf(double worldY) const;
  void drawTrack(std::size_t pilot, double seconds) const;
  void drawFlown(std::size_t pilot, double seconds) const;
  void drawThermals(std::size_t pilot) const;
  void drawDropLine(const PilotView& view) const;
  void drawReadout(const Group& group, double seconds, const Point& position, int width,
                   int height) const;
  void drawStandings(const Group& group, double seconds, int width, int height) const;
  void drawLabels(const Group& group, double seconds, int width, int height) const;
  void drawBarograph(std::size_t pilot, double seconds, int width, int height) const;

  Overlays shown_;
  Units units_;
  dem::WorldLocation location_;
  const std::vector<Pilot>& pilots_;
  GroundHeights ground_;
  unsigned font_;  // the font's texture object
  std::vector<Line> lines_;
  // The world pass's matrices, for placing the labels over the gliders.
  mutable std::array<double, 16> modelview_{}, projection_{};
  mutable std::array<int, 4> viewport_{};
};

}  // namespace replay
