#!/bin/sh
# on_display_server.sh [--window-manager] PROGRAM [ARG...]
#
# Runs a test program on an X display server of its own (Xvfb, 1600 x 1000, 24 bits).
# Xvfb picks a free display number itself and writes it once it accepts connections
# (-displayfd), so test programs started side by side never race for a number or land on
# one another's display (xvfb-run -a does, under load: a client then meets another
# server's cookie or no server at all). With --window-manager the small window manager
# openbox manages the screen first (it has set the root window's supporting-WM property),
# so that window sizes, placement and frames are real.
#
# Every wait is bounded (30 s each for the server and the window manager); a failed start
# says why, in the server's or openbox's own words. Server, window manager and temporary
# files go when the program ends, and when this script is interrupted or ended.
wm=no
if [ "$1" = "--window-manager" ]; then
  wm=yes
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--window-manager] PROGRAM [ARG...]" >&2; exit 2; }

dir=$(mktemp -d /tmp/vl_display.XXXXXX) || exit 1
server=
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'cleanup' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file, whatever display the entry names; the client's
# entry for the display it got is added once the number is known.
cookie=$(mcookie) || exit 1
export XAUTHORITY="$dir/auth"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/number" >"$dir/server.log" 2>&1 &
server=$!
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/number" 2>/dev/null; do
  tries=$((tries + 1))
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb ended before it took a display: $(tail -c 600 "$dir/server.log")" >&2
    server=
    exit 1
  fi
  if [ "$tries" -gt 600 ]; then
    echo "Xvfb took no display within 30 s: $(tail -c 600 "$dir/server.log")" >&2
    exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$(cat "$dir/number")"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

if [ "$wm" = yes ]; then
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  manager=$!
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if ! kill -0 "$manager" 2>/dev/null; then
      echo "openbox ended before it managed display $DISPLAY: $(head -c 600 "$dir/openbox.log")" >&2
      manager=
      exit 1
    fi
    if [ "$tries" -gt 300 ]; then
      echo "openbox did not take over display $DISPLAY within 30 s:" \
        "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>&1 | head -c 300); openbox said: $(head -c 600 "$dir/openbox.log")" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

"$@"
