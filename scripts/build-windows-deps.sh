#!/usr/bin/env bash
# Cross-builds the Windows edition's libraries for one architecture (x86_64,
# the default, or i686) from Debian's own source packages with MinGW-w64 (the
# POSIX-threads compilers, for std::thread):
#   SQLCipher 3.4.1 (Debian's version, so a file written by either edition
#   opens in the other) on libtomcrypt, and libpq from postgresql-15 with TLS
#   from OpenSSL (openssl, Debian's 3.0).
# The result goes into a cache folder named after the architecture, the
# versions and the compiler, and a second run with the same versions builds
# nothing:
#   ${BANSLIP_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-~/.cache}/banslip-windows-deps}/<versions>/
#     include/  sqlite3.h, libpq-fe.h, postgres_ext.h, pg_config_ext.h
#     lib/      libsqlcipher.a (with libtomcrypt inside), libpq.a, libpq.dll.a
#     bin/      libpq.dll and OpenSSL's two libraries: libssl-3-x64.dll and
#               libcrypto-3-x64.dll (x86_64), libssl-3.dll and libcrypto-3.dll (i686)
# The last line of standard output is that folder.
#
#   scripts/build-windows-deps.sh [x86_64|i686]
# apt-get source needs a deb-src entry: the machine's Debian entry is copied
# with "Types: deb-src" when none is there (as root, or through sudo).
set -euo pipefail

cache_root="${BANSLIP_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/banslip-windows-deps}"
arch=${1:-x86_64}
case $arch in
  # OpenSSL's own names for the targets, and for its libraries.
  x86_64) openssl_target=mingw64 openssl_suffix=-x64 openssl_options=() ;;
  # OpenSSL's 32-bit assembly uses relocations MinGW's assembler cannot
  # write for Windows; the C code serves (libpq's TLS is not its bottleneck).
  i686) openssl_target=mingw openssl_suffix= openssl_options=(no-asm) ;;
  *) echo "usage: scripts/build-windows-deps.sh [x86_64|i686]" >&2; exit 2 ;;
esac
host=$arch-w64-mingw32
cc=$host-gcc-posix
jobs="${BANSLIP_JOBS:-2}"

