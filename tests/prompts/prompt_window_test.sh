#!/usr/bin/env bash
# The prompts of a page and of a hostile frame in the real window, on a private X display: the program
# reports what appeared and what each request answered, closes its window and ends with exit code 0.
set -u
app=$1
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# A display of its own: the program clicks at screen positions, and another test's window on a shared
# display (there is no window manager to stack them) could be where it clicks.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The nested frame's https server: a certificate of its own, which only this test's program trusts.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl" ||
  { cat "$work/openssl"; exit 1; }

"$app" "$work/cert.pem" "$work/key.pem" >"$work/out" 2>"$work/err" &
pid=$!
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; tail -n 50 "$work/err"; kill -9 "$pid" 2>/dev/null; exit 1; }

for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after 120 s"
wait "$pid"; code=$?
grep -q '^REPORT ' "$work/out" || fail "no report (exit code $code)"
grep -qx 'REPORT {"fails":\[\]}' "$work/out" || fail "the window reported failures"
[ "$code" -eq 0 ] || fail "exit code $code"
grep -E '^(MEASURE|SEEN) ' "$work/out"
echo PASS
