#!/usr/bin/env bash
# Makes the next ./run.sh start the local stand-in from its demo seed again,
# dropping everything the program stored in it (pairings, orders, payments).
# A stand-in that runs now keeps its data until it stops.
#   hosted/reset-local.sh [STATE_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
state="${1:-$here/../build/hosted-local}"
rm -f "$state/schema.sha256"
echo "reset-local.sh: the next ./run.sh starts the stand-in from its seed (pairing code MIR-7Q4K2P)"
