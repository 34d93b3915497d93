#!/usr/bin/env bash
# The player where no window can open: it must say what failed on its standard error (no message
# box can show either) and end with 2, never silently with 0. Two ways bring that about under
# Wine: a Wine session that started without a display (as the set-up's display-less calls leave
# one for a few seconds), which every program joining it shares, even one started with a good
# DISPLAY; and a DISPLAY that names no X server. The first runs in a session of its own: a prefix
# that shares the Windows tests' drive (only read here) but has its own registry, so its own Wine
# session, which the tests' programs never join.
#   player_without_window_test.sh path/to/build/windows/bin
# Needs WINEPREFIX (the tests' prepared prefix) and DISPLAY (an X server, such as the tests' Xvfb).
set -uo pipefail
bin=$1
[ -f "${WINEPREFIX:-}/system.reg" ] || { echo "FAILED: WINEPREFIX names no prepared prefix" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "FAILED: DISPLAY names no X server" >&2; exit 1; }
tests_prefix=$WINEPREFIX
scratch=$(mktemp -d)
hold="$scratch/hold"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
finish() {
  exec 3>&- 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
source "$(dirname "$0")/checks.sh"

mkdir -p "$WINEPREFIX/dosdevices"
cp "$tests_prefix"/*.reg "$tests_prefix/.update-timestamp" "$WINEPREFIX/"
ln -s "$tests_prefix/drive_c" "$WINEPREFIX/drive_c"
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s / "$WINEPREFIX/dosdevices/z:"

# A distribution as scripts/play lays it out, below a folder with a blank and Chinese characters.
dist="$scratch/Pack 游戏"
player_folder="$dist/local/pc-core/player"
mkdir -p "$player_folder"
cp "$bin/SarnelleZ9.exe" "$dist/"
install_player() { cp -f "$bin/$1" "$player_folder/HollowmereZ9.exe"; }
windows_path() { echo "Z:${1//\//\\}"; }

picker_line="Hollowmere native player: Could not open disc picker: no window can be opened (system error 1400)"
window_line="Hollowmere native player: Could not open player window"
# Runs the player (or the launcher) to its end: its exit code in $scratch/code, its standard error
# in $scratch/err.
run() {
  timeout 120 wine "$@" 2>"$scratch/err"
  echo $? >"$scratch/code"
}
ended_with() { [ "$(cat "$scratch/code")" = "$1" ]; }
said() { grep -qxF "$1" "$scratch/err"; }
# The launcher ends at once; the player it started writes to the same standard error later.
said_within() {
  local tries=0
  until said "$1"; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || return 1
    sleep 0.1
  done
}

# The synthetic game disc and the fixture player that accepts it, for the starts that get as far
# as the player's own window.
disc_folder="$scratch/disc"
timeout 120 wine "$bin/hq7_synthetic_disc.exe" "$(windows_path "$disc_folder")" >/dev/null 2>&1
disc=$(windows_path "$disc_folder/hollowmere.iso")
check "the synthetic disc is written" test -f "$disc_folder/hollowmere.iso"
# That session had the display: it must end before the display-less one starts.
wineserver -w

echo "in a Wine session that started without a display"
rm -f "$hold"
mkfifo "$hold"
# A display-less program that waits on the pipe keeps the session alive for every start below.
DISPLAY= wine find.exe x <"$hold" >/dev/null 2>&1 &
exec 3>"$hold"

install_player HollowmereZ9.exe
run "$dist/SarnelleZ9.exe"
check "the launcher starts the player and ends with 0" ended_with 0
check "the player without a disc says that the disc picker cannot open" said_within "$picker_line"
run "$player_folder/HollowmereZ9.exe"
check "the player without a disc ends with 2" ended_with 2
check "the player without a disc says why" said "$picker_line"

install_player fixture_player.exe
cp -f "$disc_folder/hollowmere.manifest" "$player_folder/"
run "$player_folder/HollowmereZ9.exe" "$disc"
check "the player with a disc ends with 2" ended_with 2
check "the player with a disc says that its window cannot open" said "$window_line"

report="$dist/analysis/native-core/player-window.json"
check "the distribution holds no report folder yet" test ! -e "$dist/analysis"
run "$player_folder/HollowmereZ9.exe" --verify "$disc"
check "a verification run ends with 2" ended_with 2
check "a verification run says why" said "$window_line"
check "a verification run in a fresh distribution writes its failed report" \
  test "$(cat "$report" 2>/dev/null)" = '{"status":"failed","error":"Could not open player window"}'

exec 3>&-
wineserver -k 2>/dev/null || true

echo "with a DISPLAY that names no X server"
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
install_player HollowmereZ9.exe
DISPLAY=":$display" run "$player_folder/HollowmereZ9.exe"
check "the player on a display with no X server ends with 2" ended_with 2
check "the player on a display with no X server says why" said "$picker_line"

finish_checks
