// The options, declared with CLI11 in groups, each under its heading in the help.
//
// Adding a group of options (as the land cover's --landcover and --classes were):
//  1. Give Options the fields the group sets (or a member struct of the module that uses
//     them); their initialisers are the defaults, and the help shows them from there.
//  2. Write declareXxxOptions(CLI::App&, Options&): each option under the group's heading,
//     bound to its field with addText, addWhole, addReal or addChoice below (or a CLI11 flag).
//  3. Add a row to kGroups: that function, and a check for what the options cannot check one
//     by one (options that mean something only with another, e.g. refuseWithout below).
// Nothing else changes: the parse, the help and the usage errors follow from the table.

#include "tools/datagen/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "WIN/layers.h"
#include "tools/cli.h"
#include "tools/dem/tiles.h"

namespace datagen {
namespace {

// The upper limits of --vertices and --grid. The grid's is per side, so a square grid has at most
// 4096 x 4096, or 16777216, cells.
constexpr long kMaxVertices = 5'000'000;
constexpr long kMaxGridCells = 4096;

constexpr const char* kDescription =
    "Writes the terrain layers, the grid and the texture pictures of the data trees\n"
    "DIR/CPP and DIR/C (DATA/*.fs and PIXEL/*.png). The same options give the same\n"
    "bytes. Everything is written into a temporary folder inside DIR and moved into\n"
    "place at the end, so a failure leaves the previous trees as they were.\n";

// ---------------------------------------------------------------------------------------
// Declaring an option: its name, the placeholder of its value, its help and how its text
// becomes the field. The values are read as plain decimals: CLI11's own conversion would
// take "010" as octal and accept "nan" within any range.

using Setter = std::function<void(const std::string&)>;

// Asks CLI11 for a plain string, so the conversion and its refusals are left to `set`. The setter
// runs while the command line is parsed, after the declaring function has returned, so it may hold
// references only to things that live longer, such as the Options. The option is returned for the
// caller to chain its default text and its group.
CLI::Option* addValue(CLI::App& app, const std::string& name, const std::string& placeholder,
                      const std::string& help, Setter set) {
  return app.add_option_function<std::string>(name, std::move(set), help)->type_name(placeholder);
}

// ValidationError is one of CLI11's parse errors, so a value refused inside a setter leaves the
// parse the same way as an error CLI11 finds itself. The checks that run after the parse throw
// UsageError instead.
[[noreturn]] void refuse(const std::string& message) { throw CLI::ValidationError(message); }

// Reads `text` as a decimal within [min, max], both included. from_chars takes no leading space or
// plus sign, and no minus sign for an unsigned type, so --seed -1 is refused and does not wrap to
// a huge number. "010" reads as 10.
template <typename Number>
Number wholeNumber(const std::string& name, const std::string& text, Number min, Number max) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached as well, or "12k" would pass as 12. Empty text and a number too large
  // for the type come back as an error code.
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    refuse(name + " needs a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", not '" + text + "'");
  }
  return value;
}

// Six significant digits, for help and messages only: 200.0 gives "200", 1e7 gives "1e+07". A
// value with more digits is shown rounded, so the text must not be read back as the value.
std::string formatReal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The counterpart of wholeNumber for reals. from_chars ignores the locale, so the decimal sign is
// a point everywhere, and exponents such as "1e3" are accepted.
double realNumber(const std::string& name, const std::string& text, double min, double max) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range tests are written as negations because from_chars accepts "nan", which compares
  // false with everything: value < min would let it through, !(value >= min) does not. "inf" fails
  // against max.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= min) ||
      !(value <= max)) {
    refuse(name + " needs a number from " + formatReal(min) + " to " + formatReal(max) +
           ", not '" + text + "'");
  }
  return value;
}

