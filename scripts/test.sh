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
ctest --output-on-failure -j"$(nproc)" "$@"
