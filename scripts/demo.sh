#!/usr/bin/env bash
# The main job: sets up and builds, writes a sample stream of I and P pictures showing a
# synthetic pattern with the stream writer, decodes it with svac3dec to a Y4M file and
# reports what was decoded. Fails when the decoded pictures differ from the pattern.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
bin="$root/build/release/tools"
out="$root/build/demo"
mkdir -p "$out"

"$bin/svac3d_version"
"$bin/svac3gen" --pattern --motion --size 320x240 --pictures 30 "$out/sample.svac" 2>"$out/svac3gen.log"
expected=$(sed -n 's/^svac3gen: the pictures. MD5 is //p' "$out/svac3gen.log")
written=$(head -n 1 "$out/svac3gen.log" | sed 's/^svac3gen: //; s/; decode with.*//')
decoded=$("$bin/svac3dec" --md5 -o "$out/sample.y4m" "$out/sample.svac" 2>"$out/svac3dec.log")
stats=$(grep -o '[0-9]* frames, [0-9]* errors, [0-9.]* fps' "$out/svac3dec.log" | tail -n 1)
size=$(head -c 64 "$out/sample.y4m" | head -n 1 | sed -E 's/.* W([0-9]+) H([0-9]+).*/\1x\2/')

echo "stream:  $out/sample.svac ($written)"
echo "output:  $out/sample.y4m (Y4M $size, $(wc -c <"$out/sample.y4m") bytes)"
echo "decoder: $stats"
echo "MD5:     $decoded"
if [ "$decoded" != "$expected" ]; then
  echo "MD5 of the pattern written: $expected -- the decoded pictures differ" >&2
  cat "$out/svac3dec.log" >&2
  exit 1
fi
echo "         equal to the MD5 of the pattern the stream was written from"