// A text value that must not be empty; `what` says what it names, e.g. "a directory".
template <typename Text>
CLI::Option* addText(CLI::App& app, const std::string& name, const std::string& placeholder,
                     Text& target, const std::string& what, const std::string& help) {
  // The target is captured by reference and must outlive the parse; the name and the wording are
  // copied, since the caller's strings may be temporaries.
  return addValue(app, name, placeholder, help, [&target, name, what](const std::string& text) {
    if (text.empty()) refuse(name + " needs " + what);
    target = text;
  });
}

// The target is read here for the default shown in the help, so it must still hold its initialiser
// when the option is declared. Number is deduced from the target and both limits at once, so all
// three must have the same type: a long field needs 1L, not 1.
template <typename Number>
CLI::Option* addWhole(CLI::App& app, const std::string& name, const std::string& placeholder,
                      Number& target, Number min, Number max, const std::string& help) {
  return addValue(app, name, placeholder, help,
                  [&target, name, min, max](const std::string& text) {
                    target = wholeNumber(name, text, min, max);
                  })
      ->default_str(std::to_string(target));
}

// As addWhole, with the default shown through formatReal. A caller whose default is not a fixed
// number replaces that text by chaining another default_str, as --exaggeration does.
CLI::Option* addReal(CLI::App& app, const std::string& name, const std::string& placeholder,
                     double& target, double min, double max, const std::string& help) {
  return addValue(app, name, placeholder, help,
                  [&target, name, min, max](const std::string& text) {
                    target = realNumber(name, text, min, max);
                  })
      ->default_str(formatReal(target));
}

// One of a few words, e.g. CPP, C or both.
CLI::Option* addChoice(CLI::App& app, const std::string& name, const std::string& placeholder,
                       std::string& target, std::vector<std::string> words,
                       const std::string& help) {
  // The words are copied into the setter, because the parameter is gone by the time the command
  // line is parsed. The match is exact, so "cpp" is refused where "CPP" is taken.
  return addValue(app, name, placeholder, help,
                  [&target, name, words](const std::string& text) {
                    if (std::find(words.begin(), words.end(), text) == words.end()) {
                      std::string list;
                      // Builds the list as a phrase: of three words the first gets no separator,
                      // the second a comma and the third, where i + 1 equals the size, "or",
                      // giving "CPP, C or both". Two words give "a or b".
                      for (std::size_t i = 0; i < words.size(); ++i)
                        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
                      refuse(name + " takes " + list + ", not '" + text + "'");
                    }
                    target = text;
                  })
      ->default_str(target);
}

// Throws when an option of `group` other than `anchor` was given without `anchor`.
void refuseWithout(const CLI::App& app, const std::string& group, const std::string& anchor,
                   const std::string& anchorForm) {
  // count() tells how often an option stood on the command line, so fields that merely hold their
  // defaults refuse nothing. The anchor may belong to another group, as --dem does for the land
  // cover. get_option throws for a name that was not declared, so renaming an option means
  // changing its name here too.
  if (app.get_option(anchor)->count() > 0) return;
  for (const CLI::Option* option : app.get_options()) {
    // The group is matched by its heading, the very string the options were declared with. The
    // first option found in order of declaration is the one named in the message.
    if (option->get_group() == group && option->count() > 0)
      throw UsageError(option->get_name() + " works only with " + anchorForm);
  }
}

std::string layerName(dem::Fill fill) { return std::string(dem::layerOf(fill).name); }

