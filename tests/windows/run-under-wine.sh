#!/usr/bin/env bash
# Cross-builds the Windows layers with mingw-w64 and runs their tests under Wine in a prefix of the build's own.
set -euo pipefail
source_dir=$1 build=$2
mkdir -p "$build"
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
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$source_dir/tests/windows/wine-run.sh" >/dev/null
cmake --build "$build" -j "$(nproc)" --target windows_tests >/dev/null

cd "$build"
ctest --output-on-failure -j 4
