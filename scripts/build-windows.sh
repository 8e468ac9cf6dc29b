#!/usr/bin/env bash
# Builds the Windows edition with MinGW-w64, for 64-bit (x86_64) and 32-bit
# (i686) Windows, and delivers it:
#   build-windows/, build-windows-i686/    the eleven programs and the tools (.exe), the
#                                          PostgreSQL and ODBC modules, libpq.dll and
#                                          OpenSSL's two libraries beside them (i686:
#                                          and the compiler's unwinder), one folder an
#                                          edition
#   dist/banslip-<version>-win64.zip       a portable folder of each edition: unzip
#   dist/banslip-<version>-win32.zip         anywhere and run
#   dist/banslip-<version>-setup.exe       the installer (NSIS), both editions in one
#                                          file: it installs the one that reaches the
#                                          Access driver the machine has (or the one
#                                          /EDICAO=32|64 names), per machine under
#                                          Program Files, a log folder every user may
#                                          append to, an uninstaller; /S is silent
# Its libraries come from scripts/build-windows-deps.sh (cached by
# architecture and version).
#
#   scripts/build-windows.sh [--edition 64|32] [--test LINUX-BUILD]
# --edition builds that edition alone (its zip, no installer). With --test,
# also runs the Windows programs under Wine (the golden bytes through Wine's
# spooler to a private print server, marks, failures, Ctrl+C, a file made on
# Windows read on Linux, the ways a job ends compared with the Linux
# program's, the programs and banslip_check.exe on the PostgreSQL test server
# BANSLIP_TEST_PG names, both editions where a case says so) with the test
# programs of the Linux build LINUX-BUILD (wine_*_test), and the installer:
# the edition it chooses, installed silently, a job printed by the installed
# program, uninstalled.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${BANSLIP_JOBS:-2}
linux_build=""
editions=(64 32)
usage() { echo "usage: scripts/build-windows.sh [--edition 64|32] [--test LINUX-BUILD]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --test) [ $# -ge 2 ] || usage; linux_build=$(cd "$2" && pwd); shift 2 ;;
    --edition)
      [ $# -ge 2 ] || usage
      case $2 in 64|32) editions=("$2") ;; *) usage ;; esac
      shift 2 ;;
    *) usage ;;
  esac
done

say() { echo "build-windows: $*" >&2; }

started=$SECONDS
version=$(sed -n 's/^project(banslip VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
mkdir -p "$root/dist"
stage=$(mktemp -d "${TMPDIR:-/tmp}/banslip-windows-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

declare -A build_of zip_of portable_of
for bits in "${editions[@]}"; do
  case $bits in
    64) arch=x86_64 build="$root/build-windows" ;;
    32) arch=i686 build="$root/build-windows-i686" ;;
  esac
  deps_started=$SECONDS
  deps=$("$root/scripts/build-windows-deps.sh" "$arch" | tail -n 1)
  say "$arch libraries ready in $((SECONDS - deps_started)) s: $deps"
  # Optimised with debugging information, which the delivered copies are
  # stripped of.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-toolchain.cmake" \
    -DBANSLIP_WINDOWS_ARCH="$arch" -DBANSLIP_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBANSLIP_WERROR=ON "${launcher[@]}" >/dev/null
  build_started=$SECONDS
  cmake --build "$build" -j "$jobs"
  say "$arch edition built in $((SECONDS - build_started)) s"

  # ---- the portable folder ------------------------------------------------------
  portable="$stage/banslip-$version-win$bits"
  mkdir -p "$portable/LOGs"
  for exe in "$build"/banslip*.exe "$build"/banslip-*.dll; do
    "$arch-w64-mingw32-strip" -o "$portable/$(basename "$exe")" "$exe"
  done
  # Every other DLL the build put beside the programs:
  # libpq.dll and the OpenSSL libraries it loads, which the module finds in
  # its own folder, and the 32-bit edition's shared unwinder and threads.
  for dll in "$build"/*.dll; do
    [ -e "$portable/$(basename "$dll")" ] ||
      "$arch-w64-mingw32-strip" --strip-unneeded -o "$portable/$(basename "$dll")" "$dll"
  done
  cp "$root/README.md" "$portable/README.md"
  cp "$root/docs/exemplo.ini" "$portable/exemplo.ini"
  cp "$root/docs/guia-de-instalacao.md" "$portable/guia-de-instalacao.md"
  # The log folder travels with the programs: a zip keeps an empty folder
  # only with something in it.
  printf 'O programa acrescenta aqui o seu log.\r\n' >"$portable/LOGs/LEIA-ME.txt"
  # So does the print journals' folder, where each job through a Windows
  # printer keeps its slips until the printer's side holds them.
  mkdir -p "$portable/Copias"
  printf 'O programa guarda aqui os bloquetos de cada trabalho ate que a impressora os tenha recebido.\r\n' \
    >"$portable/Copias/LEIA-ME.txt"
  zip_file="$root/dist/banslip-$version-win$bits.zip"
  rm -f "$zip_file"
  (cd "$stage" && zip -q -r -X "$zip_file" "banslip-$version-win$bits")
  say "$(du -h "$zip_file" | cut -f1) $zip_file"
  build_of[$bits]=$build
  zip_of[$bits]=$zip_file
  portable_of[$bits]=$portable
done

# ---- the installer -------------------------------------------------------------
# One file carrying both editions, so that a site downloads one thing and the
# machine decides; with one edition built there is nothing to choose between.
setup=""
if [ -n "${portable_of[64]:-}" ] && [ -n "${portable_of[32]:-}" ]; then
  setup="$root/dist/banslip-$version-setup.exe"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE64="${portable_of[64]}" \
    -DSOURCE32="${portable_of[32]}" -DOUTFILE="$setup" "$root/packaging/windows/banslip.nsi" >&2
  say "$(du -h "$setup" | cut -f1) $setup"
fi

[ -n "$linux_build" ] || exit 0

# ---- under Wine ------------------------------------------------------------------
say "testing under Wine"
# Every Windows test program of the Linux build (wine_*_test), one after the
# other: each makes its own Wine prefix and print server. The 64-bit edition
# is the one BANSLIP_WINDOWS_BUILD names; the cases run for each edition find
# the 32-bit one in BANSLIP_WINDOWS_BUILD_I686.
status=0
for test in "$linux_build"/wine_*_test; do
  test_started=$SECONDS
  BANSLIP_WINDOWS_BUILD="${build_of[64]:-}" BANSLIP_WINDOWS_BUILD_I686="${build_of[32]:-}" \
    BANSLIP_WINDOWS_SETUP="$setup" BANSLIP_WINDOWS_ZIP="${zip_of[64]:-}" \
    "$test" || status=1
  say "$(basename "$test"): $((SECONDS - test_started)) s"
done
say "done in $((SECONDS - started)) s"
exit $status
