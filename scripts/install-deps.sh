#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need,
# then caches the test photographs. Idempotent and non-interactive.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libfftw3-dev libflann-dev liblcms2-dev
  libboost-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libqt6opengl6-dev
  mariadb-server mariadb-client openssl
  libxcb1-dev
  xvfb xauth x11-utils fonts-open-sans openbox xdotool
  groff-base desktop-file-utils appstream
  clang libclang-rt-14-dev libomp-14-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Test photographs: the sample images of Debian's scikit-image data package, unpacked
# without installing the package (no Python needed).
PHOTO_DIR="${VL_PHOTO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vlisorbel/photos}"
if [ ! -f "$PHOTO_DIR/coffee.png" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download -qq python3-skimage >/dev/null 2>&1 || { $SUDO apt-get update -qq && apt-get download -qq python3-skimage; })
  dpkg-deb -x "$tmp"/python3-skimage_*.deb "$tmp/x"
  data=$(find "$tmp/x" -type d -path '*skimage/data' | head -n 1)
  mkdir -p "$PHOTO_DIR"
  for f in coffee.png chelsea.png astronaut.png camera.png rocket.jpg motorcycle_left.png; do
    [ -f "$data/$f" ] && cp "$data/$f" "$PHOTO_DIR/"
  done
  echo "install-deps: photos in $PHOTO_DIR"
fi
