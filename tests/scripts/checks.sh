# Sourced by the script tests. check WHAT COMMAND... runs the command and says whether WHAT held;
# finish_checks ends the test, with status 1 when any check failed. When CHECKS_REPORT names a
# file, each check also notes a line there ("passed WHAT" or "failed WHAT") and finish_checks a
# last line "end", so that a reader of the report can name the failed checks and tell a test that
# ended from one that was cut short.
checks_failed=0
[ -z "${CHECKS_REPORT:-}" ] || : >"$CHECKS_REPORT"

note_check() { [ -z "${CHECKS_REPORT:-}" ] || printf '%s\n' "$*" >>"$CHECKS_REPORT"; }

check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    note_check passed "$what"
  else
    echo "FAILED: $what" >&2
    note_check failed "$what"
    checks_failed=$((checks_failed + 1))
  fi
}

finish_checks() {
  note_check end
  if [ "$checks_failed" -gt 0 ]; then
    echo "$checks_failed checks failed" >&2
    exit 1
  fi
  echo "every check passed"
  exit 0
}
