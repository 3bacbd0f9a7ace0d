#!/usr/bin/env bash
# fuzz.sh [--smoke] TARGET SECONDS [libFuzzer options...]: builds the fuzz targets with
# clang (libFuzzer, address and undefined-behaviour sanitizers) in build/fuzz and runs
# TARGET for SECONDS on its corpus, build/fuzz/fuzz/corpus/TARGET, which starts from the
# seeds the build wrote and keeps what the runs add. --smoke starts from the seeds alone
# and keeps nothing. TARGET "all" runs fuzz_stream, fuzz_au, fuzz_pool, fuzz_alloc and
# fuzz_calls in turn. Inputs that fail a check are kept in build/fuzz/fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: fuzz.sh [--smoke] TARGET|all SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
secs=$2
shift 2
dir=$root/build/fuzz
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVAC3D_FUZZ=ON \
  -DSVAC3D_BUILD_TESTS=OFF -DSVAC3D_BUILD_BENCH=OFF
targets=("$target")
[ "$target" = all ] && targets=(fuzz_stream fuzz_au fuzz_pool fuzz_alloc fuzz_calls)
mkdir -p "$dir/fuzz/findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  bin=$dir/tests/fuzz/$t
  [ -x "$bin" ] || { echo "fuzz.sh: no fuzz target $t" >&2; exit 2; }
  corpus=$dir/fuzz/corpus/$t
  [ "$smoke" = 1 ] && corpus=$scratch/$t
  mkdir -p "$corpus"
  echo "== $t, $secs s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$bin" -max_total_time="$secs" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$dir/fuzz/findings/$t-" "$@" "$corpus" "$dir/fuzz/seeds/$t"
done
