/*
 * Writes the hook scripts and merges the entries that call them into the agents' settings, finds
 * those entries again and takes them out. An install writes its script first, then reads the
 * settings, changes the JSON in memory and writes it back, so no entry is added for a script that
 * could not be written. Entries are told apart by a piece of the script's path in their command,
 * which lets an install replace its earlier entry instead of adding a second. Settings that are
 * not a JSON object stop an install, while the matching uninstall has nothing to remove there and
 * reports success.
 */
#include "features/agents/AgentHooks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <system_error>

#include "features/agents/AgentSettingsJson.hpp"
#include "features/agents/HookScripts.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"

namespace halvo {

using nlohmann::json;

namespace {

// A whole day (24 x 3,600), because a permission hook waits for a person;
// refreshAgentHooksAtLaunch also takes any other installed value as a reason to reinstall.
constexpr long long approvalTimeout = 86'400;  // seconds
// These marks are searched for inside the installed commands. They have to agree with the folder
// and file names the installers use: with a mark that no longer matches, an install would leave
// the earlier entry and add another beside it.
constexpr std::string_view preMark = "Halvo/approvals/pretooluse.sh";
constexpr std::string_view postMark = "Halvo/approvals/posttooluse.sh";
constexpr std::string_view eventsMark = "Halvo/zeruzi-events.jsonl";
constexpr std::string_view codexMark = "Halvo/approvals/codex-hook.sh";
constexpr std::string_view copilotMark = "copilot-hook.sh";

void refuseInvalid(const std::filesystem::path& file) {
  platform::Log::line("Halvo agents: " + file.string() +
                      " is not a JSON object, so the hooks were not installed and the file was left as it is");
}

json commandEntry(const std::string& command, long long timeout) {
  return json{{"type", "command"}, {"command", command}, {"timeout", timeout}};
}

// Drops the marked entries of a list of objects, keeping the order of the others.
json withoutMarked(const json& list, std::string_view mark, const char* key = "command") {
  json out = json::array();
  for (const auto& e : list)
    if (!entryHasMark(e, mark, key)) out.push_back(e);
  return out;
}

// Dropping the marked entries before adding the new one keeps repeated installs at a single entry,
// placed after the user's own. A value under the event that is not a list of objects gives way to
// a fresh list.
void replaceEntry(json& hooks, const char* event, std::string_view mark, json entry) {
  json list = hooks.contains(event) && isListOfObjects(hooks[event]) ? withoutMarked(hooks[event], mark) : json::array();
  list.push_back(std::move(entry));
  hooks[event] = std::move(list);
}

// Removes the marked entries of one event list; the member goes when none is left.
void removeEntries(json& hooks, const std::string& event, std::string_view mark, const char* key = "command") {
  auto it = hooks.find(event);
  if (it == hooks.end() || !isListOfObjects(*it)) return;
  // The filtered list is a copy, so erasing or overwriting the member below cannot pull it away; a
  // value that is not a list of objects was left untouched above.
  json list = withoutMarked(*it, mark, key);
  if (list.empty()) hooks.erase(event);
  else hooks[event] = std::move(list);
}

// Whether a file holding {"hooks": {event: [entries...]}} has an entry that `marked` accepts.
bool anyMarkedEntry(const std::filesystem::path& file, const std::function<bool(const json&)>& marked) {
  // Looks through the lists of all events, not just those the installers write, and skips the ones
  // of another shape. A file that is missing or not an object counts as having no entry.
  auto read = readSettingsFile(file);
  if (read.state != SettingsRead::State::object) return false;
  const json& f = jsonOf(read.object);
  auto hooks = f.find("hooks");
  if (hooks == f.end() || !hooks->is_object()) return false;
  for (const auto& [event, list] : hooks->items()) {
    if (!isListOfObjects(list)) continue;
    for (const auto& e : list)
      if (marked(e)) return true;
  }
  return false;
}

bool executable(const char* path) {
  // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
  // because a folder can pass the X_OK check too.
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

bool present(const std::filesystem::path& p) {
  // With an error code the check does not throw: a path that cannot be examined counts as absent.
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace

// --- Zeruzi Code ---

bool writeZeruziApprovalScripts(const AgentPaths& paths) {
  // Both scripts are attempted before the results are joined, so a failure of the first does not
  // keep the second from being written.
  const auto dir = paths.approvalsFolder();
  const bool pre = writeHookScript(dir / "pretooluse.sh", preToolUseScript(dir, paths.payloadReader));
  const bool post = writeHookScript(dir / "posttooluse.sh", postToolUseScript(dir, paths.payloadReader));
  return pre && post;
}

bool isZeruziApprovalHookInstalled(const AgentPaths& paths) {
  // PreToolUse alone decides: a PostToolUse entry left by itself does not count as installed.
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state != SettingsRead::State::object) return false;
  const json& s = jsonOf(read.object);
  auto hooks = s.find("hooks");
  if (hooks == s.end() || !hooks->is_object()) return false;
  auto pre = hooks->find("PreToolUse");
  if (pre == hooks->end() || !isListOfObjects(*pre)) return false;
  for (const auto& e : *pre)
    if (entryHasMark(e, preMark)) return true;
  return false;
}

std::optional<long long> installedApprovalHookTimeout(const AgentPaths& paths) {
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state != SettingsRead::State::object) return std::nullopt;
  const json& s = jsonOf(read.object);
  auto hooks = s.find("hooks");
  if (hooks == s.end() || !hooks->is_object()) return std::nullopt;
  auto pre = hooks->find("PreToolUse");
  if (pre == hooks->end() || !isListOfObjects(*pre)) return std::nullopt;
  // The time-out sits one level below the event's entry, on the command in its own "hooks" list.
  // The first command with the mark settles the result; one without a whole-number time-out gives
  // nothing, just as a missing hook does, and the launch refresh then reinstalls.
  for (const auto& e : *pre) {
    auto list = e.find("hooks");
    if (list == e.end() || !isListOfObjects(*list)) continue;
    for (const auto& h : *list) {
      auto c = h.find("command");
      if (c == h.end() || !c->is_string() || c->get_ref<const std::string&>().find(preMark) == std::string::npos) continue;
      auto t = h.find("timeout");
      if (t != h.end() && t->is_number_integer()) return t->get<long long>();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool installZeruziApprovalHooks(const AgentPaths& paths) {
  if (!writeZeruziApprovalScripts(paths)) return false;
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state == SettingsRead::State::invalid) {
    refuseInvalid(paths.zeruziSettings());
    return false;
  }
  // s refers into read.object, so the changes made through it are what writeSettingsFile gets at
  // the end; the other members of the settings go back with it.
  json& s = jsonOf(read.object);
  json hooks = s.contains("hooks") && s["hooks"].is_object() ? s["hooks"] : json::object();
  const auto dir = paths.approvalsFolder();
  // AskUserQuestion is matched before and after the tool runs. The first hook may wait the whole
  // day for an answer, while the second gets 10 s.
  replaceEntry(hooks, "PreToolUse", preMark,
               json{{"matcher", "Bash|Edit|Write|MultiEdit|NotebookEdit|WebFetch|WebSearch|AskUserQuestion"},
                    {"hooks", json::array({commandEntry(hookCommand(dir / "pretooluse.sh"), approvalTimeout)})}});
  replaceEntry(hooks, "PostToolUse", postMark,
               json{{"matcher", "AskUserQuestion"},
                    {"hooks", json::array({commandEntry(hookCommand(dir / "posttooluse.sh"), 10)})}});
  s["hooks"] = std::move(hooks);
  return writeSettingsFile(paths.zeruziSettings(), read.object, paths.zeruziBackup());
}

bool uninstallZeruziApprovalHooks(const AgentPaths& paths) {
  // Missing or unreadable settings hold no entry that could be taken out, so this is success and
  // nothing is written.
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state != SettingsRead::State::object) return true;
  json& s = jsonOf(read.object);
  if (!s.contains("hooks") || !s["hooks"].is_object()) return true;
  json hooks = s["hooks"];
  removeEntries(hooks, "PreToolUse", preMark);
  removeEntries(hooks, "PostToolUse", postMark);
  // An emptied "hooks" member is removed rather than left behind as an empty object.
  if (hooks.empty()) s.erase("hooks");
  else s["hooks"] = std::move(hooks);
  return writeSettingsFile(paths.zeruziSettings(), read.object, paths.zeruziBackup());
}

std::string zeruziEventsCommand(const AgentPaths& paths) {
  // The braces send all three outputs through one append, giving for example "1700000000 {...}" as
  // the line that AgentEvents::parseLine splits at its first blank. The path has to contain
  // eventsMark, or isZeruziEventsHookInstalled would miss the entry and each install would append
  // another.
  return "{ printf '%s ' \"$(date +%s)\"; cat; echo; } >> " + shellQuoted(paths.eventsFile().string());
}

bool isZeruziEventsHookInstalled(const AgentPaths& paths) {
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state != SettingsRead::State::object) return false;
  const json& s = jsonOf(read.object);
  auto hooks = s.find("hooks");
  if (hooks == s.end() || !hooks->is_object()) return false;
  auto list = hooks->find("Notification");
  // An array is enough here, unlike the approval lists: installZeruziEventsHook keeps whatever
  // elements the user's list has and adds its own at the end.
  if (list == hooks->end() || !list->is_array()) return false;
  for (const auto& e : *list)
    if (entryHasMark(e, eventsMark)) return true;
  return false;
}

bool installZeruziEventsHook(const AgentPaths& paths) {
  // An entry already there is left as it is, so a changed command does not reach settings that
  // hold the older one.
  if (isZeruziEventsHookInstalled(paths)) return true;
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state == SettingsRead::State::invalid) {
    refuseInvalid(paths.zeruziSettings());
    return false;
  }
  json& s = jsonOf(read.object);
  json hooks = s.contains("hooks") && s["hooks"].is_object() ? s["hooks"] : json::object();
  json list = hooks.contains("Notification") && hooks["Notification"].is_array() ? hooks["Notification"] : json::array();
  list.push_back(json{{"hooks", json::array({json{{"type", "command"}, {"command", zeruziEventsCommand(paths)}}})}});
  hooks["Notification"] = std::move(list);
  s["hooks"] = std::move(hooks);
  return writeSettingsFile(paths.zeruziSettings(), read.object, paths.zeruziBackup());
}

// --- usage bridge ---

namespace UsageBridge {

namespace {
constexpr std::string_view statusMark = "Halvo/approvals/statusline.sh";

// Tells the bridge's own status line from the user's. A missing, null or differently shaped value
// is not ours.
bool isOurs(const json& statusLine) {
  if (!statusLine.is_object()) return false;
  auto c = statusLine.find("command");
  return c != statusLine.end() && c->is_string() && c->get_ref<const std::string&>().find(statusMark) != std::string::npos;
}

bool writeText(const std::filesystem::path& file, const std::string& text) {
  // Mode 0600 keeps the saved copy of the user's setting readable by its owner alone.
  return static_cast<bool>(platform::writeDurably(
      file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600));
}

void removeFiles(const AgentPaths& paths) {
  // Errors are ignored because any of these files may be absent. The script itself stays in the
  // folder.
  std::error_code ec;
  for (const char* name : {"statusline-original.cmd", "statusline-original.json", "rate-limits.json"})
    std::filesystem::remove(paths.approvalsFolder() / name, ec);
}
}  // namespace

bool install(const AgentPaths& paths) {
  const auto dir = paths.approvalsFolder();
  if (!writeHookScript(dir / "statusline.sh", statusLineScript(dir))) return false;
  auto read = readSettingsFile(paths.zeruziSettings());
  if (read.state == SettingsRead::State::invalid) {
    refuseInvalid(paths.zeruziSettings());
    return false;
  }
  json& s = jsonOf(read.object);
  // Saving happens just for a line that is not ours; without that test a second install would
  // overwrite the user's saved line with the bridge's own.
  if (s.contains("statusLine") && !isOurs(s["statusLine"])) {
    // The user's status line is kept whole, with or without a text command; without a
    // saved copy it is not replaced, so it can always be put back.
    const json& mine = s["statusLine"];
    // The replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    if (!writeText(dir / "statusline-original.json", mine.dump(-1, ' ', false, json::error_handler_t::replace))) return false;
    const auto c = mine.is_object() ? mine.find("command") : mine.end();
    // The command is also kept as plain text beside the JSON. A line without a text command gives
    // an empty file, which also replaces the text of an earlier save.
    const std::string command = mine.is_object() && c != mine.end() && c->is_string() ? c->get<std::string>() : std::string();
    if (!writeText(dir / "statusline-original.cmd", command)) return false;
  }
  s["statusLine"] = json{{"type", "command"}, {"command", hookCommand(dir / "statusline.sh")}, {"padding", 0}};
  return writeSettingsFile(paths.zeruziSettings(), read.object, paths.zeruziBackup());
}

bool uninstall(const AgentPaths& paths) {
  auto read = readSettingsFile(paths.zeruziSettings());
  // A status line the user has set since then, or none at all, is left alone; the saved copies no
  // longer serve and go.
  if (read.state != SettingsRead::State::object || !isOurs(jsonOf(read.object).value("statusLine", json()))) {
    removeFiles(paths);
    return true;
  }
  json& s = jsonOf(read.object);
  auto saved = readSettingsFile(paths.approvalsFolder() / "statusline-original.json");
  // The saved object is put back whole. Without one, as when the user had no status line before,
  // the member is removed.
  if (saved.state == SettingsRead::State::object) s["statusLine"] = jsonOf(saved.object);
  else s.erase("statusLine");
  const bool ok = writeSettingsFile(paths.zeruziSettings(), read.object, paths.zeruziBackup());
  removeFiles(paths);
  return ok;
}

}  // namespace UsageBridge

// --- Codex ---

bool isCodexPresent(const AgentPaths& paths) {
  return present(paths.homeDirectory / ".codex") || executable("/opt/homebrew/bin/codex") ||
         executable("/usr/local/bin/codex");
}

bool writeCodexHookScript(const AgentPaths& paths) {
  const auto dir = paths.approvalsFolder();
  return writeHookScript(dir / "codex-hook.sh", codexHookScript(dir, paths.payloadReader));
}

bool installCodexHooks(const AgentPaths& paths) {
  // An absent Codex is success: there is nothing to hook, and no script is written.
  if (!isCodexPresent(paths)) return true;
  if (!writeCodexHookScript(paths)) return false;
  auto read = readSettingsFile(paths.codexHooksFile());
  if (read.state == SettingsRead::State::invalid) {
    refuseInvalid(paths.codexHooksFile());
    return false;
  }
  if (!present(paths.codexHooksFile().parent_path())) return false;  // ~/.codex is Codex's to make
  json& f = jsonOf(read.object);
  json hooks = f.contains("hooks") && f["hooks"].is_object() ? f["hooks"] : json::object();
  const std::string command = hookCommand(paths.approvalsFolder() / "codex-hook.sh");
  struct Event {
    const char* name;
    long long timeout;
    const char* status;
  };
  // One command serves all four events. PermissionRequest alone gets the day-long limit and a
  // status text, as it waits for a person; the others have to finish within 20 or 30 s.
  for (const Event& e : {Event{"SessionStart", 20, nullptr}, Event{"PreToolUse", 30, nullptr},
                         Event{"PermissionRequest", approvalTimeout, "Answer on the Halvo notch"},
                         Event{"Stop", 20, nullptr}}) {
    json c = commandEntry(command, e.timeout);
    if (e.status) c["statusMessage"] = e.status;
    replaceEntry(hooks, e.name, codexMark, json{{"hooks", json::array({c})}});
  }
  f["hooks"] = std::move(hooks);
  return writeSettingsFile(paths.codexHooksFile(), read.object);
}

bool codexHookStatus(const AgentPaths& paths) {
  return anyMarkedEntry(paths.codexHooksFile(), [](const json& e) { return entryHasMark(e, codexMark); });
}

bool uninstallCodexHooks(const AgentPaths& paths) {
  auto read = readSettingsFile(paths.codexHooksFile());
  if (read.state != SettingsRead::State::object) return true;
  json& f = jsonOf(read.object);
  if (!f.contains("hooks") || !f["hooks"].is_object()) return true;
  json hooks = f["hooks"];
  // The names are gathered first because removeEntries may erase a member, which would break a
  // running loop over hooks. Going through all events also finds marked entries under names the
  // installer does not use.
  std::vector<std::string> events;
  for (const auto& [event, list] : hooks.items()) events.push_back(event);
  for (const auto& event : events) removeEntries(hooks, event, codexMark);
  if (hooks.empty()) f.erase("hooks");
  else f["hooks"] = std::move(hooks);
  return writeSettingsFile(paths.codexHooksFile(), read.object);
}

// --- Copilot CLI ---

namespace CopilotCLIHook {

bool isPresent(const AgentPaths& paths) {
  return present(paths.copilotHome) || executable("/opt/homebrew/bin/copilot") || executable("/usr/local/bin/copilot");
}

bool writeScript(const std::filesystem::path& script, const std::filesystem::path& reader) {
  return writeHookScript(script, copilotHookScript(script.parent_path(), reader));
}

bool install(const AgentPaths& paths) {
  std::error_code ec;
  // The folder decides here, not isPresent: with the program on disk but no folder, nothing is
  // installed and the result is still success.
  if (!std::filesystem::is_directory(paths.copilotHome, ec)) return true;
  const auto script = paths.approvalsFolder() / "copilot-hook.sh";
  if (!writeScript(script, paths.payloadReader)) return false;
  std::filesystem::create_directories(paths.copilotDefinition().parent_path(), ec);
  const std::string base = hookCommand(script);
  // The event's name is added as an argument, so one script can serve three events: the command
  // ends in "sessionStart", "permissionRequest" or "sessionEnd". The keys "bash" and "timeoutSec"
  // differ from those of the other agents, which is why status looks at "bash".
  auto entry = [&](const char* event, long long timeout) {
    return json::array({json{{"type", "command"}, {"bash", base + " " + event}, {"timeoutSec", timeout}}});
  };
  // The definition is built anew and not merged, so whatever the file held before is replaced;
  // uninstall can therefore delete the file as a whole.
  JsonObject def;
  jsonOf(def) = json{{"version", 1},
                   {"hooks", json{{"sessionStart", entry("sessionStart", 20)},
                                  {"permissionRequest", entry("permissionRequest", approvalTimeout)},
                                  {"sessionEnd", entry("sessionEnd", 20)}}}};
  return writeSettingsFile(paths.copilotDefinition(), def);
}

bool status(const AgentPaths& paths) {
  return anyMarkedEntry(paths.copilotDefinition(), [](const json& c) {
    auto b = c.find("bash");
    return b != c.end() && b->is_string() && b->get_ref<const std::string&>().find(copilotMark) != std::string::npos;
  });
}

bool uninstall(const AgentPaths& paths) {
  // A definition without our script in it is not deleted and counts as already uninstalled.
  if (!status(paths)) return true;
  std::error_code ec;
  return std::filesystem::remove(paths.copilotDefinition(), ec) && !ec;
}

}  // namespace CopilotCLIHook

bool anyAgentHookInstalled(const AgentPaths& paths) {
  // The events hook and the status line do not count, since neither carries an approval.
  return isZeruziApprovalHookInstalled(paths) || codexHookStatus(paths) || CopilotCLIHook::status(paths);
}

bool refreshAgentHooksAtLaunch(const AgentPaths& paths) {
  if (!isZeruziApprovalHookInstalled(paths)) return false;
  (void)writeZeruziApprovalScripts(paths);
  // An absent time-out also differs from 86,400, so a hook without one is reinstalled. When the
  // value matches, the scripts alone have been renewed and these entries stay untouched.
  if (installedApprovalHookTimeout(paths) != approvalTimeout) (void)installZeruziApprovalHooks(paths);
  (void)UsageBridge::install(paths);
  (void)installCodexHooks(paths);
  (void)CopilotCLIHook::install(paths);
  return true;
}

bool installAllAgentHooks(const AgentPaths& paths) {
  const bool zeruzi = installZeruziApprovalHooks(paths);
  // Answering stands on the approval hooks alone: each of the others runs whatever came
  // before it, and what it could not write is its own to say.
  (void)installZeruziEventsHook(paths);
  (void)UsageBridge::install(paths);
  (void)installCodexHooks(paths);
  (void)CopilotCLIHook::install(paths);
  return zeruzi;
}

bool removeAllAgentHooks(const AgentPaths& paths) {
  // The results are collected first and joined at the end, so one agent's failure does not stop
  // the removal for the next. The usage bridge's result does not enter into it.
  const bool zeruzi = uninstallZeruziApprovalHooks(paths);
  (void)UsageBridge::uninstall(paths);
  const bool codex = uninstallCodexHooks(paths);
  const bool copilot = CopilotCLIHook::uninstall(paths);
  return zeruzi && codex && copilot;
}

}  // namespace halvo
