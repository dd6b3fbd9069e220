#!/usr/bin/env bash
# Archive sizes of the corpus's English texts with candidate WRT dictionaries,
# to choose the sizes that TextFilter/ ships (the table in TextFilter/README.md).
#
#   python3 tools/dictionaries/build_dictionaries.py candidates
#   bench/dictionary_sizes.sh [tolvu] [candidates directory] [corpus directory]
#
# A configuration is the set of files in TextFilter/: "none", or candidate
# directories joined by "+" (e.g. "main-40000+short-1000"). Each one gets a
# scratch directory with a copy of the program (it finds TextFilter/ beside its
# resolved path, so a symbolic link would find the wrong one) and its own
# TextFilter/. In it every text is archived alone, and all seven together, at
# LEVEL (default 5); every archive is extracted in an empty directory next to
# the same dictionaries and compared with the original. Where a main and a short
# dictionary are both present, each archive is also extracted with the short
# file removed: success means detection did not record the short one.
#
# After the fixed configurations, the best main with the best short size (by
# the total of the per-file archives) is measured too, unless already done.
#
# Environment: JOBS (parallel configurations, default 2), LEVEL (default 5),
# CONFIGS (replaces the fixed list), TEXTS (paths under the corpus),
# KEEP=dir (keep the scratch files there).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tolvu=$(readlink -f "${1:-$root/build/tolvu}")
candidates=$(readlink -f "${2:-$root/build/dictionary-candidates}")
corpus=$(readlink -f "${3:-$root/../shared/corpus}")
jobs=${JOBS:-2}
level=${LEVEL:-5}
texts=${TEXTS:-"calgary/book1 calgary/book2 calgary/paper1 calgary/news canterbury/alice29.txt canterbury/plrabn12.txt canterbury/lcet10.txt"}
configs=${CONFIGS:-"none short-500 short-1000 short-2000 main-20000 main-40000 main-80000 main-20000+short-1000 main-40000+short-1000 main-80000+short-1000"}

[ -x "$tolvu" ] || { echo "no program at $tolvu (run make)" >&2; exit 1; }
[ -d "$candidates" ] || { echo "no candidates at $candidates (build_dictionaries.py candidates)" >&2; exit 1; }
for t in $texts; do [ -f "$corpus/$t" ] || { echo "missing $corpus/$t" >&2; exit 1; }; done

if [ -n "${KEEP:-}" ]; then
  scratch=$(mkdir -p "$KEEP" && cd "$KEEP" && pwd)
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi
names=""
for t in $texts; do names="$names $(basename "$t")"; done

# dictionary_files <config>: the candidate files of a configuration
dictionary_files() {
  [ "$1" = none ] && return 0
  local part
  for part in ${1//+/ }; do
    ls "$candidates/$part"/wrt-*.dic || { echo "no candidate $part" >&2; return 1; }
  done
}

# install <dir> <files...>: a copy of the program with just these dictionaries
install_copy() {
  local dir=$1
  shift
  mkdir -p "$dir/TextFilter"
  cp "$tolvu" "$dir/tolvu"
  [ $# -eq 0 ] || cp "$@" "$dir/TextFilter/"
}

# extracts <program> <archive> <work dir> <names...>: 0 when it extracts them all identically
extracts() {
  local program=$1 archive=$2 dir=$3 n
  shift 3
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && "$program" "$archive" </dev/null >log 2>&1) || return 1
  for n in "$@"; do cmp -s "$scratch/texts/$n" "$dir/$n" || return 1; done
}

# tag <output> <name>: the kind the archiver detected for a file, from its line
tag() {
  local line
  line=$(grep -a "^[0-9]*	$2: " "$1" | head -1) || true
  case $line in
    *"(binary+text)"*) echo binary+text ;;
    *"(text)"*) echo text ;;
    *) echo - ;;
  esac
}

