#!/usr/bin/env bash
# Runs one browser test suite (web/e2e/SUITE.e2e.mjs) in a network and
# process namespace of its own: loopback only, so the fixed addresses of the
# card agent (127.0.0.1:8090), the LAN bus (8787) and the stand-in
# (127.0.0.1:54621) belong to this suite, and the agent's process commands
# see only this suite's programs. Suites run side by side.
#   web/e2e/run-suite.sh SERVICE_BINARY BUILD_DIR SUITE
# Needs web/e2e/build.sh BUILD_DIR first. Screenshots and logs land in
# BUILD_DIR/test-artifacts/web-SUITE.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
web="$(cd "$here/.." && pwd)"
root="$(cd "$web/.." && pwd)"
usage="usage: run-suite.sh SERVICE_BINARY BUILD_DIR SUITE"
service="$(cd "$(dirname "${1:?$usage}")" && pwd)/$(basename "$1")"
build="$(cd "${2:?$usage}" && pwd)"
suite="${3:?$usage}"

# shellcheck source=/dev/null
. "$root/testkit/namespace/shop-namespace.sh"

port=54621
work="$build/web-e2e/suites/$suite"
state="$work/state"
artifacts="$build/test-artifacts/web-$suite"
rm -rf "$work" "$artifacts"
mkdir -p "$state" "$artifacts"
cp "$build/web-e2e/template/secrets.json" "$build/web-e2e/template/cert.pem" "$build/web-e2e/template/key.pem" "$state/"
trap '"$root/hosted/stop.sh" "$state" >/dev/null 2>&1 || true' EXIT
"$root/hosted/start.sh" "$service" "$state" "$port" >/dev/null

export E2E_DIST="$build/web-e2e/dist" E2E_ARTIFACTS="$artifacts" E2E_WORK="$work" E2E_BIN_DIR="$build/bin" \
  E2E_BRIDGE_SCRIPT="$root/app/shell/src/bridge_script.js" HOSTED_DIR="$root/hosted" HOSTED_SERVICE="$service" \
  HOSTED_STATE_DIR="$state" HOSTED_PORT="$port"
cd "$web"
# A suite, or a benchmark run by hand (e2e/bench/NAME.bench.mjs) in the same setting.
file="e2e/$suite.e2e.mjs"
[ -f "$file" ] || file="e2e/bench/$suite.bench.mjs"
npx vitest run --config e2e/vitest.config.mjs "$file"
