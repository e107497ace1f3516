# Sourced by the other scripts: installs the Debian packages a step needs when they are
# missing (as root), or prints the exact install line and stops.

build_packages=(cmake g++ make pkg-config libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
                libpng-dev libgdal-dev)
test_packages=(libgtest-dev libgmock-dev xvfb xauth xdotool x11-apps imagemagick ffmpeg
               dpkg-dev file lintian desktop-file-utils nginx-light gdal-bin)
display_packages=(xvfb xauth xdotool x11-apps imagemagick ffmpeg)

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
