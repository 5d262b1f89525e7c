#!/usr/bin/env bash
# Builds the web interface once for every browser test suite, against the
# stand-in address that each suite's runner gives its own stand-in
# (https://127.0.0.1:54621 inside the suite's network namespace) and with one
# set of stand-in secrets that every suite copies.
#   web/e2e/build.sh BUILD_DIR
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
web="$(cd "$here/.." && pwd)"
build="$(mkdir -p "${1:?usage: build.sh BUILD_DIR}" && cd "$1" && pwd)"
template="$build/web-e2e/template"

"$web/../hosted/cluster.sh" prepare "$template" 54621
set -a
# shellcheck source=/dev/null
. "$template/local.env"
set +a
cd "$web"
npx vite build --config e2e/vite.e2e.config.ts --outDir "$build/web-e2e/dist" --emptyOutDir --logLevel warn
