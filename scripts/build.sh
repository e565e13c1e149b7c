#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--asan | --packaged] [ninja targets...]
# --packaged is a packager's build (Release, -O3) in build/packaged.
# Prints the build folder on its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind=release
if [[ "${1:-}" == "--asan" ]]; then kind=asan; shift; fi
if [[ "${1:-}" == "--packaged" ]]; then kind=packaged; shift; fi
if [[ -n "${HALVO_SANITIZE:-}" ]]; then kind=asan; fi
build="$root/build/$kind"
args=(-G Ninja -S "$root" -B "$build")
if [[ "$kind" == asan ]]; then
  args+=(-DCMAKE_BUILD_TYPE=Debug -DHALVO_SANITIZE=ON)
elif [[ "$kind" == packaged ]]; then
  args+=(-DCMAKE_BUILD_TYPE=Release)
else
  args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
# Warnings are errors in every build, not only in CI.
args+=(-DHALVO_WERROR=ON)
if [[ ! -f "$build/build.ninja" ]] || [[ -n "${CI:-}" ]]; then
  cmake "${args[@]}" >/dev/null
fi
cmake --build "$build" -- "$@" >&2
echo "$build"
