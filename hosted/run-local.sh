#!/usr/bin/env bash
# Development: starts the database with the seed and the stand-in service on
# https://127.0.0.1:54321 (HOSTED_PORT overrides), prints what the web
# interface needs (also written to STATE_DIR/local.env) and serves until
# interrupted. Every start begins from the seed again.
#   hosted/run-local.sh [SERVICE_BINARY] [STATE_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
service="${1:-$root/build/bin/hosted_service}"
state="${2:-$root/build/hosted-local}"
port="${HOSTED_PORT:-54321}"

"$here/stop.sh" "$state"
"$here/cluster.sh" up "$state" "$port"
trap '"$here/cluster.sh" down "$state"' EXIT
echo "hosted: seed pairing code MIR-7Q4K2P; PINs owner 1357, manager 2468, cashier 1234"
cat "$state/local.env"
"$service" "$state/settings.json"
