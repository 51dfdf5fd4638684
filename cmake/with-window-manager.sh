#!/bin/sh
# Runs a program on the current X display with openbox managing its windows
# (JUCE's windows need a window manager), then stops openbox again.
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
"$@"
status=$?
kill "$wm" 2>/dev/null
exit $status
