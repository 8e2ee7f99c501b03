#!/usr/bin/env bash
# Installs what the build needs, builds the deliverables, runs igesimport in
# batch mode on a bundled IGES sample, then installs the deliverables into one
# folder and imports a bundled drawing from there through zarohost and
# drawimp, printing what the host received.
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

# The drawing import, from the installed folder: drawimp.so, zarohost and
# their data files side by side.
prefix=$(pwd)/build/release/install
cmake --install build/release --prefix "$prefix" >/dev/null
drawing=samples/dxf/bracket_plate.dxf
"$prefix/bin/zarohost" import drawimp "$drawing" --quiet --report "$out/bracket_plate.txt"
echo "drawing: $drawing"
echo "report:  $out/bracket_plate.txt"
cat "$out/bracket_plate.txt"
