# Sourced by the demo, after tests/wine-env.sh: the stand-in game in a demo
# game directory, and a walk through the launches a playtester sees.
#
#   demo_game_install <bin dir>
#       Installs HL.EXE as C:\Games\Half-Life\HL.EXE (with its tarvex folder)
#       in $WINEPREFIX and registers that directory as the Half-Life
#       installation path in the 32-bit registry view, where the game's own
#       installer writes it.
#   demo_game_show_launches <dir with launchmap.exe> <gateway program>
#       With the gateway running: shows the game it started at start-up (when
#       its settings are complete) or else starts the gateway a second time, so
#       that the running copy starts the game; ends the game; opens a
#       launch-request window with launchmap and shows that window taken and
#       the game started on the map at the place; ends the game and shows
#       goto.cfg gone.

DEMO_GAME_WINDOWS_DIR='C:\Games\Half-Life'

demo_game_dir() { echo "$WINEPREFIX/drive_c/Games/Half-Life"; }

demo_game_install() {
  local bin=$1 dir
  dir=$(demo_game_dir)
  mkdir -p "$dir/tarvex"
  cp "$bin/HL.EXE" "$dir/HL.EXE"
  rm -f "$dir/HL.log" "$dir/HL.end" "$dir/tarvex/goto.cfg"
  # From a neutral folder: a reg.exe in the current one would hijack the tool.
  (cd / && "$WINE64" reg add 'HKLM\Software\Valve\Half-Life' /v InstallPath /t REG_SZ \
    /d "$DEMO_GAME_WINDOWS_DIR" /reg:32 /f >/dev/null)
  echo "demo: stand-in game installed in $DEMO_GAME_WINDOWS_DIR (registered as InstallPath)"
}

# Waits up to $3 tenths of a second (default 200) until the log has $1 lines
# matching $2.
_demo_game_wait_log() {
  local count=$1 pattern=$2 tenths=${3:-200} log found
  log="$(demo_game_dir)/HL.log"
  for _ in $(seq 1 "$tenths"); do
    found=$(grep -c "$pattern" "$log" 2>/dev/null)
    [ "${found:-0}" -ge "$count" ] && return 0
    sleep 0.1
  done
  [ "$tenths" -ge 200 ] && echo "demo: the stand-in game did not log '$pattern' in time" >&2
  return 1
}

_demo_game_last_start() {
  awk '/^start /{record=""} {record=record "    " $0 "\n"} END{printf "%s", record}' \
    "$(demo_game_dir)/HL.log" | grep -v '^    end '
}

_demo_game_end() {
  local ends
  ends=$(grep -c '^end ' "$(demo_game_dir)/HL.log" 2>/dev/null)
  touch "$(demo_game_dir)/HL.end"
  _demo_game_wait_log $((${ends:-0} + 1)) '^end '
  # The gateway's waiting thread tidies up after the game: goto.cfg goes.
  for _ in $(seq 1 100); do
    [ -e "$(demo_game_dir)/tarvex/goto.cfg" ] || return 0
    sleep 0.1
  done
}

demo_game_show_launches() {
  local bin=$1 gateway=$2 dir title request started waited
  dir=$(demo_game_dir)
  if _demo_game_wait_log 1 '^start ' 30; then
    echo "demo: the configured gateway started the game when its window minimised itself:"
  else
    echo "demo: starting the gateway a second time: the running copy starts the game:"
    (cd "$(dirname "$gateway")" && "$WINE64" "$gateway" </dev/null >/dev/null 2>&1)
    _demo_game_wait_log 1 '^start ' || return 1
  fi
  _demo_game_last_start
  _demo_game_end || return 1
  echo "demo: game ended."

  title='LAUNCHMAPXYZ:maps/c1a0|100,200,-50.5'
  echo "demo: opening a launch-request window titled \"$title\" ..."
  started=$(date +%s%N)
  "$WINE64" "$bin/launchmap.exe" "$title" </dev/null >/dev/null 2>&1 &
  request=$!
  wait "$request"
  waited=$((($(date +%s%N) - started) / 1000000))
  echo "demo: the gateway closed the request window after ${waited} ms and started:"
  _demo_game_wait_log 2 '^start ' || return 1
  _demo_game_last_start
  echo "demo: $DEMO_GAME_WINDOWS_DIR\\tarvex\\goto.cfg while the game runs:"
  od -c "$dir/tarvex/goto.cfg" | sed 's/^/    /'
  _demo_game_end || return 1
  if [ -e "$dir/tarvex/goto.cfg" ]; then
    echo "demo: goto.cfg is still there after the game ended" >&2
    return 1
  fi
  echo "demo: game ended; goto.cfg is gone."
}
