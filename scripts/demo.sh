#!/usr/bin/env bash
# The main job: sets up and builds, codes a generated scene (a landscape under a cloudy
# sky seen by a panning camera, with a car, a ball and a bird moving through it) with the
# test encoder, decodes the stream with svac3dec to a Y4M file and reports what was
# decoded. Fails when the decoded pictures differ from the encoder's reconstruction.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
bin="$root/build/release/tools"
out="$root/build/demo"
mkdir -p "$out"

"$bin/svac3d_version"
"$bin/svac3enc" --scene 320x240 --frames 30 --md5 -q -o "$out/sample.svac" >"$out/svac3enc.md5" 2>"$out/svac3enc.log"
expected=$(cat "$out/svac3enc.md5")
written=$(sed -n 's/^svac3enc: \([0-9]* pictures .*\), PSNR \(.*\), [0-9.]* pictures\/s$/\1, PSNR \2/p' "$out/svac3enc.log")
decoded=$("$bin/svac3dec" --md5 -o "$out/sample.y4m" "$out/sample.svac" 2>"$out/svac3dec.log")
stats=$(grep -o '[0-9]* frames, [0-9]* errors, [0-9.]* fps' "$out/svac3dec.log" | tail -n 1)
size=$(head -c 64 "$out/sample.y4m" | head -n 1 | sed -E 's/.* W([0-9]+) H([0-9]+).*/\1x\2/')

echo "stream:  $out/sample.svac ($written)"
echo "output:  $out/sample.y4m (Y4M $size, $(wc -c <"$out/sample.y4m") bytes)"
echo "decoder: $stats"
echo "MD5:     $decoded"
if [ "$decoded" != "$expected" ]; then
  echo "MD5 of the encoder's reconstruction: $expected -- the decoded pictures differ" >&2
  cat "$out/svac3dec.log" >&2
  exit 1
fi
echo "         equal to the MD5 of the encoder's reconstruction of the stream"
