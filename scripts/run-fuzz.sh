#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays every kept regression input, then runs
# each target for BANSLIP_FUZZ_SECONDS seconds (60 by default) on a copy of its
# seed corpus. Exits non-zero when a target breaks, naming the reproducer.
#
# Needs clang and libclang-rt-14-dev (scripts/install-dependencies.sh installs
# them); installs nothing itself. New corpus entries go to a temporary folder,
# never into the repository. Reproducers are kept in BANSLIP_FUZZ_ARTIFACTS
# (build-fuzz/artifacts by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${BANSLIP_FUZZ_SECONDS:-60}
jobs=${BANSLIP_JOBS:-2}
build=${BANSLIP_FUZZ_BUILD:-$root/build-fuzz}
artifacts=${BANSLIP_FUZZ_ARTIFACTS:-$build/artifacts}

# Target and the longest input worth trying on it.
targets=(
  fuzz_command_line:512
  fuzz_ini_profile_reader:2048
  fuzz_regional:64
  fuzz_text_folding:512
  fuzz_renderer:2048
)

names=()
for entry in "${targets[@]}"; do names+=("${entry%%:*}"); done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBANSLIP_FUZZ=ON -DBANSLIP_TESTS=OFF -DBANSLIP_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${names[@]}"

# Memory-backed when there is such a folder: the settings reader target writes
# its input to a file for every run.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/banslip-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  max_len=${entry##*:}
  program="$build/fuzz/$name"
  log="$work/$name.log"
  mkdir -p "$work/tmp-$name"

  # Inputs that once broke the target must keep passing.
  regressions=()
  if [ -d "$root/fuzz/regressions/$name" ]; then
    while IFS= read -r -d '' file; do regressions+=("$file"); done \
      < <(find "$root/fuzz/regressions/$name" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $name: replaying ${#regressions[@]} regression input(s)"
    if ! TMPDIR="$work/tmp-$name" "$program" "${regressions[@]}" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "FAIL $name: a regression input breaks it again (listed above)" >&2
      status=1
      summary+=("$name: regression failed")
      continue
    fi
  fi

  echo "== $name: fuzzing for ${seconds}s"
  corpus="$work/corpus-$name"
  mkdir -p "$corpus"
  cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  if TMPDIR="$work/tmp-$name" "$program" "$corpus" -max_len="$max_len" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "$name: ${runs:-?} executions in ${seconds}s, no failure"
    summary+=("$name: ${runs:-?} executions")
  else
    tail -n 60 "$log"
    reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "FAIL $name: reproducer ${reproducer:-not written} (replay: $program <file>)" >&2
    status=1
    summary+=("$name: FAILED, reproducer ${reproducer:-not written}")
  fi
done

echo "== fuzzing summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $status
