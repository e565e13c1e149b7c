#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs halvo.
# With no display, halvo runs on a virtual X server (Xvfb). Arguments go to halvo.
# Unless an origin is set (HALVO_ACCOUNT_ORIGIN and the rest), halvo-services is started on
# loopback for the account, sync, Drop and Cloud services and ended with halvo; a second
# run with its own HALVO_HOME finds the same services running and uses them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$("$root/scripts/build.sh" halvo halvo-services | tail -n1)"

origins=(HALVO_ACCOUNT_ORIGIN HALVO_SYNC_ORIGIN HALVO_DROP_ORIGIN HALVO_CLOUD_ORIGIN HALVO_SITE_ORIGIN)
userSet=""
for name in "${origins[@]}"; do
  if [[ -n "${!name:-}" ]]; then userSet=1; fi
done
servicesPid=""
if [[ -z "$userSet" ]]; then
  state="${HALVO_SERVICES_STATE:-${XDG_DATA_HOME:-$HOME/.local/share}/halvo-services}"
  mkdir -p "$state" && chmod 700 "$state"
  origin=""
  # Another run's services, when they still answer.
  if [[ -f "$state/run.origin" ]] && curl -fs -o /dev/null -m 2 "$(cat "$state/run.origin")/account"; then
    origin="$(cat "$state/run.origin")"
    echo "run: using the local services already running at $origin"
  else
    log="$state/run.log"
    "$build/app/halvo-services" --state "$state" --port "${HALVO_SERVICES_PORT:-0}" >"$log" 2>&1 &
    servicesPid=$!
    for _ in $(seq 1 100); do
      origin="$(sed -n 's/^listening on //p' "$log" | head -n1)"
      if [[ -n "$origin" ]] || ! kill -0 "$servicesPid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if [[ -z "$origin" ]]; then
      echo "run: halvo-services did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    echo "$origin" >"$state/run.origin"
    echo "run: local services at $origin (state in $state; their output, sign-in mail included, in $log)"
    tail -n +1 -f "$log" --pid="$servicesPid" | sed 's/^/run: /' &
  fi
  for name in "${origins[@]}"; do export "$name=$origin"; done
fi
halvoPid=""
# shellcheck disable=SC2317  # run by the EXIT trap
ending() {
  if [[ -n "$halvoPid" ]]; then
    # xvfb-run does not pass a signal on: halvo, its child, is ended first (in order, while
    # its X server still runs), then xvfb-run, which ends the X server.
    for child in $(pgrep -P "$halvoPid" -f "$build/app/halvo" || true); do
      kill -TERM "$child" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
    done
    kill -TERM "$halvoPid" 2>/dev/null || true
    wait "$halvoPid" 2>/dev/null || true
  fi
  if [[ -n "$servicesPid" ]]; then
    kill -TERM "$servicesPid" 2>/dev/null || true
    wait "$servicesPid" 2>/dev/null || true
    rm -f "$state/run.origin"
  fi
}
trap ending EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# halvo runs as a child waited on, so a signal to this script reaches the trap at once and
# ends halvo, then the services.
if [[ -z "${DISPLAY:-}" ]]; then
  echo "run: no display; starting halvo on a virtual X server (Xvfb)"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/app/halvo" "$@" &
else
  "$build/app/halvo" "$@" &
fi
halvoPid=$!
status=0
wait "$halvoPid" || status=$?
halvoPid=""
exit "$status"
