#!/usr/bin/env bash
# Sets up, builds and runs every test: a release build, then an address and
# undefined-behaviour sanitizer build, then a short run of every fuzz target on its seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
echo "== release build"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
echo "== sanitizer build (address, undefined)"
bash "$root/scripts/build.sh" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVAC3D_SANITIZE=ON -DSVAC3D_BUILD_BENCH=OFF
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs"
echo "== fuzz targets (libFuzzer, address, undefined), a short run each"
bash "$root/scripts/fuzz.sh" --smoke all 5
