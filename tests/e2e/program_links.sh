#!/usr/bin/env bash
# Fails when the program links the App library (it must only load it).
set -euo pipefail
program="$1"
needed=$(readelf -d "$program" | awk '/\(NEEDED\)/ {print $NF}')
if grep -qi 'libApp' <<<"$needed"; then
  echo "Stelmar links App: $needed" >&2
  exit 1
fi
if ldd "$program" | grep -qi 'libApp'; then
  echo "Stelmar resolves App at link time:" >&2
  ldd "$program" >&2
  exit 1
fi
echo "Stelmar needs: $(echo $needed)"
