#!/usr/bin/env bash
# Runs cells of the side-by-side host (benchmarks/side-by-side.sh) several times, each in an
# environment of a different size, and prints each run's % of one core and the spread (max/min).
#   benchmarks/spread.sh [BUILD_DIR] [--rate HZ[,HZ...]] [--block N[,N...]] [--runs N]
#                        [--step BYTES] [--start BYTES] [--peers] [--no-aslr] [--seconds S]
#                        [--repeats N] [--rounds N] [--cpu N]
# Defaults: build-tests, 48000 Hz, blocks of 16, 8 runs, environments 512 bytes apart from 0,
# ours alone, 20 s of noise, least of 3 repeats per run, 1 round.
#   --rate, --block  lists give every rate with every block size, each cell with its own table,
#               then one table of every cell's spread
#   --peers     times LSP Impulse Responses and x42 zeroconvolv in the same runs too, and shows
#               ours against each in each run: a change of the whole machine's speed (this VM's
#               shifts by about 1.3x from minute to minute) moves all three, and cancels there.
#               (x42 runs threads of its own at 192 kHz, so there LSP is the steadier yardstick.)
#   --no-aslr   runs under setarch -R. The environment sits at the top of the main thread's stack,
#               so its size moves the stack (and every stack array and spill of the audio thread,
#               which here is the main thread) against the heap, whose offsets within a 4 KiB
#               page do not move. With ASLR on, the kernel also shifts the stack by a random
#               multiple of 16 bytes within 8 KiB at each start, which swamps the environment's
#               shift: runs then land at random offsets, whatever --step says.
#   --step      with --no-aslr, 4096 / runs covers one page; 16 (the stack's own alignment) is
#               the finest step that moves anything
#   --rounds    goes through the runs N times, one of each environment in turn, and shows each
#               environment's least figures (and ours against each peer from those): a change of
#               the machine's level during the rounds then reaches every environment alike, and
#               what is left is what the environment itself does to the cost; each round
#               starts one environment later than the one before, and goes through every cell,
#               so that one cell's rounds lie minutes apart when there are many cells
#   --cpu       runs every run on that CPU (taskset): on this VM either vCPU can run about 1.3x
#               slower than the other for minutes, for reasons outside the VM. Without it the
#               host gives each CPU turns at the repeats, and the least comes from the faster one.
# A benchmark, not a test: run it on a quiet machine. docs/benchmark-spread.md has what it showed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-tests
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build_dir="$1"; shift; fi
rates=48000 blocks=16 runs=8 step=512 start=0 seconds=20 repeats=3 rounds=1
host_args=(--only ours)
launcher=()
aslr=on cpu="each in turn"
while [ $# -gt 0 ]; do
  case "$1" in
    --rate) rates="$2"; shift 2 ;;
    --block) blocks="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --step) step="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --repeats) repeats="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --peers) host_args=(); shift ;;
    --no-aslr) launcher+=(setarch "$(uname -m)" -R) aslr=off; shift ;;
    --cpu) launcher+=(taskset -c "$2") cpu="$2"; shift 2 ;;
    *) awk 'NR > 1 && ! /^#/ { exit } NR > 1' "$0" >&2; exit 2 ;;
  esac
done
cells=()
IFS=, read -ra rate_list <<<"$rates"
IFS=, read -ra block_list <<<"$blocks"
for rate in "${rate_list[@]}"; do for block in "${block_list[@]}"; do cells+=("$rate $block"); done; done

cmake --build "$build_dir" --target lv2_side_by_side CopperLantern_LV2 >/dev/null
export LV2_PATH="$PWD/$build_dir/CopperLantern_artefacts/Release/LV2:/usr/lib/lv2"
export KSW_STATS_OFF=1 # no usage statistics written during the runs
host="$build_dir/benchmarks/lv2_side_by_side"

