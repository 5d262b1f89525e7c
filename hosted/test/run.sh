#!/usr/bin/env bash
# Starts a private database and the stand-in service on a test port, runs the
# integration tests against them through the client library, and stops both.
#   hosted/test/run.sh SERVICE_BINARY STATE_DIR [vitest arguments...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
service="${1:?usage: run.sh SERVICE_BINARY STATE_DIR}"
state="${2:?usage: run.sh SERVICE_BINARY STATE_DIR}"
shift 2

mkdir -p "$state"
state="$(cd "$state" && pwd)"
service="$(cd "$(dirname "$service")" && pwd)/$(basename "$service")"

trap '"$here/../stop.sh" "$state"' EXIT
# Other checkouts on this machine may run these tests at the same time: the
# first port from 54421 (HOSTED_TEST_PORT) that nothing listens on is taken.
port="${HOSTED_TEST_PORT:-54421}"
started=no
for _ in $(seq 1 20); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && "$here/../start.sh" "$service" "$state" "$port"; then
    started=yes
    break
  fi
  port=$((port + 1))
done
if [ "$started" != yes ]; then
  echo "run.sh: the service could not be started on any port from ${HOSTED_TEST_PORT:-54421}" >&2
  exit 1
fi

cd "$here"
export HOSTED_STATE_DIR="$state"
export NODE_EXTRA_CA_CERTS="$HOSTED_STATE_DIR/cert.pem"
# Node 20 has WebSocket behind this flag; later versions have it anyway.
export NODE_OPTIONS="${NODE_OPTIONS:-} --experimental-websocket --no-warnings"
npx vitest run "$@"
