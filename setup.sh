#!/usr/bin/env bash
# Installs everything the build, the program and the tests need: Debian
# packages and the web interface's npm packages. Safe to run again: it only
# installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"

DEBIAN_PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config git
  # native libraries
  libboost1.81-dev nlohmann-json3-dev libsodium-dev libbrotli-dev libcurl4-openssl-dev libssl-dev libpq-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev socat clang libclang-rt-14-dev openssl
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth fonts-noto-cjk xdotool
  # the web view starts a session bus with dbus-launch when none runs
  dbus-x11
  # speech
  espeak-ng
  # hosted database stand-in
  postgresql postgresql-contrib jq curl
  # browser tests (each suite runs in a network namespace of its own)
  chromium chromium-driver fonts-noto-color-emoji iproute2 util-linux
  # the Windows builds (i686, the target, and x86_64, whose tests run under
  # Wine) and the sources of the libraries Debian has no mingw build of
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 dpkg-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The dependencies of the Windows builds are cross-built from Debian's source
# packages (tools/windows/build-deps.sh): apt needs the source index of the
# archive the binary packages come from (the main one: the security
# archive's sources are not reachable from here).
SOURCE_LIST=/etc/apt/sources.list.d/mirelund-deb-src.sources
if [ ! -f "$SOURCE_LIST" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
  echo "setup: adding Debian's source index"
  awk 'BEGIN { RS = ""; ORS = "\n\n" } !/-security/ { sub(/Types: deb\n/, "Types: deb-src\n"); print }' \
    /etc/apt/sources.list.d/debian.sources | as_root tee "$SOURCE_LIST" >/dev/null
  as_root apt-get update -qq
fi

# One query for every package: a warm start should not wait on dozens of them.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${DEBIAN_PACKAGES[@]}" 2>/dev/null \
  | awk '$1 == "ii" { printf "%s ", $2 }')"
missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  [[ $installed == *" $package "* ]] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js 20.19 or newer runs the web toolchain (checked before it installs
# anything, so a warm start starts no Node.js here).
node_checked=
check_node() {
  [ -z "$node_checked" ] || return 0
  if ! command -v node >/dev/null 2>&1; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
  fi
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("setup: Node.js >= 20.19 is needed, found "+process.versions.node); process.exit(1) }'
  node_checked=1
}

# npm ci only when the lock file changed since the last install: the web
# interface and the integration tests of the hosted database stand-in.
for package in web hosted/test; do
  stamp=$package/node_modules/.mirelund-lock.sha256
  lock_sum=$(sha256sum "$package/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
    check_node
    (cd "$package" && npm ci --no-audit --no-fund)
    echo "$lock_sum" > "$stamp"
  fi
done

# The hosted database stand-in's secrets and its certificate of 127.0.0.1,
# generated once per machine (build/hosted-local/local.env tells the interface's
# build where the service is and its publishable key).
hosted/cluster.sh prepare build/hosted-local 54321
