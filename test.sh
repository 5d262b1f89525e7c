#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# tests through CTest, the web interface's tests with Vitest.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
# The libraries that the Windows builds need and Debian ships no mingw-w64
# build of, cross-built once into build/windows-deps/ and kept while there;
# one architecture at a time, so that the build stays within three jobs.
# Only the tests need them: ./run.sh never waits for them.
for arch in i686 x86_64; do
  tools/windows/build-deps.sh build "$arch"
done
# Compiler cache hits across clones: hash paths relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The Windows builds are on: said here, since a build folder configured before
# they were keeps the setting it had.
cmake -S . -B build -G Ninja -DMIRELUND_WINDOWS_BUILDS=ON
cmake --build build
(cd build && ctest --output-on-failure -j "$(nproc)")
# The build above type-checks the web interface already (web_dist runs
# `npm run build`, which is `tsc -b` before `vite build`).
# Korea time is computed, never taken from the host: the web tests must pass
# whatever the host's zone is.
(cd web && TZ=UTC npm test)
(cd web && TZ=Asia/Seoul npm test)
echo "test.sh: all tests passed"
