#!/usr/bin/env bash
# Browser tests of the web interface: starts the hosted database stand-in on
# a free port, builds the interface against it, and drives the built pages in
# Debian's Chromium (never a downloaded browser). Screenshots of every step go
# to ARTIFACT_DIR.
#   web/e2e/run.sh SERVICE_BINARY STATE_DIR ARTIFACT_DIR [vitest arguments...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
web="$(cd "$here/.." && pwd)"
hosted="$(cd "$web/../hosted" && pwd)"
service="${1:?usage: run.sh SERVICE_BINARY STATE_DIR ARTIFACT_DIR}"
state="${2:?usage: run.sh SERVICE_BINARY STATE_DIR ARTIFACT_DIR}"
artifacts="${3:?usage: run.sh SERVICE_BINARY STATE_DIR ARTIFACT_DIR}"
shift 3

mkdir -p "$state" "$artifacts"
state="$(cd "$state" && pwd)"
artifacts="$(cd "$artifacts" && pwd)"
service="$(cd "$(dirname "$service")" && pwd)/$(basename "$service")"

trap '"$hosted/stop.sh" "$state"' EXIT
# The first port from 54621 (E2E_HOSTED_PORT) that nothing listens on.
"$hosted/start-free-port.sh" "$service" "$state" "${E2E_HOSTED_PORT:-54621}" >/dev/null

# The interface is built with this stand-in's address and publishable key.
set -a
# shellcheck source=/dev/null
. "$state/local.env"
set +a
(cd "$web" && npx vite build --outDir "$state/dist" --emptyOutDir --logLevel warn)

export E2E_DIST="$state/dist" E2E_ARTIFACTS="$artifacts" HOSTED_STATE_DIR="$state" HOSTED_STOP="$hosted/stop.sh"
cd "$web"
# The session's last step stops the stand-in: it runs after the others.
npx vitest run --config e2e/vitest.config.mjs --passWithNoTests --exclude e2e/session.e2e.mjs "$@"
npx vitest run --config e2e/vitest.config.mjs --passWithNoTests e2e/session.e2e.mjs "$@"
