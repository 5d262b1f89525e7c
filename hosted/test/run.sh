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
# The first port from 54421 (HOSTED_TEST_PORT) that nothing listens on.
"$here/../start-free-port.sh" "$service" "$state" "${HOSTED_TEST_PORT:-54421}" >/dev/null

cd "$here"
export HOSTED_STATE_DIR="$state"
export NODE_EXTRA_CA_CERTS="$HOSTED_STATE_DIR/cert.pem"
# Node 20 has WebSocket behind this flag; later versions have it anyway.
export NODE_OPTIONS="${NODE_OPTIONS:-} --experimental-websocket --no-warnings"
export HOSTED_SERVICE_BINARY="$service"
npx vitest run "$@"
