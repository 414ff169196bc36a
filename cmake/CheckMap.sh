#!/usr/bin/env bash
# Usage: CheckMap.sh ROOT [MAP]
# Fails when the map of the code (MAP, by default ROOT/docs/ARCHITECTURE.md)
# names in backticks a path, folder or name that the tree does not hold, so
# that the map cannot drift from the code it describes.
#
# What a backticked text is taken for:
# - a path (it holds "/"): a file, a folder or a unit (the name without ".h"
#   or ".cpp") below ROOT; "<...>" stands for any name. A short folder ("fs/")
#   in a row of the folder table is looked for below that row's folder, and
#   elsewhere anywhere in the tree. Paths below build/ are what a build makes
#   and are not looked for.
# - a command or phrase (it holds a blank): each of its words that is a path;
# - a qualified name ("a::b"): each part, as a word of the sources, and
#   where "a" is a folder of the tree, "b" in one of its headers;
# - a name: a word of the sources (a file or folder name counts as one); a
#   text with other characters ("ZelvixCfg.so", ".reg", "PACKAGES=") stands
#   in a source file as it is written.
# The sources are the tracked files other than the Markdown pages.
set -euo pipefail

root=${1:?usage: CheckMap.sh ROOT [MAP]}
# Both are named from where the check is run (a build folder names the tree
# "../.."), so they are made whole before the check moves into the tree.
root=$(cd "$root" && pwd)
map=${2:-$root/docs/ARCHITECTURE.md}
[[ $map == /* ]] || map=$PWD/$map
cd "$root"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- . ':!*.md')
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./.git -prune -o -type f ! -name '*.md' -print)
fi
present=()
for file in "${files[@]}"; do [ -f "$file" ] && present+=("$file"); done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
{
  grep -hoE '[A-Za-z_][A-Za-z0-9_]*' "${present[@]}" 2>/dev/null || true
  # File and folder names are names too (a tool's folder, a unit's file).
  for file in "${present[@]}"; do
    path=${file#./}
    while :; do
      base=${path##*/}
      echo "${base%%.*}"
      [ "$path" = "${path%/*}" ] && break
      path=${path%/*}
    done
  done
} | sort -u >"$scratch/words"

faults=()

is_word() { grep -qxF -- "$1" "$scratch/words"; }

# A text that stands in a source file as it is written.
is_text() { grep -qF -- "$1" "${present[@]}" 2>/dev/null; }

# Whether a header below folder holds name as a word.
declared_in() {
  local folder=$1 name=$2 file headers=()
  for file in "${present[@]}"; do
    file=${file#./}
    [[ $file == "$folder"/*.h ]] && headers+=("$file")
  done
  [ ${#headers[@]} -gt 0 ] && grep -qw -- "$name" "${headers[@]}"
}

# A path below ROOT: a file, a folder, a unit, or a pattern with "<...>".
path_exists() {
  local path=${1%/}
  if [[ $path == *"<"* ]]; then
    local pattern
    pattern=$(sed -E 's/<[^>]*>/*/g' <<<"$path")
    compgen -G "$pattern" >/dev/null || compgen -G "$pattern.h" >/dev/null ||
      compgen -G "$pattern.cpp" >/dev/null
    return
  fi
  [ -e "$path" ] || [ -e "$path.h" ] || [ -e "$path.cpp" ]
}

# A short folder ("fs/") below the row's folder, or anywhere in the tree.
short_folder_exists() {
  local name=${1%/} row=$2
  if [ -n "$row" ]; then
    [ -d "${row%/}/$name" ]
    return
  fi
  [ -n "$(find . -path ./build -prune -o -path ./.git -prune -o -type d -name "$name" -print -quit)" ]
}

check_path() {
  local path=$1 row=$2
  [[ $path == build/* ]] && return 0
  if [[ $path =~ ^[A-Za-z0-9_.-]+/$ ]] && ! [ -e "${path%/}" ]; then
    short_folder_exists "$path" "$row" || faults+=("folder \`$path\`${row:+ (below $row)}")
    return 0
  fi
  path_exists "$path" || faults+=("path \`$path\`")
}

check_name() {
  local name=$1
  if [[ $name == *::* ]]; then
    local part
    for part in ${name//::/ }; do
      is_word "$part" || faults+=("name \`$name\` (no \"$part\")")
    done
    # A name qualified by a folder's namespace ("common::X") is declared in
    # a header of that folder, not merely used somewhere in the tree.
    local space=${name%%::*} last=${name##*::}
    if [ -d "$space" ] && is_word "$last" && ! declared_in "$space" "$last"; then
      faults+=("name \`$name\` (no \"$last\" in a header of $space/)")
    fi
    return 0
  fi
  if [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
    is_word "$name" || faults+=("name \`$name\`")
    return 0
  fi
  [ -e "$name" ] || is_text "$name" || faults+=("text \`$name\`")
}

check_token() {
  local token=$1 row=$2
  if [[ $token == *" "* ]]; then
    local word
    for word in $token; do
      [[ $word == */* && $word != -* ]] && check_path "$word" "$row"
    done
    return 0
  fi
  if [[ $token == */* ]]; then
    check_path "$token" "$row"
  else
    check_name "$token"
  fi
}

# The diagram in the fenced block holds no backticked names.
in_fence=0
while IFS= read -r line; do
  if [[ $line == '```'* ]]; then
    in_fence=$((1 - in_fence))
    continue
  fi
  [ $in_fence = 1 ] && continue
  row=""
  if [[ $line =~ ^\|\ \`([A-Za-z0-9_/.-]+/)\`\ \| ]]; then row=${BASH_REMATCH[1]}; fi
  rest=$line
  while [[ $rest =~ \`([^\`]+)\` ]]; do
    whole=${BASH_REMATCH[0]} token=${BASH_REMATCH[1]}
    rest=${rest#*"$whole"}
    check_token "$token" "$row"
  done
done <"$map"

if [ ${#faults[@]} -gt 0 ]; then
  echo "The map $map names what is not in the tree:" >&2
  printf '  %s\n' "${faults[@]}" >&2
  exit 1
fi
echo "every path, folder and name of the map is in the tree"
