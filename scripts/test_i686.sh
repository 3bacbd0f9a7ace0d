#!/usr/bin/env bash
# The 32-bit x86 Linux tree: library, tools and tests built by the multilib compiler
# against the i386 libraries, as a release build, and the whole suite run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
echo "== 32-bit x86 Linux build (release)"
bash "$root/scripts/build.sh" "$root/build/i686" -DCMAKE_BUILD_TYPE=Release -DSVAC3D_BUILD_BENCH=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-linux-gnu.cmake"
# A toolchain file that did not take would test the 64-bit tree a second time.
[ "$(od -An -tx1 -j4 -N1 "$root/build/i686/libsvac3d.so")" = " 01" ] || {
  echo "test_i686: build/i686/libsvac3d.so is not a 32-bit object" >&2
  exit 1
}
ctest --test-dir "$root/build/i686" --output-on-failure -j "$(nproc)"