// The elevation import's part of the footer, with the layers' names and the beach's height
// from their tables.
std::string elevationFooter() {
  // Layer names and heights taken from the tables follow a change there; the limits written out in
  // the text, such as those for tracks, have to be changed by hand along with the code that
  // applies them. The base percentile is kept as a fraction, hence the factor of 100: 0.05 would
  // print as 5%.
  return "Elevation import: --dem FILE makes the terrain of a real place. The place fills\n"
         "the square of ground, its longer side across it; no-data cells are holes.\n"
         "Layers: a triangle is " + layerName(dem::Fill::Bare) +
         " when its mean height is at most " + formatReal(dem::kBeachMetres) +
         " m above the sea\n"
         "level (sea floor and beach), a corner stands above the tree line, or it is\n"
         "steeper than the maximum slope; every other triangle is " +
         layerName(dem::Fill::Vegetation) + ". The " + layerName(dem::Fill::Water) +
         " layer is\n"
         "every ground triangle with a corner at or below the sea level, flattened onto\n"
         "the sea level; it is empty when no ground is that low, and the place then\n"
         "stands on its own low ground (" + formatReal(dem::kBasePercentile * 100) +
         "% of its cells lie lower) instead.\n"
         "The grid samples the place with --grid cells along its longer side.\n"
         "\n"
         "Any place by its coordinates: --place LAT,LON reads only the blocks it needs of\n"
         "the tiles that the square touches, from files or over HTTP, warps them into a\n"
         "projection centred on the point and cuts the square into DIR/source/dem.tif\n"
         "and DIR/source/landcover.tif; DIR/ATTRIBUTION.txt names the datasets and their\n"
         "licences. These land together with the trees, or not at all.\n"
         "\n"
         "Around a recorded flight: --track FILE cuts the square around the track's\n"
         "extent, a tenth of it added on each side (at least 0.5 km), as --place cuts\n"
         "its square; --track given again, the square around all the tracks together.\n"
         "A track needs two fixes with a time or more, times that never go backwards,\n"
         "latitudes within 90, longitudes within 180 and heights from -1000 to\n"
         "12000 m, and the tracks at most 200 km across. Its world keeps the true\n"
         "heights (exaggeration 1) unless --exaggeration is given.\n"
         "\n"
         "Every import writes DIR/source/world.json: the coordinate system of the grid\n"
         "it was cut on, the grid point of world x = 0, z = 0, the world units a metre,\n"
         "the exaggeration and the height at world y = 0; ornilo-fly --track reads it.\n";
}

// ---------------------------------------------------------------------------------------
// The groups

const std::string kWorldGroup = "Options";

// "forest, desert and sea": the layer table's names.
std::string layerNames() {
  // Joined as in addChoice, but with "and" before the last name; k + 1 equals the count only
  // there.
  std::string names;
  for (std::size_t k = 0; k < layers::kLayerCount; ++k) {
    names += std::string(k == 0 ? "" : k + 1 == layers::kLayerCount ? " and " : ", ") +
             std::string(layers::kLayers[k].name);
  }
  return names;
}

// What --flavour writes, with the trees that both programs read from the layer table.
std::string flavourHelp() {
  return "the program to write for: CPP, C or both; one alone gets\n"
         "its tree and what it reads from the other tree (the\n"
         "layer files in " + std::string(layers::kLayerTree) + "/DATA, the grid's points in " +
         std::string(layers::kGridPointsTree) + "/DATA)";
}

void declareWorldOptions(CLI::App& app, Options& options) {
  // addText shows no default of its own, so the output folder's is added here from the field.
  addText(app, "--out", "DIR", options.out, "a directory",
          "the output root: the trees go to DIR/CPP and DIR/C")
      ->default_str(options.out.string())
      ->group(kWorldGroup);
  addWhole(app, "--seed", "N", options.seed, std::uint64_t{0},
           std::numeric_limits<std::uint64_t>::max(), "seed of the terrain and the pictures")
      ->group(kWorldGroup);
  // Goes through addValue and not addWhole because the field is optional: left unset, it lets
  // layerVertices pick the default by the kind of world. The help therefore names both defaults.
  addValue(app, "--vertices", "N",
           cli::wrap("about N vertices in each of the " + layerNames() +
                         " layers; with --dem about 2N in " +
                         layerName(dem::Fill::Vegetation) + " and " +
                         layerName(dem::Fill::Bare) +
                         " together (the ground mesh has about N/3 distinct vertices)",
                     ' ', cli::kHelpWidth - cli::kOptionColumn),
           [&options](const std::string& text) {
             options.vertices = wholeNumber("--vertices", text, 1L, kMaxVertices);
           })
      ->default_str(std::to_string(kSyntheticVertices) + ", with --dem " +
                    std::to_string(kElevationVertices))
      ->group(kWorldGroup);
  addWhole(app, "--grid", "N", options.gridCells, 1L, kMaxGridCells,
           "grid cells per side in " + std::string(layers::kGridFile) +
               " (with --dem: along the\nlonger side)")
      ->group(kWorldGroup);
  addChoice(app, "--flavour", "WHICH", options.flavour, {"CPP", "C", "both"}, flavourHelp())
      ->group(kWorldGroup);
  // CLI11 would otherwise also read a value attached to the flag, as in --no-pictures=false;
  // disable_flag_override keeps it, and the flags below, a plain switch.
  app.add_flag_callback("--no-pictures", [&options] { options.pictures = false; },
                        "write the DATA files only, no pictures")
      ->disable_flag_override()
      ->group(kWorldGroup);
  app.add_flag_callback("--quiet", [&options] { options.quiet = true; },
                        "no progress on standard error, only the summary")
      ->disable_flag_override()
      ->group(kWorldGroup);
  app.add_flag_callback("--verbose", [&options] { options.verbose = true; },
                        "show GDAL's and PROJ's own messages on standard error\n"
                        "(\"GDAL: ...\"), besides the tool's one line")
      ->disable_flag_override()
      ->group(kWorldGroup);
}

