#!/bin/sh
# Stand-in for the game client: records its arguments beside itself (each ended by a NUL byte), then keeps
# running for as long as a file "keep-running" lies beside it.
here=$(dirname "$0")
for a in "$@"; do printf '%s\000' "$a"; done > "$here/argv.part"
mv "$here/argv.part" "$here/argv"
while [ -e "$here/keep-running" ]; do sleep 0.05; done
