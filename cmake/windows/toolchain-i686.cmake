# 32-bit Windows, the target: built with Debian's mingw-w64 (posix threads).
# This kernel runs no 32-bit program, so the build's programs are linked,
# never run.
set(MIRELUND_WINDOWS_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
