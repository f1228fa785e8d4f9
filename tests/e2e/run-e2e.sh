#!/bin/sh
# Runs one end-to-end test program under Wine, on the X display xvfb-run made for it, bounded in
# time; then ends whatever the test left running in its Wine prefix (the wizard, an editor it
# opened, Wine's own desktop), so the next run starts clean.
# Usage: xvfb-run -a -s "-screen 0 800x600x24" sh run-e2e.sh LOADER PREFIX PROGRAM [ARGUMENTS...]
loader="$1"
prefix="$2"
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
timeout -k 10 280 "$loader" "$@"
status=$?
"$(dirname "$loader")/wineserver" -k 2>/dev/null
"$(dirname "$loader")/wineserver" -w 2>/dev/null
exit $status
