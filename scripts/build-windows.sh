#!/usr/bin/env bash
# Builds the Windows edition with MinGW-w64 and delivers it:
#   build-windows/                       the eleven programs and the tools (.exe), the
#                                          PostgreSQL module, libpq.dll and OpenSSL's
#                                          two libraries beside it
#   dist/banslip-<version>-win64.zip       a portable folder: unzip anywhere and run
#   dist/banslip-<version>-win64-setup.exe the installer (NSIS): per machine under
#                                          Program Files, a log folder every user
#                                          may append to, an uninstaller; /S is silent
# Its libraries come from scripts/build-windows-deps.sh (cached by version).
#
#   scripts/build-windows.sh [--test LINUX-BUILD]
# With --test, also runs the Windows programs under Wine (the golden bytes
# through Wine's spooler to a private print server, marks, failures, a file
# made on Windows read on Linux, the ways a job ends compared with the Linux
# program's, the programs and banslip_check.exe on the PostgreSQL test server
# BANSLIP_TEST_PG names) with the test programs of the Linux build
# LINUX-BUILD (wine_*_test), and the installer: installed silently, a job
# printed by the installed program, uninstalled.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${BANSLIP_JOBS:-2}
linux_build=""
while [ $# -gt 0 ]; do
  case $1 in
    --test) linux_build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: scripts/build-windows.sh [--test LINUX-BUILD]" >&2; exit 2 ;;
  esac
done

say() { echo "build-windows: $*" >&2; }

started=$SECONDS
deps=$("$root/scripts/build-windows-deps.sh" | tail -n 1)
say "libraries ready in $((SECONDS - started)) s: $deps"

build="$root/build-windows"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Optimised with debugging information, which the delivered copies are
# stripped of.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-toolchain.cmake" \
  -DBANSLIP_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANSLIP_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

version=$(sed -n 's/^project(banslip VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
programs=()
for exe in "$build"/banslip*.exe; do programs+=("$exe"); done

# ---- the portable folder ------------------------------------------------------
mkdir -p "$root/dist"
stage=$(mktemp -d "${TMPDIR:-/tmp}/banslip-windows-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT
portable="$stage/banslip-$version-win64"
mkdir -p "$portable/LOGs"
for exe in "${programs[@]}" "$build/banslip-postgres.dll"; do
  x86_64-w64-mingw32-strip -o "$portable/$(basename "$exe")" "$exe"
done
# libpq.dll and the OpenSSL libraries it loads, which the module finds in its
# own folder (stripped already).
cp "$deps/bin/libpq.dll" "$deps/bin/libssl-3-x64.dll" "$deps/bin/libcrypto-3-x64.dll" "$portable/"
cp "$root/README.md" "$portable/README.md"
cp "$root/docs/exemplo.ini" "$portable/exemplo.ini"
# The log folder travels with the programs: a zip keeps an empty folder only
# with something in it.
printf 'O programa acrescenta aqui o seu log.\r\n' >"$portable/LOGs/LEIA-ME.txt"
# So does the print journals' folder, where each job through a Windows
# printer keeps its slips until the printer's side holds them.
mkdir -p "$portable/Copias"
printf 'O programa guarda aqui os bloquetos de cada trabalho ate que a impressora os tenha recebido.\r\n' \
  >"$portable/Copias/LEIA-ME.txt"
zip_file="$root/dist/banslip-$version-win64.zip"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" "banslip-$version-win64")
say "$(du -h "$zip_file" | cut -f1) $zip_file"

# ---- the installer -------------------------------------------------------------
setup="$root/dist/banslip-$version-win64-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE="$portable" -DOUTFILE="$setup" \
  "$root/packaging/windows/banslip.nsi" >&2
say "$(du -h "$setup" | cut -f1) $setup"

[ -n "$linux_build" ] || exit 0

# ---- under Wine ------------------------------------------------------------------
say "testing under Wine"
# Every Windows test program of the Linux build (wine_*_test), one after the
# other: each makes its own Wine prefix and print server.
status=0
for test in "$linux_build"/wine_*_test; do
  test_started=$SECONDS
  BANSLIP_WINDOWS_BUILD="$build" BANSLIP_WINDOWS_SETUP="$setup" BANSLIP_WINDOWS_ZIP="$zip_file" \
    "$test" || status=1
  say "$(basename "$test"): $((SECONDS - test_started)) s"
done
say "done in $((SECONDS - started)) s"
exit $status
