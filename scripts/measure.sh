#!/usr/bin/env bash
# Speed and health of the launched program, for an issue's report: starts the built
# halvo on a private Xvfb with a fresh home and prints the time to its first drawn
# island frame (a fresh install, then a later launch), the context switches of each
# thread over 30 s idle with the first-run card open and with the notch closed (each from
# the moment the program has given its launch's code back, when its launch has settled), and
# RSS, PSS and private dirty memory after 60 s idle.
# Usage: scripts/measure.sh [idle seconds] [memory after seconds]
# HALVO_MEASURED_BINARY=/path/to/halvo measures another build (e.g. main's) the same way.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/scripts/build.sh" halvo halvo_launch_figures | tail -n1)"
export HALVO_HOME="$(mktemp -d -t halvo-measure-XXXXXX)"
trap 'rm -rf "$HALVO_HOME"' EXIT
"$build/app/halvo_launch_figures" "$@"
