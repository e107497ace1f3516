# Sourced by the other scripts and by tools/fly: the one list of the Debian packages each step
# needs, and require_packages, which installs the missing ones (as root) or prints the exact
# install line and stops.

# The two programs alone.
viewer_packages=(cmake g++ make pkg-config libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
                 libpng-dev)
# The programs and the tools: GDAL reads elevation rasters, CLI11 parses the tools' options,
# help2man makes the tools' manual pages from their --help, EGL (Mesa's, for the surfaceless
# platform) gives the replay its frames without an X server.
build_packages=("${viewer_packages[@]}" libgdal-dev libcli11-dev help2man libegl-dev libegl-mesa0)
# A virtual X server to fly on, keys, screenshots and videos (tools/fly and what runs it).
display_packages=(xvfb xauth xdotool x11-apps imagemagick ffmpeg)
# The tests: GoogleTest, the display, the Debian packages' checks, a local HTTP server and
# GDAL's commands.
test_packages=(libgtest-dev libgmock-dev "${display_packages[@]}" dpkg-dev file lintian
               desktop-file-utils nginx-light gdal-bin)
# The deep steps of scripts/test.sh.
fuzz_packages=(clang libclang-rt-dev llvm)
valgrind_packages=(valgrind)
# bench/run.sh.
bench_packages=(libbenchmark-dev)

require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "ornilo needs these packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# Configures and builds into `build/` (or $1).
build_all() {
  local dir=${1:-build}
  shift || true
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
