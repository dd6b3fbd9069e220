#!/usr/bin/env bash
# Fails when a file in src/ or include/ includes a header of a higher layer,
# or a public header (include/) one of src/: those are not installed, so the
# library's users could not compile it. The order, bottom to top, is written
# once in CONTRIBUTING.md; a layer may include its own headers and those of
# every layer below it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform crypto components coder models filters wrt codec recompress archive cli)
# Public headers that every layer may include: they sit below platform/ and
# include nothing of ours (CONTRIBUTING.md, Layers).
bottom_headers=(tolvu/filter_type.h tolvu/problem.h)
is_bottom() {
  local path=$1 header
  for header in "${bottom_headers[@]}"; do
    [ "$path" = "$header" ] && return 0
  done
  return 1
}
# Within archive/, its rooms, bottom to top; a file directly in archive/
# (the library's entry points) is above them all.
rooms=(format content run layout tree write read versions)
room_rank() {
  local path=$1 i
  case $path in
    archive/*/*) ;;
    archive/*) echo "${#rooms[@]}"; return ;;
    *) echo -1; return ;;
  esac
  path=${path#archive/}
  for i in "${!rooms[@]}"; do
    if [ "${rooms[$i]}" = "${path%%/*}" ]; then echo "$i"; return; fi
  done
  echo -2
}
rank() {
  local name=$1 i
  [ "$name" = tolvu ] && name=archive  # the public header is the archive layer's face
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$name" ]; then echo "$i"; return; fi
  done
  echo -1
}

status=0
while IFS= read -r file; do
  dir=${file#src/}
  dir=${dir#include/}
  if is_bottom "$dir"; then
    own=-1
  else
    own=$(rank "${dir%%/*}")
  fi
  if [ "$own" -lt 0 ] && ! is_bottom "$dir"; then
    echo "$file: directory not in the layer order" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    if is_bottom "$included"; then
      target=-1
    else
      target=$(rank "${included%%/*}")
    fi
    if [ "${file#include/}" != "$file" ] && [ "${included%%/*}" != tolvu ]; then
      echo "$file: includes \"$included\", which is not a public header" >&2
      status=1
    elif [ "$target" -lt 0 ] && ! is_bottom "$included"; then
      echo "$file: includes \"$included\", which is in no layer" >&2
      status=1
    elif [ "${file#src/cli/}" != "$file" ] && [ "${included%%/*}" = archive ]; then
      # The command line is a user of the library like any other.
      echo "$file: includes \"$included\"; the CLI uses the public headers (include/tolvu/) only" >&2
      status=1
    elif [ "$target" -gt "$own" ]; then
      echo "$file: includes \"$included\" from a higher layer" >&2
      status=1
    elif [ "${dir%%/*}" = archive ] && [ "${included%%/*}" = archive ]; then
      own_room=$(room_rank "$dir")
      target_room=$(room_rank "$included")
      if [ "$own_room" -eq -2 ] || [ "$target_room" -eq -2 ]; then
        echo "$file: includes \"$included\": a room of archive/ not in the order" >&2
        status=1
      elif [ "$target_room" -gt "$own_room" ]; then
        echo "$file: includes \"$included\" from a higher room of archive/" >&2
        status=1
      fi
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src include -name '*.h' -o -name '*.cpp' | sort)

[ "$status" -eq 0 ] && echo "include layers: ok"
exit "$status"
