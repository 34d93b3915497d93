#!/usr/bin/env bash
# The set-up's Wine prefix, made afresh: scripts/setup must prepare a prefix that does not exist
# yet, set every key the Windows programs and tests rely on, keep an ALSA output list it finds
# (adding "null" to it), and on a second run change nothing and say so.
#   wine_prefix_test.sh path/to/scripts/setup
set -uo pipefail
setup=$1
scratch=$(mktemp -d)
prefix="$scratch/prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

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

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "every check passed"
