#include "features/agents/TeamDenyResponder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/Log.hpp"

namespace halvo {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct TeamDenyResponder::Shared {
  std::mutex lock;  // guards `rules`
  std::vector<TeamRule> rules;
  // Held by each pass the lane runs: the responder going, or its watch, waits for it.
  std::mutex passLock;
  bool alive = true;  // under passLock
  int fd = -1;        // the watched inotify descriptor, under passLock; -1 when none
};

namespace {

constexpr std::string_view kCheckPrefix = "denycheck-";
constexpr std::string_view kCheckSuffix = ".json";
constexpr std::string_view kAnswerPrefix = "denyresp-";
constexpr std::size_t kProjectMaxChars = 200;

// The whole file, unless it is a link, not a plain file, too large or unreadable.
std::optional<std::string> readCheck(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Every check is read whole, however large: a call left unread would pass a never-allow
  // rule. Only a plain file is read (a pipe would hold the lane, a link points elsewhere).
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == data.size()) out = std::move(data);
  }
  ::close(fd);
  return out;
}

std::string_view agentWord(AgentKind agent) {
  switch (agent) {
    case AgentKind::zeruziCode: return "Zeruzi";
    case AgentKind::codex: return "Codex";
    case AgentKind::copilot: return "Copilot";
  }
  return "Zeruzi";
}

}  // namespace

TeamDenyResponder::TeamDenyResponder(fs::path directory, platform::RunLoop& lane, platform::Executor& main,
                                     std::function<void(const std::string&)> log)
    : directory_(std::move(directory)), lane_(lane), main_(main), log_(std::move(log)), shared_(std::make_shared<Shared>()) {
  if (!log_) log_ = [](const std::string& line) { platform::Log::line(line); };
}

TeamDenyResponder::~TeamDenyResponder() {
  {
    std::lock_guard guard(shared_->passLock);
    shared_->alive = false;
  }
  stop();
}

void TeamDenyResponder::setRules(const std::vector<TeamRule>& rules) {
  std::vector<TeamRule> deny;
  for (const auto& r : rules)
    if (r.action == TeamRule::Action::deny) deny.push_back(r);
  std::lock_guard guard(shared_->lock);
  shared_->rules = std::move(deny);
}

void TeamDenyResponder::passOnLane(TeamDenyResponder* self, const std::shared_ptr<Shared>& shared, int watchedFd) {
  // Only the handler's own share is touched before the alive check: a handler that runs as
  // the responder goes finds it gone, and a live one keeps the destructor waiting meanwhile.
  std::lock_guard guard(shared->passLock);
  if (!shared->alive) return;
  if (watchedFd >= 0) {
    // A watch that stop() already took away reads nothing more.
    if (shared->fd != watchedFd) return;
    char buf[4096];
    while (::read(watchedFd, buf, sizeof buf) > 0) {
    }
  }
  self->answerPending(self->lane_.clock().wallNow());
}

void TeamDenyResponder::start() {
  if (running()) return;
  std::error_code ec;
  fs::create_directories(directory_, ec);
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd >= 0 && ::inotify_add_watch(fd, directory_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    const int err = errno;
    ::close(fd);
    fd = -1;
    errno = err;
  }
  auto shared = shared_;  // the handlers keep the lock they take alive
  if (fd < 0) {
    log_("Halvo team: couldn't watch " + directory_.string() + " (errno " + std::to_string(errno) +
         "); answering deny checks once a second instead");
  } else {
    {
      std::lock_guard guard(shared_->passLock);
      shared_->fd = fd;
    }
    watch_ = lane_.watch(fd, platform::FdEvent::readable, [this, shared, fd](unsigned) { passOnLane(this, shared, fd); });
  }
  firstPass_ = lane_.after(platform::Clock::Duration::zero(), [this, shared] { passOnLane(this, shared, -1); });
  poll_ = lane_.every(kPollEvery, [this, shared] { passOnLane(this, shared, -1); });
}

void TeamDenyResponder::stop() {
  poll_.cancel();
  poll_ = {};
  firstPass_.cancel();
  firstPass_ = {};
  int fd;
  {
    std::lock_guard guard(shared_->passLock);
    fd = std::exchange(shared_->fd, -1);
  }
  watch_.reset();
  if (fd >= 0) ::close(fd);
}

std::optional<DenyCheckName> TeamDenyResponder::parseCheckName(const std::string& fileName) {
  if (!fileName.starts_with(kCheckPrefix) || !fileName.ends_with(kCheckSuffix) ||
      fileName.size() <= kCheckPrefix.size() + kCheckSuffix.size())
    return std::nullopt;
  const std::string key = fileName.substr(kCheckPrefix.size(), fileName.size() - kCheckPrefix.size() - kCheckSuffix.size());
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= key.size() && parts.size() < 3) {
    std::size_t dash = parts.size() == 2 ? std::string::npos : key.find('-', at);
    if (dash == std::string::npos) dash = key.size();
    if (dash > at) parts.push_back(key.substr(at, dash - at));
    at = dash + 1;
  }
  if (parts.size() != 3 || parts[2].empty()) return std::nullopt;
  if (parts[1] != "pre" && parts[1] != "perm") return std::nullopt;
  AgentKind agent;
  if (parts[0] == "zeruzi") agent = AgentKind::zeruziCode;
  else if (parts[0] == "codex") agent = AgentKind::codex;
  else if (parts[0] == "copilot") agent = AgentKind::copilot;
  else return std::nullopt;
  return DenyCheckName{agent, parts[1], key};
}

