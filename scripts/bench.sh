#!/bin/bash
# The benchmark suite: builds the door and the benchmarks in release mode
# (build-release/) and prints one table, each figure beside its reference
# measured in the same run. Installs valgrind and strace from the Debian
# packages when they are missing (for the instruction count and the counts
# of the door's writes). A figure whose benchmark
# program is not in this tree is listed as such.
#   ./scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
for tool in valgrind strace; do
  command -v "$tool" >/dev/null && continue
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq "$tool" || echo "bench: $tool could not be installed" >&2
done

build="$root/build-release"
# Release at -O2: what the shipped door is built with.
# The tests are built too: the input benchmark runs a door built with them.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DPELZO_TESTS=ON >/dev/null
cmake --build "$build" -j8 >/dev/null
bench="$build/bench"

rows=()
row() { rows+=("$(printf '%-44s %14s  %-30s %s' "$1" "$2" "$3" "$4")"); }
missing() { row "$1" "-" "-" "not measured: $2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

# A Google Benchmark program's console rows, kept for gb_val.
gb_rows() {  # program filter [more arguments]
  local prog="$1" filter="$2"
  shift 2
  "$prog" --benchmark_filter="$filter" --benchmark_color=false "$@" 2>/dev/null | grep '^BM_' || true
}
# A counter of the first row whose name matches: the number with its unit
# suffix applied (bytes a second count in 1024s, other counters in 1000s).
gb_val() {  # rows name-regex counter
  echo "$1" | awk -v re="$2" -v c="$3" '$1 ~ re { for (i = 2; i <= NF; i++) if (index($i, c "=") == 1) {
      v = substr($i, length(c) + 2); sub(/\/s$/, "", v); u = substr(v, length(v)); n = v + 0
      k = (c == "bytes_per_second") ? 1024 : 1000
      if (u == "k") n *= k; else if (u == "M") n *= k * k; else if (u == "G") n *= k * k * k
      else if (u == "m") n /= 1000; else if (u == "u") n /= 1e6
      printf "%.4g\n", n; exit } }'
}
mb() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1048576 }'; }
slower() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "1/%.0f", b / a; else print "-" }'; }

# --- Output to a pseudo-terminal caller, against a plain write of the same bytes
if [ -x "$bench/door_output_throughput" ]; then
  out="$(gb_rows "$bench/door_output_throughput" 'BM_PlainWrite|BM_DoorWriteColorLn/' \
           --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)"
  plain="$(gb_val "$out" 'PlainWrite.*_median' bytes_per_second)"
  door="$(gb_val "$out" 'DoorWriteColorLn.*_median' bytes_per_second)"
  row "colour writer to a pty caller (MB/s)" "$(mb "$door")" "$(mb "$plain") (plain write)" "$(slower "$door" "$plain")"
else
  missing "colour writer to a pty caller (MB/s)" "no bench/door_output_throughput"
fi
if [ -x "$bench/door_output_throughput" ]; then
  out="$(gb_rows "$bench/door_output_throughput" 'BM_ArtToCaller' \
           --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)"
  cp437="$(gb_val "$out" 'ArtToCaller_Cp437.*_median' bytes_per_second)"
  utf8="$(gb_val "$out" 'ArtToCaller_Utf8.*_median' bytes_per_second)"
  row "colour writer, art to a UTF-8 caller (MB/s)" "$(mb "$utf8")" "$(mb "$cp437") (to a CP437 caller)" \
    "$(ratio "$utf8" "$cp437") (0.90x target)"
else
  missing "colour writer, art to a UTF-8 caller (MB/s)" "no bench/door_output_throughput"
