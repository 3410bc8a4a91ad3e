#!/usr/bin/env bash
# archive-tool extract and manifest on the test archives: the tree that
# comes out, unsafe names left out, and the first failure alone on stderr.
set -euo pipefail
tool=$1
fx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A sound archive comes out as its inputs.
for a in zip_deflate.zip 7z_deflate64.zip py_zstd.zip 7z_xz.zip; do
  "$tool" extract "$fx/$a" "$work/$a" || fail "extract $a"
  diff -r "$fx/inputs/tree" "$work/$a" >/dev/null || fail "$a differs from its inputs"
done

# Unsafe names are skipped silently, safe ones written.
python3 - "$work/unsafe.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for n in ['../up.txt', '/abs.txt', 'C:/drive.txt', 'ok/../fine.txt', 'a\\..\\..\\b.txt', 'dir/', 'dir/in.txt']:
        z.writestr(zipfile.ZipInfo(n), b'x')
PY
mkdir "$work/out"
"$tool" extract "$work/unsafe.zip" "$work/out/x" || fail "extract unsafe.zip"
[ "$(cd "$work/out" && find . | sort | tr '\n' ' ')" = ". ./x ./x/dir ./x/dir/in.txt ./x/fine.txt ./x/ok " ] ||
  fail "unexpected tree: $(cd "$work/out" && find . | sort | tr '\n' ' ')"

# The first failure: its text alone on stderr, exit 1.
expect_failure() {
  local want=$1
  shift
  set +e
  "$tool" "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$*: exit $rc"
  [ "$(cat "$work/stderr")" = "$want" ] || fail "$*: stderr '$(cat "$work/stderr")'"
}
expect_failure "unsupported Zip archive: Password required to decrypt file" extract "$fx/7z_aes.zip" "$work/aes"
expect_failure "invalid Zip archive: No valid central directory found" extract "$fx/not_found.zip" "$work/nf"
expect_failure "Invalid checksum" extract "$fx/wrong_crc.zip" "$work/crc"
cmp "$work/crc/readme.txt" "$fx/inputs/tree/readme.txt" || fail "checksum failure lost data"

# manifest: one tab-separated line per entry, or the error text.
printf '{"patches":[["h1","p1","u1"],{"upk_file":"u2","file_hash":"h2","patch_file":"dir/p2"}]}' >"$work/m.json"
[ "$("$tool" manifest "$work/m.json")" = "$(printf 'h1\tp1\tu1\nh2\tdir/p2\tu2')" ] || fail "manifest output"
printf '{}' >"$work/empty.json"
expect_failure "missing field \`patches\` at line 1 column 2" manifest "$work/empty.json"
printf '\xff\xfe{\x00}\x00' >"$work/utf16.json"
expect_failure "stream did not contain valid UTF-8" manifest "$work/utf16.json"
echo "archive-tool: ok"
