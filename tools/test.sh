#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the fuzz targets (clang, sanitizers on)
# for a short time, the threading tests under ThreadSanitizer, the debug build under AddressSanitizer
# and UBSan, and the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

CC=clang CXX=clang++ bash tools/build.sh fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOCAMO_FUZZ=ON
if [ -n "$(cd build/fuzz && ctest -N -L fuzz | grep 'Test *#')" ]; then
  (cd build/fuzz && ctest --output-on-failure -L fuzz -j "$jobs")
fi

# Only the tests labelled "tsan" (stop/free races of the capture, the handle table and the spectrum's
# render thread) are built there.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOCAMO_TSAN=ON -DVOCAMO_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target capturo_stress_test bass_threads_test lumivane_threads_test
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L tsan -j "$jobs")

bash tools/build.sh sanitize -DCMAKE_BUILD_TYPE=Debug -DVOCAMO_SANITIZE=ON -DVOCAMO_BENCH=OFF
(cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 600)

bash tools/build.sh release -DCMAKE_BUILD_TYPE=Release
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 600)