fi
if [ -x "$bench/modes_bench" ]; then
  out="$(gb_rows "$bench/modes_bench" '.')"
  plain="$(gb_val "$out" 'PlainWriteOfTheFile' bytes_per_second)"
  door="$(gb_val "$out" 'DisplayAnsiFileToPtyCaller/0' bytes_per_second)"
  nonstop="$(gb_val "$out" 'DisplayAnsiFileToPtyCaller/1' bytes_per_second)"
  row "shown 2 MB file, every More answered (MB/s)" "$(mb "$door")" "$(mb "$plain") (plain write)" "$(slower "$door" "$plain")"
  row "shown 2 MB file, non-stop (MB/s)" "$(mb "$nonstop")" "$(mb "$plain") (plain write)" "$(slower "$nonstop" "$plain")"
  tel_more="$(gb_val "$out" 'DisplayAnsiFileToTelnetCaller/0' bytes_per_second)"
  tel_nonstop="$(gb_val "$out" 'DisplayAnsiFileToTelnetCaller/1' bytes_per_second)"
  row "telnet: 2 MB, every More answered (MB/s)" "$(mb "$tel_more")" \
    "$(mb "$tel_nonstop") (non-stop; target: half)" "$(ratio "$tel_more" "$tel_nonstop")"
  row "telnet: 2 MB, non-stop (MB/s)" "$(mb "$tel_nonstop")" "$(mb "$plain") (plain write to a pty)" \
    "$(slower "$tel_nonstop" "$plain")"
  # The door's sends for the same runs, counted by strace (the caller's end
  # reads with recv and answers with write, so sendto is the door's alone).
  if command -v strace >/dev/null; then
    sends_per_kb() {  # filter
      local cnt
      cnt="$(mktemp)"
      strace -f -qq -c -e trace=sendto -o "$cnt" "$bench/modes_bench" --benchmark_filter="$1" >/dev/null 2>&1 || true
      awk -v kb=$((3 * 2048)) '$NF == "sendto" { printf "%.2f", $4 / kb }' "$cnt"
      rm -f "$cnt"
    }
    more_kb="$(sends_per_kb 'DisplayAnsiFileToTelnetCaller/0')"
    nonstop_kb="$(sends_per_kb 'DisplayAnsiFileToTelnetCaller/1')"
    row "telnet: sends per KB, every More answered" "$more_kb" "$nonstop_kb (non-stop)" "$(ratio "$more_kb" "$nonstop_kb")"
  else
    missing "telnet: sends per KB" "strace is not installed"
  fi
  writes="$(gb_val "$out" 'WritesToTheAskPrompt' writes)"
  if [ -n "$writes" ]; then
    row "writes from exec to the Ask prompt (pty)" "$writes" "20 (target)" "$(ratio "$writes" 20) of target"
  else
    missing "writes from exec to the Ask prompt" "strace is not installed"
  fi
  banner="$(echo "$out" | awk '$1 ~ /ExecToBannerOnTheLine/ { print $2 }')"
  trivial="$(echo "$out" | awk '$1 ~ /ExecOfATrivialProgram/ { print $2 }')"
  row "exec to the banner's last byte (ms)" "$banner" "$trivial (exec of /bin/true)" "$(ratio "$banner" "$trivial")"
else
  missing "shown file to a pty caller (MB/s)" "no bench/modes_bench in this tree"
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
# The whole door, counted from its first instruction: a logon script shows a
# 1 MB ANSI file non-stop to a pty caller; every instruction of the process
# over the bytes the caller got.
if command -v valgrind >/dev/null && [ -x "$bench/modes_bench" ]; then
  cg="$(mktemp)"
  out="$("$bench/modes_bench" --count "$(command -v valgrind)" --tool=callgrind --callgrind-out-file="$cg" 2>&1)"
  bytes="$(echo "$out" | awk '/caller_bytes/ { print $2 }')"
  ir="$(awk '/^totals:/ { print $2 }' "$cg")"
  rm -f "$cg"
  if [ -n "$bytes" ] && [ -n "$ir" ] && [ "$bytes" -gt 0 ]; then
    row "instructions per caller byte (whole door)" "$((ir / bytes))" "500 (target)" "$(ratio "$((ir / bytes))" 500) of target"
  else
    missing "instructions per caller byte (whole door)" "the counted run failed: $out"
  fi
else
  missing "instructions per caller byte (whole door)" "valgrind or bench/modes_bench missing"
fi

# --- Idle processor time and wake-ups at a prompt; caller key to echo
if [ -x "$bench/door_input" ] && [ -x "$build/tests/key_probe" ]; then
  out="$(gb_rows "$bench/door_input" 'BM_IdleDoor/display:0|BM_EchoLineInput|BM_SignalToExit')"
  row "idle at a prompt: processor (% of a core)" "$(gb_val "$out" 'IdleDoor' cpu_percent)" "0.05 (target)" ""
  row "idle at a prompt: wake-ups a second" "$(gb_val "$out" 'IdleDoor' wakeups_per_s)" "2 (target)" ""
  door="$(gb_val "$out" 'EchoLineInput' door_median_us)"
  ref="$(gb_val "$out" 'EchoLineInput' reference_median_us)"
  row "caller key to echo (us)" "$door" "$ref (read-and-reply)" "$(ratio "$door" "$ref")"
  row "hang-up signal to the end, waiting (ms)" "$(gb_val "$out" 'SignalToExit/signal:1/' max_ms)" "100 (target)" "worst of 5"
  row "terminate signal to the end, waiting (ms)" "$(gb_val "$out" 'SignalToExit/signal:15' max_ms)" "100 (target)" "worst of 5"
