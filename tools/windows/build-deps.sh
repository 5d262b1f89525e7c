#!/usr/bin/env bash
# Cross-builds the libraries that Debian ships no mingw-w64 build of, for
# both Windows architectures: GoogleTest (from /usr/src), and brotli and
# Google Benchmark from Debian's source packages (the same versions as the
# Linux build uses). libsodium is not among them: on Windows data protection
# is DPAPI, and its other user, the updater, is not part of the Windows
# builds (app/shell/WINDOWS.md). Each lands in BUILD_DIR/windows-deps/ARCH
# and is kept while its stamp matches this script, so a second run costs
# nothing.
#
#   tools/windows/build-deps.sh BUILD_DIR [ARCH...]   (ARCH: i686, x86_64)
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i686 x86_64)
deps=$build_dir/windows-deps
jobs=${MIRELUND_DEPS_JOBS:-3}
stamp_text="$(sha256sum "$0" | cut -d' ' -f1)"

# The source packages, fetched once through apt (setup adds the source index).
sources=$deps/src
fetch_source() {
  local package=$1
  local unpacked
  unpacked=$(find "$sources" -maxdepth 1 -type d -name "$package-*" | head -n1)
  if [ -z "$unpacked" ]; then
    mkdir -p "$sources/download"
    (cd "$sources/download" && apt-get source --download-only -qq "$package") >&2
    local orig
    orig=$(find "$sources/download" -maxdepth 1 -name "${package}_*.orig.tar.*" | head -n1)
    [ -n "$orig" ] || { echo "build-deps: no source of $package" >&2; return 1; }
    tar -C "$sources" -xf "$orig"
    unpacked=$(find "$sources" -maxdepth 1 -type d -name "$package-*" | head -n1)
  fi
  echo "$unpacked"
}

cmake_dep() {
  local arch=$1 name=$2 src=$3
  shift 3
  cmake -S "$src" -B "$deps/build-$arch/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_root/cmake/windows/toolchain-$arch.cmake" \
    -DMIRELUND_WINDOWS_DEPS="$deps/$arch" -DCMAKE_INSTALL_PREFIX="$deps/$arch" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF ${launcher[@]+"${launcher[@]}"} "$@" >/dev/null
  cmake --build "$deps/build-$arch/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build-$arch/$name" >/dev/null
}

# The compiler cache makes a fresh clone's build of them cheap.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build_arch() {
  local arch=$1
  local prefix=$deps/$arch
  if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp_text" ]; then
    return
  fi
  echo "build-deps: cross-building the Windows libraries for $arch"
  rm -rf "$prefix" "$deps/build-$arch"
  mkdir -p "$prefix"

  cmake_dep "$arch" googletest /usr/src/googletest -Dgtest_disable_pthreads=ON
  cmake_dep "$arch" brotli "$brotli" -DBROTLI_DISABLE_TESTS=ON
  # brotli installs its static libraries as NAME-static.a beside DLLs; the
  # programs link statically, so the static ones take the plain names, and
  # pkg-config names the common library that the other two need.
  local lib
  for lib in brotlicommon brotlidec brotlienc; do
    mv "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
    sed -i 's/ -R${libdir}//; /^Requires.private/d' "$prefix/lib/pkgconfig/lib$lib.pc"
  done
  sed -i 's/^Libs: .*/& -lbrotlicommon/' "$prefix/lib/pkgconfig/libbrotlienc.pc" "$prefix/lib/pkgconfig/libbrotlidec.pc"
  # The feature checks would run their probes: mingw-w64's answers are known.
  cmake_dep "$arch" benchmark "$benchmark" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON \
    -DHAVE_STD_REGEX=1 -DHAVE_STEADY_CLOCK=1 -DHAVE_GNU_POSIX_REGEX=0 -DHAVE_POSIX_REGEX=0 \
    -DHAVE_THREAD_SAFETY_ATTRIBUTES=0
  echo "$stamp_text" > "$prefix/.stamp"
}

# One fetch at a time: the two architectures' tests may start together.
mkdir -p "$sources"
exec 9>"$sources/.lock"
flock 9
brotli=$(fetch_source brotli) || exit 1
benchmark=$(fetch_source benchmark) || exit 1
flock -u 9
pids=()
for arch in "${arches[@]}"; do
  build_arch "$arch" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
