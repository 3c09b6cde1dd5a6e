# Sourced by the arm64 tests: the release files scripts/package.sh --arch arm64 wrote into DIST,
# for VERSION, and the archive unpacked in the test's own folder.
# usage: source release.sh DIST VERSION
source "$(dirname "${BASH_SOURCE[0]}")/../x11/session.sh"
dist="$1"; version="$2"
deb="$dist/copper-lantern_${version}_arm64.deb"
archive="$dist/copper-lantern-$version-linux-aarch64.tar.gz"
[ -f "$deb" ] && [ -f "$archive" ] || fail "no $deb or $archive: run scripts/package.sh --arch arm64"
tar -xzf "$archive" -C "$SESSION_DIR"
unpacked="$SESSION_DIR/copper-lantern-$version-linux-aarch64"

# Fails unless every file given is an ELF object for AArch64.
expect_aarch64() {
  local file
  for file in "$@"; do
    readelf -h "$file" 2>/dev/null | grep -Eq 'Machine:[[:space:]]+AArch64' || fail "$file is not built for arm64"
  done
}
