/*
 * Builds the hook scripts as text: a header that sets the folder D and the reader R, then shared
 * shell functions, then the body for one agent. At run time a body reads its payload, may leave a
 * request file in D and polls for the answer file, giving up when the heartbeat file is more than
 * 30 seconds old. Requests are written under a temporary name and moved into place, so the other
 * side does not meet half a file. The status line script stands apart, with its own payload
 * handling and no shared functions.
 */
#include "features/agents/HookScripts.hpp"

#include <sys/stat.h>

#include "platform/DurableFile.hpp"

namespace halvo {

namespace {

// Shared by every agent script. The payload is read as JSON by the program ($R): only
// its top-level string members count, and a payload that is not JSON or lacks a field
// the hook needs ends the hook with the reader's one line, as if Halvo were not there.
// Values from the payload and the environment are escaped before they go into a JSON
// file. Names built from the payload must be plain file-name characters, so no request
// leaves the folder.
constexpr std::string_view prelude = R"SH(
payload=$(cat; printf x); payload=${payload%x}
TERMS="gnome-terminal-server konsole xterm kitty alacritty wezterm-gui foot tilix xfce4-terminal ghostty tabby warp-terminal warp hyper"
EDITORS="code cursor"

read_payload() {
  fields=$(printf '%s' "$payload" | "$R" --hook-payload "$@") || exit 0
  eval "$fields"
}

field() {
  eval "printf '%s' \"\${f_$1-}\""
}

safe() {
  case $1 in
    *[!A-Za-z0-9._:-]*) ;;
    *) printf '%s' "$1" ;;
  esac
}

esc() {
  printf '%s' "$1" | tr -d '\000-\037' | sed 's/\\/\\\\/g; s/"/\\"/g'
}

mtime() {
  m=$(stat -c %Y "$1" 2>/dev/null)
  case $m in ''|*[!0-9]*) m=0 ;; esac
  printf '%s' "$m"
}

alive() {
  [ -e "$D/heartbeat" ] || return 1
  [ $(( $(date +%s) - $(mtime "$D/heartbeat") )) -le 30 ]
}

older() {
  [ -e "$1" ] || return 0
  [ $(( $(date +%s) - $(mtime "$1") )) -gt "$2" ]
}

walk() {
  p=$PPID
  n=0
  while [ "$n" -lt 12 ]; do
    case $p in ''|*[!0-9]*) return 0 ;; esac
    [ "$p" -gt 1 ] || return 0
    c=$(cat "/proc/$p/comm" 2>/dev/null)
    e=$(readlink "/proc/$p/exe" 2>/dev/null)
    e=${e##*/}
    for t in $1; do
      if [ "$c" = "$t" ] || [ "$e" = "$t" ]; then
        printf '%s' "$p"
        return 0
      fi
    done
    p=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$p/status" 2>/dev/null)
    n=$((n + 1))
  done
}

capture() {
  tty=$(ps -o tty= -p "$PPID" 2>/dev/null | tr -d ' ')
  tpid=$(walk "$4" | tr -cd 0-9)
  printf '{"transcript_path":"%s","cwd":"%s","tty":"%s","term_program":"%s","iterm_session":"%s","tmux":"%s","tmux_pane":"%s","term_pid":"%s"}' \
    "$2" "$3" "$(esc "$tty")" "$(esc "${TERM_PROGRAM:-}")" "$(esc "${ITERM_SESSION_ID:-}")" \
    "$(esc "${TMUX:-}")" "$(esc "${TMUX_PANE:-}")" "$tpid" > "$D/term-$1.json.tmp" 2>/dev/null &&
    mv -f "$D/term-$1.json.tmp" "$D/term-$1.json" 2>/dev/null
  rm -f "$D/term-$1.json.tmp" 2>/dev/null
  return 0
}

deny_check() {
  [ -e "$D/team-deny-active" ] || return 0
  alive || return 0
  dk="$1-$2-$$"
  if ! { printf '%s' "$payload" > "$D/.dc-$dk" && mv -f "$D/.dc-$dk" "$D/denycheck-$dk.json"; } 2>/dev/null; then
    rm -f "$D/.dc-$dk" 2>/dev/null
    return 0
  fi
  max=${HALVO_DENY_WAIT:-40}
  case $max in ''|*[!0-9]*) max=40 ;; esac
  n=0
  while [ "$n" -lt "$max" ]; do
    if [ -e "$D/denyresp-$dk" ]; then
      r=$(cat "$D/denyresp-$dk" 2>/dev/null; printf x); r=${r%x}
      rm -f "$D/denyresp-$dk" "$D/denycheck-$dk.json" 2>/dev/null
      if [ -n "$r" ]; then
        printf '%s' "$r"
        exit 0
      fi
      return 0
    fi
    sleep 0.025
    n=$((n + 1))
  done
  rm -f "$D/denycheck-$dk.json" 2>/dev/null
  return 0
}

