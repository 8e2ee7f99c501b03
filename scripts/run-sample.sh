#!/usr/bin/env bash
# Installs what the build needs, builds the deliverables and runs igesimport in
# batch mode on a bundled IGES sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARO_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exe=build/release/bin/igesimport
if [ ! -x "$exe" ]; then
  echo "igesimport is not built yet" >&2
  exit 1
fi
out=build/release/sample
mkdir -p "$out"
"$exe" -b samples/iges/bracket.igs "$out/bracket.wkf"
echo "model:  $out/bracket.wkf"
echo "report: $out/bracket.doc"
