#!/usr/bin/env bash
# Runs the built vesk-agent as a process and checks exit statuses and output streams.
set -uo pipefail
agent="$1"
room=67e55044-10b1-426f-9247-bb680e5fe0c8
failures=0
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

check() {  # label expected-status stream needle -- args...
  local label="$1" want="$2" stream="$3" needle="$4"; shift 5
  env -u VESK_SVC_COLLAB_FD "$agent" "$@" >"$out" 2>"$err" </dev/null
  local got=$?
  local file="$out"; [[ "$stream" == stderr ]] && file="$err"
  if [[ "$got" != "$want" ]] || ! grep -qF -- "$needle" "$file"; then
    echo "FAIL $label: status $got (want $want), $stream lacks: $needle"
    echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"
    failures=$((failures + 1))
  else
    echo "ok   $label"
  fi
}

check "no arguments" 2 stderr "--workspace <WORKSPACE>" --
check "bad uuid" 2 stderr "--workspace" -- --workspace 1234
check "flag value" 2 stderr "once" -- --workspace "$room" --once=1
check "empty flag value" 2 stderr "'--once': the flag takes no value" -- --workspace "$room" --once=
check "empty endpoint" 2 stderr "the path is empty" -- --workspace "$room" --endpoint ""
check "over 64 bits" 2 stderr "--settle-ms" -- --workspace "$room" --settle-ms 99999999999999999999
check "long help" 0 stdout "Bounds the retries too" -- --help
check "short help" 0 stdout "A participant without a window" -- -h
if "$agent" -h | grep -q "Bounds the retries"; then echo "FAIL -h shows the long help"; failures=$((failures + 1)); fi
if [[ -s "$err" ]]; then :; fi
# A run that cannot reach the room fails with status 1 and an "Error: " line on stderr.
check "run without a room" 1 stderr "Error: " -- --workspace "$room" --await-document-ms 10
echo "$((9 - failures)) passed, $failures failed"
exit $((failures > 0))
