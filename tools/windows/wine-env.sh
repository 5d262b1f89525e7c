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

# The prefix's COM ports become the pseudo-terminals of the relay program
# given (testkit/serial/src/pty_relay.cpp), reached by the Windows tests
# at MIRELUND_PTY_RELAY. The prefix's own ports (Wine maps the machine's
# serial ports) are taken out of the registry's port map; the relay removes
# their links.
wine_serial_ports_start() {
  "$WINE" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f </dev/null >/dev/null 2>&1 || true
  coproc PTY_RELAY { exec "$1" "$WINEPREFIX/dosdevices"; }
  local port
  read -r port <&"${PTY_RELAY[0]}"
  export MIRELUND_PTY_RELAY=127.0.0.1:$port
}