write_pending() {
  printf '%s' "$2" > "$D/pending-$1.json.tmp" 2>/dev/null &&
    mv -f "$D/pending-$1.json.tmp" "$D/pending-$1.json" 2>/dev/null
  rm -f "$D/pending-$1.json.tmp" 2>/dev/null
  return 0
}

wait_answer() {
  A="$D/alive-$1"
  R="$D/resp-$1"
  P="$D/pending-$1.json"
  touch "$A" 2>/dev/null
  n=0
  while :; do
    if [ -e "$R" ]; then
      r=$(cat "$R" 2>/dev/null; printf x); r=${r%x}
      rm -f "$R" "$P" "$A" 2>/dev/null
      if [ -n "$r" ]; then printf '%s' "$r"; else printf '%s' "$2"; fi
      return 0
    fi
    if ! alive; then
      rm -f "$P" "$A" 2>/dev/null
      printf '%s' "$2"
      return 0
    fi
    n=$((n + 1))
    [ $((n % 50)) -eq 0 ] && touch "$A" 2>/dev/null
    if [ "$n" -lt 600 ]; then sleep 0.1; else sleep 0.5; fi
  done
}
)SH";

// Terminal details are captured again when their file is missing or over 300 seconds old. Outside
// default mode, or with notch-off present, a tool call gets only deny_check, which by default
// polls 40 times at 25 ms, about one second, and ends the hook if a non-empty reply comes. In
// default mode the request is filed and wait_answer prints the reply, or "ask" if the reply is
// empty or the heartbeat stops. AskUserQuestion never waits: it leaves its request and the
// terminal's pid in D and exits without output.
constexpr std::string_view preToolUseBody = R"SH(
read_payload ?session_id ?tool_name ?permission_mode ?tool_use_id ?transcript_path ?cwd
tool=$(field tool_name)
mode=$(field permission_mode)
mkdir -p "$D" 2>/dev/null
sid=$(safe "$(field session_id)")
if [ -n "$sid" ] && older "$D/term-$sid.json" 300; then
  capture "$sid" "$(esc "$(field transcript_path)")" "$(esc "$(field cwd)")" "$TERMS $EDITORS"
fi
if [ -e "$D/notch-off" ]; then
  [ "$tool" = AskUserQuestion ] || deny_check zeruzi pre
  exit 0
fi
if [ "$tool" != AskUserQuestion ] && [ "$mode" != default ]; then
  deny_check zeruzi pre
  exit 0
fi
ask='{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask"}}'
id=$(safe "$(field tool_use_id)")
if ! alive || [ -z "$id" ]; then
  [ "$tool" = AskUserQuestion ] || printf '%s' "$ask"
  exit 0
fi
write_pending "$id" "$payload"
if [ "$tool" = AskUserQuestion ]; then
  printf '%s' "$(walk "$TERMS" | tr -cd 0-9)" > "$D/pending-$id.pid.tmp" 2>/dev/null &&
    mv -f "$D/pending-$id.pid.tmp" "$D/pending-$id.pid" 2>/dev/null
  rm -f "$D/pending-$id.pid.tmp" 2>/dev/null
  exit 0
fi
wait_answer "$id" "$ask"
exit 0
)SH";

// The PreToolUse hook exits at once for a question and leaves its two pending files behind; this
// removes them once the tool has run. Both scripts must derive the id from tool_use_id in the same
// way, or the file names no longer match.
constexpr std::string_view postToolUseBody = R"SH(
read_payload ?tool_use_id
id=$(safe "$(field tool_use_id)")
[ -n "$id" ] && rm -f "$D/pending-$id.json" "$D/pending-$id.pid" 2>/dev/null
exit 0
)SH";

