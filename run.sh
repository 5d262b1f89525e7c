#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake -S . -B build -G Ninja
cmake --build build

# The local stand-in of the hosted service, with its demo seed, runs for as
# long as the program; the program trusts exactly its certificate. A real
# hosted project is used instead when the web build was given its address
# (see hosted/README.md); then nothing is started here.
state=build/hosted-local
if [ -z "${VITE_SUPABASE_URL:-}" ]; then
  hosted/start.sh build/bin/hosted_service "$state" 54321
  trap 'hosted/stop.sh "$state"' EXIT
  export MIRELUND_HOSTED_TLS_CERTIFICATE="${MIRELUND_HOSTED_TLS_CERTIFICATE:-$PWD/$state/cert.pem}"
  echo "run.sh: hosted stand-in on https://127.0.0.1:54321 (pairing code MIR-7Q4K2P)"
fi

build/bin/mirelund_pos "$@"
