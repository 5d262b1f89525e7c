# Shared by the two Windows tool chains. MIRELUND_WINDOWS_DEPS names the
# folder where tools/windows/build-deps.sh installed the cross-built
# libraries of this architecture.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MIRELUND_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRELUND_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRELUND_WINDOWS_TRIPLE}-windres)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIRELUND_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${MIRELUND_WINDOWS_TRIPLE} ${MIRELUND_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the cross-built libraries' .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${MIRELUND_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every program carries the C and C++ run-time and winpthread inside it, so
# that it runs from any folder (and under Wine) with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
