#!/usr/bin/env bash
# Makes the land cover pictures of the documentation from the rasters the tests write: a
# flat town's land cover imported without and with its land cover (seen from above), and the
# start view of an inland place of hills. Run from the repository root after a build:
#   scripts/readme-pictures.sh [BUILD]        (BUILD defaults to build)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rasters=$work/rasters

# The tests write the rasters; ORNILO_PICTURE_RASTERS keeps a copy of them.
ORNILO_PICTURE_RASTERS=$rasters "$build/tests/landcover_test" \
  --gtest_filter='LandCover.TheLayersFollowTheLandCoverOnFlatGroundAsOnRelief' >/dev/null
ORNILO_PICTURE_RASTERS=$rasters "$build/tests/startview_test" >/dev/null

datagen=$build/tools/ornilo_datagen
"$datagen" --quiet --dem "$rasters/town-flat.tif" --out "$work/before" >/dev/null
"$datagen" --quiet --dem "$rasters/town-flat.tif" --landcover "$rasters/town.tif" \
  --out "$work/after" >/dev/null
"$datagen" --quiet --dem "$rasters/hills.tif" --out "$work/hills" >/dev/null

# From above: s lifts the view, Up pitches it down (two steps a tap).
above=$'key s 300\nkey Up 180\nshot '
for world in before after; do
  printf '%s%s\n' "$above" "$PWD/docs/landcover-$world.png" |
    tools/fly --private --data "$work/$world" --argv0 ornilo >/dev/null
done
printf 'shot %s\n' "$PWD/docs/inland-start.png" |
  tools/fly --private --data "$work/hills" --argv0 ornilo >/dev/null
echo "docs/landcover-before.png docs/landcover-after.png docs/inland-start.png"
