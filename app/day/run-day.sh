#!/usr/bin/env bash
# Runs the shop's day in the real desktop program (desktop_day_test) in a
# network and process namespace of its own: loopback only plus a shop LAN,
# so the fixed addresses are the test's own: the hosted stand-in on its usual
# https://127.0.0.1:54321 (with the secrets of build/hosted-local, which the
# packed interface was built against) and the card agent's stand-in on
# 127.0.0.1:8090 under the agent's program name. The program runs under Xvfb.
#   app/day/run-day.sh SERVICE_BINARY TEST_BINARY BUILD_DIR
# Screenshots, measures and logs land in BUILD_DIR/test-artifacts/desktop-day.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
usage="usage: run-day.sh SERVICE_BINARY TEST_BINARY BUILD_DIR"
service="$(cd "$(dirname "${1:?$usage}")" && pwd)/$(basename "$1")"
test_binary="$(cd "$(dirname "${2:?$usage}")" && pwd)/$(basename "$2")"
build="$(cd "${3:?$usage}" && pwd)"

# shellcheck source=/dev/null
. "$root/testkit/namespace/shop-namespace.sh"

local_state="$build/hosted-local"
if [ ! -f "$local_state/secrets.json" ]; then
  echo "run-day.sh: $local_state has no stand-in secrets: run ./setup.sh first" >&2
  exit 1
fi
work="$build/desktop-day"
state="$work/state"
artifacts="$build/test-artifacts/desktop-day"
rm -rf "$work" "$artifacts"
mkdir -p "$state" "$artifacts" "$work/agent"
cp "$local_state/secrets.json" "$local_state/cert.pem" "$local_state/key.pem" "$state/"

agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
  "$root/hosted/stop.sh" "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT
"$root/hosted/start.sh" "$service" "$state" 54321 >/dev/null

# The card agent notes every request; the test scripts its replies through a
# pipe (one JSON line each), held open here so the agent never sees its end.
# It is a slow agent: every reply to a request comes 3 s late. The program
# never stops it: the test checks that this very process lives all day.
mkfifo "$work/agent/input"
exec 3<>"$work/agent/input"
echo '{"reply_delay_ms":3000}' >"$work/agent/script.json"
(exec -a EasyCard.exe "$build/bin/fake_card_agent" --port 8090 --serve --script "$work/agent/script.json" \
  >"$artifacts/agent-requests.jsonl" 2>&1 <&3) &
agent_pid=$!

export DAY_SERVICE="$service" DAY_ROOT="$root" DAY_BUILD="$build" DAY_WORK="$work" DAY_STATE="$state" DAY_ARTIFACTS="$artifacts"
export DAY_AGENT_PID="$agent_pid"
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "$test_binary"
