#!/usr/bin/env bash
# Builds Release with Debian's hardening flags and writes the two release files into dist/:
#   copper-lantern_<version>_<arch>.deb             for apt: both bundles system-wide, the command, its manual page,
#                                                   the live command's systemd user unit
#   copper-lantern-<version>-linux-<machine>.tar.gz the same files with install.sh/uninstall.sh for per-user folders
# <arch> is amd64 (machine x86_64), or arm64 (aarch64), cross-built on an x86-64 machine.
# The version is project(VERSION) in CMakeLists.txt. The .deb must pass lintian with no error or warning.
#   scripts/package.sh [--arch amd64|arm64] [--build-dir DIR] [--dist DIR]
#   (defaults: amd64, build-package or build-package-arm64, dist)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

arch=amd64
build_dir=
dist=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --dist) dist="$2"; shift 2 ;;
    *) echo "usage: $0 [--arch amd64|arm64] [--build-dir DIR] [--dist DIR]" >&2; exit 2 ;;
  esac
done

# What differs per architecture: the machine's name in the archive's name, the libraries' folder
# and the tools' prefix.
case "$arch" in
  amd64)
    machine=x86_64 triplet=x86_64-linux-gnu tools_prefix= cross=()
    ./scripts/install-deps.sh --for-packaging ;;
  arm64)
    machine=aarch64 triplet=aarch64-linux-gnu tools_prefix=aarch64-linux-gnu-
    cross=(--toolchain cmake/toolchain-aarch64-linux-gnu.cmake)
    ./scripts/install-deps.sh --for-packaging --for-arm64 ;;
  *) echo "package: no architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
[ -n "$build_dir" ] || build_dir="build-package$([ "$arch" = amd64 ] || echo "-$arch")"
# dpkg-buildflags and dpkg-shlibdeps answer for the architecture the package is for.
export DEB_HOST_ARCH="$arch" DEB_HOST_MULTIARCH="$triplet"

