#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh release -DCMAKE_BUILD_TYPE=Release
if [ -x build/release/app/vocamo ]; then
  exec build/release/app/vocamo "$@"
fi
echo "The program window is not built yet; the libraries built so far are in build/release:"
find build/release -name 'lib*.so' -printf '  %P\n' | sort
