#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache
  juce-modules-source juce-modules-source-data lv2-dev
  libcurl4-gnutls-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev
  libgtest-dev googletest libbenchmark-dev
  python3 python3-numpy python3-scipy python3-matplotlib python3-cryptography
  openssl ca-certificates fonts-dejavu-core
  jalv jackd2 xvfb openbox x11-utils xdotool imagemagick xsettingsd
  sordi ardour
  # jalv.qt5 embeds X11 plug-in UIs through suil's Qt module, which needs this (a recommendation only)
  libqt5x11extras5
  clang-format-14 clang-tidy-14
)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
