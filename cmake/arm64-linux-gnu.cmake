# Cross-builds OSTRID for arm64 on an x86-64 Debian machine: Debian's cross
# toolchain (crossbuild-essential-arm64) and the :arm64 development packages
# (multiarch, `dpkg --add-architecture arm64`). Tests run under qemu-user.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian keeps the arm64 libraries beside the native ones (multiarch), not
# under a separate root.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# JUCE's CMake package is architecture-independent but installed under the
# native triplet, with the native juceaide the build runs.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

# Programs of the build (tests, the tools the build runs) start under qemu;
# it finds the arm64 loader through multiarch (libc6:arm64).
find_program(OSTRID_QEMU_AARCH64 qemu-aarch64)
if(OSTRID_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${OSTRID_QEMU_AARCH64}")
endif()
