# Cross-building for aarch64 (arm64) Linux with Debian's cross compiler (crossbuild-essential-arm64)
# against a Debian 12 arm64 root made by scripts/arm64-sysroot:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DPELLAM_ARM64_SYSROOT=ROOT ...
# Headers, libraries, CMake packages and pkg-config files come from the root only; programs (moc,
# rcc and the other Qt tools among them) from this machine. ctest runs the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The test builds of CMake's checks read this file again: pass them the root.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELLAM_ARM64_SYSROOT)
if(NOT IS_DIRECTORY "${PELLAM_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "PELLAM_ARM64_SYSROOT names no arm64 root (make one with scripts/arm64-sysroot)")
endif()
set(CMAKE_SYSROOT ${PELLAM_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${PELLAM_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    "${PELLAM_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PELLAM_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PELLAM_ARM64_SYSROOT})
# qemu takes the dynamic loader and libraries from the root; Qt, whose built-in plugin folder is
# not looked for there, is told where its plugins are.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${PELLAM_ARM64_SYSROOT}
    -E QT_PLUGIN_PATH=${PELLAM_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins)

# Qt's host tools are this machine's own.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
