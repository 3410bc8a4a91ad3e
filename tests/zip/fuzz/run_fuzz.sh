#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, address and undefined
# sanitizers) into WORK and runs each for SECONDS from a seed corpus: the
# test archives, and manifest texts. Any crash, leak, timeout or OOM fails.
# usage: run_fuzz.sh SOURCE_DIR FIXTURE_DIR WORK [SECONDS]
set -euo pipefail
src=$1
fixtures=$2
work=$3
seconds=${4:-15}
here=$(cd "$(dirname "$0")" && pwd)
cxx=${SKARVELION_FUZZ_CXX:-clang++-14}
mkdir -p "$work"

flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I "$here/compat" -I "$src/src")
zip_sources=("$src"/src/zip/{archive,decoders,deflate64,names,source}.cpp "$src/src/zip/posix/file.cpp")
libs=(-lz -lbz2 -llzma -lzstd -ldeflate)

# Objects compile in parallel; each is rebuilt only when its source (or the
# stand-in header) is newer.
mkdir -p "$work/obj"
compile() {
  local obj="$work/obj/$(echo "$1" | tr '/' '_').o"
  if [ ! -f "$obj" ] || [ -n "$(find "$1" "$here/compat" "$src/src/zip" "$src/src/json" -newer "$obj" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -c "$1" -o "$obj"
  fi
}
all_sources=("$here/fuzz_archive.cpp" "$here/fuzz_manifest.cpp" "$src/src/upk_tools/manifest.cpp"
             "$src/src/json/record_reader.cpp" "${zip_sources[@]}")
pids=()
for s in "${all_sources[@]}"; do
  compile "$s" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
obj() { for s in "$@"; do echo "$work/obj/$(echo "$s" | tr '/' '_').o"; done; }
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" $(obj "$here/fuzz_archive.cpp" "${zip_sources[@]}") "${libs[@]}" -o "$work/fuzz_archive"
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" $(obj "$here/fuzz_manifest.cpp" "$src/src/upk_tools/manifest.cpp" "$src/src/json/record_reader.cpp" \
  "${zip_sources[@]}") "${libs[@]}" -o "$work/fuzz_manifest"

# Seeds: the fixture script's small archives, one per method and writer.
rm -rf "$work/seed_manifest"
mkdir -p "$work/seed_manifest" "$work/corpus_archive" "$work/corpus_manifest"
i=0
for m in '{"patches":[]}' '{"patches":[{"file_hash":"ab","patch_file":"p","upk_file":"u"}]}' \
         '[[["a","b","c"]]]' '{"x":{"y":[1,-2.5e3,true,null,"\u00e9\ud83c\udfae"]},"patches":[]}' \
         '{"token":"abc"}' '["abc"]'; do
  printf '%s' "$m" >"$work/seed_manifest/$i.json"
  i=$((i + 1))
done

common=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1536 -print_final_stats=1
        -detect_leaks=1 -artifact_prefix="$work/")
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$work/fuzz_archive" "${common[@]}" -max_len=65536 "$work/corpus_archive" "$fixtures/seeds" 2>"$work/archive.log" ||
  { tail -60 "$work/archive.log"; exit 1; }
tail -3 "$work/archive.log"
"$work/fuzz_manifest" "${common[@]}" -max_len=4096 "$work/corpus_manifest" "$work/seed_manifest" 2>"$work/manifest.log" ||
  { tail -60 "$work/manifest.log"; exit 1; }
tail -3 "$work/manifest.log"
echo "fuzzing: no findings"