// Only PermissionRequest goes past the case block. Under bypassPermissions deny_check comes first,
// because a reply there exits before "allow" is printed. An empty object is the output whenever
// Halvo gives no decision. The id joins session and shell pid, so parallel hooks of one session
// keep separate files: session ab1 in process 812 uses pending-codex-ab1-812.json. Stop clears the
// whole session with a wildcard on that prefix, so the id's shape and the Stop patterns must
// change together.
constexpr std::string_view codexBody = R"SH(
read_payload ?hook_event_name ?session_id ?permission_mode ?transcript_path ?cwd
event=$(field hook_event_name)
sid=$(safe "$(field session_id)")
mkdir -p "$D" 2>/dev/null
case $event in
  PreToolUse)
    deny_check codex pre
    exit 0 ;;
  SessionStart)
    [ -n "$sid" ] && capture "$sid" "$(esc "$(field transcript_path)")" "$(esc "$(field cwd)")" "$TERMS $EDITORS"
    exit 0 ;;
  Stop)
    [ -n "$sid" ] && rm -f "$D"/pending-codex-"$sid"-*.json "$D"/alive-codex-"$sid"-* 2>/dev/null
    exit 0 ;;
  PermissionRequest) ;;
  *) exit 0 ;;
esac
if [ "$(field permission_mode)" = bypassPermissions ]; then
  deny_check codex perm
  printf '%s' '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}'
  exit 0
fi
if [ -e "$D/notch-off" ]; then
  deny_check codex perm
  printf '{}'
  exit 0
fi
if ! alive; then
  printf '{}'
  exit 0
fi
id="codex-$sid-$$"
write_pending "$id" "$payload"
wait_answer "$id" '{}'
exit 0
)SH";

// The event comes as the script's first argument, not from the payload. The command lines of up to
// six ancestor processes are joined and padded with spaces, so an allow flag matches only as a
// whole word; on a match deny_check alone has a say. The transcript path is put in after the
// payload's first brace: {"sessionId":"s1"} becomes {"transcript_path":"…","sessionId":"s1"}. The
// comma is valid because an empty session id has already ended the hook. Where there is no
// decision, nothing is printed.
constexpr std::string_view copilotBody = R"SH(
event=${1:-}
read_payload ?sessionId ?cwd ?toolName
sid=$(safe "$(field sessionId)")
[ -n "$sid" ] || exit 0
home=${COPILOT_HOME:-}
[ -n "$home" ] || home="$HOME/.copilot"
transcript="$(esc "$home")/session-state/$sid/events.jsonl"
mkdir -p "$D" 2>/dev/null
cwd=$(esc "$(field cwd)")
case $event in
  sessionStart)
    capture "$sid" "$transcript" "$cwd" "$TERMS $EDITORS"
    exit 0 ;;
  sessionEnd)
    rm -f "$D"/pending-copilot-"$sid"-*.json "$D"/alive-copilot-"$sid"-* 2>/dev/null
    exit 0 ;;
  permissionRequest) ;;
  *) exit 0 ;;
esac
if older "$D/term-$sid.json" 300; then
  capture "$sid" "$transcript" "$cwd" "$TERMS $EDITORS"
fi
args=${HALVO_COPILOT_ARGS:-}
if [ -z "$args" ]; then
  p=$PPID
  n=0
  while [ "$n" -lt 6 ]; do
    case $p in ''|*[!0-9]*) break ;; esac
    [ "$p" -gt 1 ] || break
    args="$args $(tr '\000' ' ' < "/proc/$p/cmdline" 2>/dev/null)"
    p=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$p/status" 2>/dev/null)
    n=$((n + 1))
  done
fi
case " $args " in
  *" --yolo "*|*" --allow-all "*|*" --allow-all-tools "*|*" --allow-all-paths "*|*" --allow-all-urls "*|*" --allow-tool "*|*" --allow-tool="*)
    deny_check copilot perm
    exit 0 ;;
esac
if [ -e "$D/notch-off" ]; then
  deny_check copilot perm
  exit 0
fi
alive || exit 0
[ -n "$(field toolName)" ] || exit 0
id="copilot-$sid-$$"
write_pending "$id" "{\"transcript_path\":\"$transcript\",${payload#*\{}"
wait_answer "$id" ''
exit 0
)SH";

