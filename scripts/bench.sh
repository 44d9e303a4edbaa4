#!/bin/bash
# The benchmark suite: builds the door and the benchmarks in release mode
# (build-release/) and prints one table, each figure beside its reference
# measured in the same run. Installs valgrind from the Debian packages when
# it is missing (for the instruction count). A figure whose benchmark
# program is not in this tree is listed as such.
#   ./scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
if ! command -v valgrind >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq valgrind || echo "bench: valgrind could not be installed" >&2
fi

build="$root/build-release"
# Release at -O2: what the shipped door is built with.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DPELZO_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
bench="$build/bench"

rows=()
row() { rows+=("$(printf '%-44s %14s  %-30s %s' "$1" "$2" "$3" "$4")"); }
missing() { row "$1" "-" "-" "not measured: $2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

# Google Benchmark's median bytes a second of each benchmark: "name value".
gb_median() {  # program filter
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false 2>/dev/null |
    awk '$1 ~ /_median$/ { for (i = 2; i <= NF; i++) if ($i ~ /^bytes_per_second=/) {
           v = substr($i, 18); u = substr(v, length(v) - 2, 1); n = v + 0
           if (u == "k") n *= 1024; else if (u == "M") n *= 1048576; else if (u == "G") n *= 1073741824
           print $1, n } }'
}
mbs() { awk '{ printf "%.1f", $2 / 1048576 }'; }

# --- Output to a pseudo-terminal caller, against a plain write of the same bytes
if [ -x "$bench/door_output_throughput" ]; then
  out="$(gb_median "$bench/door_output_throughput" 'BM_PlainWrite|BM_DoorWriteColorLn/')"
  plain="$(echo "$out" | grep PlainWrite | mbs)"
  door="$(echo "$out" | grep DoorWriteColorLn | mbs)"
  row "colour writer to a pty caller (MB/s)" "$door" "$plain (plain write)" "$(awk -v a="$door" -v b="$plain" 'BEGIN { printf "1/%.0f", b / a }')"
else
  missing "colour writer to a pty caller (MB/s)" "no bench/door_output_throughput"
fi
if [ -x "$bench/file_display_throughput" ]; then
  out="$(gb_median "$bench/file_display_throughput" 'BM_PlainWrite|BM_ShowFile')"
  plain="$(echo "$out" | grep PlainWrite | mbs)"
  door="$(echo "$out" | grep ShowFile | head -1 | mbs)"
  row "shown file to a pty caller (MB/s)" "$door" "$plain (plain write)" "$(awk -v a="$door" -v b="$plain" 'BEGIN { printf "1/%.0f", b / a }')"
else
  missing "shown file to a pty caller (MB/s)" "no file display benchmark in this tree"
fi

# --- Instructions per caller byte (exact counts, not times)
if command -v valgrind >/dev/null && [ -x "$bench/door_output_throughput" ]; then
  cg="$(mktemp)"
  out="$(valgrind --tool=callgrind --callgrind-out-file="$cg" --collect-atstart=no \
           --toggle-collect='*CountedDoorPass*' "$bench/door_output_throughput" --count 128 2>&1)"
  rm -f "$cg"
  bytes="$(echo "$out" | awk '/caller_bytes/ { print $2 }')"
  ir="$(echo "$out" | awk '/Collected :/ { print $4 }')"
  row "instructions per caller byte (colour writer)" "$((ir / bytes))" "800 (target)" "$(ratio "$((ir / bytes))" 800) of target"
else
  missing "instructions per caller byte" "valgrind or the output benchmark missing"
fi

# --- Idle processor time and wake-ups at a prompt; key to echo
if [ -x "$bench/idle_prompt" ]; then
  "$bench/idle_prompt" | while read -r name door ref; do echo "$name $door $ref"; done >"$build/idle.txt"
  while read -r name door ref; do row "$name" "$door" "$ref" ""; done <"$build/idle.txt"
else
  missing "idle CPU and wake-ups a second at a prompt" "no idle benchmark in this tree"
fi
if [ -x "$bench/key_echo" ]; then
  while read -r name door ref; do
    row "$name" "$door" "$ref (read-and-reply)" "$(ratio "$door" "$ref")"
  done < <("$bench/key_echo")
else
  missing "caller key to echo (ms)" "no echo benchmark in this tree"
fi

# --- Start-up and footprint, against the one-byte C program
if [ -x "$bench/door_startup" ]; then
  while read -r name door ref; do
    case "$name" in
      exec_to_first_byte_ms) row "exec to first byte (ms)" "$door" "$ref (one-byte C program)" "$(ratio "$door" "$ref")" ;;
      peak_memory_kb) row "peak memory headless (KB)" "$door" "$ref (one-byte C program)" "$(ratio "$door" "$ref")" ;;
    esac
  done < <("$bench/door_startup" 31)
else
  missing "exec to first byte (ms)" "no bench/door_startup"
fi

# --- Carrier loss noticed, per kind of line (target 100 ms each)
if [ -x "$bench/carrier_loss" ]; then
  while read -r name door; do row "carrier loss noticed, $name (ms)" "$door" "100 (target)" ""; done < <("$bench/carrier_loss")
else
  missing "carrier loss noticed (pty, socket, stdin, device)" "no carrier benchmark in this tree"
fi

printf '%-44s %14s  %-30s %s\n' "figure" "door" "reference (same run)" "ratio"
printf '%s\n' "${rows[@]}"
