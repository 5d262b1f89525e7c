#!/usr/bin/env bash
# Starts the database (schema and seed loaded afresh) and the service in the
# background, and waits until the service answers. With --keep the database
# keeps what it holds (a service that went away comes back with its data).
#   hosted/start.sh SERVICE_BINARY STATE_DIR PORT [--keep]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
service="${1:?usage: start.sh SERVICE_BINARY STATE_DIR PORT [--keep]}"
state="${2:?usage: start.sh SERVICE_BINARY STATE_DIR PORT [--keep]}"
port="${3:?usage: start.sh SERVICE_BINARY STATE_DIR PORT [--keep]}"
case "${4:-}" in
  "") database_start=up ;;
  --keep) database_start=resume ;;
  *) echo "usage: start.sh SERVICE_BINARY STATE_DIR PORT [--keep]" >&2; exit 2 ;;
esac

"$here/stop.sh" "$state"
"$here/cluster.sh" "$database_start" "$state" "$port"
"$service" "$state/settings.json" >"$state/service.log" 2>&1 &
echo $! >"$state/service.pid"

key="$(jq -r .publishable_key "$state/secrets.json")"
for _ in $(seq 1 100); do
  if curl -s -o /dev/null --cacert "$state/cert.pem" -H "apikey: $key" "https://127.0.0.1:$port/rest/v1/"; then
    exit 0
  fi
  if ! kill -0 "$(cat "$state/service.pid")" 2>/dev/null; then
    cat "$state/service.log" >&2
    echo "start.sh: the service ended during start-up" >&2
    exit 1
  fi
  sleep 0.1
done
echo "start.sh: the service did not answer on port $port" >&2
exit 1
