#!/usr/bin/env bash
# The set-up's Wine prefix, made afresh: scripts/setup must prepare a prefix that does not exist
# yet, set every key the Windows programs and tests rely on, keep an ALSA output list it finds
# (adding "null" to it), and on a second run change nothing and say so; and the launcher started
# right after it, as scripts/play starts it, must show the player's window on this test's display.
#   wine_prefix_test.sh path/to/scripts/setup path/to/SarnelleZ9.exe path/to/HollowmereZ9.exe
set -uo pipefail
setup=$1 launcher=$2 player=$3
scratch=$(mktemp -d)
prefix="$scratch/prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
source "$(dirname "$0")/checks.sh"

run_setup() {
  bash "$setup" >"$scratch/out" 2>&1
  local status=$?
  sed 's/^/  | /' "$scratch/out"
  return "$status"
}
said() { grep -qF "$1" "$scratch/out"; }
value_of() {
  { DISPLAY= wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^    $2 \{4\}REG_[A-Z_]* \{4\}//p"
}
value_is() { [ "$(value_of "$1" "$2")" = "$3" ]; }

echo "setup on a prefix that does not exist ($prefix)"
check "setup completes on a fresh prefix" run_setup
check "setup says it prepares the prefix" said "setup: preparing the Wine prefix in $prefix"

link_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
  check "$face is linked to the CJK font" \
    value_is "$link_key" "$face" 'wqy-microhei.ttc,WenQuanYi Micro Hei'
done
replace_key='HKCU\Software\Wine\Fonts\Replacements'
check "Microsoft YaHei UI is replaced" value_is "$replace_key" "Microsoft YaHei UI" "WenQuanYi Micro Hei"
check "SimSun is replaced" value_is "$replace_key" SimSun "WenQuanYi Micro Hei"
check "Consolas is replaced" value_is "$replace_key" Consolas "DejaVu Sans Mono"
alsa_key='HKCU\Software\Wine\Drivers\winealsa.drv'
check "ALSA's output list of a fresh prefix is null alone" \
  value_is "$alsa_key" ALSAOutputDevices null

echo "setup again on the prepared prefix"
check "setup completes again" run_setup
check "setup says it changes nothing" said "setup: nothing to change"
check "setup prepares nothing again" eval '! said "setup: preparing" && ! said "setup: linking" && ! said "setup: replacing" && ! said "setup: listing"'

echo "setup on a prefix whose ALSA output list holds devices of its own"
DISPLAY= wine reg add "$alsa_key" /v ALSAOutputDevices /t REG_MULTI_SZ /d 'default\0hw:1' /f >/dev/null 2>&1
wineserver -w
check "setup completes with a list of its own" run_setup
check "setup lists null after the devices the list held" \
  value_is "$alsa_key" ALSAOutputDevices 'default\0hw:1\0null'

# The distribution as scripts/play lays it out. Without a disc the player opens its picker.
dist="$scratch/dist"
mkdir -p "$dist/local/pc-core/player"
cp "$launcher" "$dist/SarnelleZ9.exe"
cp "$player" "$dist/local/pc-core/player/HollowmereZ9.exe"
# A window of the player's program that shows on the display: Wine names the class of a program's
# X windows after the program.
player_window_shows() {
  local window
  for window in $(xwininfo -root -children 2>/dev/null | grep -F '("hollowmerez9.exe" ' |
    awk '{ print $1 }'); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
# The set-up, then at once the launcher as scripts/play starts it: the player's window must show
# within 20 s. The player and its session end after, so the next round starts as this one did,
# with no session running in the prefix.
play_right_after_setup() {
  run_setup || return 1
  (cd "$dist" && env -u HQ7_ISO wine SarnelleZ9.exe 2>"$scratch/launcher.log") ||
    { sed 's/^/  | /' "$scratch/launcher.log"; return 1; }
  local tries shown=1
  for ((tries = 0; tries < 200; tries++)); do
    player_window_shows && break
    sleep 0.1
  done
  player_window_shows || shown=0
  wineserver -k 2>/dev/null
  wineserver -w
  [ "$shown" -eq 1 ]
}

echo "the launcher right after the set-up, twice (on display ${DISPLAY:-none})"
check "the test has an X display" test -n "${DISPLAY:-}"
wineserver -w
check "the player's window shows when the launcher starts right after the set-up" \
  play_right_after_setup
check "the player's window shows again when the launcher starts right after the set-up" \
  play_right_after_setup

finish_checks
