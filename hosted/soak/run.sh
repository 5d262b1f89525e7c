#!/usr/bin/env bash
# The reconciliation soak (soak.js): starts its own database and stand-in,
# sells, refunds and closes business days as three counters would, compares
# every report figure with its own ledger at every close, and stops both.
# Exits 1 on any difference. --short: 3 days of 100 orders (the test); the
# default is 31 days of 1,500 orders, printing the rates and times.
#   hosted/soak/run.sh [--short | --days N --orders-per-day M] [--seed S] [SERVICE_BINARY] [STATE_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
options=()
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short) options+=("$1"); shift ;;
    --days|--orders-per-day|--seed) options+=("$1" "${2:?$1 needs a number}"); shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
service="${positional[0]:-$root/build/bin/hosted_service}"
state="${positional[1]:-$root/build/hosted-soak}"

mkdir -p "$state"
state="$(cd "$state" && pwd)"
service="$(cd "$(dirname "$service")" && pwd)/$(basename "$service")"
trap '"$here/../stop.sh" "$state"' EXIT
"$here/../start-free-port.sh" "$service" "$state" "${HOSTED_SOAK_PORT:-54721}" >/dev/null

cd "$here"
HOSTED_STATE_DIR="$state" HOSTED_SERVICE_BINARY="$service" NODE_EXTRA_CA_CERTS="$state/cert.pem" \
  node --experimental-websocket --no-warnings soak.js ${options[@]+"${options[@]}"}
