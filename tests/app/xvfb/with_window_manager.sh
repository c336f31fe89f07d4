#!/bin/sh
# Runs a test program on the current X display (xvfb-run's) with the small window
# manager openbox, so that window sizes, placement and focus are real; the window
# manager is stopped afterwards.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# Give the window manager a moment to take over the screen.
sleep 0.5
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