else
  missing "idle CPU, wake-ups, key to echo" "no bench/door_input or tests/key_probe"
fi

# --- Start-up and footprint, against the one-byte C program
if [ -x "$bench/door_startup" ]; then
  while read -r name door ref; do
    case "$name" in
      exec_to_first_byte_ms) row "exec to first byte (ms)" "$door" "$ref (one-byte C program)" "$(ratio "$door" "$ref")" ;;
      exec_to_first_byte_worst_ms) row "exec to first byte, slowest start (ms)" "$door" "$ref (one-byte C program)" "$(ratio "$door" "$ref")" ;;
      peak_memory_kb) row "peak memory headless (KB)" "$door" "$ref (one-byte C program)" "$(ratio "$door" "$ref")" ;;
    esac
  done < <("$bench/door_startup" 31)
else
  missing "exec to first byte (ms)" "no bench/door_startup"
fi

# --- Carrier loss noticed, per kind of line (target 100 ms each)
if [ -x "$bench/carrier_loss" ] && [ -x "$build/tests/key_probe" ]; then
  while read -r name door; do
    note="worst of 5"
    case "$name" in
      # A pseudo-terminal opened as a serial device, its modem simulated:
      # the door's whole path, without what a real driver adds. wait: the
      # driver waits for a modem-line change; looks: it has no such wait.
      device-wait) name="device/wait" note="simulated modem, worst of 5" ;;
      device-look) name="device/looks" note="simulated modem, worst of 5" ;;
    esac
    row "carrier loss noticed, $name (ms)" "$door" "100 (target)" "$note"
  done < <("$bench/carrier_loss")
  missing "carrier loss noticed, serial port (ms)" "needs a serial port with a modem"
else
  missing "carrier loss noticed (pty, socket, stdin)" "no bench/carrier_loss or tests/key_probe"
fi

# --- A script's child door: bytes through the relay against the door's own
# output to the same line (target: at least half); a caller's key to the
# child's echo against a child on the line directly (target: 1.5 times) and
# against a bare relay
if [ -x "$bench/child_relay" ]; then
  out="$(gb_rows "$bench/child_relay" 'BM_ScreenFileToPtyCaller' \
           --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)"
  own="$(gb_val "$out" 'ScreenFileToPtyCaller/0.*_median' bytes_per_second)"
  relay="$(gb_val "$out" 'ScreenFileToPtyCaller/1.*_median' bytes_per_second)"
  row "child's 2 MB through the relay (MB/s)" "$(mb "$relay")" "$(mb "$own") (door's own, non-stop)" "$(ratio "$relay" "$own")"
  out="$(gb_rows "$bench/child_relay" 'BM_KeyToChildEcho' \
           --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)"
  relayed="$(echo "$out" | awk '$1 ~ /KeyToChildEcho\/0.*_median/ { print $2 }')"
  direct="$(echo "$out" | awk '$1 ~ /KeyToChildEcho\/1.*_median/ { print $2 }')"
  bare="$(echo "$out" | awk '$1 ~ /KeyToChildEcho\/2.*_median/ { print $2 }')"
  row "key to a child's echo, relayed (us)" "$relayed" "$direct (child on the line)" "$(ratio "$relayed" "$direct")"
  # What any relay through a terminal of the child's own costs: a bare poll,
  # read and write loop in the door's place.
  row "key to a child's echo, bare relay (us)" "$bare" "$direct (child on the line)" "$(ratio "$bare" "$direct")"
  row "key to a child's echo, relayed vs bare" "$relayed" "$bare (bare relay)" "$(ratio "$relayed" "$bare")"
else
  missing "child door through the relay" "no bench/child_relay"
fi

printf '%-44s %14s  %-30s %s\n' "figure" "door" "reference (same run)" "ratio"
printf '%s\n' "${rows[@]}"
