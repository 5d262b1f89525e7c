# 64-bit Windows: the same sources as the target, built so that wine64 can
# run every test suite here.
set(MIRELUND_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-common.cmake)
find_program(MIRELUND_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MIRELUND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRELUND_WINE})
endif()
