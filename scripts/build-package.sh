#!/usr/bin/env bash
# Builds the Debian package dist/banslip_<version>_<arch>.deb from this tree:
# the eleven programs, the tools and the modules this machine can build, with
# Debian's hardening flags and stripped, in /usr/lib/banslip with links in
# /usr/bin; the man page in English and Portuguese; the README, the set-up
# guide, the sample settings file, copyright and changelog; the log's
# rotation; and the maintainer scripts that make the group banslip, the log
# folder /var/log/banslip and the print journals' folder /var/spool/banslip
# (packaging/debian/).
#
#   scripts/build-package.sh [--build FOLDER] [--no-deps]
#
# --build: the build folder (default build-package/, reused); --no-deps: do
# not install missing build packages. BANSLIP_JOBS sets the build's
# parallelism (2); BANSLIP_MAINTAINER the package's maintainer. The version is
# the project's (CMakeLists.txt), and the runtime dependencies are those of
# the files built (dpkg-shlibdeps), so the package follows the modules this
# machine built. Prints the package's path on standard output; everything
# else goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package
install_deps=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --no-deps) install_deps=0; shift ;;
    *) echo "usage: $0 [--build FOLDER] [--no-deps]" >&2; exit 2 ;;
  esac
done
jobs=${BANSLIP_JOBS:-2}
maintainer=${BANSLIP_MAINTAINER:-The banslip developers <banslip@example.com>}
say() { echo "build-package: $*" >&2; }

[ "$install_deps" = 1 ] && "$root/scripts/install-dependencies.sh" >&2
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags strip gzip; do
  command -v "$tool" >/dev/null || { say "$tool is missing (apt-get install dpkg-dev binutils)"; exit 1; }
done

# Debian's compiler and linker flags: fortified, stack-protected, read-only
# relocations bound at start. dpkg-buildflags maps the source folder to "."
# in the debugging information, so it is asked from there.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
say "configuring $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
  -DCMAKE_INSTALL_PREFIX=/usr -DBANSLIP_LOG_DIR=var/log/banslip \
  -DBANSLIP_JOURNAL_DIR=var/spool/banslip \
  -DBANSLIP_TESTS=OFF -DBANSLIP_BENCH=OFF -DBANSLIP_FUZZ=OFF -DBANSLIP_SANITIZE=OFF \
  "${launcher[@]}" >&2
cmake --build "$build" -j "$jobs" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { say "no project version in $build/CMakeCache.txt"; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/banslip-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
pkg=$stage/root
DESTDIR=$pkg cmake --install "$build" >/dev/null
# The log folder and the journals' folder are made by postinst, with their
# group; the package holds only the links to them.
rm -rf "${pkg:?}/var"

# Every program and module, stripped as dh_strip does.
elf_files=()
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_files+=("$file")
  case "$file" in
    *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
    *) strip --remove-section=.comment --remove-section=.note "$file" ;;
  esac
done < <(find "$pkg/usr/lib/banslip" -type f -print0)
[ ${#elf_files[@]} -gt 0 ] || { say "nothing was installed into /usr/lib/banslip"; exit 1; }

# Manual pages compressed, in English and in Portuguese, their links pointing
# at the compressed page.
for man1 in "$pkg/usr/share/man/man1" "$pkg/usr/share/man/pt_BR/man1"; do
  [ -d "$man1" ] || { say "no manual pages in $man1"; exit 1; }
  for page in "$man1"/*.1; do
    if [ -L "$page" ]; then
      target=$(readlink "$page")
      rm "$page"
      ln -s "$target.gz" "$page.gz"
    fi
  done
  for page in "$man1"/*.1; do
    [ -f "$page" ] && gzip -9n "$page"
  done
done

# The documents Debian asks for beside the README.
doc=$pkg/usr/share/doc/banslip
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
when=$(git -C "$root" log -1 --format=%cD 2>/dev/null || date -R)
printf 'banslip (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$when" | gzip -9n >"$doc/changelog.gz"

install -D -m 0644 "$root/packaging/debian/logrotate" "$pkg/etc/logrotate.d/banslip"

find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f ! -path "$pkg/usr/lib/banslip/*" -exec chmod 0644 {} +

# Runtime dependencies: the libraries the programs and modules link.
mkdir -p "$stage/shlibs/debian"
printf 'Source: banslip\n\nPackage: banslip\nArchitecture: any\n' >"$stage/shlibs/debian/control"
shlibs=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${elf_files[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { say "dpkg-shlibdeps found no dependencies"; exit 1; }

mkdir -p "$pkg/DEBIAN"
install -m 0755 "$root/packaging/debian/postinst" "$root/packaging/debian/prerm" \
  "$root/packaging/debian/postrm" "$pkg/DEBIAN/"
echo /etc/logrotate.d/banslip >"$pkg/DEBIAN/conffiles"
(cd "$pkg" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/conffiles" "$pkg/DEBIAN/md5sums"
size=$(du -sk --apparent-size --exclude=DEBIAN "$pkg" | cut -f1)
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: banslip
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: adduser, $shlibs
Recommends: cups
Section: misc
Priority: optional
Description: bank collection slips on dot-matrix printers
 Eleven programs, one per Brazilian bank, that print bank collection slips
 (bloquetos de cobrança) for trade bills on the pre-printed forms of a
 dot-matrix printer, through CUPS or into spool folders, and mark each bill
 printed in the host ERP's database: an SQLite or SQLCipher file, or a
 PostgreSQL server named by a connection file.
 .
 The programs and their modules are in /usr/lib/banslip, with links in
 /usr/bin. Failures are logged in /var/log/banslip, and a job printed through
 CUPS keeps its slips in /var/spool/banslip until the print server holds the
 whole job; the members of the group banslip may write both: add each user
 the ERP runs the programs as to it.
 A commented sample settings file is /usr/share/doc/banslip/exemplo.ini, and
 the set-up guide, in Portuguese, is guia-de-instalacao.md in the same folder.
CONTROL

mkdir -p "$root/dist"
deb=$root/dist/banslip_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >&2
say "built $deb"
echo "$deb"
