#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
# Usage: scripts/test.sh [--asan] [ctest arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
flag=()
if [[ "${1:-}" == "--asan" ]]; then
  flag=(--asan); shift
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # UBSan says where a fault was reached from, not only its line.
  export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
build="$("$root/scripts/build.sh" "${flag[@]}" | tail -n1)"
# Tests never touch the user's own files. Their scratch (homes, stores, buses) lives on a
# RAM disk when there is one: the stores flush every write to disk, and on a busy disk those
# waits were most of the suite's time.
scratch="${TMPDIR:-/tmp}"
if [[ -d /dev/shm && -w /dev/shm ]]; then scratch=/dev/shm; fi
export TMPDIR="$(mktemp -d -p "$scratch" halvo-tests-XXXXXX)"
export HALVO_HOME="$(mktemp -d -p "$TMPDIR" home-XXXXXX)"
trap 'rm -rf "$TMPDIR"' EXIT
# Pictures the tests render (screens, snapshots) stay beside the build for a look later.
export HALVO_ARTIFACT_DIR="$build/artifacts"
mkdir -p "$HALVO_ARTIFACT_DIR"
cd "$build"
# Most entries spend their time waiting on a launched program and its X server, not on a
# core, so half again as many entries as cores keep the machine busy without crowding it.
jobs=$(( $(nproc) * 3 / 2 ))
# A sanitized launched entry holds its test program and the program it launched, each up to
# 1.4 GB: as many as above ran the machine of 15 cores and 23 GB out of memory, and the
# kernel ended launched programs mid-test. Sanitized entries run as many as memory holds.
if [[ ${#flag[@]} -gt 0 ]]; then
  memory_jobs=$(( $(awk '/MemTotal/{print int($2/1024)}' /proc/meminfo) / 2500 ))
  if (( memory_jobs < 1 )); then memory_jobs=1; fi
  if (( memory_jobs < jobs )); then jobs=$memory_jobs; fi
fi
if ctest --output-on-failure -j"$jobs" "$@"; then exit 0; fi
# A safety net, not a way to pass: every launched test waits on the state it checks, so a
# full run needs no second one. Should a launched entry (app_*, app_slow_*) still fail once,
# it alone gets one more run, and the run names it and its failed tests, so it stays a known
# fault to mend; any other failure, or one that fails twice, fails the run.
failed="$(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)"
if [[ -z "$failed" ]] || grep -qvE '^app_([0-9]+|slow|slow_[0-9]+)$' <<<"$failed"; then exit 1; fi
tests="$(grep -ho '\[  FAILED  \] [A-Za-z0-9_]*\.[A-Za-z0-9_/]*' Testing/Temporary/LastTest.log 2>/dev/null | sed 's/.*\] //' | sort -u | tr '\n' ' ' || true)"
echo "Halvo tests: launched entries failed once, run again: $(tr '\n' ' ' <<<"$failed")(tests: ${tests:-unnamed})" >&2
ctest --output-on-failure --rerun-failed -j4 "$@"
echo "Halvo tests: passed only on the second run, to mend: $(tr '\n' ' ' <<<"$failed")(tests: ${tests:-unnamed})" >&2
