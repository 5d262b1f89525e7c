#!/usr/bin/env bash
# Development: starts the database with the seed and the stand-in service on
# https://127.0.0.1:54321 (HOSTED_PORT overrides), prints what the web
# interface needs (also in STATE_DIR/local.env), shows the service's log and
# stops both on Ctrl-C. Every start begins from the seed again.
#   hosted/run-local.sh [SERVICE_BINARY] [STATE_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
service="${1:-$root/build/bin/hosted_service}"
state="${2:-$root/build/hosted-local}"
port="${HOSTED_PORT:-54321}"

trap '"$here/stop.sh" "$state"' EXIT
trap 'exit 130' INT TERM
"$here/start.sh" "$service" "$state" "$port"
echo "hosted: seed pairing code MIR-7Q4K2P; PINs owner 1357, manager 2468, cashier 1234"
cat "$state/local.env"
tail -n +1 --pid="$(cat "$state/service.pid")" -f "$state/service.log"
