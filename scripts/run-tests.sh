#!/usr/bin/env bash
# Builds the programs and their tests twice (optimised, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test, the Debian package's
# test (as root: tests/package/package-test.sh), the Windows edition under
# Wine (scripts/build-windows.sh --test; BANSLIP_WINDOWS=0 skips), a smoke run
# of the benchmark, then each fuzz target for a bounded time
# (BANSLIP_FUZZ_SECONDS, 60 by default; 0 skips). Installs what is missing,
# starts a throwaway print server, a throwaway PostgreSQL server and a virtual
# display for the tests that need them, and stops them at the end, also when
# the run fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${BANSLIP_JOBS:-2}

"$root/scripts/install-dependencies.sh"

for config in release sanitize; do
  build="$root/build-$config"
  if [ "$config" = release ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANSLIP_WERROR=ON >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBANSLIP_SANITIZE=ON \
      -DBANSLIP_WERROR=ON >/dev/null
  fi
  cmake --build "$build" -j "$jobs"
done

services=$(mktemp -d "${TMPDIR:-/tmp}/banslip-services.XXXXXX")
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${CUPS_SERVER:-}" ] && sh "$root/tests/cups/stop-cupsd.sh" >/dev/null 2>&1 || true
  [ -n "${BANSLIP_PG_DIR:-}" ] && sh "$root/tests/postgres/stop-postgres.sh" >/dev/null 2>&1 || true
  [ -n "${BANSLIP_MARIADB_DIR:-}" ] && sh "$root/tests/mariadb/stop-mariadb.sh" >/dev/null 2>&1 || true
  rm -rf "$services"
}
trap cleanup EXIT

# A throwaway CUPS daemon with a raw test queue; the CUPS tests skip without it.
if cups_env=$(sh "$root/tests/cups/start-cupsd.sh"); then
  eval "$cups_env"
else
  echo "warning: the test print server did not start; CUPS tests will be skipped" >&2
fi

# A throwaway PostgreSQL server (initdb into a temporary folder, 127.0.0.1, a
# free port) for the second host-database backend. Its tests skip without it,
# except under CI=true, where they fail.
if pg_env=$(sh "$root/tests/postgres/start-postgres.sh"); then
  eval "$pg_env"
else
  echo "warning: the test PostgreSQL server did not start; its tests will be skipped" >&2
fi

# A throwaway MariaDB server (its own folder and socket, no network) for the
# ODBC backend's tests through the MariaDB driver. They skip without it,
# except under CI=true, where they fail.
if my_env=$(sh "$root/tests/mariadb/start-mariadb.sh"); then
  eval "$my_env"
else
  echo "warning: the test MariaDB server did not start; its tests will be skipped" >&2
fi

# A virtual display for the window tests.
for display in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$services/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    xdpyinfo -display ":$display" >/dev/null 2>&1 && break
    sleep 0.1
  done
  export DISPLAY=":$display"
  break
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# Leaks of the system's own libraries that no program can free (see the file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-suppressions.txt}
status=0
for config in release sanitize; do
  echo "== tests: $config"
  ctest --test-dir "$root/build-$config" --output-on-failure -j "$jobs" || status=1
done

echo "== package: build, lintian, install, jobs as users of the group, upgrade, remove, purge"
package_status=0
"$root/tests/package/package-test.sh" || package_status=$?
case $package_status in
  0) ;;
  77) echo "package test skipped: it installs the package, which needs root" ;;
  *) status=1 ;;
esac

# The Windows edition: cross-built (its libraries from Debian's sources, cached
# by version), packed, and run under Wine against the release build's test
# program. BANSLIP_WINDOWS=0 leaves it out.
if [ "${BANSLIP_WINDOWS:-1}" != 0 ]; then
  echo "== Windows edition: build, zip, installer, programs under Wine"
  "$root/scripts/build-windows.sh" --test "$root/build-release" || status=1
fi

echo "== benchmark, smoke run"
"$root/scripts/run-benchmark.sh" --smoke --build "$root/build-release" || status=1
"$root/scripts/run-benchmark.sh" --odbc-mariadb --smoke --build "$root/build-release" || status=1

if [ "${BANSLIP_FUZZ_SECONDS:-60}" != 0 ]; then
  echo "== fuzzing"
  "$root/scripts/run-fuzz.sh" || status=1
fi
exit $status
