#!/bin/sh
# run_with_session.sh MODE TEST-PROGRAM FILTER: runs the tests in a throwaway home, either inside a D-Bus
# session of their own with an unlocked gnome-keyring Secret Service (MODE "keyring"), or with no session
# bus at all (MODE "none").
set -eu
mode=$1 program=$2 filter=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ "$mode" = none ]; then
  DBUS_SESSION_BUS_ADDRESS="disabled:" "$program" --gtest_filter="$filter"
  exit $?
fi
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  printf "throwaway-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" --gtest_filter="$1"' "$program" "$filter"
