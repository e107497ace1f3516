// ornilo: a small interactive flight view. main scans the option letters, brings up the
// window, the frame clock and the pictures, then runs one frame loop until Escape, or prints
// the help or version text when no mode was chosen.
#include <cstdio>

#include "WIN/fps.h"
#include "WIN/help.h"
#include "WIN/opengl.h"
#include "WIN/options.h"
#include "WIN/win.h"

WIND wind;
FLY fly;
FPS fps;
HELP help;

namespace {

// Presentation, input and timing close every frame of both modes.
void finishFrame() {
  fly.Cockpit();
  wind.perspective();
  wind.eventloop();
  fps.CalculateFPS();
  fps.UpdateTimeCounter();
}

}  // namespace

int main(int egac, char** egav) {
  // Each frame's console line reaches a pipe or a file as soon as it is complete.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options chosen = options::scanArguments(egac, egav);

  wind.createWin(chosen.wide);
  fps.InitTimeCounter();
  fly.loadPNG();

  if (chosen.texture) {
    for (;;) {
      fly.initLand(chosen.night);
      fly.Landscape(chosen.cloud);
      finishFrame();
    }
  }
  if (chosen.grid) {
    for (;;) {
      fly.initGrid();
      fly.GridView();
      finishFrame();
    }
  }
  if (chosen.fhelp)
    help.Desk(egac);
  else if (chosen.fversion)
    help.version();
  return 0;
}