const std::string kElevationGroup = "Elevation import";

void declareElevationOptions(CLI::App& app, Options& options) {
  addText(app, "--dem", "FILE", options.dem, "a raster file",
          "the elevation raster: any single-band raster GDAL reads\n"
          "(GeoTIFF, SRTM .hgt, Esri ASCII grid, 8- or 16-bit\n"
          "greyscale PNG...); heights in metres (or the file's unit)")
      ->group(kElevationGroup);
  addWhole(app, "--band", "N", options.read.band, 1, 65535, "the band of FILE to read")
      ->group(kElevationGroup);
  // The lower limit is above zero, so a cell can never be given a width of 0.
  addReal(app, "--pixel-size", "M", options.read.pixelSize, 1e-6, 1e7,
          "metres a cell when FILE has no georeferencing")
      ->group(kElevationGroup);
  addReal(app, "--max-error", "M", options.layering.limits.maxError, 0.0, 1e7,
          "stop refining the mesh once no cell is further than M\n"
          "metres from it (0: the vertex budget alone)")
      ->group(kElevationGroup);
  // The smallest value allowed is above 0, which matters beyond the option: the import around a
  // track takes an exaggeration that is not above 0 as not given, and sets 1. The empty
  // default_str removes the number that addReal put in the help, since the default is worked out
  // from the place.
  addReal(app, "--exaggeration", "X", options.layering.exaggeration, 1e-6, 1e6,
          "heights above the base times X (default: the highest\n"
          "ground 3 units up, just above the start view's eye, but\n"
          "at most max(1, sqrt(W / 2 km)) for a place W wide; 1\n"
          "with --track; the value and its reason are printed)")
      ->default_str("")
      ->group(kElevationGroup);
  addReal(app, "--sea-level", "M", options.layering.seaLevel, -1e5, 1e5, "sea level in metres")
      ->group(kElevationGroup);
  addReal(app, "--treeline", "M", options.layering.treeline, -1e5, 1e5,
          "forest grows up to M metres")
      ->group(kElevationGroup);
  addReal(app, "--max-slope", "D", options.layering.maxSlope, 0.0, 90.0,
          "forest grows on slopes up to D degrees")
      ->group(kElevationGroup);
}

// For example, --treeline 1800 with neither --dem nor a place to cut ends with "--treeline works
// only with --dem FILE". With --place or --track these options shape the cut elevation, so they
// need no --dem.
void checkElevationOptions(const CLI::App& app, const Options& options) {
  if (options.importsPlace()) return;  // the square --place cuts is imported as --dem's file
  refuseWithout(app, kElevationGroup, "--dem", "--dem FILE");
}

