#!/usr/bin/env bash
# The bridge from a page in the real window: the test page calls every group, the folder dialog opens and
# is closed the way a window manager's close box does, the page reports, closes its window, and the
# program ends with exit code 0 after saving the store.
set -u
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$app" >"$work/out" 2>"$work/err" &
pid=$!
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; kill -9 "$pid" 2>/dev/null; exit 1; }

"$XWIN" "Bridge Window Test" 30 >/dev/null || fail "no window"
"$XWIN" "Bridge test folder" 30 close >/dev/null || fail "no folder dialog"
for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 15 s after the dialog closed"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
grep -qx 'REPORT {"fails":\[\]}' "$work/out" || fail "the page reported failures"
[ -f "$XDG_CONFIG_HOME/test.bridge-window/.settings.dat" ] || fail "no settings file"
echo PASS
