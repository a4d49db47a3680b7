#!/usr/bin/env bash
# Runs the kill-and-restart test of the report intake in its two phases, with
# the Wine prefix's services restarted in between and after: once a COM
# server has been killed, Wine refuses every later activation until then.
#   tests/e2e/kill-restart.sh <e2e_tests.exe>
# Ends every Wine process of the build's own prefix: run it alone (RUN_SERIAL).
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${GATEWAY_BUILD_DIR:-$(cd "$(dirname "$exe")/.." && pwd)}
folder=$build_dir/e2e-kill-restart
rm -rf "$folder"
mkdir -p "$folder"
# The same folder as Wine's drive Z: shows it.
export GATEWAY_KILL_RESTART_FOLDER="Z:${folder//\//\\}"

restart_services() {
  WINEPREFIX=$build_dir/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
}

# Runs one phase. A test program that Wine did not start at all (it printed
# nothing) is started once more after the services restart: nothing of the
# phase ran, so nothing is repeated. Any phase that ran keeps its verdict.
run_phase() {
  local out rc
  out=$(mktemp)
  "$here/../wine-run" "$exe" --gtest_filter="$1" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ] && ! grep -q '\[==========\]' "$out"; then
    echo "kill-restart: the test program did not start under Wine (exit $rc); once more" >&2
    restart_services
    "$here/../wine-run" "$exe" --gtest_filter="$1"
    rc=$?
  fi
  rm -f "$out"
  return "$rc"
}

status=0
run_phase 'IntakeKillRestartPhase.QueueReportsThenKill' || status=1
restart_services
if [ $status -eq 0 ]; then
  run_phase 'IntakeKillRestartPhase.RestartKeepsEveryReport' || status=1
fi
restart_services
rm -rf "$folder"
exit $status
