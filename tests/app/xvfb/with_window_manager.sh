#!/bin/sh
# Runs a test program on the current X display (xvfb-run's) with the small window
# manager openbox, so that window sizes, placement and frames are real; the window
# manager is stopped afterwards. The program starts once openbox manages the screen
# (it has set the root window's supporting-WM property), at most 30 s after its start;
# otherwise the run fails saying why (openbox's own words when it ended, or the display's).
log=$(mktemp /tmp/vl_openbox.XXXXXX)
openbox --sm-disable >"$log" 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox ended before it managed display $DISPLAY: $(head -c 600 "$log")" >&2
    rm -f "$log"
    exit 1
  fi
  if [ "$tries" -gt 300 ]; then
    echo "openbox did not take over display $DISPLAY within 30 s: $(xprop -root _NET_SUPPORTING_WM_CHECK 2>&1 | head -c 300); openbox said: $(head -c 600 "$log")" >&2
    kill "$wm" 2>/dev/null
    rm -f "$log"
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -f "$log"
exit $status
