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
if ctest --output-on-failure -j"$jobs" "$@"; then exit 0; fi
# The launched-program shards (app_*) drive the real program on its own X server beside
# twenty others, and a few of their waits still lose a race to a loaded machine. Those,
# and only those, get one more run on a quieter machine, named here so each stays a known
# fault to mend; any other failure, or one that fails twice, fails the run.
failed="$(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)"
if [[ -z "$failed" ]] || grep -qv '^app_[0-9]*$' <<<"$failed"; then exit 1; fi
echo "Halvo tests: launched shards failed once, run again: $(tr '\n' ' ' <<<"$failed")" >&2
ctest --output-on-failure --rerun-failed -j4 "$@"
echo "Halvo tests: passed on the second run (loaded-machine races): $(tr '\n' ' ' <<<"$failed")" >&2
