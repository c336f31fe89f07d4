#!/bin/sh
# on_display_server.sh [--window-manager] PROGRAM [ARG...]
#
# Runs a test program on an X display server of its own (Xvfb, 1600 x 1000, 24 bits).
# Xvfb picks a free display number itself and writes it once it accepts connections
# (-displayfd), so test programs started side by side never race for a number or land on
# one another's display (xvfb-run -a does, under load: a client then meets another
# server's cookie or no server at all). Our servers look for their numbers one at a time
# (a lock on /tmp), and the display must answer with this run's cookie before the program
# starts. The server never resets when its last client leaves (-noreset): a server that
# looks at a number already taken removes the holder's socket file, and the holder's reset
# then makes that socket anew, refusing whoever connects meanwhile (openbox, once in 200
# starts under load). With --window-manager the small window manager openbox manages the screen first
# (it has set the root window's supporting-WM property), so that window sizes, placement
# and frames are real.
#
# Every wait is bounded; a start that fails is tried again, at most three times, each
# failure said on standard error in the server's or openbox's own words. Server, window
# manager and temporary files go when the program ends, and when this script is ended.
wm=no
if [ "$1" = "--window-manager" ]; then
  wm=yes
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--window-manager] PROGRAM [ARG...]" >&2; exit 2; }

dir=$(mktemp -d /tmp/vl_display.XXXXXX) || exit 1
server=
manager=
stop_manager() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  manager=
}
stop_server() {
  stop_manager
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  server=
}
trap 'stop_server; rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file, whatever display the entry names; the client's
# entry for the display it got is added once the number is known.
cookie=$(mcookie) || exit 1
export XAUTHORITY="$dir/auth"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

# Starts Xvfb and waits (30 s at most) until it has a display that answers this run's
# cookie; returns 1 saying why when it has none.
start_server() {
  : >"$dir/number"
  Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/number" 9>&- \
    >"$dir/server.log" 2>&1 &
  server=$!
  tries=0
  until grep -q '^[0-9][0-9]*$' "$dir/number" 2>/dev/null; do
    tries=$((tries + 1))
    if ! kill -0 "$server" 2>/dev/null; then
      echo "Xvfb ended before it took a display: $(tail -c 600 "$dir/server.log")" >&2
      server=
      return 1
    fi
    if [ "$tries" -gt 600 ]; then
      echo "Xvfb took no display within 30 s: $(tail -c 600 "$dir/server.log")" >&2
      stop_server
      return 1
    fi
    sleep 0.05
  done
  DISPLAY=":$(cat "$dir/number")"
  export DISPLAY
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" || return 1
  tries=0
  until xprop -root -len 0 _XKB_RULES_NAMES >/dev/null 2>"$dir/client.log"; do
    tries=$((tries + 1))
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -gt 100 ]; then
      echo "display $DISPLAY does not answer ($(head -c 300 "$dir/client.log"));" \
        "Xvfb $(kill -0 "$server" 2>/dev/null && echo runs || echo ended): $(tail -c 600 "$dir/server.log")" >&2
      stop_server
      return 1
    fi
    sleep 0.05
  done
}

# Starts openbox and waits (30 s at most) until it manages the screen; returns 1 saying why
# when it does not.
start_manager() {
  # Its own log goes under $XDG_CACHE_HOME: into this run's folder, not the user's.
  XDG_CACHE_HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 9>&- &
  manager=$!
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if ! kill -0 "$manager" 2>/dev/null; then
      echo "openbox ended before it managed display $DISPLAY: $(head -c 600 "$dir/openbox.log");" \
        "Xvfb $(kill -0 "$server" 2>/dev/null && echo runs || echo ended): $(tail -c 300 "$dir/server.log")" >&2
      manager=
      return 1
    fi
    if [ "$tries" -gt 300 ]; then
      echo "openbox did not take over display $DISPLAY within 30 s:" \
        "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>&1 | head -c 300); openbox said: $(head -c 600 "$dir/openbox.log")" >&2
      stop_manager
      return 1
    fi
    sleep 0.1
  done
}

# One of our servers at a time looks for a free number (60 s at most for the lock). The
# lock is taken on the temporary folder itself, so that no lock file stays behind.
exec 9</tmp
ready=no
for attempt in 1 2 3; do
  flock -w 60 9 || { echo "waited 60 s for the lock on /tmp" >&2; exit 1; }
  start_server
  started=$?
  flock -u 9
  if [ "$started" = 0 ] && { [ "$wm" = no ] || start_manager; }; then
    ready=yes
    break
  fi
  stop_server
  [ "$attempt" -lt 3 ] && echo "starting the display again (attempt $((attempt + 1)) of 3)" >&2
done
exec 9>&-
[ "$ready" = yes ] || exit 1

"$@"