std::optional<TeamDenyResponder::Hit> TeamDenyResponder::firstDenyingRule(const std::string& payload,
                                                                          const std::vector<TeamRule>& rules) {
  const json p = json::parse(payload, nullptr, false);
  if (!p.is_object()) return std::nullopt;
  auto member = [&](const char* a, const char* b) -> const json* {
    if (auto it = p.find(a); it != p.end()) return &*it;
    if (auto it = p.find(b); it != p.end()) return &*it;
    return nullptr;
  };
  const json* tool = member("tool_name", "toolName");
  if (!tool || !tool->is_string()) return std::nullopt;
  const std::string name = tool->get<std::string>();
  if (name.empty() || name == "AskUserQuestion") return std::nullopt;
  const json* input = member("tool_input", "toolInput");
  TeamSubject subject = TeamRules::subject(name, input && input->is_object() ? input : nullptr);
  auto rule = TeamRules::firstDenying(subject, rules);
  if (!rule) return std::nullopt;
  return Hit{std::move(*rule), std::move(subject)};
}

std::string TeamDenyResponder::denyOutput(AgentKind agent, const std::string& phase, const TeamRule& rule) {
  std::string reason = "Denied by your team's rule: ";
  reason += TeamRules::describe(rule);
  json out;
  if (phase == "perm" && agent == AgentKind::codex)
    out = {{"hookSpecificOutput",
            {{"hookEventName", "PermissionRequest"}, {"decision", {{"behavior", "deny"}, {"message", reason}}}}}};
  else if (phase == "perm" && agent == AgentKind::copilot)
    out = {{"behavior", "deny"}, {"message", reason}};
  else
    out = {{"hookSpecificOutput",
            {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"}, {"permissionDecisionReason", reason}}}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string TeamDenyResponder::projectOf(const std::string& payload) {
  const json p = json::parse(payload, nullptr, false);
  std::string cwd;
  if (p.is_object())
    if (auto it = p.find("cwd"); it != p.end() && it->is_string()) cwd = it->get<std::string>();
  while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
  const auto slash = cwd.rfind('/');
  std::string last = TeamRules::trimmed(slash == std::string::npos ? cwd : cwd.substr(slash + 1));
  if (last.empty() || last == "session") return "unknown";
  return TeamRules::firstCharacters(last, kProjectMaxChars);
}

void TeamDenyResponder::answerPending(platform::Clock::WallTime now) {
  std::error_code ec;
  // Only the names that can be ours are kept: a busy folder holds many other files.
  std::vector<std::string> names;
  {
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name.starts_with(kAnswerPrefix) || name.starts_with(kCheckPrefix)) names.emplace_back(name);
    }
    ::closedir(dir);
  }
  std::vector<TeamRule> rules;
  {
    std::lock_guard guard(shared_->lock);
    rules = shared_->rules;
  }
  for (const auto& name : names) {
    const fs::path file = directory_ / name;
    if (name.starts_with(kAnswerPrefix)) {
      struct stat st {};
      const bool known = ::lstat(file.c_str(), &st) == 0;
      const auto modified = platform::Clock::WallTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec));
      if (!known || now - modified > kAnswerKeep) fs::remove(file, ec);
      continue;
    }
    auto check = parseCheckName(name);
    if (!check) continue;
    const fs::path answer = directory_ / (std::string(kAnswerPrefix) + check->key);
    if (fs::exists(fs::symlink_status(answer, ec))) continue;
    std::string bytes;
    if (auto payload = readCheck(file)) {
      if (auto hit = firstDenyingRule(*payload, rules)) {
        bytes = denyOutput(check->agent, check->phase, hit->rule);
        ApprovalLogEvent event;
        event.at = static_cast<std::int64_t>(std::llround(
            std::chrono::duration<double, std::milli>(now.time_since_epoch()).count()));
        event.agent = check->agent;
        event.project = projectOf(*payload);
        event.kind = hit->subject.kind;
        event.outcome = ApprovalLogEvent::Outcome::denied;
        event.by = ApprovalLogEvent::By::rule;
        event.ruleId = hit->rule.id;
        log_("Halvo: team rule " + hit->rule.id + " denied a " + std::string(agentWord(check->agent)) +
             " tool call (outside the notch's prompts)");
        if (auto handler = onDenied) main_.post([handler, event] { handler(event); });
      }
    }
    const fs::path temp = directory_ / (".tmp-" + check->key);
    {
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
      bool ok = fd >= 0;
      std::string why = ok ? std::string() : std::error_code(errno, std::generic_category()).message();
      if (ok && !bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ok = false;
        why = std::error_code(errno, std::generic_category()).message();
      }
      if (fd >= 0) ::close(fd);
      if (ok) {
        fs::remove(answer, ec);
        fs::rename(temp, answer, ec);
        if (ec) {
          ok = false;
          why = ec.message();
          fs::remove(temp, ec);
        }
      }
      if (!ok) log_("Halvo team: couldn't answer the deny check " + check->key + ": " + why + "; the hook passes");
    }
    fs::remove(file, ec);
  }
}

}  // namespace halvo
