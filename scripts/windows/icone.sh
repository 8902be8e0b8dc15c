#!/usr/bin/env bash
# Remakes packaging/windows/medifolha.ico from the Linux icon (needs librsvg2-bin, imagemagick).
set -euo pipefail
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in 16 32 48 256; do
    rsvg-convert -w "$t" -h "$t" "$raiz/packaging/linux/medifolha.svg" -o "$tmp/$t.png"
done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" "$raiz/packaging/windows/medifolha.ico"