# run_config <config>: writes $scratch/<config>.result, lines "<name> <bytes> <tag> <checks>"
run_config() {
  local cfg=$1 dir=$scratch/$1 files short="" n size checks all
  # shellcheck disable=SC2207
  files=($(dictionary_files "$cfg"))
  rm -rf "$dir"
  install_copy "$dir" "${files[@]}"
  if [ ${#files[@]} -ge 2 ]; then
    local kept=()
    for f in "${files[@]}"; do case $(basename "$f") in wrt-short-*) short=1 ;; *) kept+=("$f") ;; esac; done
    [ -n "$short" ] && install_copy "$dir/without-short" "${kept[@]}"
  fi
  mkdir -p "$dir/in"
  cp "$scratch"/texts/* "$dir/in/"
  : > "$dir/result"
  for n in $names all; do
    local args=$n
    [ "$n" = all ] && args=$names
    # shellcheck disable=SC2086
    (cd "$dir/in" && "$dir/tolvu" "-$level" "../$n.tlv" $args </dev/null >"../$n.out" 2>&1) ||
      { echo "$cfg: archiving $n failed, see $dir/$n.out" >&2; return 1; }
    size=$(stat -c%s "$dir/$n.tlv")
    # shellcheck disable=SC2086
    if extracts "$dir/tolvu" "$dir/$n.tlv" "$dir/x-$n" $args; then checks=extracts; else checks=MISMATCH; fi
    if [ -n "$short" ]; then
      # shellcheck disable=SC2086
      if extracts "$dir/without-short/tolvu" "$dir/$n.tlv" "$dir/y-$n" $args; then
        checks="$checks,short-unused"
      else
        checks="$checks,short-used"
      fi
    fi
    if [ "$n" = all ]; then
      local tags="" t
      for t in $names; do tags="$tags${tags:+,}$(tag "$dir/$n.out" "$t")"; done
      echo "$n $size $tags $checks" >> "$dir/result"
    else
      echo "$n $size $(tag "$dir/$n.out" "$n") $checks" >> "$dir/result"
    fi
    rm -rf "$dir/x-$n" "$dir/y-$n"
  done
  mv "$dir/result" "$scratch/$cfg.result"
  rm -rf "$dir/in"
  echo "done $cfg" >&2
}

run_all() {
  local cfg running=0
  for cfg in "$@"; do
    [ -f "$scratch/$cfg.result" ] && continue
    run_config "$cfg" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}

# describe <tag>: a detected kind for the table
describe() { case $1 in -) echo "not transformed" ;; *) echo "$1" ;; esac; }

# total <config>: sum of the per-file archives
total() { awk '$1 != "all" { s += $2 } END { print s }' "$scratch/$1.result"; }

# best <prefix> <configs...>: the configuration with that prefix and the smallest total
best() {
  local prefix=$1 cfg best_cfg="" best_total=""
  shift
  for cfg in "$@"; do
    case $cfg in "$prefix"-*) ;; *) continue ;; esac
    case $cfg in *+*) continue ;; esac
    local t
    t=$(total "$cfg")
    if [ -z "$best_total" ] || [ "$t" -lt "$best_total" ]; then best_total=$t; best_cfg=$cfg; fi
  done
  echo "$best_cfg"
}

mkdir -p "$scratch/texts"
for t in $texts; do cp "$corpus/$t" "$scratch/texts/"; done

# shellcheck disable=SC2086
run_all $configs
# shellcheck disable=SC2086
best_main=$(best main $configs)
# shellcheck disable=SC2086
best_short=$(best short $configs)
if [ -n "$best_main" ] && [ -n "$best_short" ]; then
  configs="$configs $best_main+$best_short"
  run_all "$best_main+$best_short"
fi

header="| TextFilter/ |"
rule="|---|"
for n in $names; do header="$header $n |"; rule="$rule---|"; done
echo "Level $level, $(date -u +%Y-%m-%d). Bytes of one archive per text; \"sum\" adds them up, \"one archive\" holds them all."
echo
echo "$header sum | one archive | vs none | detected | checks |"
echo "$rule---|---|---|---|---|"
row="| (original) |"
sum=0
for n in $names; do
  s=$(stat -c%s "$scratch/texts/$n")
  row="$row $s |"
  sum=$((sum + s))
done
echo "$row $sum | | | | |"
base=$(total none 2>/dev/null || echo "")
seen=" "
for cfg in $configs; do
  case $seen in *" $cfg "*) continue ;; esac
  seen="$seen$cfg "
  r=$scratch/$cfg.result
  row="| $cfg |"
  notes=""
  checks=""
  read -r _ allsize alltags allchecks < <(grep "^all " "$r")
  i=0
  for n in $names; do
    read -r _ size t c < <(grep "^$n " "$r")
    row="$row $size |"
    [ "$t" = text ] || notes="$notes${notes:+, }$n $(describe "$t")"
    i=$((i + 1))
    a=$(echo "$alltags" | cut -d, -f$i)
    [ "$a" = "$t" ] || notes="$notes${notes:+, }$n in one archive $(describe "$a")"
    checks="$checks $c"
  done
  checks="$checks $allchecks"
  t=$(total "$cfg")
  rel=""
  [ -n "$base" ] && rel=$(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f %%", (a - b) * 100 / b }')
  summary=$(echo "$checks" | tr ' ' '\n' | sed '/^$/d' | sort | uniq -c | awk '{ printf "%s%s×%s", sep, $1, $2; sep = " " }')
  echo "$row $t | $allsize | $rel | ${notes:-all text} | $summary |"
done
