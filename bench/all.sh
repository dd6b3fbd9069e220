#!/usr/bin/env bash
# What `make bench` runs: bench/run.sh on the Calgary corpus and on the mixed
# corpus (bench/mixed_corpus.sh, built once into the output directory), each
# table in OUT/NAME.md with its figures in OUT/NAME.csv, then bench/chart.py
# draws both CSV files into doc/bench.svg and doc/bench.png.
#
#   bench/all.sh build/tolvu
#   INSTALL_PEERS=1 bench/all.sh build/tolvu        # apt-get the peers first
#
# Environment:
#   CORPORA        corpora to run, of "calgary mixed" (default both)
#   CALGARY_LEVELS tolvu levels on Calgary (default "1 2 3 4 5 6 7 8 5:-T0";
#                  "5:-T0" is -5 -T0, a parallel archive on every core)
#   MIXED_LEVELS   tolvu levels on the mixed corpus (default "1 4 5 8 5:-T0": at
#                  about 160 KB/s a run of its 54 MB at level 4 or above
#                  takes 6 minutes each way, so levels 1 to 8 would take
#                  well over an hour on their own)
#   CALGARY        the Calgary corpus (default ../shared/corpus/calgary)
#   MIXED          the mixed corpus, built there if absent (default OUT/corpus-mixed)
#   OUT            tables, CSV files and machine line (default build/bench)
#   CHART          chart path without extension (default doc/bench)
#   REDRAW=1       runs nothing, draws the chart again from the CSV files
#                  and machine line in OUT
# REPEAT and REPEAT_BUDGET pass on to bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=${1:-$root/build/tolvu}
corpora=${CORPORA:-"calgary mixed"}
calgary=${CALGARY:-$root/../shared/corpus/calgary}
out=${OUT:-$root/build/bench}
mixed=${MIXED:-$out/corpus-mixed}
chart=${CHART:-$root/doc/bench}

if [ ! -f "$calgary/book1" ]; then
  echo "bench: no Calgary corpus at $calgary (get its 18 files from https://corpus.canterbury.ac.nz/resources/calgary.tar.gz, or set CALGARY=directory)" >&2
  exit 1
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The chart needs Debian's matplotlib, which only the system python sees.
python=/usr/bin/python3
if ! "$python" -c "import matplotlib" 2>/dev/null; then
  echo "bench: installing python3-matplotlib for the chart"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-matplotlib >/dev/null 2>&1 || true
  "$python" -c "import matplotlib" 2>/dev/null || {
    echo "bench: the chart needs $python with matplotlib (apt-get install python3-matplotlib)" >&2
    exit 1
  }
fi
# Peers before the mixed corpus, which takes programs from /usr/bin.
if [ "${INSTALL_PEERS:-0}" = 1 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zpaq 7zip xz-utils zstd brotli bzip2 time >/dev/null 2>&1 || true
fi

mkdir -p "$out"
redraw=${REDRAW:-0}
if [ "$redraw" = 1 ]; then
  machine=$(cat "$out/machine.txt")
else
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  machine="$(nproc) cores, ${cpu:-unknown CPU}, $(date -u +%Y-%m-%d)"
  echo "$machine" > "$out/machine.txt"
fi

mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
panels=()
for name in $corpora; do
  case $name in
    calgary) dir=$calgary levels=${CALGARY_LEVELS:-"1 2 3 4 5 6 7 8 5:-T0"} title="Calgary corpus" ;;
    mixed)
      [ -d "$mixed" ] || "$root/bench/mixed_corpus.sh" "$mixed" "$calgary"
      dir=$mixed levels=${MIXED_LEVELS:-"1 4 5 8 5:-T0"} title="Mixed corpus" ;;
    *) echo "bench: unknown corpus $name (calgary or mixed)" >&2; exit 1 ;;
  esac
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
  if [ "$redraw" != 1 ]; then
    echo
    CSV="$out/$name.csv" INSTALL_PEERS=0 "$root/bench/run.sh" "$tolvu" "$levels" "$dir" | tee "$out/$name.md"
  fi
  panels+=("$title, $(mb "$bytes")=$out/$name.csv")
done

"$python" "$root/bench/chart.py" "$chart" "${panels[@]}" \
  --note "$machine; one thread each, but tolvu -T0 one per core; fastest of up to ${REPEAT:-3} runs within ${REPEAT_BUDGET:-30} s; make bench"
echo
echo "bench: tables and figures in $out, chart in $chart.svg and $chart.png"
