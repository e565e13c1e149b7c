#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs halvo.
# With no display, halvo runs on a virtual X server (Xvfb). Arguments go to halvo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$("$root/scripts/build.sh" halvo | tail -n1)"
if [[ -z "${DISPLAY:-}" ]]; then
  echo "run: no display; starting halvo on a virtual X server (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/app/halvo" "$@"
fi
exec "$build/app/halvo" "$@"
