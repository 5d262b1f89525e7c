#!/usr/bin/env bash
# Measures the program's memory as a shop runs it, without WebDriver: the
# proportional set size (PSS) of the program and of every process under it
# (its web-view processes), logged in with one window, then on the order
# screen with the customer display open.
#   tools/measure-memory.sh [BUILD_DIR]        (default: build; needs root)
# Needs build/bin/mirelund_pos and build/bin/hosted_service (run ./run.sh or
# cmake --build build --target mirelund_pos hosted_service) and the stand-in's
# secrets in BUILD_DIR/hosted-local (./setup.sh). It runs in a network and
# process namespace of its own, so its stand-in on 127.0.0.1:54321 meets no
# other. The program runs under Xvfb (1280×800) on a fresh profile; it is
# paired with the seed's code and logged in as 박지호 (PIN 1234) by the
# pointer and the keyboard through the X server (xdotool), at fixed places of
# that screen; the screens' own colours tell when each one showed. The
# screens it went through land in BUILD_DIR/measure-memory/*.png.
# MEASURE_SETTLE_SECONDS (default 40) is how long the program rests before
# the readings of each screen: long enough for one of the web process's
# memory checks (every 30 s) after the screen showed, so the readings show
# the program at rest, as it stands through a shop's day.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

# shellcheck source=/dev/null
. "$root/testkit/namespace/shop-namespace.sh"

settle="${MEASURE_SETTLE_SECONDS:-40}"
program="$build/bin/mirelund_pos"
work="$build/measure-memory"
state="$work/state"
home="$work/home"
screen_dir="$work/screen"
rm -rf "$work"
mkdir -p "$state" "$home"/{run,data,config,cache} "$home/serial" "$screen_dir"
chmod 700 "$home/run"
cp "$build/hosted-local"/{secrets.json,cert.pem,key.pem} "$state/"

xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "$root/hosted/stop.sh" "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$root/hosted/start.sh" "$build/bin/hosted_service" "$state" 54321 >/dev/null

display_number=99
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1280x800x24 -fbdir "$screen_dir" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

screen() { python3 "$here/xvfb-screen.py" "$screen_dir/Xvfb_screen0" "$@"; }
shot() { screen png "$work/$1.png"; }
# Waits until the pixel at X Y has the colour RRGGBB (a screen showed).
wait_for_pixel() {
  local x=$1 y=$2 colour=$3 what=$4
  for _ in $(seq 1 300); do
    [ "$(screen pixel "$x" "$y")" = "$colour" ] && return 0
    sleep 0.2
  done
  shot "failed-$what"
  echo "measure-memory: no $what (pixel $x,$y is $(screen pixel "$x" "$y"), not $colour); see $work/failed-$what.png" >&2
  exit 1
}
click() { xdotool mousemove --sync "$1" "$2" click 1; sleep 0.3; }

# The program's process and every process under it, one "PID NAME" a line.
program_tree() {
  local -A parent_of=()
  local stat line pid ppid up
  for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    pid=${line%% *}
    # "pid (name) state ppid ...": the name may hold spaces, the last ')' ends it.
    line=${line##*) }
    ppid=$(echo "$line" | cut -d' ' -f2)
    parent_of[$pid]=$ppid
  done
  for pid in "${!parent_of[@]}"; do
    up=$pid
    while [ "$up" -gt 1 ] && [ "$up" != "$program_pid" ]; do up=${parent_of[$up]:-0}; done
    [ "$up" = "$program_pid" ] && echo "$pid $(tr -d '\n' <"/proc/$pid/comm" 2>/dev/null)"
  done | sort -n
}

# Prints the PSS of every process of the program and their total, read
# seven times five seconds apart, and the median of the seven totals: the
# network process holds some 3 MB for each open connection to the service,
# and it opens one for each POST (the order queue's every 5 s) and drops its
# idle ones in bursts, so its memory rises and falls by some 18 MB in cycles
# of about 20 s; the web process's heap grows and shrinks with its
# collections. PSS shares a
# library's pages among all the processes that map it, other programs' too:
# a WebKit program running beside this one (a test, a browser) makes the
# figures smaller, and its end makes them larger again. The anonymous memory
# (the processes' heaps, stacks and JavaScript: what no other program maps)
# does not depend on others and is given beside it.
pss_report() {
  echo "$1 (MB: PSS, anonymous)"
  local totals=() reading pid name pss anon total total_anon
  for reading in 1 2 3 4 5 6 7; do
    [ "$reading" = 1 ] || sleep 5
    total=0 total_anon=0
    while read -r pid name; do
      read -r pss anon < <(awk '/^Pss:/ { pss = $2 } /^Anonymous:/ { anon = $2 }
                              END { print pss, anon }' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
      [ -n "$pss" ] || continue
      total=$((total + pss)) total_anon=$((total_anon + anon))
      printf '  %-20s %7d %8.1f %8.1f\n' "$name" "$pid" "$(echo "$pss / 1024" | bc -l)" "$(echo "$anon / 1024" | bc -l)"
    done < <(program_tree)
    printf '  %-28s %8.1f %8.1f\n' "total" "$(echo "$total / 1024" | bc -l)" "$(echo "$total_anon / 1024" | bc -l)"
    totals+=("$total")
  done
  printf '  %-28s %8.1f\n' "median total PSS" \
    "$(echo "$(printf '%s\n' "${totals[@]}" | sort -n | sed -n 4p) / 1024" | bc -l)"
}

env XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" NO_AT_BRIDGE=1 MIRELUND_SERIAL_DIR="$home/serial" \
  MIRELUND_HOSTED_TLS_CERTIFICATE="$state/cert.pem" "$program" >"$work/program.log" 2>&1 &
program_pid=$!

park() { xdotool mousemove --sync 1279 799; }  # the pointer off what is read

# Pairing with the seed's code: the first box takes the keys, Return sends.
wait_for_pixel 1062 395 ffffff "pairing screen"
shot 1-pairing
click 743 395
xdotool type --delay 80 7q4k2p
xdotool key Return
park
# The login screen: 박지호 (the third card), then 1234 on the keypad.
wait_for_pixel 1090 62 e6f0f9 "login screen"
shot 2-login
click 959 217
park
wait_for_pixel 730 335 ffffff "PIN keypad"
for key in "754 354" "864 354" "974 354" "754 428"; do
  # shellcheck disable=SC2086
  click $key
done
park
wait_for_pixel 700 30 0058ab "screen after the login"
# The order screen, with a butter cookie in the cart.
click 341 31
park
wait_for_pixel 30 80 0058ab "order screen"
click 372 170
park
wait_for_pixel 1200 775 0058ab "cart with a menu"
sleep "$settle"
shot 3-order-screen
pss_report "Logged in, one window (the order screen with a menu in the cart):"

# The customer display, asked for on the sales page with 듀얼; on one
# monitor it opens over the order screen, which is then brought back to the
# front (as a cashier would) and shown again.
click 596 31
sleep 1
click 694 120
park
wait_for_pixel 500 400 071939 "customer display"
main_window=$(xdotool search --onlyvisible --name '^Mirelund POS$' | head -1)
xdotool windowraise "$main_window"
click 341 31
park
wait_for_pixel 30 80 0058ab "order screen in front of the display"
click 372 170
park
wait_for_pixel 1200 775 0058ab "cart with a menu, shown on the display"
sleep "$settle"
shot 4-order-screen-with-display
display_window=$(xdotool search --onlyvisible --name '고객 디스플레이' | head -1)
xdotool windowraise "$display_window"
sleep 1
shot 5-customer-display
pss_report "The order screen with the customer display open:"
