#!/usr/bin/env bash
# Runs one Windows test program under Wine in the build's prefix, with Wine's own chatter off.
export WINEPREFIX=${WINEPREFIX:-$(dirname "$1")/wineprefix} WINEDEBUG=-all
unset DISPLAY
exec wine "$@" </dev/null
