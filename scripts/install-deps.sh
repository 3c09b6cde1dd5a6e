#!/usr/bin/env bash
# Installs the Debian packages Copper Lantern needs.
#   scripts/install-deps.sh              what building, installing and the demo need
#   scripts/install-deps.sh --for-packaging  that, and what building the release packages needs
#   scripts/install-deps.sh --for-tests  all of that, and what the tests and benchmarks need
#   scripts/install-deps.sh --for-arm64  what building and packaging need, and what cross-building
#                                        for arm64 and running its programs under emulation need
# Options combine. Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

# Building both modules, the command and the headless host, installing them, and the demo.
use_packages=(
  build-essential cmake pkg-config ninja-build ccache
  juce-modules-source juce-modules-source-data lv2-dev
  libcurl4-gnutls-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev
  # the command writes 32-bit integer WAV and float AIFF with it
  libsndfile1-dev
  # copper-lantern live is a JACK client
  libjack-jackd2-dev
  # the kernels' tails are convolved by FFT
  libfftw3-dev
  # the demo synthesises its bass DI with these
  python3 python3-numpy python3-scipy
  ca-certificates fonts-dejavu-core
)

# The Debian package's dependencies, its checks, and the manual page's tools.
packaging_packages=(
  dpkg-dev lintian man-db
  # the framework opens it (dlopen) when present; the package depends on everything it opens
  libxss1
)

# The tests, the benchmarks, the demo's spectra picture and the format and static checks.
test_packages=(
  libgtest-dev googletest libbenchmark-dev
  # the side-by-side benchmark's host library and the two convolvers it measures against
  liblilv-dev lsp-plugins-lv2 x42-plugins
  python3-matplotlib python3-cryptography openssl
  jalv jackd2 xvfb openbox x11-utils xdotool imagemagick xsettingsd
  sordi lilv-utils ardour
  # jalv.qt5 embeds X11 plug-in UIs through suil's Qt module, which needs this (a recommendation only)
  libqt5x11extras5
  clang-format-14 clang-tidy-14
  # traces: the settings' and the queue's folder synced after each rename, the live client's
  # audio thread making no system call
  strace
  # soxi reads the command's outputs' sample encoding; sox writes inputs the framework cannot
  sox
  # systemd-analyze verifies the live command's user service
  systemd
)

# Cross-building for arm64 (aarch64-linux-gnu) on an x86-64 machine, and running its programs
# under emulation: the arm64 libraries install beside the machine's own.
arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static
  libcurl4-gnutls-dev:arm64 libfreetype-dev:arm64 libfontconfig-dev:arm64
  libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxcursor-dev:arm64
  libxcomposite-dev:arm64 libasound2-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
  libjpeg-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 lv2-dev:arm64 libxss1:arm64 libsndfile1-dev:arm64
  # copper-lantern live, cross-built with the command
  libjack-jackd2-dev:arm64
  # the kernels' tails' FFTs, with NEON
  libfftw3-dev:arm64
  # the signal path's tests and benchmarks, and the small LV2 host that loads the arm64 module
  libgtest-dev:arm64 libbenchmark-dev:arm64 liblilv-dev:arm64
)

packages=("${use_packages[@]}")
arm64=no
[ $# -gt 0 ] || set -- ""
for option in "$@"; do
  case "$option" in
    --for-packaging) packages+=("${packaging_packages[@]}") ;;
    --for-tests) packages+=("${packaging_packages[@]}" "${test_packages[@]}") ;;
    --for-arm64) packages+=("${packaging_packages[@]}" "${arm64_packages[@]}"); arm64=yes ;;
    "") ;;
    *) echo "usage: $0 [--for-packaging | --for-tests] [--for-arm64]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

# apt offers arm64 packages only once dpkg accepts the architecture and the lists are read again.
update_needed=no
if [ "$arm64" = yes ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${SUDO[@]}" dpkg --add-architecture arm64
  update_needed=yes
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ "$update_needed" = yes ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
