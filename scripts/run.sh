#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs halvo.
# With no display, halvo runs on a virtual X server (Xvfb). Arguments go to halvo.
# Unless an origin is set (HALVO_ACCOUNT_ORIGIN and the rest), halvo is pointed at
# halvo-services on loopback for the account, sync, Drop and Cloud services (and its
# cloud.linkOrigin setting at their link pages). One services process serves a state
# folder: it is started only when none answers there, it outlives any one halvo, and it
# keeps its port in the state folder, so a second run with its own HALVO_HOME, or a run
# after the first halvo quit, reaches the same services on the same port.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$("$root/scripts/build.sh" halvo halvo-services | tail -n1)"

origins=(HALVO_ACCOUNT_ORIGIN HALVO_SYNC_ORIGIN HALVO_DROP_ORIGIN HALVO_CLOUD_ORIGIN HALVO_SITE_ORIGIN)
userSet=""
for name in "${origins[@]}"; do
  if [[ -n "${!name:-}" ]]; then userSet=1; fi
done

# The origin of the services of the state folder when they answer there, else nothing.
# Their process must still be the one that wrote the port: another folder's services may
# have taken the port since.
answering() {
  local kept pid
  kept="$(cat "$state/run.origin" 2>/dev/null || true)"
  pid="$(cat "$state/run.pid" 2>/dev/null || true)"
  if [[ -n "$kept" && -n "$pid" ]] && kill -0 "$pid" 2>/dev/null &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--state $state " &&
    curl -fs -o /dev/null -m 2 "$kept/account"; then
    echo "$kept"
  fi
}

# halvo's own setting, in its defaults file: the pages of Cloud links are the services'.
setLinkOrigin() {
  local config file tmp
  if [[ -n "${HALVO_HOME:-}" ]]; then config="$HALVO_HOME/config"; else config="${XDG_CONFIG_HOME:-$HOME/.config}/Halvo"; fi
  file="$config/com.pelk27w.halvo.json"
  mkdir -p "$config"
  tmp="$(mktemp "$file.XXXXXX")"
  if [[ ! -s "$file" ]] || [[ "$(tr -d ' \n' <"$file")" == "{}" ]]; then
    printf '{\n  "cloud.linkOrigin": "%s"\n}\n' "$1" >"$tmp"
  elif grep -q '^  "cloud\.linkOrigin": ' "$file"; then
    sed -E 's|^(  "cloud\.linkOrigin": )"[^"]*"|\1"'"$1"'"|' "$file" >"$tmp"
  else
    sed '1s|^{$|{\n  "cloud.linkOrigin": "'"$1"'",|' "$file" >"$tmp"
  fi
  chmod 600 "$tmp"
  mv "$tmp" "$file"
}

if [[ -z "$userSet" ]]; then
  state="${HALVO_SERVICES_STATE:-${XDG_DATA_HOME:-$HOME/.local/share}/halvo-services}"
  origin="$(answering)"
  if [[ -n "$origin" ]]; then
    echo "run: using the local services already running at $origin"
  else
    # The port they had, so a halvo still pointed at it finds them again.
    port="${HALVO_SERVICES_PORT:-$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$state/run.origin" 2>/dev/null || true)}"
    # Their output goes beside the state folder: the folder itself is theirs to make.
    log="$state.log"
    mkdir -p "$(dirname "$state")"
    for try in "${port:-0}" 0; do
      # In a session of their own, so ending this script or its halvo leaves them running.
      setsid "$build/app/halvo-services" --state "$state" --port "$try" >"$log" 2>&1 </dev/null &
      servicesPid=$!
      origin=""
      for _ in $(seq 1 100); do
        origin="$(sed -n 's/^listening on //p' "$log" | head -n1)"
        if [[ -n "$origin" ]] || ! kill -0 "$servicesPid" 2>/dev/null; then break; fi
        sleep 0.1
      done
      if [[ -n "$origin" ]]; then break; fi
      # Another run started the folder's services meanwhile: theirs are the ones to use.
      if grep -q -e "another halvo-services uses the state folder" -e "held by another process" "$log"; then
        for _ in $(seq 1 100); do
          origin="$(answering)"
          if [[ -n "$origin" ]]; then break; fi
          sleep 0.1
        done
        if [[ -n "$origin" ]]; then break; fi
      fi
      if [[ "$try" == 0 ]]; then break; fi
    done
    if [[ -z "$origin" ]]; then
      echo "run: halvo-services did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    if [[ -z "$(answering)" ]]; then
      echo "$servicesPid" >"$state/run.pid"
      echo "$origin" >"$state/run.origin"
      echo "run: local services at $origin (pid $servicesPid; state in $state; their output, sign-in mail included, in $log)"
      echo "run: they keep running after halvo quits; end them with: kill $servicesPid"
    fi
  fi
  for name in "${origins[@]}"; do export "$name=$origin"; done
  setLinkOrigin "$origin"
  # Their lines from now on (the sign-in mail among them), for as long as this run lasts.
  if [[ -f "$state.log" ]]; then tail -n 0 -f "$state.log" --pid="$$" | sed 's/^/run: /' & fi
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
}
trap ending EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# halvo runs as a child waited on, so a signal to this script reaches the trap at once and
# ends halvo (the services stay for the next run).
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
