#!/usr/bin/env bash
# peer.sh: decoding speed side by side with an HEVC decoder at the same bitrate.
#
# Makes 1920x1080 sources with ffmpeg (testsrc2 with added noise, and the smoother
# mandelbrot), codes each with svac3enc at QP 32 and with x265 at the bitrate svac3enc
# reached (IPPP: no B pictures, one reference, the same intra period), then decodes both
# streams on one thread and on four, interleaved, several times, and prints the frame
# rates, their ratios, the bitrates and the PSNRs. Installs ffmpeg (with libx265) from the
# distribution when it is missing; not part of CI or of the README's two commands.
#
# Settings from the environment: PEER_DIR (default build/peer), PEER_FRAMES (60),
# PEER_REPS (3), PEER_QP (32), PEER_PRESET (svac3enc preset, default medium).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${PEER_DIR:-$root/build/peer}
frames=${PEER_FRAMES:-60}
reps=${PEER_REPS:-3}
qp=${PEER_QP:-32}
preset=${PEER_PRESET:-medium}
fps=25
keyint=$frames

encoders=$(command -v ffmpeg >/dev/null && ffmpeg -hide_banner -encoders 2>/dev/null || true)
if ! grep -q libx265 <<<"$encoders"; then
  echo "peer: installing ffmpeg"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq ffmpeg
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
enc="$root/build/release/tools/svac3enc"
dec="$root/build/release/tools/svac3dec"
mkdir -p "$dir"

# Wall-clock seconds of a command, its output discarded.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

make_source() {
  local name=$1 filter=$2
  [ -s "$dir/$name.y4m" ] && return
  echo "peer: making $name ($frames pictures)"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$filter" -frames:v "$frames" -pix_fmt yuv420p \
    "$dir/$name.y4m"
}

make_source noise "testsrc2=size=1920x1080:rate=$fps,noise=alls=12:allf=t"
make_source mandelbrot "mandelbrot=size=1920x1080:rate=$fps"

declare -A kbps_s kbps_h psnr_s psnr_h fps_s1 fps_s4 fps_h1 fps_h4 enc_fps
for name in noise mandelbrot; do
  src="$dir/$name.y4m"
  echo "peer: $name: svac3enc at QP $qp"
  "$enc" "$src" --qp "$qp" --keyint "$keyint" --preset "$preset" --fps "$fps" -q -o "$dir/$name.svac" \
    2>"$dir/$name.svac3enc.log"
  summary=$(grep '^svac3enc: [0-9]* pictures' "$dir/$name.svac3enc.log")
  kbps_s[$name]=$(sed -E 's/.* ([0-9.]+) kbit\/s.*/\1/' <<<"$summary")
  psnr_s[$name]=$(sed -E 's/.*PSNR Y ([0-9.]+) .*/\1/' <<<"$summary")
  enc_fps[$name]=$(sed -E 's/.* ([0-9.]+) pictures\/s.*/\1/' <<<"$summary")
  rate=$(printf '%.0f' "${kbps_s[$name]}")
  echo "peer: $name: x265 at $rate kbit/s, two passes"
  x265p="bframes=0:ref=1:keyint=$keyint:min-keyint=$keyint:scenecut=0:open-gop=0:log-level=error"
  for pass in 1 2; do
    ffmpeg -hide_banner -loglevel error -y -i "$src" -c:v libx265 -b:v "${rate}k" \
      -x265-params "$x265p:pass=$pass:stats=$dir/$name.x265stats" -f hevc "$dir/$name.hevc"
  done
  bytes=$(stat -c %s "$dir/$name.hevc")
  kbps_h[$name]=$(awk -v b="$bytes" -v f="$frames" -v r="$fps" 'BEGIN { printf "%.1f", b * 8 * r / f / 1000 }')
  psnr_h[$name]=$(ffmpeg -hide_banner -i "$dir/$name.hevc" -i "$src" -lavfi psnr -f null - 2>&1 |
    sed -nE 's/.*PSNR y:([0-9.]+).*/\1/p' | tail -n 1 | awk '{ printf "%.3f", $1 }')

  # Decoding, interleaved: each repetition runs all four decodes; the fastest of each counts.
  b_s1=999999 b_s4=999999 b_h1=999999 b_h4=999999
  for ((r = 0; r < reps; r++)); do
    t=$(seconds "$dec" --threads 1 -o /dev/null "$dir/$name.svac"); b_s1=$(awk -v a="$t" -v b="$b_s1" 'BEGIN{print (a<b)?a:b}')
    t=$(seconds ffmpeg -hide_banner -threads 1 -i "$dir/$name.hevc" -f null -); b_h1=$(awk -v a="$t" -v b="$b_h1" 'BEGIN{print (a<b)?a:b}')
    t=$(seconds "$dec" --threads 4 -o /dev/null "$dir/$name.svac"); b_s4=$(awk -v a="$t" -v b="$b_s4" 'BEGIN{print (a<b)?a:b}')
    t=$(seconds ffmpeg -hide_banner -threads 4 -i "$dir/$name.hevc" -f null -); b_h4=$(awk -v a="$t" -v b="$b_h4" 'BEGIN{print (a<b)?a:b}')
  done
  fps_s1[$name]=$(awk -v t="$b_s1" -v f="$frames" 'BEGIN { printf "%.1f", f / t }')
  fps_s4[$name]=$(awk -v t="$b_s4" -v f="$frames" 'BEGIN { printf "%.1f", f / t }')
  fps_h1[$name]=$(awk -v t="$b_h1" -v f="$frames" 'BEGIN { printf "%.1f", f / t }')
  fps_h4[$name]=$(awk -v t="$b_h4" -v f="$frames" 'BEGIN { printf "%.1f", f / t }')
done

echo
echo "1920x1080, $frames pictures, IPPP with an I picture every $keyint, one reference; best of $reps interleaved runs"
echo "svac3enc --qp $qp --preset $preset ($(nproc) processors here); x265 two-pass at svac3enc's bitrate"
printf '%-11s %-6s %10s %8s %12s %12s %10s %10s\n' source codec "kbit/s" "PSNR Y" "fps 1 thr" "fps 4 thr" "4 thr/1" "vs HEVC"
for name in noise mandelbrot; do
  printf '%-11s %-6s %10s %8s %12s %12s %10s %10s\n' "$name" SVAC3 "${kbps_s[$name]}" "${psnr_s[$name]}" \
    "${fps_s1[$name]}" "${fps_s4[$name]}" \
    "$(awk -v a="${fps_s4[$name]}" -v b="${fps_s1[$name]}" 'BEGIN { printf "%.2fx", a / b }')" \
    "$(awk -v a="${fps_s1[$name]}" -v b="${fps_h1[$name]}" 'BEGIN { printf "%.2fx", a / b }')"
  printf '%-11s %-6s %10s %8s %12s %12s %10s %10s\n' "" HEVC "${kbps_h[$name]}" "${psnr_h[$name]}" \
    "${fps_h1[$name]}" "${fps_h4[$name]}" \
    "$(awk -v a="${fps_h4[$name]}" -v b="${fps_h1[$name]}" 'BEGIN { printf "%.2fx", a / b }')" ""
done
echo "(vs HEVC: SVAC3 single-thread frame rate over HEVC's; svac3enc coded at ${enc_fps[noise]} and ${enc_fps[mandelbrot]} pictures/s)"
