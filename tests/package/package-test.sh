#!/usr/bin/env bash
# The Debian package, for real, on this machine (root only; CI runs it on a
# throwaway machine):
#
#   builds it (scripts/build-package.sh), checks it with lintian (no error,
#   no warning), installs it with its dependencies, runs a job and an
#   alignment slip from the installed layout as two unprivileged members of
#   the group banslip through a throwaway CUPS daemon's raw queue, checks the
#   bytes that reached the printer and the marks, provokes failures and
#   checks that both users' lines land in /var/log/banslip/Log_Err.txt (and
#   that a user outside the group is told the log could not be written),
#   checks that a job printed whole leaves no journal in /var/spool/banslip
#   and that a journal one member left there is reported to another, who
#   prints it with the command the report gives,
#   rotates the log, upgrades (the same version again, then a higher one),
#   removes the package (nothing left but the logs, the journals and the log
#   rotation's settings) and purges it (the logs go too; a journals' folder
#   that is not empty stays).
#
#   tests/package/package-test.sh
#
# BANSLIP_PACKAGE: a package already built (default: build one).
# BANSLIP_PACKAGE_TEST_SECONDS: the time limit of the whole test (1800).
# Exit status 0 when everything held, 1 at the first fault (named), 77 when
# it cannot run here (not root). A run stopped half-way is cleaned up (the
# package purged, the users, the daemon and the files removed); a package
# this test did not install is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "package-test: skipped: installing a package needs root" >&2
  exit 77
fi
# One time limit for the whole test: a hung step must not hang CI.
if [ -z "${BANSLIP_PACKAGE_TEST_TIMED:-}" ]; then
  export BANSLIP_PACKAGE_TEST_TIMED=1
  exec timeout -k 30 "${BANSLIP_PACKAGE_TEST_SECONDS:-1800}" "$0" "$@"
fi

say() { echo "package-test: $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
step() { echo "== package-test: $*" >&2; }

# Only one run at a time: they would install the same package.
exec 9>/run/lock/banslip-package-test.lock
flock -w 600 9 || fail "another run holds /run/lock/banslip-package-test.lock"

marker=/var/lib/banslip-package-test.installed
user_a=banslip-pkgtest-a
user_b=banslip-pkgtest-b
user_c=banslip-pkgtest-c  # not in the group
group=banslip
logs=/var/log/banslip
log=$logs/Log_Err.txt
journals=/var/spool/banslip

installed_status() { dpkg-query -W -f='${Status}' banslip 2>/dev/null || true; }
status=$(installed_status)
if [ -n "$status" ] && [ "$status" != "unknown ok not-installed" ]; then
  if [ -f "$marker" ]; then
    say "purging the package a stopped run of this test left installed"
    timeout 300 dpkg --purge banslip >/dev/null
  else
    fail "a banslip package is installed here ($status), not by this test: remove it first"
  fi
fi
# The marker holds whether the group existed before the test, then the
# test's folder: what a run killed outright (SIGKILL, a power cut) left
# behind is cleared by the next one.
group_existed=0
getent group "$group" >/dev/null && group_existed=1
if [ -f "$marker" ]; then
  group_existed=$(sed -n 1p "$marker")
  stale=$(sed -n 2p "$marker")
  case "$stale" in
    /tmp/banslip-pkgtest.*)
      if [ -d "$stale" ]; then
        say "clearing what a stopped run left in $stale"
        BANSLIP_CUPSD_DIR=$stale/cupsd sh "$root/tests/cups/stop-cupsd.sh" >/dev/null 2>&1 || true
        pid=$(cat "$stale/listener.pid" 2>/dev/null || true)
        if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$stale/listener.port"; then
          kill "$pid" 2>/dev/null || true
        fi
        rm -rf "$stale"
      fi
      ;;
  esac
fi

