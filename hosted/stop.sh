#!/usr/bin/env bash
# Stops the service started by start.sh (by its recorded process id) and the
# database of the same state folder.
#   hosted/stop.sh STATE_DIR
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
state="${1:?usage: stop.sh STATE_DIR}"
if [ -f "$state/service.pid" ]; then
  pid="$(cat "$state/service.pid")"
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$state/service.pid"
fi
"$here/cluster.sh" down "$state"
