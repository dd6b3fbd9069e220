#!/usr/bin/env bash
# What --encrypt costs: the same corpus compressed at -1 -T0 with and
# without it, paired and alternating (plain, sealed, then sealed, plain,
# ...), min of RUNS each; the archives' sizes against the bound of the
# sealed layout (the 87-byte preamble, 48 bytes a part, 16 a 64 KiB chunk);
# the key's derivation alone (-l of an empty-ish encrypted archive, which
# is almost all derivation); and extraction both ways.
#
#   bench/encrypt.sh build/tolvu [runs] [corpus directory]
#
# The corpus (default: Calgary and Canterbury, ten copies each under names
# of their own, 38 MB) is archived from inside its directory. Figures of
# one run only compare with each other.
set -euo pipefail
tolvu=$(readlink -f "$1")
runs=${2:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -n "${3:-}" ]; then
  corpus=$(readlink -f "$3")
else
  corpus=$scratch/corpus
  shared=$(cd "$(dirname "$0")/../../shared/corpus" && pwd)
  for i in $(seq 0 9); do
    mkdir -p "$corpus/c$i"
    cp "$shared"/calgary/* "$shared"/canterbury/* "$corpus/c$i/" 2>/dev/null || true
  done
fi
printf 'correct horse battery staple\n' > "$scratch/pw"
now() { date +%s.%N; }
time_of() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); echo "$t1 - $t0" | bc; }
min() { printf '%s\n' "$@" | sort -g | head -1; }
plain=() sealed=() xplain=() xsealed=()
for r in $(seq 1 "$runs"); do
  for which in $([ $((r % 2)) = 1 ] && echo "p s" || echo "s p"); do
    rm -f "$scratch/$which.tlv"
    if [ "$which" = p ]; then
      plain+=("$(cd "$corpus" && time_of "$tolvu" -q -1 -T0 "$scratch/p.tlv" .)")
    else
      sealed+=("$(cd "$corpus" && time_of "$tolvu" -q -1 -T0 --encrypt --password-file="$scratch/pw" "$scratch/s.tlv" .)")
    fi
  done
done
for r in $(seq 1 "$runs"); do
  rm -rf "$scratch/xp" "$scratch/xs"; mkdir "$scratch/xp" "$scratch/xs"
  xplain+=("$(time_of "$tolvu" -q -C "$scratch/xp" "$scratch/p.tlv")")
  xsealed+=("$(time_of "$tolvu" -q -C "$scratch/xs" --password-file="$scratch/pw" "$scratch/s.tlv")")
done
mkdir -p "$scratch/one" && echo x > "$scratch/one/x"
(cd "$scratch" && "$tolvu" -q -0 --encrypt --password-file=pw tiny.tlv one)
derive=()
for r in $(seq 1 "$runs"); do derive+=("$(time_of "$tolvu" -l --password-file="$scratch/pw" "$scratch/tiny.tlv")"); done
p=$(stat -c %s "$scratch/p.tlv")
s=$(stat -c %s "$scratch/s.tlv")
plain_size=$(( s - 87 - 48 ))  # one part; its plaintext is about the plain archive
chunks=$(( (p + 65535) / 65536 ))
echo "corpus: $(du -sb "$corpus" | cut -f1) bytes, $(find "$corpus" -type f | wc -l) files; runs: $runs"
echo "compress -1 -T0: plain min $(min "${plain[@]}") s, encrypted min $(min "${sealed[@]}") s"
echo "extract: plain min $(min "${xplain[@]}") s, encrypted min $(min "${xsealed[@]}") s"
echo "key derivation (-l of a one-file encrypted archive): min $(min "${derive[@]}") s"
echo "archive: plain $p bytes, encrypted $s bytes (+$(( s - p ))); bound 87 + 48 + 16 x $chunks chunks = $(( 87 + 48 + 16 * chunks ))"
echo "(the plain archive and the sealed one's plaintext are the same form: catalogued)"
: "$plain_size"