say() { echo "build-windows-deps: $*" >&2; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

command -v "$cc" >/dev/null || { say "$cc is missing (scripts/install-dependencies.sh installs it)"; exit 1; }
command -v tclsh >/dev/null || { say "tclsh is missing (Debian: tcl), SQLCipher's amalgamation needs it"; exit 1; }

# ---- the deb-src entry --------------------------------------------------------
# Every version of a source package the archive lists, the newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V -r -u
}
if [ -z "$(source_versions sqlcipher)" ]; then
  sources=/etc/apt/sources.list.d
  entry=$(grep -l -E '^Types:.*\bdeb\b' "$sources"/*.sources 2>/dev/null |
          xargs -r grep -l 'debian' | head -n 1 || true)
  if [ -n "$entry" ]; then
    say "adding a deb-src entry copied from $entry"
    # Only the stanzas of Debian's own archive, with their type changed.
    awk 'BEGIN { RS=""; ORS="\n\n" } /debian/ && /Types:/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      "$entry" | $sudo tee "$sources/banslip-deb-src.sources" >/dev/null
  else
    line=$(grep -h -E '^deb .*debian' /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
    [ -n "$line" ] || { say "no Debian apt entry to copy as deb-src"; exit 1; }
    say "adding a deb-src line copied from /etc/apt/sources.list"
    echo "deb-src ${line#deb }" | $sudo tee "$sources/banslip-deb-src.list" >/dev/null
  fi
  $sudo apt-get update -qq
fi

compiler_version=$("$cc" -dumpversion)
sqlcipher_versions=$(source_versions sqlcipher)
tomcrypt_versions=$(source_versions libtomcrypt)
postgres_versions=$(source_versions postgresql-15)
openssl_versions=$(source_versions openssl)
for v in sqlcipher_versions tomcrypt_versions postgres_versions openssl_versions; do
  [ -n "${!v}" ] || { say "apt-cache showsrc found no ${v%_versions} source"; exit 1; }
done

key_of() {  # architecture, then sqlcipher, libtomcrypt, postgresql-15 and openssl versions
  local key="sqlcipher-$2_libtomcrypt-$3_postgresql-$4_openssl-$5_mingw-$1-gcc-$compiler_version"
  echo "${key//[^A-Za-z0-9._+-]/_}"
}
# The x86_64 builds made before the key named the architecture serve as they
# are: the same compiler and sources, only the name is older.
older_key_of() {
  [ "$1" = x86_64 ] || return 0
  local key="sqlcipher-$2_libtomcrypt-$3_postgresql-$4_openssl-$5_mingw-gcc-$compiler_version"
  echo "${key//[^A-Za-z0-9._+-]/_}"
}
# A build of any version the archive offers serves, the newest first.
for s in $sqlcipher_versions; do
  for t in $tomcrypt_versions; do
    for p in $postgres_versions; do
      for o in $openssl_versions; do
        for key in "$(key_of "$arch" "$s" "$t" "$p" "$o")" "$(older_key_of "$arch" "$s" "$t" "$p" "$o")"; do
          if [ -n "$key" ] && [ -f "$cache_root/$key/.complete" ]; then
            say "cached: $cache_root/$key"
            echo "$cache_root/$key"
            exit 0
          fi
        done
      done
    done
  done
done

# ---- building ---------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/banslip-windows-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS
# apt fetches as its own user, which must be able to write here.
chmod 755 "$work"
cd "$work"
say "$arch: fetching the sources into $work"
# The newest version that can be fetched: a mirror may list a security
# update whose files it does not hold.
fetch() {  # name, versions
  local name=$1 version
  for version in $2; do
    if apt-get source --download-only -qq "$name=$version" >/dev/null 2>&1; then
      echo "$version"
      return 0
    fi
  done
  say "no version of $name could be fetched ($2)"
  return 1
}
sqlcipher_version=$(fetch sqlcipher "$sqlcipher_versions")
tomcrypt_version=$(fetch libtomcrypt "$tomcrypt_versions")
postgres_version=$(fetch postgresql-15 "$postgres_versions")
openssl_version=$(fetch openssl "$openssl_versions")
case "$sqlcipher_version" in
  3.4.1*) ;;
  *) say "sqlcipher $sqlcipher_version is not 3.4.1: its files would not open in the Linux edition"; exit 1 ;;
esac
out="$cache_root/$(key_of "$arch" "$sqlcipher_version" "$tomcrypt_version" "$postgres_version" \
  "$openssl_version")"
mkdir -p "$cache_root"

rm -rf "$out.partial"
mkdir -p "$out.partial/include" "$out.partial/lib" "$out.partial/bin"

# A step's own output (configure's chatter, the libraries' compiler warnings)
# goes to a log, shown when the step fails.
quietly() {  # log name, command...
  local log="$work/$1.log"
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; say "failed: $*"; exit 1; }
}

# The upstream tarball with Debian's patches applied, as Debian builds it.
unpack() {
  local name=$1 dsc
  dsc=$(ls "$work"/"${name}"_*.dsc | head -n 1)
  dpkg-source --no-check -x "$dsc" "$work/$name" >/dev/null
}

say "libtomcrypt $tomcrypt_version"
unpack libtomcrypt
quietly libtomcrypt make -C libtomcrypt -j"$jobs" CC="$cc" AR=$host-ar RANLIB=$host-ranlib \
  CFLAGS="-O2 -DLTC_NO_TEST" library

say "sqlcipher $sqlcipher_version"
unpack sqlcipher
# The amalgamation is made by the build machine's tools; only its compilation
# is crossed.
(cd sqlcipher && quietly sqlcipher-configure ./configure --disable-tcl CFLAGS=-DSQLITE_HAS_CODEC &&
   quietly sqlcipher-amalgamation make sqlite3.c)
# Debian's build options (debian/rules), so that both editions read and write
# the same files the same way; LIMIT on UPDATE and DELETE, a parser option
# the amalgamation cannot take, and loading extensions are left out.
sqlcipher_defines=(-DSQLITE_HAS_CODEC -DSQLCIPHER_CRYPTO_LIBTOMCRYPT -DSQLITE_TEMP_STORE=2
  -DSQLITE_THREADSAFE=1 -fno-strict-aliasing -DSQLITE_SECURE_DELETE
  -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE=1
  -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_OMIT_LOAD_EXTENSION=1)
quietly sqlcipher "$cc" -O2 -c "${sqlcipher_defines[@]}" -I libtomcrypt/src/headers \
  -o sqlcipher/sqlite3.o sqlcipher/sqlite3.c
# One archive holds both, so that a link names one library.
cp libtomcrypt/libtomcrypt.a "$out.partial/lib/libsqlcipher.a"
$host-ar rs "$out.partial/lib/libsqlcipher.a" sqlcipher/sqlite3.o 2>/dev/null
cp sqlcipher/sqlite3.h "$out.partial/include/"

say "openssl $openssl_version"
unpack openssl
# What libpq uses only: no engines or loadable modules (nothing is loaded
# from a folder a user may write), no legacy ciphers, no test programs. Its
# configuration folder stays OpenSSL's default for Windows, under Program
# Files, which only administrators write.
(cd openssl &&
   quietly openssl-configure ./Configure $openssl_target --cross-compile-prefix=$host- shared \
     no-tests no-module no-legacy no-engine "${openssl_options[@]}" &&
   quietly openssl make -j"$jobs" build_libs)
cp "openssl/libssl-3$openssl_suffix.dll" "openssl/libcrypto-3$openssl_suffix.dll" "$out.partial/bin/"
$host-strip --strip-unneeded "$out.partial/bin/libssl-3$openssl_suffix.dll" \
  "$out.partial/bin/libcrypto-3$openssl_suffix.dll"

say "libpq from postgresql-15 $postgres_version (TLS by OpenSSL)"
unpack postgresql-15
(cd postgresql-15 &&
   quietly postgresql-configure ./configure --host=$host CC="$cc" --without-readline \
     --without-zlib --without-icu --with-ssl=openssl --without-gssapi --without-ldap \
     CPPFLAGS="-I$work/openssl/include" LDFLAGS="-L$work/openssl" &&
   quietly libpq-port make -C src/port -j"$jobs" &&
   quietly libpq-common make -C src/common -j"$jobs" &&
   quietly libpq make -C src/interfaces/libpq -j"$jobs")
pq=postgresql-15/src/interfaces/libpq
cp $pq/libpq.dll "$out.partial/bin/"
cp $pq/libpq.a "$out.partial/lib/libpq.dll.a"
cp $pq/libpq-fe.h postgresql-15/src/include/postgres_ext.h \
   postgresql-15/src/include/pg_config_ext.h "$out.partial/include/"
$host-strip --strip-unneeded "$out.partial/bin/libpq.dll"

cat > "$out.partial/VERSIONS" <<EOF
$host
sqlcipher $sqlcipher_version
libtomcrypt $tomcrypt_version
postgresql-15 $postgres_version
openssl $openssl_version
$cc $compiler_version
built in $((SECONDS - started)) s
EOF
touch "$out.partial/.complete"
rm -rf "$out"
mv "$out.partial" "$out"
say "built in $((SECONDS - started)) s: $out"
echo "$out"
