#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
# Configured once: later builds re-run CMake themselves when a CMakeLists.txt
# changed, so a warm start goes straight to the build.
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
# Only what this start needs: the program (with the packed interface it
# depends on) and the hosted stand-in. The tests, the benchmarks and the
# Windows builds are ./test.sh's.
cmake --build build --target mirelund_pos hosted_service

# The local stand-in of the hosted service runs for as long as the program;
# the program trusts exactly its certificate. It keeps its data from one run
# to the next (a paired POS stays paired); it starts from its demo seed on
# the first run, after hosted/reset-local.sh, and when the schema or the seed
# changed, since a kept database would lack the new tables. A real
# hosted project is used instead when the web build was given its address
# (see hosted/README.md); then nothing is started here.
# A stand-in that answers already serves a run of this script that is still
# going: the program then only brings its window forward and this start
# ends, so the stand-in and its data are left as they are.
state=build/hosted-local
if [ -z "${VITE_SUPABASE_URL:-}" ]; then
  if curl -s -o /dev/null --cacert "$state/cert.pem" https://127.0.0.1:54321/rest/v1/; then
    echo "run.sh: the hosted stand-in runs already on https://127.0.0.1:54321"
  else
    schema_sum="$(cat hosted/schema/migrations/*.sql hosted/schema/seed.sql hosted/local/*.sql | sha256sum | cut -d' ' -f1)"
    if [ "$(cat "$state/schema.sha256" 2>/dev/null)" = "$schema_sum" ]; then
      hosted/start.sh build/bin/hosted_service "$state" 54321 --keep
      echo "run.sh: hosted stand-in on https://127.0.0.1:54321, with the data of the last run"
    else
      rm -f "$state/schema.sha256"
      hosted/start.sh build/bin/hosted_service "$state" 54321
      echo "$schema_sum" > "$state/schema.sha256"
      echo "run.sh: hosted stand-in on https://127.0.0.1:54321, from its seed (pairing code MIR-7Q4K2P)"
    fi
    trap 'hosted/stop.sh "$state"' EXIT
  fi
  export MIRELUND_HOSTED_TLS_CERTIFICATE="${MIRELUND_HOSTED_TLS_CERTIFICATE:-$PWD/$state/cert.pem}"
fi

build/bin/mirelund_pos "$@"
