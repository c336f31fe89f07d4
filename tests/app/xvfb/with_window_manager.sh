#!/bin/sh
# Runs a test program on the current X display (xvfb-run's) with the small window
# manager openbox, so that window sizes, placement and frames are real; the window
# manager is stopped afterwards. The program starts once openbox manages the screen
# (it has set the root window's supporting-WM property), at most 30 s after its start.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    echo "openbox did not take over the screen within 30 s" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
