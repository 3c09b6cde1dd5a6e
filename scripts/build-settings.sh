# Sourced by the build scripts (from the checkout's root): how the product's builds compile.
#   build_launcher        ccache as the compilers' launcher when it is installed, with paths taken
#                         relative to the checkout, so that build folders with the same flags share
#                         their objects
#   release_flags         sets release_cmake_flags: Debian's hardening flags, without debug info,
#                         for the architecture in DEB_HOST_ARCH (the machine's own when unset)
build_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  build_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Given on every configure: CMake reads CFLAGS and LDFLAGS only into a new build folder. CMake has
# no CPPFLAGS, so the preprocessor's flags go in with the compilers'. No -g: the binaries ship
# stripped, and debug info made only to be stripped costs a third of the compile time.
release_flags() {
  local cppflags ldflags cflags cxxflags
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags="$(dpkg-buildflags --get CPPFLAGS)"
  ldflags="$(dpkg-buildflags --get LDFLAGS)"
  cflags="$(dpkg-buildflags --get CFLAGS | sed -E 's/(^| )-g( |$)/ /')"
  cxxflags="$(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')"
  release_cmake_flags=(-DCMAKE_C_FLAGS="$cflags $cppflags" -DCMAKE_CXX_FLAGS="$cxxflags $cppflags"
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags")
}
