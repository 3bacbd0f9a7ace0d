#!/usr/bin/env bash
# Installs what the builds and the tests need; does nothing when it is all there.
set -euo pipefail
# clang and its runtime libraries (libFuzzer among them) build the fuzz targets; the
# multilib compiler and the i386 libraries build the 32-bit x86 Linux tree.
pkgs=(cmake ninja-build g++ pkg-config libsafec-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  gcc-multilib g++-multilib libsafec-dev:i386 libgtest-dev:i386)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Packages of another architecture come only once dpkg knows it.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
