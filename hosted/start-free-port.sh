#!/usr/bin/env bash
# Starts the stand-in like start.sh on the first port from FIRST_PORT that
# nothing listens on (other checkouts on this machine may run their tests at
# the same time) and prints that port. --keep is passed on to start.sh.
#   hosted/start-free-port.sh SERVICE_BINARY STATE_DIR FIRST_PORT [--keep]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
service="${1:?usage: start-free-port.sh SERVICE_BINARY STATE_DIR FIRST_PORT [--keep]}"
state="${2:?usage: start-free-port.sh SERVICE_BINARY STATE_DIR FIRST_PORT [--keep]}"
first="${3:?usage: start-free-port.sh SERVICE_BINARY STATE_DIR FIRST_PORT [--keep]}"
case "${4:-}" in
  "") keep=() ;;
  --keep) keep=(--keep) ;;
  *) echo "usage: start-free-port.sh SERVICE_BINARY STATE_DIR FIRST_PORT [--keep]" >&2; exit 2 ;;
esac

port="$first"
for _ in $(seq 1 20); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && "$here/start.sh" "$service" "$state" "$port" ${keep[@]+"${keep[@]}"} >&2; then
    echo "$port"
    exit 0
  fi
  port=$((port + 1))
done
echo "start-free-port.sh: the service could not be started on any port from $first" >&2
exit 1
