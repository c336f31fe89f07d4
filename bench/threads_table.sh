#!/bin/bash
# The table of the engine families' entry points at 1 and at 32 threads: runs every
# family benchmark program of a build (quiet cases only: no busy or loaded neighbours)
# once with OMP_NUM_THREADS=1 and once with 32, and prints each case's real time per
# call at both counts and their ratio (above 1: slower with threads). Cases under
# MIN_MS (10) milliseconds on one thread are left out, and so are the cases that run on one
# thread whatever the count (ONE_THREAD: a block as one block worker runs it), whose
# ratio would be the noise of two single-thread runs. OpenMP threads sleep when idle, as
# in `make bench` and as the plug-in starts the application, unless OMP_WAIT_POLICY is set.
# Each case first runs a warm-up of its own (at least one call), so that the figure of a
# case slower than the minimum time is not a single cold call (the process's first also
# starts the threads).
#   bench/threads_table.sh build [program-regex]
set -euo pipefail
build=${1:?usage: bench/threads_table.sh <build folder> [program-regex]}
only=${2:-.}
min_ms=${MIN_MS:-10}
one_thread='^sr_zoom2x_bench:BM_OneBlock/'
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
programs=(area_filters_bench bilateral_grid_filters_bench bilateral_window_bench colour_correction_bench
          colour_twist_bench denoise_bench detail_filter_bench directional_filters_bench edge_yuv_log_gabor_bench
          field_deinterlace_bench guided_upsample_bench jpeg_artefact_bench matting_bench plane_filters_bench
          sharpen_filters_bench single_frame_zoom_bench sr_zoom2x_bench susan_bench susan_frames_bench
          video_block_kernels_bench video_deinterlace_bench video_enhance_bench video_front_ends_threads_bench
          wavelet_front_ends_bench)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for p in "${programs[@]}"; do
  [[ $p =~ $only ]] || continue
  exe=$build/bench/$p
  [[ -x $exe ]] || { echo "missing $exe" >&2; continue; }
  for t in 1 32; do
    # The threads bench sets the count itself, per case; the others take the runtime's.
    if [[ $p == video_front_ends_threads_bench ]]; then
      filter="threads:$t/"
    else
      filter='-(busy:[1-9]|loaded:1|Quality)'
    fi
    { OMP_NUM_THREADS=$t "$exe" --benchmark_filter="$filter" --benchmark_min_time=0.05 --benchmark_min_warmup_time=0.05 \
        --benchmark_color=false 2>/dev/null || echo "$p failed at $t threads" >&2; } | awk -v p="$p" -v t="$t" '
        $1 ~ /^BM_/ && $3 ~ /^(ns|us|ms|s)$/ {
          name = $1; sub(/\/threads:[0-9]+/, "", name); sub(/\/min_time:[0-9.]+/, "", name)
          sub(/\/real_time/, "", name)
          ms = $2 * ($3 == "ns" ? 1e-6 : $3 == "us" ? 1e-3 : $3 == "s" ? 1e3 : 1)
          printf "%s %s %.3f\n", p ":" name, t, ms
        }' >> "$out/times"
  done
done
printf "%-78s %10s %10s %7s\n" "entry point (program:benchmark)" "1 thr ms" "32 thr ms" "32/1"
awk -v min="$min_ms" -v one="$one_thread" '
  $1 !~ one { key[$1] = 1; ms[$1, $2] = $3 }
  END {
    for (k in key)
      if (((k, 1) in ms) && ((k, 32) in ms) && ms[k, 1] >= min)
        printf "%-78s %10.1f %10.1f %7.2f\n", k, ms[k, 1], ms[k, 32], ms[k, 32] / ms[k, 1]
  }' "$out/times" | sort