work=$(mktemp -d /tmp/banslip-pkgtest.XXXXXX)
chmod 0755 "$work"
listener_pid=
cleanup() {
  local status=$?
  set +e
  [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null && wait "$listener_pid" 2>/dev/null
  BANSLIP_CUPSD_DIR=$work/cupsd sh "$root/tests/cups/stop-cupsd.sh" >/dev/null 2>&1
  if [ -f "$marker" ]; then
    timeout 300 dpkg --purge banslip >/dev/null 2>&1
    for user in "$user_a" "$user_b" "$user_c"; do
      getent passwd "$user" >/dev/null && userdel "$user" >/dev/null 2>&1
    done
    # What the test printed into the journals' folder, which purging keeps.
    rm -rf "$journals"
    if [ "$(sed -n 1p "$marker")" = 0 ] && getent group "$group" >/dev/null; then
      groupdel "$group" >/dev/null 2>&1
    fi
    rm -f "$marker"
  fi
  rm -rf "$work"
  if [ "$status" -eq 0 ]; then say "passed"; else say "failed (status $status); cleaned up"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# ---- the package and lintian ----------------------------------------------
step "building the package"
deb=${BANSLIP_PACKAGE:-}
[ -n "$deb" ] || deb=$(timeout 1200 "$root/scripts/build-package.sh" --no-deps | tail -n 1)
[ -f "$deb" ] || fail "no package at '$deb'"
version=$(dpkg-deb -f "$deb" Version)

step "lintian $(basename "$deb")"
if ! command -v lintian >/dev/null; then
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y --no-install-recommends lintian \
    >/dev/null || fail "lintian could not be installed"
fi
lintian_out=$(timeout 300 lintian --tag-display-limit 0 "$deb" 2>&1 || true)
[ -n "$lintian_out" ] && printf '%s\n' "$lintian_out" >&2
if grep -q '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi

step "what the package holds"
contents=$(dpkg-deb -c "$deb")
for program in $(printf '%s\n' "$contents" | sed -n 's#.* \./usr/lib/banslip/\(banslip[0-9_a-z]*\)$#\1#p'); do
  grep -q " \./usr/bin/$program -> \.\./lib/banslip/$program\$" <<<"$contents" ||
    fail "no link /usr/bin/$program"
  grep -q " \./usr/share/man/man1/$program\.1\.gz -> banslip\.1\.gz\$" <<<"$contents" ||
    fail "no manual page for $program"
  grep -q " \./usr/share/man/pt_BR/man1/$program\.1\.gz -> banslip\.1\.gz\$" <<<"$contents" ||
    fail "no Portuguese manual page for $program"
done
for code in 001 008 041 104 237 341 347 356 409 641 748; do
  grep -q " \./usr/lib/banslip/banslip$code\$" <<<"$contents" || fail "banslip$code missing"
done
grep -q ' \./usr/lib/banslip/LOGs -> /var/log/banslip$' <<<"$contents" ||
  fail "no LOGs link to /var/log/banslip"
grep -q ' \./usr/lib/banslip/Copias -> /var/spool/banslip$' <<<"$contents" ||
  fail "no Copias link to /var/spool/banslip"
grep -q ' \./var/' <<<"$contents" && fail "the package ships files under /var"
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
for file in "$unpacked"/usr/lib/banslip/*; do
  [ -L "$file" ] && continue
  sections=$(readelf -S "$file" 2>/dev/null)
  if grep -q -e '\.debug_' -e ' \.symtab' <<<"$sections"; then
    fail "$(basename "$file") is not stripped"
  fi
done
# Each module the package holds brings its library's package along.
depends=$(dpkg-deb -f "$deb" Depends)
say "depends: $depends"
for need in banslip347:libsqlcipher0 banslip-cups.so:libcups2 banslip-window.so:libfltk1.3 \
  banslip-window.so:libx11-6 banslip-postgres.so:libpq5; do
  file=${need%%:*}
  package=${need#*:}
  [ -e "$unpacked/usr/lib/banslip/$file" ] || continue
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "$file is in the package, $package not in Depends"
done

# ---- installing ------------------------------------------------------------
step "installing $version"
printf '%s\n%s\n' "$group_existed" "$work" >"$marker"
DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y --no-install-recommends "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "the package did not install"; }
[ "$(installed_status)" = "install ok installed" ] || fail "dpkg does not list it installed"
getent group "$group" >/dev/null || fail "no group $group"
if [ -z "$(getent group "$group" | cut -d: -f4)" ]; then
  grep -q "adduser USER $group" "$work/apt.log" || fail "installing did not say how to join $group"
fi
[ -f /usr/share/doc/banslip/exemplo.ini ] || fail "no sample settings file"
[ -f /usr/share/doc/banslip/guia-de-instalacao.md ] || fail "no set-up guide"
grep -q "^Recommends: cups" <(dpkg-query -s banslip) || fail "the package does not recommend cups"
check_log_folder() {
  for folder in "$logs" "$journals"; do
    [ "$(stat -c '%U:%G %a' "$folder")" = "root:$group 2775" ] ||
      fail "$folder is $(stat -c '%U:%G %a' "$folder"), not root:$group 2775"
  done
}
check_log_folder
[ "$(readlink /usr/bin/banslip347)" = ../lib/banslip/banslip347 ] || fail "/usr/bin/banslip347"
for file in /usr/lib/banslip/*; do
  [ -L "$file" ] && continue
  libraries=$(ldd "$file" 2>&1) || fail "ldd $file: $libraries"
  grep -q "not found" <<<"$libraries" && fail "$file needs what is not installed: $libraries"
done
# (A machine told by dpkg to leave out manual pages has none to find.)
if [ -e /usr/share/man/man1/banslip.1.gz ] && command -v man >/dev/null; then
  man -w banslip347 >/dev/null 2>&1 || fail "man banslip347 finds nothing"
  # (man -w names the page a link leads to.)
  case "$(man -w -L pt_BR banslip347 2>/dev/null)" in
    /usr/share/man/pt_BR/man1/banslip*.1.gz) ;;
    *) fail "man -L pt_BR banslip347 does not find the Portuguese page" ;;
  esac
fi
[ "$(/usr/bin/banslip347 --version)" = "banslip347 (banslip) $version" ] || fail "--version"
help=$(/usr/bin/banslip104 --help) || fail "--help"
grep -q "Caixa" <<<"$help" || fail "--help does not name the bank"

step "two users of the group and one outside it, with the usual umask"
for user in "$user_a" "$user_b" "$user_c"; do
  getent passwd "$user" >/dev/null && userdel "$user"
  groups=(--groups "$group")
  [ "$user" = "$user_c" ] && groups=()
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    "${groups[@]}" "$user"
done
umask 022
# Runs a command as `user` with a clean environment and a time limit.
as() {
  local user=$1
  shift
  timeout 120 runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 \
    BANSLIP_UI=console "$@"
}

# ---- a throwaway print server with a raw queue ----------------------------
step "print server"
listener_port_file=$work/listener.port
mkdir -p "$work/received"
# Every connection is one job: its bytes go to received/job.N, named once whole.
perl -MIO::Socket::INET -e '
  my ($port_file, $folder) = @ARGV;
  my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5,
                                     ReuseAddr => 1) or die "listen: $!";
  open(my $out, ">", "$port_file.tmp") or die; print $out $server->sockport, "\n"; close $out;
  rename("$port_file.tmp", $port_file) or die;
  my $n = 0;
  while (my $client = $server->accept) {
    $n++;
    open(my $job, ">", "$folder/.job.$n") or die; binmode $job; binmode $client;
    my $buffer;
    while (sysread($client, $buffer, 65536)) { print $job $buffer; }
    close $job; close $client;
    rename("$folder/.job.$n", "$folder/job.$n") or die;
  }' "$listener_port_file" "$work/received" &
listener_pid=$!
echo "$listener_pid" >"$work/listener.pid"
for _ in $(seq 100); do [ -s "$listener_port_file" ] && break; sleep 0.1; done
[ -s "$listener_port_file" ] || fail "the stand-in printer did not start"
export BANSLIP_CUPSD_DIR=$work/cupsd BANSLIP_CUPS_QUEUE=BANSLIP_PKG
BANSLIP_CUPS_PORT=$(cat "$listener_port_file")
export BANSLIP_CUPS_PORT
cups_env=$(sh "$root/tests/cups/start-cupsd.sh") || fail "the print server did not start"
eval "$cups_env"
queue=$BANSLIP_CUPS_QUEUE

# ---- a job from the installed layout ---------------------------------------
jobs=$work/jobs
mkdir -p "$jobs" "$jobs/spool/$queue"
chown -R "$user_a:$group" "$jobs"
chmod -R 2775 "$jobs"
cat >"$jobs/Cfg.ini" <<INI
[Imprime Bloqueto]
Nome=$queue
Linha0=Não receber após 30 dias do vencimento.
Limite=1.000,00
Taxa=2,50
INI
chmod 0644 "$jobs/Cfg.ini"
as "$user_a" banslip_make_demo_db "$jobs/Base.db" >/dev/null || fail "banslip_make_demo_db"
as "$user_a" banslip_make_demo_db "$jobs/Copia.db" >/dev/null || fail "banslip_make_demo_db"
chmod 0664 "$jobs/Base.db" "$jobs/Copia.db"

received_jobs() { find "$work/received" -name 'job.*' | wc -l; }

# The check before the first job, from the installed layout: ready for a
# member of the group; an outsider is told how to join it. Neither prints.
if [ -x /usr/bin/banslip_check ]; then
  step "the check before the first job, as $user_a and as $user_c"
  as "$user_a" CUPS_SERVER="$CUPS_SERVER" banslip_check "$jobs/Base.db;$jobs/Cfg.ini;B;D;" \
    >"$work/check.out" 2>&1 || { cat "$work/check.out" >&2; fail "banslip_check as $user_a"; }
  grep -q "Tudo pronto" "$work/check.out" || { cat "$work/check.out" >&2; fail "banslip_check"; }
  as "$user_c" CUPS_SERVER="$CUPS_SERVER" banslip_check "$jobs/Base.db;$jobs/Cfg.ini;B;D;" \
    >"$work/check-outsider.out" 2>&1 && fail "banslip_check passed an outsider"
  grep -q "^FALHA  Log: .*adduser USUARIO banslip" "$work/check-outsider.out" ||
    { cat "$work/check-outsider.out" >&2; fail "banslip_check did not tell the outsider how to join"; }
  [ "$(received_jobs)" -eq 0 ] || fail "banslip_check printed"
fi
step "a list job through CUPS as $user_a"
set +e
as "$user_a" CUPS_SERVER="$CUPS_SERVER" banslip347 "$jobs/Base.db;$jobs/Cfg.ini;B;D;A0001;A0002;" \
  >"$work/run1.out" 2>&1
run_status=$?
set -e
[ $run_status -eq 0 ] || { cat "$work/run1.out" >&2; fail "the job ended with status $run_status"; }
for _ in $(seq 300); do [ "$(received_jobs)" -ge 1 ] && break; sleep 0.1; done
[ "$(received_jobs)" -eq 1 ] || fail "the printer received $(received_jobs) jobs, not 1"
[ -z "$(ls -A "$journals")" ] || fail "a job the print server holds whole left a journal: $(ls -A "$journals")"

# The same job into a spool folder gives the bytes the printer must have had.
as "$user_a" BANSLIP_SPOOL_DIR="$jobs/spool" banslip347 \
  "$jobs/Copia.db;$jobs/Cfg.ini;B;D;A0001;A0002;" >/dev/null 2>&1 || fail "the spool-folder job"
spooled=$(find "$jobs/spool/$queue" -name 'Tavlo-*.prn' -print -quit)
[ -n "$spooled" ] || fail "the spool-folder job left no file"
cmp "$spooled" "$work/received/job.1" || fail "the printer's bytes differ from the spool folder's"
[ "$(stat -c %s "$work/received/job.1")" -gt 1000 ] || fail "the printer received too little"
preview=$(as "$user_a" banslip_preview "$work/received/job.1") || fail "the preview does not read the job"
grep -q "Every byte" <<<"$preview" || fail "the preview does not read the job"

# The alignment slip takes the same route from the installed layout.
if [ -x /usr/bin/banslip_align ]; then
  step "an alignment slip through CUPS as $user_b"
  as "$user_b" CUPS_SERVER="$CUPS_SERVER" banslip_align 347 "$jobs/Cfg.ini" >"$work/align.out" 2>&1 ||
    { cat "$work/align.out" >&2; fail "banslip_align"; }
  for _ in $(seq 300); do [ "$(received_jobs)" -ge 2 ] && break; sleep 0.1; done
  [ "$(received_jobs)" -eq 2 ] || fail "the alignment slip did not reach the printer"
  preview=$(as "$user_b" banslip_preview "$work/received/job.2") || fail "the alignment slip"
  grep -q "1234567890" <<<"$preview" || fail "the alignment slip shows no pattern"
fi

marks() {
  { printf "PRAGMA key = 'lurgatin';\n.mode list\n.separator |\n"
    printf "SELECT Codigo_Duplicata, ifnull(Banco,''), ifnull(DATA_ATUALIZADO,'') FROM TABELA_CADERNO ORDER BY rowid;\n"
  } | sqlcipher "$1" | grep '|'
}
today=$(date +%Y-%m-%d)
marked=$(marks "$jobs/Base.db")
for bill in A0001 A0002; do
  grep -q "^$bill|347|$today" <<<"$marked" || fail "$bill not marked: $marked"
done
[ "$(grep -c "|347|" <<<"$marked")" -eq 2 ] || fail "other bills marked: $marked"

# ---- failures in the shared log --------------------------------------------
step "failures logged by both users"
[ ! -e "$log" ] || fail "$log exists before any failure"
as "$user_a" banslip347 "$jobs/Nao-existe.db;$jobs/Cfg.ini;B;D;A0001;" >/dev/null 2>&1 && fail "status 0"
[ -f "$log" ] || fail "no $log after $user_a's failure"
[ "$(stat -c '%U:%G %a' "$log")" = "$user_a:$group 664" ] ||
  fail "$log is $(stat -c '%U:%G %a' "$log"), not $user_a:$group 664"
as "$user_b" banslip041 "$jobs/Nao-existe.db;$jobs/Cfg.ini;B;D;A0001;" >/dev/null 2>&1 && fail "status 0"
[ "$(grep -c 'erro 3024' "$log")" -eq 2 ] || { cat "$log" >&2; fail "not both failures are logged"; }
for program in banslip347 banslip041; do
  grep -q "$program:" "$log" || fail "the log does not name $program"
done
[ "$(grep -c $'\r$' "$log")" -eq 2 ] || fail "log lines do not end with CR LF"
# A user outside the group is told the log could not be written, and the
# log is left as it was.
as "$user_c" banslip347 "$jobs/Nao-existe.db;$jobs/Cfg.ini;B;D;A0001;" >"$work/outsider.out" 2>&1 &&
  fail "status 0"
grep -q "Zurozezari.sub_Gava_Log" "$work/outsider.out" ||
  { cat "$work/outsider.out" >&2; fail "no report of the log that could not be written"; }
[ "$(grep -c 'erro 3024' "$log")" -eq 2 ] || fail "an outsider's line reached the log"
# --help is no failure and logs nothing.
as "$user_b" banslip347 --help >/dev/null || fail "--help as $user_b"
[ "$(wc -l <"$log")" -eq 2 ] || fail "--help wrote to the log"

if command -v logrotate >/dev/null; then
  step "rotating the log"
  timeout 60 logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/banslip ||
    fail "logrotate failed"
  [ "$(grep -c 'erro 3024' "$logs/Log_Err.txt.1")" -eq 2 ] || fail "the rotated log lost lines"
  [ "$(stat -c '%U:%G %a' "$log")" = "root:$group 664" ] ||
    fail "the new log is $(stat -c '%U:%G %a' "$log")"
  as "$user_b" banslip347 "$jobs/Nao-existe.db;$jobs/Cfg.ini;B;D;A0001;" >/dev/null 2>&1 &&
    fail "status 0"
  [ "$(grep -c 'erro 3024' "$log")" -eq 1 ] || fail "no line in the new log after the rotation"
  lines_before_upgrade=1
else
  say "logrotate is not installed: the rotation is not tried"
  lines_before_upgrade=2
fi

# ---- a journal left behind -------------------------------------------------
# What a run killed while printing through CUPS leaves: the journal of its
# job, made by one member of the group, which the next run of another
# reports with the command that prints it.
step "a journal $user_a left, printed by $user_b"
journal=$journals/.$queue-99999-1.part
as "$user_a" sh -c "cat '$work/received/job.1' >'$journal' && chmod 660 '$journal'" ||
  fail "$user_a cannot write into $journals"
[ "$(stat -c %G "$journal")" = "$group" ] || fail "a journal does not belong to the group $group"
before=$(received_jobs)
set +e
as "$user_b" CUPS_SERVER="$CUPS_SERVER" banslip347 "$jobs/Base.db;$jobs/Cfg.ini;B;D;NADA;" \
  >"$work/journal.out" 2>&1
run_status=$?
set -e
[ $run_status -eq 1 ] || { cat "$work/journal.out" >&2; fail "the report ended with status $run_status"; }
grep -qF "'$journal' ($(stat -c %s "$journal") bytes): 2 bloqueto(s) inteiro(s)" \
  "$work/journal.out" || { cat "$work/journal.out" >&2; fail "the journal is not reported"; }
command=$(sed -n 's/.*execute: //p' "$work/journal.out" | head -n 1)
printed=$(as "$user_b" CUPS_SERVER="$CUPS_SERVER" sh -c "$command") ||
  fail "the report's command failed: $printed"
grep -q '^Entregue' <<<"$printed" || fail "the report's command said: $printed"
# The run that reported it sent its own empty job as well.
reprinted=
for _ in $(seq 300); do
  for n in $(seq "$((before + 1))" "$(received_jobs)"); do
    cmp -s "$work/received/job.1" "$work/received/job.$n" && reprinted=$n
  done
  [ -n "$reprinted" ] && break
  sleep 0.1
done
[ -n "$reprinted" ] || fail "the journal printed is not the job it kept"
[ ! -e "$journal" ] || fail "the journal printed is still reported"
set +e
as "$user_b" CUPS_SERVER="$CUPS_SERVER" sh -c "$command" >/dev/null 2>&1
again_status=$?
set -e
[ $again_status -eq 3 ] || fail "the command run again ended with status $again_status, not 3"
# (The bill NADA does not exist: that is said, and the status is 1.)
as "$user_b" CUPS_SERVER="$CUPS_SERVER" banslip347 "$jobs/Base.db;$jobs/Cfg.ini;B;D;NADA;" \
  >"$work/journal.out" 2>&1 || true
grep -q "NADA" "$work/journal.out" || { cat "$work/journal.out" >&2; fail "the run after printing"; }
if grep -q "cópia local" "$work/journal.out"; then
  cat "$work/journal.out" >&2
  fail "the printed journal is still reported"
fi

# ---- upgrades --------------------------------------------------------------
check_installed_works() {
  check_log_folder
  [ "$(grep -c 'erro 3024' "$log")" -eq "$lines_before_upgrade" ] || fail "$1 changed the log"
  as "$user_b" BANSLIP_SPOOL_DIR="$jobs/spool" banslip347 \
    "$jobs/Copia.db;$jobs/Cfg.ini;C;X;15;10/05/2004;20/04/2004;471;234,56;NA LOJA;" \
    >/dev/null 2>&1 || fail "a direct-mode job after $1"
}
step "reinstalling $version"
timeout 300 dpkg -i "$deb" >/dev/null || fail "reinstalling"
check_installed_works "reinstalling"

higher=${version}+1
step "upgrading to $higher"
rebuilt=$work/rebuilt
dpkg-deb -R "$deb" "$rebuilt"
sed -i "s/^Version: .*/Version: $higher/" "$rebuilt/DEBIAN/control"
dpkg-deb --root-owner-group -b "$rebuilt" "$work/banslip_${higher}.deb" >/dev/null
timeout 300 dpkg -i "$work/banslip_${higher}.deb" >/dev/null || fail "upgrading"
[ "$(dpkg-query -W -f='${Version}' banslip)" = "$higher" ] || fail "the upgrade did not take"
check_installed_works "upgrading"

# ---- removing and purging --------------------------------------------------
step "removing, with a journal still waiting"
# What a killed run leaves behind: removing the programs lists it, says its
# bills are marked, and leaves it where it is.
waiting=$journals/.$queue-99998-1.part
as "$user_a" sh -c "cat '$work/received/job.1' >'$waiting' && chmod 660 '$waiting'" ||
  fail "$user_a cannot write into $journals"
timeout 300 dpkg -r banslip >"$work/remove.out" 2>&1 || { cat "$work/remove.out" >&2; fail "removing"; }
grep -qF "$waiting" "$work/remove.out" || { cat "$work/remove.out" >&2; fail "removing did not list the journal"; }
grep -q "já estão marcadas como impressas" "$work/remove.out" ||
  { cat "$work/remove.out" >&2; fail "removing did not say the journal's bills are marked"; }
[ -f "$waiting" ] || fail "removing took the journal that waits"
left=
while read -r path; do
  path=${path#.}
  [ -e "$path" ] || [ -L "$path" ] || continue
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ "$path" = /etc/logrotate.d/banslip ] && continue  # a conffile: kept until purged
  left="$left $path"
done < <(printf '%s\n' "$contents" | awk '{print $6}')
[ -z "$left" ] || fail "left after removing:$left"
[ ! -e /usr/lib/banslip ] || fail "/usr/lib/banslip is left"
[ -f "$log" ] || fail "removing took the log"
[ -n "$(ls -A "$journals")" ] || fail "removing took the journals"
check_log_folder

step "purging"
timeout 300 dpkg -P banslip >/dev/null || fail "purging"
[ ! -e "$logs" ] || fail "$logs is left after purging"
[ -n "$(ls -A "$journals")" ] || fail "purging took a journal an operator had not let go"
[ ! -e /etc/logrotate.d/banslip ] || fail "/etc/logrotate.d/banslip is left after purging"
[ -z "$(installed_status | grep -v not-installed || true)" ] || fail "dpkg still lists it"
getent group "$group" >/dev/null || fail "purging removed the group"
exit 0
