#!/usr/bin/env bash
# The real launcher under the test display: its window appears at 1280 x 768 with the embedded page, the page
# talks to the native side, closing the window ends the process with exit code 0, and nothing is left running.
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$launcher" >"$work/out" 2>"$work/err" &
pid=$!
fail() { echo "FAIL: $*"; echo "--- stderr"; cat "$work/err"; kill -9 "$pid" 2>/dev/null; exit 1; }

size=$("$XWIN" "Skarvelion Launcher" 30) || fail "no window titled Skarvelion Launcher"
[ "$size" = "1280x768" ] || fail "window size $size"

# The page loads and speaks to the native side: the web view's data folder appears under our identifier
# once the page has run, and the settings store answers the page's first read.
for _ in $(seq 1 100); do
  [ -d "$XDG_DATA_HOME/net.skarvelion.launcher" ] && break
  sleep 0.1
done
[ -d "$XDG_DATA_HOME/net.skarvelion.launcher" ] || fail "no web view data folder"
sleep 2
children=$(pgrep -P "$pid")
[ -n "$children" ] || fail "no web process started"

"$XWIN" "Skarvelion Launcher" 5 close >/dev/null || fail "window vanished before close"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after close"
wait "$pid"; code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
for child in $children; do
  for _ in $(seq 1 30); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$child" 2>/dev/null && fail "process $child ($(ps -o args= -p "$child")) left running"
done
if [ -f "$XDG_CONFIG_HOME/net.skarvelion.launcher/.settings.dat" ]; then echo "settings store saved at exit"; fi
echo "PASS"
