# Sourced by the scripts: start_xvfb gives this shell an X display of its own (for programs that
# open windows under Wine) and stop_xvfb ends it.
hq7_xvfb_pid=""

start_xvfb() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  hq7_xvfb_pid=$!
  local tries=0
  while [ ! -s "$display_file" ]; do
    sleep 0.1
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$hq7_xvfb_pid" 2>/dev/null; then
      echo "Cannot start Xvfb" >&2
      rm -f "$display_file"
      return 1
    fi
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
}

stop_xvfb() {
  if [ -n "$hq7_xvfb_pid" ]; then
    kill "$hq7_xvfb_pid" 2>/dev/null || true
    wait "$hq7_xvfb_pid" 2>/dev/null || true
    hq7_xvfb_pid=""
  fi
}
