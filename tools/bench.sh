#!/usr/bin/env bash
# Builds the release build and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh release -DCMAKE_BUILD_TYPE=Release
for b in build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  # The OpenGL benchmarks draw into a window of their own X server.
  case "$b" in
    *_gl_bench) LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe tests/support/with-xvfb.sh "$b" "$@" ;;
    *) "$b" "$@" ;;
  esac
done
