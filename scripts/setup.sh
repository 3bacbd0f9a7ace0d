#!/usr/bin/env bash
# Installs what the build and the tests need; does nothing when it is all there.
set -euo pipefail
# clang and its runtime libraries (libFuzzer among them) build the fuzz targets.
pkgs=(cmake ninja-build g++ pkg-config libsafec-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