source scripts/build-settings.sh
release_flags
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cross[@]}" \
  -DCOPPER_LANTERN_TESTS=OFF -DCOPPER_LANTERN_BENCHMARKS=OFF "${build_launcher[@]}" "${release_cmake_flags[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target CopperLantern_VST3 CopperLantern_LV2 CopperLantern_Standalone copper-lantern

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no project version in $build_dir" >&2; exit 1; }
# The maker's site, as the build was configured: the homepage and the maintainer's domain.
site="$(sed -n 's/^COPPER_LANTERN_SITE:STRING=//p' "$build_dir/CMakeCache.txt" | sed 's|/*$||')"
domain="${site#*://}"
# Fills a template's @VERSION@, @SITE@, @DOMAIN@ and @ARCH@.
fill() { sed -e "s|@VERSION@|$version|g" -e "s|@SITE@|$site|g" -e "s|@DOMAIN@|$domain|g" -e "s|@ARCH@|$arch|g" "$1"; }
# The Debian changelog from CHANGELOG.md: an entry for each "## VERSION (YYYY-MM-DD)" section,
# in its order, its bullet points the entry's. The newest must be the version being built.
debian_changelog() {
  local line entry="" when="" newest=""
  close_entry() { [ -z "$entry" ] || printf '\n -- Kestrel Works <plugins@%s>  %s\n' "$domain" "$(LC_ALL=C date -u -R -d "$when 12:00")"; }
  while IFS= read -r line; do
    line="${line//\`/}"
    if [[ "$line" =~ ^##\ ([0-9][0-9.]*)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)$ ]]; then
      close_entry
      [ -z "$entry" ] || echo
      entry="${BASH_REMATCH[1]}" when="${BASH_REMATCH[2]}"
      [ -n "$newest" ] || newest="$entry"
      printf 'copper-lantern (%s) stable; urgency=medium\n\n' "$entry"
    elif [ -n "$entry" ] && [[ "$line" == "- "* ]]; then
      echo "  * ${line#- }"
    elif [ -n "$entry" ] && [[ "$line" == "  "[![:space:]]* ]]; then
      echo "    ${line#  }"
    elif [ -n "$entry" ] && [ -n "$line" ]; then
      echo "package: $1: a line of $entry's section that is no bullet point: $line" >&2; return 1
    fi
  done <"$1"
  close_entry
  [ "$newest" = "$version" ] || { echo "package: $1 has no section for $version at its top" >&2; return 1; }
}

mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Installed files as a package ships them: no symbols, no executable bit on the modules.
#   install_tree ROOT PREFIX   lays the tree out at ROOT/PREFIX, built for PREFIX
install_tree() {
  DESTDIR="$1" cmake --install "$build_dir" --prefix "$2" >/dev/null
  local root="$1$2"
  find "$root" -name '*.so' -exec "${tools_prefix}strip" --strip-unneeded --remove-section=.comment --remove-section=.note {} + -exec chmod 644 {} +
  "${tools_prefix}strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$root/bin/copper-lantern" \
    "$root/bin/copper-lantern-app"
}

# ---- the Debian package ------------------------------------------------------------------------
deb_root="$work/deb"
install_tree "$deb_root" /usr
doc="$deb_root/usr/share/doc/copper-lantern"
# Debian names the license in the copyright file; the Anton license goes there too.
rm "$doc/LICENSE" "$doc/Anton-OFL.txt"
gzip -9n "$deb_root/usr/share/man/man1/copper-lantern.1" "$deb_root/usr/share/man/man1/copper-lantern-app.1"
{ fill packaging/debian/copyright.in; sed 's/\r$//; s/^[[:space:]]*$/./; s/^/ /' resources/OFL.txt; } >"$doc/copyright"
debian_changelog CHANGELOG.md | gzip -9n >"$doc/changelog.gz"

# Depends comes from the libraries the binaries link, as dpkg-shlibdeps finds them.
mkdir -p "$work/shlibs/debian"
printf 'Source: copper-lantern\n\nPackage: copper-lantern\nArchitecture: %s\n' "$arch" >"$work/shlibs/debian/control"
mapfile -t binaries < <(find "$deb_root/usr" -type f \( -name '*.so' -o -path '*/bin/*' \))
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# The framework opens the X11 libraries itself (dlopen), out of dpkg-shlibdeps' sight: their
# names are in the binaries, and the packages that ship them here are what a window needs.
for soname in $(strings -a "${binaries[@]}" | grep -xE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' | sort -u); do
  library="$(for folder in "/lib/$triplet" "/usr/lib/$triplet"; do [ -e "$folder/$soname" ] && echo "$folder/$soname" && break; done || true)"
  [ -n "$library" ] || { echo "package: $soname, opened by the binaries, is not installed here" >&2; exit 1; }
  # dpkg knows each file by the path its package ships, under /lib or under /usr/lib.
  owner="$({ dpkg -S "$library" "$(readlink -f "$library")" "/usr$library" 2>/dev/null || true; } | awk -F: 'NR == 1 { print $1 }')"
  [ -n "$owner" ] || { echo "package: no package ships $library" >&2; exit 1; }
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -xF "$owner" >/dev/null || depends+=", $owner"
done

mkdir -p "$deb_root/DEBIAN"
fill packaging/debian/control.in | sed -e "s/@DEPENDS@/$depends/" \
  -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)/" >"$deb_root/DEBIAN/control"
find "$deb_root" -type d -exec chmod 755 {} +
(cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$deb_root/DEBIAN/md5sums"
deb="$dist/copper-lantern_${version}_$arch.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null
echo "Package: $deb"

# ---- the archive ----------------------------------------------------------------------------
name="copper-lantern-$version-linux-$machine"
install_tree "$work" "/$name"
install -m 755 scripts/release/install.sh scripts/release/uninstall.sh "$work/$name/"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(git log -1 --format=%ct 2>/dev/null || echo 0)" \
  -C "$work" -czf "$dist/$name.tar.gz" "$name"
echo "Archive: $dist/$name.tar.gz"

lintian --fail-on error,warning "$deb"
echo "lintian: no errors or warnings"