// The land cover's part of the footer: how it is used, and each preset as an explicit list
// from this column on.
constexpr std::size_t kPresetColumn = 14;
std::string landCoverFooter() {
  std::string text =
      "Land cover: --landcover FILE gives each triangle the class of most of the\n"
      "cells under it: " + layerName(dem::Fill::Vegetation) + ", " +
      layerName(dem::Fill::Bare) + ", or water (sand under the translucent water at\n"
      "the ground's own height, so a lake on a hill lies on the hill). Where cells\n"
      "without a class (no-data, none, outside FILE) outnumber each class, the\n"
      "triangle follows the rule above. Ground under any water lies at least " +
      formatReal(dem::kWaterDepth) +
      "\nunits below it, so the water never flickers against it. Without georeferencing\n"
      "in either raster, the land cover must have as many cells as the elevation, and\n"
      "is laid on it cell for cell.\n"
      "The presets as lists:\n";
  for (const dem::ClassPreset& preset : dem::kClassPresets) {
    std::string name = "  " + std::string(preset.name);
    // Pads the name to the common column but keeps at least two spaces: a preset name of 5 letters
    // makes 7 characters and is padded to 14, one of 13 letters makes 15 and gets 17.
    name.resize(std::max<std::size_t>(name.size() + 2, kPresetColumn), ' ');
    text += name + cli::wrap(preset.entries, ',', cli::kHelpWidth, name.size(), name.size()) + "\n";
  }
  return text;
}

const std::string kLandCoverGroup = "Land cover";

void declareLandCoverOptions(CLI::App& app, Options& options) {
  addText(app, "--landcover", "FILE", options.landcover.file, "a raster file",
          "a raster of land-cover classes, in any coordinate system\n"
          "and resolution GDAL reads, laid on the elevation by\n"
          "GDAL's warper (nearest cell)")
      ->group(kLandCoverGroup);
  // Bound by hand because the text becomes a parsed class map, not a word or a number. The default
  // shown comes from kDefaultClasses and not from the field, so the field's initialiser has to
  // agree with it.
  addValue(app, "--classes", "MAP",
           cli::wrap("what the codes of the land cover (--landcover's, or the one --place "
                     "cuts) mean: a preset (" + dem::presetNames() + ") or a list "
                     "CODE=LAYER,... with CODE a code or a range FIRST-LAST of codes, LAYER " +
                         dem::classWords() + ", and *=LAYER for every code not listed",
                     ' ', cli::kHelpWidth - cli::kOptionColumn),
           [&options](const std::string& text) {
             try {
               options.landcover.classes = dem::parseClassMap(text);
             } catch (const dem::ClassMapError& error) {
               // Turns the map parser's own exception into a refusal of the option, so it is
               // reported like any other bad value and keeps the parser's wording.
               refuse(error.what());
             }
           })
      ->default_str(std::string(dem::kDefaultClasses))
      ->group(kLandCoverGroup);
  addWhole(app, "--min-patch", "N", options.landcover.minPatch, 0, 1000000,
           "patches of one class smaller than N working cells join\n"
           "their largest neighbour before meshing (GDAL's sieve\n"
           "filter); 0 keeps them all")
      ->group(kLandCoverGroup);
  // The second default_str replaces the number addWhole took from the field, which stands for no
  // choice made.
  addWhole(app, "--landcover-band", "N", options.landcover.band, 1, 65535,
           "the band of classes in FILE; needed when FILE has\nseveral bands")
      ->default_str("its only band")
      ->group(kLandCoverGroup);
}

