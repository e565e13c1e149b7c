#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and runs halvo.
# With no display, halvo runs on a virtual X server (Xvfb). Arguments go to halvo.
# Unless an origin is set (HALVO_ACCOUNT_ORIGIN and the rest), halvo is pointed at
# halvo-services on loopback for the account, sync, Drop and Cloud services (and its
# cloud.linkOrigin setting at their link pages). One services process serves a state
# folder: it is started only when none answers there, it outlives any one halvo, and it
# keeps its port in the state folder, so a second run with its own HALVO_HOME, or a run
# after the first halvo quit, reaches the same services on the same port.
# A halvo of another HALVO_HOME while one runs on this session gets a session bus of its own
# (one halvo per bus takes the program's name, and the bus's Secret Service would be
# shared) and, on a display, a window of its own there: a nested X server (Xephyr).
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
halvo="$(realpath -- "$build/app/halvo")"

# The session bus this run would join, for a look at who owns halvo's name there.
sessionBus="${DBUS_SESSION_BUS_ADDRESS:-}"
if [[ -z "$sessionBus" && -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]]; then sessionBus="unix:path=$XDG_RUNTIME_DIR/bus"; fi
# The process that owns halvo's name on that bus, else nothing.
busOwner() {
  [[ -n "$sessionBus" ]] || return 0
  DBUS_SESSION_BUS_ADDRESS="$sessionBus" dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:com.pelk27w.halvo 2>/dev/null |
    awk '{print $NF}' || true
}
# The HALVO_HOME a process was started with, made absolute on its working folder ("" for none).
homeOf() {
  local value
  value="$(tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^HALVO_HOME=//p' | head -n1 || true)"
  if [[ -z "$value" ]]; then return 0; fi
  if [[ "$value" != /* ]]; then value="$(readlink "/proc/$1/cwd")/$value"; fi
  realpath -m -- "$value"
}
ownHome=""
if [[ -n "${HALVO_HOME:-}" ]]; then ownHome="$(realpath -m -- "$HALVO_HOME")"; fi
second=""
owner="$(busOwner)"
if [[ -n "$owner" ]] && [[ "$(homeOf "$owner")" != "$ownHome" ]]; then
  second=1
  # This home's halvo may already run on a bus of its own: this run joins that bus, where
  # the one-instance check hands it the reopen (and any links) as on the desktop's bus.
  for entry in /proc/[0-9]*; do
    [[ "$(readlink "$entry/exe" 2>/dev/null || true)" == "$halvo" ]] || continue
    [[ "$(homeOf "${entry#/proc/}")" == "$ownHome" ]] || continue
    own="$(tr '\0' '\n' <"$entry/environ" 2>/dev/null | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p' | head -n1 || true)"
    if [[ -n "$own" && "$own" != "$sessionBus" ]]; then
      export DBUS_SESSION_BUS_ADDRESS="$own"
      second=""
      echo "run: this home's halvo already runs (pid ${entry#/proc/}) on its own session bus; handing it the reopen there"
      break
    fi
  done
  if [[ -n "$second" ]]; then
    echo "run: a halvo of another home runs on this session bus (pid $owner); this one gets a session bus of its own"
  fi
fi

xephyrPid=""
if [[ -n "$second" && -n "${DISPLAY:-}" ]]; then
  if command -v Xephyr >/dev/null; then
    nested="$(mktemp -d)"
    # Xephyr writes the display it took to the descriptor it is given, once it listens.
    Xephyr -displayfd 3 -screen "1280x800" -title "Halvo: ${HALVO_HOME:-default home}" -no-host-grab -nolisten tcp \
      3>"$nested/display" >"$nested/log" 2>&1 </dev/null &
    xephyrPid=$!
    for _ in $(seq 1 100); do
      if [[ -s "$nested/display" ]] || ! kill -0 "$xephyrPid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if [[ ! -s "$nested/display" ]]; then
      echo "run: the nested X server (Xephyr) did not start:" >&2
      cat "$nested/log" >&2
      exit 1
    fi
    DISPLAY=":$(head -n1 "$nested/display")"
    export DISPLAY
    echo "run: this home's notch is in a window of its own (Xephyr on $DISPLAY, 1280x800)"
  else
    echo "run: Xephyr (Debian package xserver-xephyr) is missing: this home's notch is drawn over the other's" >&2
  fi
fi
launcher=()
if [[ -n "$second" ]]; then
  # A bare bus: none of the desktop's services are started on it, so the Secret Service's
  # locked keyring never holds this home's secrets (they go to a 0600 file in its home).
  bus="$(mktemp -d)"
  printf '%s\n' '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"' \
    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' \
    "<busconfig><type>session</type><listen>unix:dir=$bus</listen><auth>EXTERNAL</auth>" \
    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' \
    '<allow own="*"/></policy></busconfig>' >"$bus/session.conf"
  launcher=(dbus-run-session "--config-file=$bus/session.conf" --)
fi

halvoPid=""
# The halvo programs below a process (not their own children: the media adapter is one too).
# shellcheck disable=SC2317  # run by the EXIT trap's ending
halvosBelow() {
  local child
  for child in $(pgrep -P "$1" || true); do
    if [[ "$(readlink "/proc/$child/exe" 2>/dev/null || true)" == "$halvo" ]]; then echo "$child"
    else halvosBelow "$child"; fi
  done
}
# shellcheck disable=SC2317  # run by the EXIT trap
ending() {
  if [[ -n "$halvoPid" ]]; then
    # xvfb-run and dbus-run-session do not pass a signal on: halvo, below them, is ended
    # first (in order, while its X server still runs), then they are, which ends theirs.
    local targets="$halvoPid"
    if [[ "$(readlink "/proc/$halvoPid/exe" 2>/dev/null || true)" != "$halvo" ]]; then targets="$(halvosBelow "$halvoPid")"; fi
    for child in $targets; do
      kill -TERM "$child" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
    done
    kill -TERM "$halvoPid" 2>/dev/null || true
    wait "$halvoPid" 2>/dev/null || true
  fi
  if [[ -n "$xephyrPid" ]]; then
    kill -TERM "$xephyrPid" 2>/dev/null || true
    wait "$xephyrPid" 2>/dev/null || true
  fi
}
trap ending EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# halvo runs as a child waited on, so a signal to this script reaches the trap at once and
# ends halvo (the services stay for the next run).
if [[ -z "${DISPLAY:-}" ]]; then
  echo "run: no display; starting halvo on a virtual X server (Xvfb)"
  xvfb-run -a -s "-screen 0 1920x1080x24" "${launcher[@]}" "$halvo" "$@" &
else
  "${launcher[@]}" "$halvo" "$@" &
fi
halvoPid=$!
status=0
wait "$halvoPid" || status=$?
halvoPid=""
exit "$status"
