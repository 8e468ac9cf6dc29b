#!/usr/bin/env bash
# Installs every Debian 12 package the programs, their tests and the demo need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest
  libsqlcipher-dev sqlcipher
  libcups2-dev cups cups-client
  libfltk1.3-dev
  libpq-dev postgresql postgresql-client
  xvfb xauth xdotool x11-apps x11-utils imagemagick
  clang libclang-rt-14-dev
  dpkg-dev lintian logrotate
  e2fsprogs mount
  # The hand-in tests stop the tool at each of its steps with strace.
  strace
  # The Windows edition: MinGW-w64 (POSIX threads), Wine to test it, NSIS for
  # its installer, tclsh for SQLCipher's amalgamation, zip for the portable folder.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nsis icoutils tcl zip unzip
  # Its 32-bit edition: the i686 compilers, and 32-bit Wine with what it
  # hands a 32-bit program's printing and ODBC calls to (the i386
  # architecture is added below). Not odbc-postgresql:i386 or
  # odbc-mariadb:i386, which would replace the amd64 drivers.
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine32:i386 libcups2:i386 libodbc2:i386 libsqliteodbc:i386
  # The ODBC backend: unixODBC, the drivers its tests run on, a throwaway
  # MariaDB server for one of them.
  unixodbc unixodbc-dev libodbc2 libsqliteodbc odbc-postgresql odbc-mariadb
  mariadb-server mariadb-client
  # The Windows tests' certificates for TLS, and the Windows demo's printer.
  openssl python3
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
