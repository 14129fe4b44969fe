# Cross-builds OSTRID for 64-bit Windows on a Debian machine: Debian's
# MinGW-w64 (the posix-thread compilers, for std::thread) and the libraries
# scripts/mingw-deps.sh builds from Debian's sources. Tests run under Wine.
#
#   scripts/mingw-deps.sh
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Where scripts/mingw-deps.sh leaves libpng, libjpeg, FLAC and googletest.
if(NOT OSTRID_MINGW_PREFIX)
    if(DEFINED ENV{OSTRID_MINGW_PREFIX})
        set(OSTRID_MINGW_PREFIX "$ENV{OSTRID_MINGW_PREFIX}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(OSTRID_MINGW_PREFIX "$ENV{XDG_CACHE_HOME}/ostrid/mingw-deps")
    else()
        set(OSTRID_MINGW_PREFIX "$ENV{HOME}/.cache/ostrid/mingw-deps")
    endif()
endif()
set(OSTRID_MINGW_PREFIX "${OSTRID_MINGW_PREFIX}" CACHE PATH "The MinGW libraries built by scripts/mingw-deps.sh")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${OSTRID_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config must not hand the build Linux's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${OSTRID_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# JUCE's CMake package is architecture-independent but installed under the
# native triplet, with the native juceaide the build runs.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

# Every program statically linked: Wine (and a user's machine) has no MinGW
# runtime DLLs to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs of the build (tests, the tools the build runs) start under Wine,
# each in a throwaway Wine prefix of its own.
get_filename_component(_ostrid_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_ostrid_root}/scripts/wine-run.sh")
