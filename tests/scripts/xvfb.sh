#!/usr/bin/env bash
# Runs a command inside a private X server. -noreset: by default Xvfb resets
# when its last client disconnects and drops any client that connects during
# the reset, so a check that probes the display and then starts the program
# under test would fail now and then on a busy machine.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
