# Cross-building for 64-bit ARM Linux (arm64, aarch64-linux-gnu) on an x86-64 Debian machine,
# with what "scripts/install-deps.sh --for-arm64" installs:
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-aarch64-linux-gnu.cmake
# Debian installs the arm64 libraries beside the machine's own (multiarch), so there is no sysroot.
# The programs built run under qemu's user-mode emulator: ctest, and the framework's LV2 manifest
# step, call them through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Headers and libraries of the target only; programs (pkg-config, the framework's juceaide) are
# this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# The framework's CMake package describes its build tools, which run here: the machine's own.
set(JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH "The framework's CMake package")
