#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds one tree, warnings as errors
# unless the options say otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$dir" -G Ninja -DSVAC3D_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel
