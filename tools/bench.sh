#!/usr/bin/env bash
# Builds the release build and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh release -DCMAKE_BUILD_TYPE=Release
for b in build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
