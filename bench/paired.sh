#!/usr/bin/env bash
# Times two builds of tolvu against each other on one corpus, paired and
# alternating (old, new, then new, old, ...), so that a noisy, shared machine
# slows both alike; prints the minimum and median of each, the ratio of the
# minima, and whether the two archives are byte-identical. Figures from two
# different runs of this script are not comparable; figures within one are.
#
#   bench/paired.sh OLD_BIN NEW_BIN [runs] [options] [corpus directory]
#   bench/paired.sh /work/old/build/tolvu build/tolvu 5 -5
#   bench/paired.sh old/tolvu new/tolvu 5 "-5 -T1" /path/to/corpus
#
# The corpus (default: Calgary) is every regular file directly in the
# directory, archived as one archive from inside that directory. Each
# program must sit beside its TextFilter/ dictionaries: a copy without them
# codes text without the word transform, with half as many instructions
# again (12.9 G against 8.7 G on paper1, paper2 and progc at -5). With
# PERF=1 an extra untimed run of each goes under `perf stat` for
# task-clock, page faults, context switches and migrations.
set -euo pipefail

old=$(readlink -f "$1")
new=$(readlink -f "$2")
runs=${3:-5}
options=${4:--5}
corpus=$(readlink -f "${5:-$(dirname "$0")/../../shared/corpus/calgary}")
[ -x "$old" ] && [ -x "$new" ] || { echo "paired: OLD_BIN and NEW_BIN must be programs" >&2; exit 1; }
[ -d "$corpus" ] || { echo "paired: no corpus at $corpus" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mapfile -t files < <(cd "$corpus" && LC_ALL=C find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)

# one <label> <program>: one timed compression; appends seconds to
# $scratch/<label>.times (user seconds to <label>.user) and keeps the
# archive as $scratch/<label>.tlv.
one() {
  local label=$1 prog=$2
  # shellcheck disable=SC2086
  if [ "${PERF:-0}" = 1 ]; then
    # An untimed run of its own under perf, so the timed run is not slowed.
    rm -f "$scratch/$label.tlv"
    (cd "$corpus" && perf stat -x, -e task-clock,page-faults,context-switches,cpu-migrations \
       -o "$scratch/$label.perf.$RANDOM" "$prog" $options "$scratch/$label.tlv" "${files[@]}" >/dev/null)
  fi
  rm -f "$scratch/$label.tlv"
  # shellcheck disable=SC2086
  (cd "$corpus" && /usr/bin/time -f "%e %U" -o "$scratch/time" "$prog" $options "$scratch/$label.tlv" "${files[@]}" >/dev/null)
  cut -d' ' -f1 "$scratch/time" >> "$scratch/$label.times"
  cut -d' ' -f2 "$scratch/time" >> "$scratch/$label.user"
}

echo "paired: $(date -u '+%Y-%m-%d %H:%M UTC'), $runs runs each, tolvu $options, $corpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$runs"); do
  if [ $((i % 2)) = 1 ]; then one old "$old"; one new "$new"; else one new "$new"; one old "$old"; fi
  echo "  run $i: old $(tail -n1 "$scratch/old.times") s ($(tail -n1 "$scratch/old.user") user), new $(tail -n1 "$scratch/new.times") s ($(tail -n1 "$scratch/new.user") user)"
done

stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
read -r omin omed <<< "$(stats "$scratch/old.times")"
read -r nmin nmed <<< "$(stats "$scratch/new.times")"
read -r oumin oumed <<< "$(stats "$scratch/old.user")"
read -r numin numed <<< "$(stats "$scratch/new.user")"
echo
echo "| build | min s | median s | min user s |"
echo "| --- | --- | --- | --- |"
echo "| old $old | $omin | $omed | $oumin |"
echo "| new $new | $nmin | $nmed | $numin |"
awk -v o="$omin" -v n="$nmin" 'BEGIN { printf "new/old (min wall): %.4f (%+.1f %%)\n", n / o, (n / o - 1) * 100 }'
awk -v o="$oumin" -v n="$numin" 'BEGIN { printf "new/old (min user): %.4f (%+.1f %%)\n", n / o, (n / o - 1) * 100 }'
osize=$(stat -c%s "$scratch/old.tlv")
if cmp -s "$scratch/old.tlv" "$scratch/new.tlv"; then
  echo "archives: byte-identical ($(stat -c%s "$scratch/new.tlv") bytes)"
elif cmp -s -n "$osize" "$scratch/old.tlv" "$scratch/new.tlv"; then
  # A build that appends a trailer the other lacks still codes the same stream.
  echo "archives: old ($osize bytes) is a prefix of new ($(stat -c%s "$scratch/new.tlv") bytes)"
else
  echo "archives: DIFFER (old $(stat -c%s "$scratch/old.tlv"), new $(stat -c%s "$scratch/new.tlv") bytes)"
fi
if [ "${PERF:-0}" = 1 ]; then
  for label in old new; do
    echo "perf ($label, min over runs):"
    cat "$scratch/$label".perf.* | awk -F, '$3 ~ /./ && $1 ~ /^[0-9.]+$/ { if (!($3 in m) || $1 < m[$3]) m[$3] = $1 } END { for (k in m) printf "  %s %s\n", k, m[k] }'
  done
fi
