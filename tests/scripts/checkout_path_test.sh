#!/usr/bin/env bash
# A checkout may lie in a folder whose name holds characters that regular expressions, globs and
# the shell read as patterns: both presets must configure there, to the same build as from a plain
# folder, and the build's own commands must run there.
# The checkout is this source tree, seen through links in a scratch folder: one below a folder
# named "c++ (copy) [1]", one below a plain one; each preset configures beside its link.
#   checkout_path_test.sh CMAKE SOURCE
set -uo pipefail
cmake=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/checks.sh"

special="$scratch/c++ (copy) [1]"
plain="$scratch/plain"
mkdir -p "$special" "$plain"
ln -s "$source" "$special/hollowmere"
ln -s "$source" "$plain/hollowmere"

# Configures PRESET from the checkout in FOLDER into FOLDER/build/PRESET, its output in a log beside.
configure() {
  local folder=$1 preset=$2
  "$cmake" -S "$folder/hollowmere" --preset "$preset" -B "$folder/build/$preset" \
    >"$folder/$preset.log" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || sed 's/^/  | /' "$folder/$preset.log" | grep -v '^  | --' | head -n 40
  return "$status"
}
# The objects the build of PRESET in FOLDER compiles, named relative to its build folder.
objects() { grep -oE '^build [^:]*\.o(bj)?:' "$1/build/$2/build.ninja" 2>/dev/null | sort; }
# The same objects from both folders, and some; the first differences shown.
same_objects() {
  local plain_objects special_objects
  plain_objects=$(objects "$plain" "$1") special_objects=$(objects "$special" "$1")
  [ -n "$plain_objects" ] && [ "$plain_objects" = "$special_objects" ] && return 0
  diff <(echo "$plain_objects") <(echo "$special_objects") | sed 's/^/  | /' | head -n 10
  return 1
}

# The build's own commands run in the shell with the folder's path in their arguments.
make_test_media() {
  "$cmake" --build "$special/build/host" --target hq7_test_media >"$special/media.log" 2>&1 ||
    { sed 's/^/  | /' "$special/media.log" | tail -n 20; return 1; }
}

for preset in host windows; do
  check "the $preset preset configures from a plain folder" configure "$plain" "$preset"
  check "the $preset preset configures below \"c++ (copy) [1]\"" configure "$special" "$preset"
  check "the $preset preset builds the same objects below \"c++ (copy) [1]\"" same_objects "$preset"
done
check "the host build makes the test media below \"c++ (copy) [1]\"" make_test_media
finish_checks
