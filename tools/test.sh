#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests.
#
#   bash tools/test.sh            the full run (what CI runs): the fuzz targets (clang, sanitizers
#                                 on) for a short time, the threading tests under ThreadSanitizer,
#                                 the debug build under AddressSanitizer and UBSan, and the release
#                                 build
#   bash tools/test.sh --quick    for developers: the sanitizer build and its tests only
#   bash tools/test.sh --quick --fuzz
#                                 the same with the fuzz targets
# Arguments after "--" go to every ctest run (for example -- -R ID3).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
fuzz=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; fuzz=0 ;;
    --fuzz) fuzz=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: bash tools/test.sh [--quick [--fuzz]] [-- ctest arguments]" >&2; exit 2 ;;
  esac
  shift
done

bash tools/install-deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$fuzz" = 1 ]; then
  CC=clang CXX=clang++ bash tools/build.sh fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOCAMO_FUZZ=ON
  if [ -n "$(cd build/fuzz && ctest -N -L fuzz | grep 'Test *#')" ]; then
    (cd build/fuzz && ctest --output-on-failure -L fuzz -j "$jobs" "${ctest_args[@]}")
  fi
fi

if [ "$quick" = 0 ]; then
  # Only the tests labelled "tsan" (stop/free races of the capture, the handle table and the
  # spectrum's render thread; the waveform's geometry rebuilt under a frame loop) are built there.
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOCAMO_TSAN=ON -DVOCAMO_BENCH=OFF >/dev/null
  cmake --build build/tsan -j "$jobs" --target capturo_stress_test bass_threads_test lumivane_threads_test wavoria_threads_test
  (cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L tsan -j "$jobs" "${ctest_args[@]}")
fi

bash tools/build.sh sanitize -DCMAKE_BUILD_TYPE=Debug -DVOCAMO_SANITIZE=ON -DVOCAMO_BENCH=OFF
(cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}")

if [ "$quick" = 0 ]; then
  bash tools/build.sh release -DCMAKE_BUILD_TYPE=Release
  (cd build/release && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}")
fi
