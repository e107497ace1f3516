// ornilo_replay: the plan of a track's replay for the flight tool. Reads the world's
// DIR/source/world.json and the track, places the fixes in the world and prints a summary
// line, then one line of key strokes a frame ("at MS KEY COUNT ..."). The flight tool sends
// each line as one batch of key events; planning and sending are kept apart so the plan can
// be checked without a display.

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/dem/location.h"
#include "tools/dem/track.h"
#include "tools/dem/world.h"
#include "tools/replay/plan.h"

namespace {

namespace fs = std::filesystem;

// What parseCommandLine hands to run. `plan` starts with the defaults of PlanOptions and changes
// only when an option's callback writes to it, so without --speed its speed stays 0, which
// planReplay takes as leave to pick one.
struct Command {
  std::string data;
  std::string track;
  replay::PlanOptions plan;
  std::string help;
};

Command parseCommandLine(const std::string& program, int argc, const char* const* argv) {
  Command command;
  CLI::App app(
      "Prints the key strokes that replay a GPX or IGC track over the world of DIR (one\n"
      "that ornilo-datagen --track, --place or --dem made), a line a frame, for fly.\n",
      program);
  app.formatter(std::make_shared<cli::HelpFormatter>(" --data DIR --track FILE [options]"));
  // Must come before the options are added: CLI11 copies these defaults into an option when it is
  // created. With TakeLast a repeated option is no error, so --speed 2 --speed 5 gives 5.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--data", command.data, "the data root of the world")->type_name("DIR")->required();
  app.add_option("--track", command.track, "the track: GPX or IGC")->type_name("FILE")->required();
  app.add_option_function<double>(
         "--speed",
         [&command](double speed) {
           // Written as a negated range so that NaN, which fails both comparisons, is refused too.
           // The lower bound also keeps 0 out, since planReplay reads that as no speed given.
           if (!(speed >= 1e-3 && speed <= 1e6))
             throw CLI::ValidationError("--speed takes a number from 0.001 to 1e6");
           command.plan.speed = speed;
         },
         "times real time (default: a minute long)")
      ->type_name("N");
  // Only the default that the help text shows. The view used when --view is absent comes from
  // PlanOptions, so the two have to be changed together.
  std::string view = "cockpit";
  app.add_option_function<std::string>(
         "--view",
         [&command](const std::string& text) {
           if (text != "cockpit" && text != "chase")
             throw CLI::ValidationError("--view takes cockpit or chase, not '" + text + "'");
           // The check above leaves just the two words, so whatever is not chase means cockpit
           // here.
           command.plan.view = text == "chase" ? replay::View::Chase : replay::View::Cockpit;
         },
         "cockpit: the eye at the fix; chase: 20 units behind")
      ->type_name("VIEW")
      ->default_str(view);
  app.set_help_flag("--help", "print this text and exit");
  command.help = cli::parse(app, argc, argv);
  return command;
}

// The fixes in the world's coordinates.
std::vector<replay::WorldFix> placeFixes(const dem::Track& track,
                                         const dem::WorldLocation& location) {
  OGRSpatialReference wgs84, grid;
  wgs84.importFromEPSG(4326);
  // Makes longitude the first coordinate and latitude the second, as the loop below passes them.
  // GDAL would otherwise follow the authority's axis order, which for EPSG:4326 is latitude first,
  // and the two would be swapped. The grid gets the same setting so that easting comes out first.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  grid.importFromWkt(location.crs.c_str());
  grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> transform(
      OGRCreateCoordinateTransformation(&wgs84, &grid));
  if (!transform) throw std::runtime_error("cannot place the track in the world's coordinate system");
  std::vector<replay::WorldFix> fixes;
  for (const dem::Fix& fix : track.fixes) {
    // Transform works in place: e and n go in as degrees and come out in the units of the world's
    // coordinate system. The error message therefore takes its degrees from the fix.
    double e = fix.lon, n = fix.lat;
    if (!transform->Transform(1, &e, &n))
      throw std::runtime_error("cannot place the fix at " + std::to_string(fix.lat) + ", " +
                               std::to_string(fix.lon) + " in the world");
    const dem::WorldPosition p = dem::worldPosition(location, e, n, fix.metres);
    // One result for each fix, in the track's order, so the fix number that requireOverGround
    // reports is also the number in the track.
    fixes.push_back({fix.seconds, p.x, p.y, p.z});
  }
  return fixes;
}

// Throws unless every fix lies over the world's ground.
void requireOverGround(const std::vector<replay::WorldFix>& fixes, const std::string& track,
                       const std::string& data) {
  // The ground runs from -20 to 20 in both x and z, edges included: a fix at x = 20 passes, one at
  // 20.1 throws. Height is not checked.
  const double low = dem::kGroundMin, high = dem::kGroundMin + dem::kGroundSize;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const replay::WorldFix& fix = fixes[i];
    if (fix.x < low || fix.x > high || fix.z < low || fix.z > high)
      throw std::runtime_error(track + " leaves the world of " + data + " at fix " +
                               std::to_string(i + 1) + "; make the world with ornilo-datagen --track");
  }
}

// Reads, places and plans everything before the first printf, so an exception from any of these
// steps leaves no partial plan on stdout. The catch turns it into one line on stderr and exit
// status 1. The file is looked for first so that its absence gets a message that says how to make
// a suitable world.
int run(const std::string& program, const Command& command) {
  try {
    const std::string json = (fs::path(command.data) / "source" / "world.json").string();
    if (!fs::exists(json)) {
      throw std::runtime_error(command.data + " has no source/world.json, which says where its world lies (a synthetic world cannot be replayed); make one with ornilo-datagen --track FILE");
    }
    const dem::WorldLocation location = dem::readWorldJson(json);
    // Has to precede placeFixes, which builds the target coordinate system from this text.
    if (location.crs.empty())
      throw std::runtime_error(json + " names no coordinate system: the raster it was made from had none");
    const dem::Track track = dem::readTrack(command.track);
    const std::vector<replay::WorldFix> fixes = placeFixes(track, location);
    requireOverGround(fixes, command.track, command.data);
    const replay::Plan plan = replay::planReplay(fixes, command.plan);
    std::printf("replay of %s: %zu fixes over %s at %.3g times real time, %.1f s; at every fix "
                "within %.2f key steps of the track\n",
                command.track.c_str(), fixes.size(),
                dem::formatDuration(fixes.back().seconds - fixes.front().seconds).c_str(),
                plan.speed, plan.seconds, plan.worstSteps);
    for (const replay::Batch& batch : plan.batches) std::printf("%s\n", replay::batchLine(batch).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cli::runTool(argc, argv, parseCommandLine, run); }
