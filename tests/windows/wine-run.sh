#!/usr/bin/env bash
# Runs one Windows test program under Wine in the build's prefix, with Wine's own chatter off. A program
# that fails says with which exit code, so that one that ended before writing anything is still told apart.
export WINEPREFIX=${WINEPREFIX:-$(dirname "$1")/wineprefix} WINEDEBUG=-all
unset DISPLAY
wine "$@" </dev/null
code=$?
[ "$code" -eq 0 ] || echo "wine-run: $(basename "$1") ended with exit code $code" >&2
exit "$code"
