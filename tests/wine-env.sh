# Sourced: prepares the Wine prefix and X display of one build directory and
# exports WINEPREFIX, WINEDEBUG, DISPLAY and WINE64. Idempotent and safe to
# source from several processes at once (one flock guards the set-up).
#   source tests/wine-env.sh <build dir> [--use-display]
# --use-display keeps an existing $DISPLAY (the demo); tests always get a
# private Xvfb so nothing depends on the developer's desktop.

_gw_build_dir=$(cd "$1" && pwd)
_gw_use_display=${2:-}
export WINE64=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX=$_gw_build_dir/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

_gw_xvfb_alive() {
  local pid
  pid=$(cat "$_gw_build_dir/xvfb.pid" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null
}

_gw_start_xvfb() {
  # Xvfb picks a free display itself and names it once it accepts clients:
  # builds that start their servers at the same moment (suites run in
  # parallel, other clones) never take the same display.
  local named=$_gw_build_dir/xvfb.displayfd n=
  rm -f "$named"
  setsid Xvfb -displayfd 8 -screen 0 1600x1200x24 -nolisten tcp \
    </dev/null >/dev/null 2>&1 8>"$named" 9>&- &
  echo $! >"$_gw_build_dir/xvfb.pid"
  for _ in $(seq 1 100); do
    n=$(tr -dc 0-9 <"$named" 2>/dev/null)
    [ -n "$n" ] && break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "wine-env: Xvfb named no display" >&2
    return 1
  fi
  echo ":$n" >"$_gw_build_dir/xvfb.display"
}

# A fresh prefix set up for the tests, in the folder given.
_gw_make_prefix() {
  (
    export WINEPREFIX=$1
    setsid "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 8>&- 9>&- || true
    # Without a window manager Wine would draw no title bars and take seconds
    # to close windows; crash dialogs would block unattended runs.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
    # Let the set-up's own short-lived server end with its services: left
    # beside ours, a second service manager makes COM activation fail.
    "$WINESERVER" -w </dev/null >/dev/null 2>&1 8>&- 9>&- || true
    touch "$WINEPREFIX/.gateway-ready"
  )
}

# Every prefix of a build (its own, and those of the suites that want one of
# their own) is a copy of one prefix set up once per build: a copy takes a
# few seconds, wineboot's set-up 10 to 25 s on a busy machine. A prefix holds
# no path of its own folder, so a copy is as good as a fresh one.
_gw_copy_template_prefix() {
  local template=${GATEWAY_BUILD_DIR:-$_gw_build_dir}/wineprefix-template
  echo "wine-env: creating Wine prefix $WINEPREFIX" >&2
  {
    flock 8
    if [ ! -f "$template/.gateway-ready" ]; then
      rm -rf "$template"
      _gw_make_prefix "$template"
    fi
  } 8>"$template.lock"
  rm -rf "$WINEPREFIX"
  cp -a "$template" "$WINEPREFIX"
}

{
  flock 9
  if [ "$_gw_use_display" = --use-display ] && [ -n "${DISPLAY:-}" ]; then
    :
  else
    _gw_xvfb_alive || _gw_start_xvfb
    export DISPLAY=$(cat "$_gw_build_dir/xvfb.display")
  fi
  if [ ! -f "$WINEPREFIX/.gateway-ready" ]; then
    _gw_copy_template_prefix
  fi
  # One persistent wineserver for the whole run keeps each program start cheap
  # (started once the prefix exists: before, it cannot start).
  setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 9>&- || true
  # Start the prefix's services here, detached from our output: started by a
  # test program instead they would inherit its pipe and keep ctest waiting.
  setsid "$WINE64" wineboot </dev/null >/dev/null 2>&1 9>&- || true
} 9>"$_gw_build_dir/.wine-env.lock"
