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

status=0
"$here/../wine-run" "$exe" --gtest_filter='IntakeKillRestartPhase.QueueReportsThenKill' || status=1
restart_services
if [ $status -eq 0 ]; then
  "$here/../wine-run" "$exe" --gtest_filter='IntakeKillRestartPhase.RestartKeepsEveryReport' ||
    status=1
fi
restart_services
rm -rf "$folder"
exit $status
