# Sourced by the release tests. What every .deb of the product holds, whatever its architecture:
# exactly these files, nothing from the build or the tests, in section sound, for ARCH, and with no
# build tool in Depends.
# usage: check_package_files DEB ARCH MACHINE   (MACHINE names the VST3 binary's folder: x86_64, aarch64)
check_package_files() {
  local deb="$1" arch="$2" machine="$3" expected files depends
  expected="./usr/bin/copper-lantern
./usr/bin/copper-lantern-app
./usr/lib/lv2/Copper Lantern.lv2/dsp.ttl
./usr/lib/lv2/Copper Lantern.lv2/libCopper Lantern.so
./usr/lib/lv2/Copper Lantern.lv2/manifest.ttl
./usr/lib/lv2/Copper Lantern.lv2/ui.ttl
./usr/lib/systemd/user/copper-lantern-live.service
./usr/lib/vst3/Copper Lantern.vst3/Contents/$machine-linux/Copper Lantern.so
./usr/share/applications/copper-lantern.desktop
./usr/share/doc/copper-lantern/THIRD-PARTY.md
./usr/share/doc/copper-lantern/changelog.gz
./usr/share/doc/copper-lantern/copyright
./usr/share/doc/copper-lantern/examples/live.env
./usr/share/icons/hicolor/scalable/apps/copper-lantern.svg
./usr/share/man/man1/copper-lantern-app.1.gz
./usr/share/man/man1/copper-lantern.1.gz"
  expected="$(sort <<<"$expected")"
  files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
  [ "$files" = "$expected" ] || fail "the package's files differ: $(diff <(echo "$expected") <(echo "$files"))"
  depends="$(dpkg-deb -f "$deb" Depends)"
  grep -qE -- '-dev\b|juce|g\+\+|gcc-[0-9]|clang|qemu' <<<"$depends" && fail "Depends names a build tool: $depends"
  [ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "the package is not in section sound"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "the package is not for $arch"
}
