#!/usr/bin/env bash
# Cross-builds the native side with mingw-w64 and runs its window-less suites under Wine in a prefix of the
# build's own. Usage: run-under-wine.sh SOURCE_DIR BUILD_DIR DEPS_CACHE HOST_BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2 deps_cache=$3 host_build=$4
mkdir -p "$build"
if [ ! -f "$deps_cache/prefixes" ]; then
  echo "no Windows libraries in $deps_cache: run scripts/setup (scripts/windows-deps) first" >&2
  exit 1
fi
deps=$(paste -sd';' "$deps_cache/prefixes")
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# A fresh prefix first, waited for; only then a persistent server, warmed up with all output away from our
# pipes (Wine's services would otherwise hold CTest's pipe open, and the first COM call would stall).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
fi
wineserver -p >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot >/dev/null 2>&1 </dev/null

# Test discovery runs the test program under Wine too, so the prefix comes first.
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$source_dir/tests/windows/wine-run.sh" \
  -DSKARVELION_WINDOWS_DEPS="$deps" -DSKARVELION_HOST_BINARY_DIR="$host_build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# Wine's desktop process, brought up here by a helper with its output away from our pipes, and held up for
# the whole run. Otherwise Wine starts it for the first test program that asks for the desktop (COM does,
# and the installer's progress window), and it inherits that program's standard handles and outlives it:
# CTest then waits on a pipe that stays open, and a test cannot remove its captured output.
wine "$build/desktop_keeper.exe" >/dev/null 2>&1 </dev/null &
for _ in $(seq 100); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done

cd "$build"
if ctest --output-on-failure -j 4; then exit 0; fi
# The run has failed whatever follows. The failed tests once more, alone, so that their output ends the log
# and it shows whether they fail again when nothing runs beside them.
echo "windows_layers_under_wine: the failed tests once more, one at a time:"
ctest --rerun-failed --output-on-failure -j 1 || true
exit 1
