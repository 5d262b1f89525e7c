#!/usr/bin/env bash
# The Windows build of the native side for one architecture, configured and
# built as a second CMake tree in BUILD_DIR/windows-ARCH with the mingw-w64
# tool chain; for x86_64 every native test suite then runs under wine64 (a
# Wine prefix of its own in BUILD_DIR/wine-prefix), and a receipt and a
# kitchen ticket are compared byte for byte with the Linux build's (which
# BUILD_DIR holds). The i686 build is compiled and linked only: this kernel
# runs no 32-bit program.
#
#   tools/windows/build-and-test.sh ARCH BUILD_DIR [build | test]
#
# STEP "build" only builds the tree and "test" only runs the x86_64 suites
# of a tree built before (CTest runs them as two tests, so that each gets a
# time limit of its own); without it, both.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
arch=$1
build_dir=$(cd "$2" && pwd)
step=${3:-all}
tree=$build_dir/windows-$arch
jobs=${MIRELUND_WINDOWS_JOBS:-3}

case $step in
  build | test | all) ;;
  *) echo "build-and-test: STEP is build or test, not $step" >&2; exit 2 ;;
esac

if [ "$step" != test ]; then
  "$source_root/tools/windows/build-deps.sh" "$build_dir" "$arch"
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$source_root" -B "$tree" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_root/cmake/windows/toolchain-$arch.cmake" \
    -DMIRELUND_WINDOWS_DEPS="$build_dir/windows-deps/$arch" \
    -DMIRELUND_PACKED_WEB_ASSETS="$build_dir/app/context/packed_web_assets.cpp" ${launcher[@]+"${launcher[@]}"} >/dev/null
  cmake --build "$tree" -j "$jobs"
fi
[ "$arch" = x86_64 ] && [ "$step" != build ] || exit 0

source "$source_root/tools/windows/wine-env.sh" "$build_dir"
trap 'wine_stop' EXIT
wine_start
# The serial suites' printers: pseudo-terminals that the Linux build's
# pty_relay makes on request, as COM ports of the prefix (testkit/serial.h).
# It ends, removing its links, when the script ends and its input with it.
wine_serial_ports_start "$build_dir/bin/pty_relay"
(cd "$tree" && ctest --output-on-failure -j "$jobs")
# A receipt and a kitchen ticket are the same bytes from both builds, the
# Windows one printing through COM ports that Wine maps to pseudo-terminals.
WINE=$WINE python3 "$source_root/tools/windows/print_across_builds.py" \
  "$build_dir/bin/pos_invoke" "$tree/bin/pos_invoke.exe" "$tree/print-across-builds"