# Each cell's and run's least ours, LSP and x42 over the rounds ("n/a" for a contender left out),
# keyed "cell run".
declare -A least
for ((round = 0; round < rounds; round++)); do
  for ((cell = 0; cell < ${#cells[@]}; cell++)); do
    read -r rate block <<<"${cells[cell]}"
    for ((turn = 0; turn < runs; turn++)); do
      # Each round starts one environment later, so a slow spell that recurs once a round does
      # not land on the same environment every time.
      run=$(((turn + round) % runs))
      pad=$((start + run * step))
      # Only SPREAD_PAD's length changes from run to run.
      row="$(SPREAD_PAD="$(head -c "$pad" /dev/zero | tr '\0' a)" "${launcher[@]}" "$host" --rate "$rate" \
        --block "$block" --seconds "$seconds" --repeats "$repeats" "${host_args[@]}" 2>/dev/null | tail -n 1)" || row=""
      # A run that died prints no row; it is left out of the least. (The plug-in's framework
      # opens display :0 when DISPLAY is unset, and dies with it if it goes away.)
      if [ "${row#|}" = "$row" ]; then continue; fi
      # The host's row: | rate | block | ours | LSP x4 | x42 x4 | ...
      least[$cell $run]="$(awk -F'|' -v was="${least[$cell $run]:-}" '{ gsub (/ /, ""); split (was, w, " ")
          for (c = 1; c <= 3; ++c) { v = $(c + 3); out = out (c > 1 ? " " : "") ((was == "" || v != "n/a" && v + 0 < w[c] + 0) ? v : w[c]) }
          print out }' <<<"$row")"
    done
  done
done

# Reads a cell's runs (ours LSP x42 ours/LSP ours/x42 on each line) and prints their spreads, as
# lines ("lines") or as one table row ("row", with n/a for a contender left out).
spreads() {
  awk -v form="$1" '
    { for (c = 1; c <= 5; ++c) if ($c != "n/a") { n[c]++; if (n[c] == 1 || $c < lo[c]) lo[c] = $c; if (n[c] == 1 || $c > hi[c]) hi[c] = $c } }
    END {
      split ("ours LSP_x4 x42_x4 ours/LSP ours/x42", name, " ")
      for (c = 1; c <= 5; ++c) {
        if (form == "lines" && n[c] > 0) printf "spread %s: %.3f ... %.3f = %.2fx\n", name[c], lo[c], hi[c], hi[c] / lo[c]
        if (form == "row") printf " %s |", (n[c] > 0 ? sprintf ("%.2fx", hi[c] / lo[c]) : "n/a")
      }
      if (form == "row") print ""
    }'
}

summary=()
failed=0
for ((cell = 0; cell < ${#cells[@]}; cell++)); do
  read -r rate block <<<"${cells[cell]}"
  echo "$rate Hz, blocks of $block, least of $repeats x $seconds s per run$([ "$rounds" -gt 1 ] && echo " and of $rounds rounds"); ASLR $aslr, CPU $cpu"
  echo
  echo "| run | extra environment bytes | ours | LSP x4 | x42 x4 | ours / LSP | ours / x42 |"
  echo "|---|---|---|---|---|---|---|"
  figures=()
  for ((run = 0; run < runs; run++)); do
    pad=$((start + run * step))
    if [ -z "${least[$cell $run]:-}" ]; then
      echo "| $run | $pad | failed | | | | |"
      continue
    fi
    row="$(awk 'function against (peer) { return peer == "n/a" ? "n/a" : sprintf ("%.3f", $1 / peer) }
      { print $1, $2, $3, against($2), against($3) }' <<<"${least[$cell $run]}")"
    figures+=("$row")
    read -r ours lsp x42 vs_lsp vs_x42 <<<"$row"
    echo "| $run | $pad | $ours | $lsp | $x42 | $vs_lsp | $vs_x42 |"
  done
  echo
  # A cell with no finished run is reported and skipped: the other cells' figures still stand.
  if [ ${#figures[@]} -eq 0 ]; then
    echo "spread: no run finished at $rate Hz, blocks of $block" >&2
    failed=1
    summary+=("| $rate | $block | failed | | | | |")
    continue
  fi
  printf '%s\n' "${figures[@]}" | spreads lines
  summary+=("| $rate | $block |$(printf '%s\n' "${figures[@]}" | spreads row)")
  echo
done

if [ ${#cells[@]} -gt 1 ]; then
  echo "Spread (max / min over the environments) of each cell:"
  echo
  echo "| rate | block | ours | LSP x4 | x42 x4 | ours / LSP | ours / x42 |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${summary[@]}"
fi
exit "$failed"