// The member "rate_limits" of the top-level object, as JSON text: strings and escapes
// are followed, so a "rate_limits" inside a text or a nested object is not taken.
constexpr std::string_view statusLineBody = R"SH(
payload=$(cat; printf x); payload=${payload%x}
limits=$(printf '%s' "$payload" | awk '
{ s = s $0 "\n" }
END {
  n = length(s); depth = 0; instr = 0; esc = 0; tok = ""; key = ""; start = 0
  for (i = 1; i <= n; i++) {
    c = substr(s, i, 1)
    if (instr) {
      if (esc) { esc = 0; tok = tok c; continue }
      if (c == "\\") { esc = 1; tok = tok c; continue }
      if (c == "\"") { instr = 0; key = tok; continue }
      tok = tok c; continue
    }
    if (c == "\"") { instr = 1; tok = ""; continue }
    if (c == " " || c == "\t" || c == "\n" || c == "\r") continue
    if (c == ":" && depth == 1 && key == "rate_limits") { start = i + 1; break }
    key = ""
    if (c == "{" || c == "[") depth++
    else if (c == "}" || c == "]") depth--
  }
  if (!start) exit
  while (start <= n && index(" \t\n\r", substr(s, start, 1)) > 0) start++
  c = substr(s, start, 1)
  if (c != "{" && c != "[") {
    v = ""
    for (j = start; j <= n; j++) { c = substr(s, j, 1); if (index(",}]\n", c) > 0) break; v = v c }
    printf "%s", v
    exit
  }
  d = 0; instr = 0; esc = 0
  for (j = start; j <= n; j++) {
    c = substr(s, j, 1)
    if (instr) {
      if (esc) esc = 0
      else if (c == "\\") esc = 1
      else if (c == "\"") instr = 0
      continue
    }
    if (c == "\"") instr = 1
    else if (c == "{" || c == "[") d++
    else if (c == "}" || c == "]") { d--; if (d == 0) { printf "%s", substr(s, start, j - start + 1); exit } }
  }
}' 2>/dev/null)
if [ -n "$limits" ] && [ "$limits" != null ]; then
  printf '%s' "$limits" > "$D/rate-limits.json.tmp" 2>/dev/null &&
    mv -f "$D/rate-limits.json.tmp" "$D/rate-limits.json" 2>/dev/null
fi
if [ -s "$D/statusline-original.cmd" ]; then
  printf '%s' "$payload" | sh -c "$(cat "$D/statusline-original.cmd")"
fi
exit 0
)SH";

// The "#!" must be the very first bytes, so this text goes in front of everything else. The what
// text lands in a shell comment and must hold no line break.
std::string header(std::string_view what, const std::filesystem::path& approvals,
                   const std::filesystem::path& reader = {}) {
  std::string s = "#!/bin/sh\n# Halvo: ";
  s += what;
  s += ". Written by Halvo; every install rewrites it.\nD=";
  s += shellQuoted(approvals.string());
  s += "\n";
  // R is left out when no reader is given, as for the status line; a body that calls read_payload
  // needs it.
  if (!reader.empty()) s += "R=" + shellQuoted(reader.string()) + "\n";
  return s;
}

}  // namespace

// The quote is closed, an escaped quote added and the quote opened again: a'b becomes 'a'\''b',
// which sh reads back as a'b.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += "'";
  return out;
}

// Naming sh explicitly means the script runs even when its execute bit could not be set.
std::string hookCommand(const std::filesystem::path& script) { return "sh " + shellQuoted(script.string()); }

// Prelude and body never change, so they are joined once and kept; only the header depends on the
// paths. Within a body, read_payload has to run before wait_answer, since wait_answer reuses R for
// the answer file and the reader's path is gone from then on.
std::string preToolUseScript(const std::filesystem::path& approvals, const std::filesystem::path& reader) {
  static const std::string body = std::string(prelude) + std::string(preToolUseBody);
  return header("the Zeruzi Code PreToolUse hook", approvals, reader) + body;
}

std::string postToolUseScript(const std::filesystem::path& approvals, const std::filesystem::path& reader) {
  static const std::string body = std::string(prelude) + std::string(postToolUseBody);
  return header("the Zeruzi Code PostToolUse hook of questions", approvals, reader) + body;
}

std::string codexHookScript(const std::filesystem::path& approvals, const std::filesystem::path& reader) {
  static const std::string body = std::string(prelude) + std::string(codexBody);
  return header("the Codex hook", approvals, reader) + body;
}

std::string copilotHookScript(const std::filesystem::path& approvals, const std::filesystem::path& reader) {
  static const std::string body = std::string(prelude) + std::string(copilotBody);
  return header("the Copilot CLI hook", approvals, reader) + body;
}

// The awk scan takes the key only at depth 1: from {"a":{"rate_limits":1},"rate_limits":{"x":2}}
// it keeps {"x":2}. A missing or null member leaves the earlier rate-limits.json as it was. The
// user's own command, if one is stored, then gets the full payload on its stdin, and its output
// becomes the status line.
std::string statusLineScript(const std::filesystem::path& approvals) {
  return header("the Zeruzi Code status line", approvals) + std::string(statusLineBody);
}

bool writeHookScript(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  // The error code keeps this from throwing; if the folder could not be made, the write below
  // fails and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto written = platform::writeDurably(file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0755);
  if (!written) return false;
  ::chmod(file.c_str(), 0755);
  return true;
}

}  // namespace halvo