// The two kinds of import have different rules. With a place to cut, --classes and --min-patch may
// stand alone, but a land cover file or its band may not be given. With --dem, each option of the
// group needs both files.
void checkLandCoverOptions(const CLI::App& app, const Options& options) {
  // --place cuts a land cover of its own, read with --classes as --landcover's is.
  if (options.importsPlace()) {
    if (options.laysLandCover()) {
      throw UsageError(std::string(options.importsTrack() ? "--track" : "--place") +
                       " and --landcover cannot be used together");
    }
    // Asks the parser and not the field, because the field's value does not show whether the
    // option was given.
    if (app.get_option("--landcover-band")->count() > 0)
      throw UsageError("--landcover-band works only with --landcover FILE");
    return;
  }
  // The order decides the message: --classes alone is told of --dem first, and of --landcover only
  // once --dem is there. The first call also catches --landcover without --dem, which the second
  // cannot, as --landcover is its anchor.
  refuseWithout(app, kLandCoverGroup, "--dem", "--dem FILE");
  refuseWithout(app, kLandCoverGroup, "--landcover", "--landcover FILE");
}

const std::string kPlaceGroup = "Any place by its coordinates";

// A tile source: a template naming each tile by its south-west corner.
CLI::Option* addSource(CLI::App& app, const std::string& name, std::string& target,
                       bool noneAllowed, const std::string& help) {
  // "none" is a word of its own only where the caller allows it, and then leaves the target empty.
  // For --dem-source it is tested like any other text, as a template that must hold the
  // placeholders. No default is shown unless the caller adds one.
  return addValue(app, name, "T", help, [&target, name, noneAllowed](const std::string& text) {
    if (noneAllowed && text == "none") {
      target.clear();
    } else if (dem::hasPlaceholders(text)) {
      target = text;
    } else {
      refuse(name + " needs a path or URL with {lat} and {lon}, not '" + text + "'");
    }
  });
}

void declarePlaceOptions(CLI::App& app, Options& options) {
  dem::PlaceRequest& request = options.placeRequest;
  addValue(app, "--place", "LAT,LON",
           "the square of ground centred on the point: its tiles\n"
           "are read, only the blocks it needs, cut into\n"
           "DIR/source and imported as --dem imports a file",
           [&options](const std::string& text) {
             const std::optional<dem::LatLon> centre = dem::parseLatLon(text);
             if (!centre) {
               refuse("--place needs LAT,LON in decimal degrees, LAT from -90 to 90 and LON "
                      "from -180 to 180, not '" + text + "'");
             }
             // The flag is needed beside the point, because every point in range is a valid
             // choice, 0,0 included, so the centre alone cannot tell whether --place was given.
             options.placeRequest.centre = *centre;
             options.placeGiven = true;
           })
      ->group(kPlaceGroup);
  // The exception to the rule that the last value wins: TakeAll keeps the file of every --track.
  // allow_extra_args(false) gives each --track one file; without it a list option would go on to
  // take the words after it as further tracks.
  app.add_option_function<std::vector<std::string>>(
         "--track",
         [&options](const std::vector<std::string>& files) {
           for (const std::string& file : files)
             if (file.empty()) refuse("--track needs a track file");
           // Assigned and not appended, since the callback gets the whole list at once. One empty
           // name refuses the list before the field is touched.
           options.tracks = files;
         },
         "the square of ground around a recorded flight: a GPX\n"
         "file's track points or an IGC file's B records, cut\n"
         "as --place cuts it, with true heights; given more than\n"
         "once, the square around all the tracks")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->group(kPlaceGroup);
  addValue(app, "--size", "KM",
           "side of the square in kilometres (with --track:\n"
           "picked from the track's extent)",
           [&options](const std::string& text) {
             options.placeRequest.sizeKm = realNumber("--size", text, 1.0, 200.0);
             // requestAroundTrack uses the size only when this is set; otherwise the default in
             // sizeKm would pass for a chosen size, and the square would not be fitted to the
             // track.
             options.sizeGiven = true;
           })
      ->default_str(formatReal(request.sizeKm))
      ->group(kPlaceGroup);
  // The help shows the dataset's name in place of the template that the field holds.
  addSource(app, "--dem-source", request.demSource, false,
            "elevation tiles of one degree: a path or http(s) URL\n"
            "in which {lat} (N47, S14) and {lon} (E011, W172) name\n"
            "the south-west corner; a missing tile is sea at 0 m")
      ->default_str("Copernicus DEM GLO-30")
      ->group(kPlaceGroup);
  addSource(app, "--landcover-source", request.landcoverSource, true,
            "land-cover tiles of three degrees, or none")
      ->default_str("ESA WorldCover 2021 v200")
      ->group(kPlaceGroup);
  // `request` is a local reference, but capturing it by reference binds to the object it refers
  // to, options.placeRequest, so the callback stays valid after this function returns.
  app.add_flag_callback("--open-sea", [&request] { request.openSea = true; },
                        "a square where no elevation tile is found is open sea\n"
                        "(without it, no tile at all is an error)")
      ->disable_flag_override()
      ->group(kPlaceGroup);
}

