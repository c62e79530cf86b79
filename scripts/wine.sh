#!/usr/bin/env bash
# A private Wine prefix for running Windows programs headless (under
# scripts/x86.sh exec, 32-bit ones too).
#   wine.sh up PREFIX              make a fresh prefix with the null graphics driver
#   wine.sh up-x11 PREFIX          the same, drawing on $DISPLAY (for screenshots)
#   wine.sh run PREFIX PROGRAM...  run a Windows program in it; with
#                                  TOLVANE_WINE_STDERR set, its standard
#                                  error (where Wine's debug channels go, for
#                                  it and what it starts) is that file,
#                                  and a failure's exit status is said on
#                                  the caller's standard error
#   wine.sh down PREFIX            stop the prefix's wineserver, which
#                                  otherwise outlasts the runs (see below)
# Never touches ~/.wine.
set -euo pipefail

command -v wine64 >/dev/null 2>&1 && WINE64=$(command -v wine64) || WINE64=/usr/lib/wine/wine64
[ -x /usr/lib/wine/wineserver64 ] && WINESERVER=/usr/lib/wine/wineserver64 || WINESERVER=$(command -v wineserver)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The prefix's wineserver stays up while the prefix is in use, and `down`
# ends it. The one Wine starts by itself retires as soon as no program runs,
# and a program that starts while it retires can be ended without a word
# (exit status 0) or be refused the processes it starts. So `up` and `run`
# start this one first (where one runs already, it is left be); it retires
# an hour after the last program, should no `down` come.
kServerLingerSeconds=3600
keep_server() { "$WINESERVER" -p"$kServerLingerSeconds" </dev/null >/dev/null 2>&1 || true; }

action=${1:?usage: wine.sh up|run|down PREFIX ...}
prefix=${2:?usage: wine.sh up|run|down PREFIX ...}
shift 2
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

case "$action" in
  up|up-x11)
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir "$WINEPREFIX"
    keep_server
    "$WINE64" wineboot -i >/dev/null 2>&1
    # Headless: without a driver the desktop cannot create any window.
    driver=null
    [ "$action" = up ] || driver=x11
    "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1
    "$WINESERVER" -k || true
    "$WINESERVER" -w
    keep_server
    # Start Wine's own background processes now, detached from any output:
    # started by a test's first program, they would hold its output open
    # (and so keep the test running) until the server retires.
    "$WINE64" wineboot </dev/null >/dev/null 2>&1
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  run)
    keep_server
    if [ -z "${TOLVANE_WINE_STDERR:-}" ]; then
      exec "$WINE64" "$@"
    fi
    # Wine's own output goes to the file; the exit status still reaches
    # the caller's standard error, so that a program that ends before it
    # says anything (or never starts) is not a silent failure.
    status=0
    "$WINE64" "$@" 2>"$TOLVANE_WINE_STDERR" || status=$?
    [ "$status" -eq 0 ] || echo "wine.sh: $1 ended with exit status $status (Wine's output: $TOLVANE_WINE_STDERR)" >&2
    exit "$status"
    ;;
  down)
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    echo "wine prefix stopped: $WINEPREFIX"
    ;;
  *)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
