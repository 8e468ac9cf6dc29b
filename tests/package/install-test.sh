#!/usr/bin/env bash
# cmake --install into a scratch prefix, then the installed layout at work:
# the links in bin/ lead to the programs in lib/banslip/, which find their
# own folder through them (its LOGs link, so the log lands in the prefix's
# var/log/banslip), the tools run from there, and the man page, in English
# and in Portuguese, has a name for every program and tool. Needs no root.
#
#   tests/package/install-test.sh BUILD_FOLDER
set -euo pipefail
umask 022
build=$(cd "$1" && pwd)
fail() {
  echo "install-test: FAILED: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/banslip-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install"; }

programs=$(cd "$prefix/lib/banslip" && find . -maxdepth 1 -type f -perm -u+x ! -name '*.so' -printf '%f\n' | sort)
[ "$(grep -c '^banslip[0-9][0-9][0-9]$' <<<"$programs")" -eq 11 ] || fail "not eleven programs: $programs"
for name in $programs; do
  [ "$(readlink "$prefix/bin/$name")" = "../lib/banslip/$name" ] || fail "bin/$name is no link to lib/banslip/$name"
  for man1 in man1 pt_BR/man1; do
    [ "$(readlink "$prefix/share/man/$man1/$name.1")" = banslip.1 ] || fail "no manual page name $man1/$name.1"
  done
done
for man1 in man1 pt_BR/man1; do
  grep -q '^\.TH BANSLIP 1' "$prefix/share/man/$man1/banslip.1" || fail "no banslip(1) in $man1"
done
for doc in README.md exemplo.ini guia-de-instalacao.md docs/window.png; do
  [ -f "$prefix/share/doc/banslip/$doc" ] || fail "no $doc"
done
# The pictures' folder holds only pictures.
[ -z "$(find "$prefix/share/doc/banslip/docs" -mindepth 1 ! -name '*.png')" ] ||
  fail "share/doc/banslip/docs holds more than pictures"
for module in "$build"/banslip-*.so; do
  [ -e "$module" ] || continue
  [ -f "$prefix/lib/banslip/$(basename "$module")" ] || fail "$(basename "$module") not installed"
done
[ "$(readlink "$prefix/lib/banslip/LOGs")" = "$prefix/var/log/banslip" ] || fail "LOGs does not link to the log folder"
[ "$(stat -c %a "$prefix/var/log/banslip")" = 2775 ] || fail "the log folder is not 2775"

# From the installed layout, found on the PATH as a host would find it.
export PATH=$prefix/bin:$PATH BANSLIP_UI=console BANSLIP_SPOOL_DIR=$scratch/spool
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$scratch/spool/MATRICIAL"
printf '[Imprime Bloqueto]\nNome=MATRICIAL\n' >"$scratch/Cfg.ini"
banslip_make_demo_db "$scratch/Base.db" >/dev/null || fail "banslip_make_demo_db"
banslip347 "$scratch/Base.db;$scratch/Cfg.ini;B;D;A0001;" >"$scratch/run.out" 2>&1 ||
  { cat "$scratch/run.out" >&2; fail "the job failed"; }
job=$(find "$scratch/spool/MATRICIAL" -name 'Tavlo-*.prn' -print -quit)
[ -n "$job" ] || fail "the job printed nothing"
preview=$(banslip_preview "$job") || fail "banslip_preview"
grep -q "Every byte" <<<"$preview" || fail "the preview did not read the job"

# A failure lands in the linked log folder, nowhere else.
if banslip041 "$scratch/Nao-existe.db;$scratch/Cfg.ini;B;D;A0001;" >/dev/null 2>&1; then
  fail "a missing database did not fail"
fi
log=$prefix/var/log/banslip/Log_Err.txt
[ "$(grep -c 'banslip041:' "$log")" -eq 1 ] || fail "the failure is not in $log"
[ ! -e "$prefix/lib/banslip/LOGs/LOGs" ] || fail "a LOGs folder was made inside the link"
# The log folder is writable by its group, so the log is made for the group.
[ "$(stat -c %a "$log")" = 664 ] || fail "the log is $(stat -c %a "$log"), not 664"

version=$(banslip347 --version) || fail "--version"
[ "$version" = "banslip347 (banslip) $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "--version says '$version'"
echo "install-test: passed"
