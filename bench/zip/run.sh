#!/usr/bin/env bash
# Extraction benchmark: the launcher's reader (archive-tool extract) side by
# side with bsdtar -x, unzip -o and 7zz x on the same Deflate archive, and
# with 7zz x on the same Zstandard archive and on a Deflate64 archive (made
# by 7zz) of the large compressible file and one incompressible file. The
# data: large incompressible files, many small files and one large
# compressible file.
# usage: bench/zip/run.sh [BUILD_DIR] [SCALE]   (SCALE 1 = about 300 MB)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
scale=${2:-1}
tool=$build/tools/archive-tool/archive-tool
[ -x "$tool" ] || { echo "build archive-tool first ($tool)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the data in $work ..."
python3 - "$work/data" "$scale" <<'PY'
import os, random, sys
root, scale = sys.argv[1], float(sys.argv[2])
rng = random.Random(1)
os.makedirs(os.path.join(root, 'small'))
for i in range(4):
    with open(os.path.join(root, 'big%d.bin' % i), 'wb') as f:
        f.write(os.urandom(int(40e6 * scale)))
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
line = lambda: ' '.join(rng.choice(words) for _ in range(12)) + '\n'
for i in range(int(3000 * scale)):
    with open(os.path.join(root, 'small', '%05d.txt' % i), 'w') as f:
        f.write(''.join(line() for _ in range(rng.randint(50, 300))))
with open(os.path.join(root, 'text.log'), 'w') as f:
    lines = [line() for _ in range(20000)]
    target = int(100e6 * scale)
    written = 0
    while written < target:
        chunk = ''.join(rng.choice(lines) for _ in range(2000))
        f.write(chunk)
        written += len(chunk)
PY
bytes=$(du -sb "$work/data" | cut -f1)
d64_bytes=$(cat "$work/data/text.log" "$work/data/big0.bin" | wc -c)

echo "writing the archives ..."
(cd "$work/data" && zip -q -r -6 "$work/deflate.zip" .)
python3 - "$work/data" "$work/zstd.zip" <<'PY'
import os, subprocess, sys, zipfile
class Zstd:
    def __init__(self): self.data = bytearray()
    def compress(self, d): self.data += d; return b''
    def flush(self):
        return subprocess.run(['zstd', '-q', '-c', '-3'], input=bytes(self.data), check=True,
                              stdout=subprocess.PIPE).stdout if self.data else b''
get, check = zipfile._get_compressor, zipfile._check_compression
zipfile._get_compressor = lambda ct, level=None: Zstd() if ct == 93 else get(ct, level)
zipfile._check_compression = lambda ct: None if ct == 93 else check(ct)
root = sys.argv[1]
with zipfile.ZipFile(sys.argv[2], 'w', 93) as z:
    for dirpath, _, files in os.walk(root):
        for fn in sorted(files):
            p = os.path.join(dirpath, fn)
            z.write(p, os.path.relpath(p, root))
PY
(cd "$work/data" && 7zz a -tzip -mm=Deflate64 "$work/deflate64.zip" text.log big0.bin >/dev/null)

# Best of three runs, each into a fresh folder.
best() {
  local best=""
  for _ in 1 2 3; do
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    local t
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
report() {
  local method=$1 ours=$2
  shift 2
  printf '\n%s (%s MB of files)\n' "$method" "$((bytes / 1000000))"
  printf '  %-22s %7.3f s %8.1f MB/s\n' "archive-tool extract" "$ours" "$(echo "$bytes / $ours / 1000000" | bc -l)"
  while [ $# -gt 0 ]; do
    local name=$1 t=$2
    shift 2
    printf '  %-22s %7.3f s %8.1f MB/s   ours/%s time ratio %.2f\n' "$name" "$t" \
      "$(echo "$bytes / $t / 1000000" | bc -l)" "$name" "$(echo "$ours / $t" | bc -l)"
  done
}

a=$work/deflate.zip
ours=$(best "$tool" extract "$a" "$work/out")
bsd=$(best bsdtar -x -f "$a" -C "$work/out")
unz=$(best unzip -o -q "$a" -d "$work/out")
sz=$(best 7zz x -y "-o$work/out" "$a")
report "Deflate" "$ours" "bsdtar -x" "$bsd" "unzip -o" "$unz" "7zz x" "$sz"

a=$work/zstd.zip
ours=$(best "$tool" extract "$a" "$work/out")
sz=$(best 7zz x -y "-o$work/out" "$a")
report "Zstandard" "$ours" "7zz x" "$sz"

a=$work/deflate64.zip
ours=$(best "$tool" extract "$a" "$work/out")
sz=$(best 7zz x -y "-o$work/out" "$a")
bytes=$d64_bytes report "Deflate64" "$ours" "7zz x" "$sz"
echo
echo "(a ratio below 1 means archive-tool was faster)"
