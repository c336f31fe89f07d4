#!/usr/bin/env bash
# Renders a real photograph through the whole road: the stand-in host (sorbelhost) loads
# the plug-in (sorbelfilter.so), which hands the image to the editing application
# (varnelsorbel3, silent mode with scripted parameters), which renders it with the
# engine (libvlisorbel30). Input and result are written to build/demo/.
#
#   VL_DEMO_PHOTO    the photograph (default: coffee.png of the photo cache)
#   VL_DEMO_ENLARGE  resampling factor applied first (default 3)
#   VL_DEMO_PARAMS   the nine parameters (default 3,8,0.5,1,1.5,2,0.3,1,2)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${VL_BUILD_DIR:-build}"
PHOTO_DIR="${VL_PHOTO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vlisorbel/photos}"
PHOTO="${VL_DEMO_PHOTO:-$PHOTO_DIR/coffee.png}"
ENLARGE="${VL_DEMO_ENLARGE:-3}"
PARAMS="${VL_DEMO_PARAMS:-3,8,0.5,1,1.5,2,0.3,1,2}"

HOST="$BUILD/host/sorbelhost"
PLUGIN="$BUILD/plugin/sorbelfilter.so"
APP="$BUILD/app/varnelsorbel3"
ENGINE="$BUILD/engine/libvlisorbel30.so"

missing=()
[ -x "$HOST" ] && [ -f "$PLUGIN" ] || missing+=("the host and plug-in are not built ($HOST, $PLUGIN)")
[ -x "$APP" ] || missing+=("the editing application varnelsorbel3 is not built yet ($APP)")
if [ ! -f "$ENGINE" ] || ! nm -D --defined-only "$ENGINE" | grep -qw vlSorbelRGB2; then
  missing+=("the engine does not export the effect vlSorbelRGB2 yet ($ENGINE)")
fi
[ -f "$PHOTO" ] || missing+=("no photograph at $PHOTO (scripts/install-deps.sh caches them)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "demo: cannot render yet:" >&2
  for m in "${missing[@]}"; do echo "  - $m" >&2; done
  exit 1
fi

OUT="$BUILD/demo"
mkdir -p "$OUT"
name="$(basename "${PHOTO%.*}")"
input="$OUT/$name.png"
result="$OUT/${name}_sorbel.png"

# The application renders without a window in silent mode but still starts Qt.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
start=$(date +%s.%N)
"$HOST" --plugin "$PLUGIN" --params "$PARAMS" --enlarge "$ENLARGE" --save-input "$input" "$PHOTO" "$result"
end=$(date +%s.%N)
echo "demo: input  $input"
echo "demo: result $result"
echo "demo: host + plug-in + application + engine took $(awk "BEGIN { printf \"%.2f\", $end - $start }") s"
