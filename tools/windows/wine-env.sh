# Sourced: the environment of Windows programs run under wine64 here, in a
# prefix of their own below BUILD_DIR (made once, kept while it is there).
#   source tools/windows/wine-env.sh BUILD_DIR
export WINEPREFIX=$1/wine-prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer, no window: the prefix is made in silence.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  # One server, and Wine's own services (winedevice.exe and the like), for
  # every program of the run, started before them with no output of theirs:
  # a service started by a test would keep the test's output pipe open, and
  # the test would never be seen to end.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1
}

wine_stop() {
  "$WINESERVER" -k 2>/dev/null || true
}