// The pairs that exclude each other come first, then the options that need a place. A track counts
// as a place to import too, so its own test against --dem stands before the one for --place; in
// the other order the message would name --place to someone who gave --track.
void checkPlaceOptions(const CLI::App& app, const Options& options) {
  if (options.placeGiven && options.importsTrack())
    throw UsageError("--place and --track cannot be used together");
  if (options.importsTrack() && !options.dem.empty())
    throw UsageError("--track and --dem cannot be used together");
  if (options.importsPlace() && !options.dem.empty())
    throw UsageError("--place and --dem cannot be used together");
  // --track is in this group as well, so without the condition it would itself be refused for lack
  // of --place. With a track, --size, the sources and --open-sea apply as they do with --place.
  // Alone, --size 20 is refused.
  if (!options.importsTrack()) refuseWithout(app, kPlaceGroup, "--place", "--place LAT,LON");
}

struct OptionGroup {
  void (*declare)(CLI::App& app, Options& options);
  void (*check)(const CLI::App& app, const Options& options);  // after parsing; may be null
};

// The checks run in this order and the first to throw ends the parse, so it decides which of
// several mistakes is reported: --place with both --dem and --landcover is told of --landcover,
// because the land cover's row comes before the place's.
const OptionGroup kGroups[] = {
    {declareWorldOptions, nullptr},
    {declareElevationOptions, checkElevationOptions},
    {declareLandCoverOptions, checkLandCoverOptions},
    {declarePlaceOptions, checkPlaceOptions},
};

}  // namespace

// Worked out on each call and not fixed by the parse, so a copy of the options changed afterwards
// gets the default that fits its own fields. A number given with --vertices always wins.
long Options::layerVertices() const {
  return vertices.value_or(importsElevation() ? kElevationVertices : kSyntheticVertices);
}

// Each test rules out only the other program's word, so "both" passes the two of them and gives
// CPP, then C. It relies on --flavour having let no other word through, since any other would
// count as both.
std::vector<std::string> Options::programs() const {
  std::vector<std::string> programs;
  if (flavour != "C") programs.emplace_back("CPP");
  if (flavour != "CPP") programs.emplace_back("C");
  return programs;
}

// Declares every option, parses, then checks the combinations. The setters write straight into
// command.options, so `command` has to stay where it is until the parse is over; it is declared
// before `app` and so outlives it.
CommandLine parseCommandLine(const std::string& program, int argc, const char* const* argv) {
  CommandLine command;
  CLI::App app(kDescription, program);
  app.formatter(std::make_shared<cli::HelpFormatter>(" [options]"));
  app.footer(elevationFooter() + "\n" + landCoverFooter());
  // As with most tools, an option given twice takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // CLI11 copies the option defaults into an option as it is added, so the policy above has to be
  // set before this loop. All groups are declared before the first check runs, which lets a check
  // ask for options of another group.
  for (const OptionGroup& group : kGroups) group.declare(app, command.options);
  app.set_help_flag("--help", "print this text and exit")->group(kWorldGroup);
  command.help = cli::parse(app, argc, argv);
  // A non-empty text means that help was asked for. The checks are skipped then, so --help works
  // beside options that would be refused together.
  if (!command.help.empty()) return command;
  for (const OptionGroup& group : kGroups) {
    if (group.check != nullptr) group.check(app, command.options);
  }
  return command;
}

}  // namespace datagen
