#!/usr/bin/env bash
# test_install.sh [--i686]: installs a release build into a temporary prefix, checks
# what was put there, moves the tree elsewhere, builds the C host of tests/install
# against it through pkg-config and through find_package, and decodes every stream
# of tests/streams with both hosts and the installed svac3dec against the stream's MD5.
# --i686 does the same with the 32-bit x86 build (build/i686).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=$root/build/release
cmake_args=(-DCMAKE_BUILD_TYPE=Release)
cflags=()
if [ "${1:-}" = --i686 ]; then
  build=$root/build/i686
  cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-linux-gnu.cmake" -DSVAC3D_BUILD_BENCH=OFF)
  cflags=(-m32)
fi
echo "== install of $(basename "$build")"
# Configures and builds only what is missing.
bash "$root/scripts/build.sh" "$build" "${cmake_args[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/staged" >/dev/null
# Everything below must work from wherever the tree ends up.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
fail() { echo "install: $*" >&2; exit 1; }

pc=$(cd "$prefix" && find . -name svac3d.pc | sed 's|^\./||')
[ -n "$pc" ] || fail "no svac3d.pc installed"
libdir=$(dirname "$(dirname "$pc")")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}

# Exactly these files: the static library, tests and benchmarks stay behind.
expected=$(printf '%s\n' bin/svac3dec include/svac3d.h "$libdir/libsvac3d.so" "$libdir/libsvac3d.so.$major" \
  "$libdir/libsvac3d.so.$version" "$libdir/pkgconfig/svac3d.pc" "$libdir/cmake/svac3d/svac3dConfig.cmake" \
  "$libdir/cmake/svac3d/svac3dConfigVersion.cmake" "$libdir/cmake/svac3d/svac3dTargets.cmake" \
  "$libdir/cmake/svac3d/svac3dTargets-release.cmake" | sort)
got=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ "$got" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got") || true)"
[ "$(readlink "$prefix/$libdir/libsvac3d.so")" = "libsvac3d.so.$major" ] || fail "libsvac3d.so does not point to the soname"
[ "$(readlink "$prefix/$libdir/libsvac3d.so.$major")" = "libsvac3d.so.$version" ] || fail "the soname does not point to the library"
readelf -d "$prefix/$libdir/libsvac3d.so.$version" | grep -q "Library soname: \[libsvac3d.so.$major\]" ||
  fail "soname is not libsvac3d.so.$major"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion svac3d)" = "$version" ] || fail "pkg-config reports another version"
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "${cflags[@]}" "$root/tests/install/host.c" -o "$work/host_pc" \
  $(pkg-config --cflags --libs svac3d) -Wl,-rpath,"$(pkg-config --variable=libdir svac3d)"
host_cmake_args=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
[ ${#cflags[@]} -eq 0 ] || host_cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-linux-gnu.cmake")
cmake -S "$root/tests/install" -B "$work/host_cmake" -G Ninja "${host_cmake_args[@]}" >/dev/null
cmake --build "$work/host_cmake" >/dev/null

# The programs load the installed library, not the build tree's.
for prog in "$work/host_pc" "$work/host_cmake/svac3d_host" "$prefix/bin/svac3dec"; do
  loaded=$(ldd "$prog" | sed -n 's/^[[:space:]]*libsvac3d\.so[^ ]* => \([^ ]*\).*/\1/p')
  [ "$(readlink -f "$loaded")" = "$(readlink -f "$prefix/$libdir/libsvac3d.so.$major")" ] ||
    fail "$(basename "$prog") loads '$loaded'"
done

passed=0
for s in "$root"/tests/streams/*.svac; do
  name=$(basename "$s" .svac)
  want=$(cat "${s%.svac}.md5")
  dec=$("$prefix/bin/svac3dec" --md5 "$s" 2>/dev/null) || fail "$name: svac3dec failed"
  [ "$dec" = "$want" ] || fail "$name: svac3dec gives $dec, want $want"
  for host in "$work/host_pc" "$work/host_cmake/svac3d_host"; do
    "$host" "$s" "$work/out.yuv" >/dev/null 2>"$work/host.err" || fail "$name: $host failed: $(cat "$work/host.err")"
    got_md5=$(md5sum <"$work/out.yuv" | cut -d' ' -f1)
    [ "$got_md5" = "$want" ] || fail "$name: $host gives $got_md5, want $want"
  done
  passed=$((passed + 1))
done
"$work/host_pc" "$root/tests/streams/intra_pcm_64x64.svac"
echo "install: $passed passed, 0 failed"
