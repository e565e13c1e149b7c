#include "platform/OwnerAuthentication.hpp"

#include <pwd.h>
#include <security/pam_appl.h>
#include <shadow.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace halvo::platform {

namespace {

void wipeText(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

struct Conversation {
  const std::string* password;
  bool asked = false;
  std::vector<std::string> said;
};

void freeReplies(pam_response* replies, int count) {
  for (int i = 0; i < count; ++i) {
    if (char* r = replies[i].resp) {
      std::memset(r, 0, std::strlen(r));
      std::free(r);
    }
  }
  std::free(replies);
}

// Hands the typed password to every hidden prompt. A visible prompt would ask for
// something we were not given (a user name is passed up front), so it ends the talk.
int converse(int count, const pam_message** messages, pam_response** out, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* talk = static_cast<Conversation*>(data);
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        talk->asked = true;
        replies[i].resp = strdup(talk->password->c_str());
        if (!replies[i].resp) {
          freeReplies(replies, count);
          return PAM_BUF_ERR;
        }
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        if (messages[i]->msg && *messages[i]->msg) talk->said.emplace_back(messages[i]->msg);
        break;
      default:
        freeReplies(replies, count);
        return PAM_CONV_ERR;
    }
  }
  *out = replies;
  return PAM_SUCCESS;
}

void noFailDelay(int, unsigned, void*) {}

// PAM's messages in one line; a module that says the same thing again says it once.
std::string joinedSaid(const std::vector<std::string>& said) {
  std::string out;
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (std::find(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(i), said[i]) != said.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    out += (out.empty() ? "" : " ") + said[i];
  }
  return out;
}

}  // namespace

std::string OwnerCheck::said() const {
  switch (outcome) {
    case Outcome::allowed:
    case Outcome::cancelled: return {};
    case Outcome::wrongPassword: return detail;
    case Outcome::lockedOut:
      return "PAM stopped after too many tries" + (detail.empty() ? std::string(".") : " (" + detail + ").");
    case Outcome::failed:
    case Outcome::unavailable:
      if (detail.empty()) return "PAM answered error " + std::to_string(code) + ".";
      return detail.ends_with('.') ? detail : detail + ".";
  }
  return detail;
}

bool stackReadsSystemEntry(const std::function<const char*(const char*)>& environment) {
  // pam_wrapper, switched on, runs the service files of its own folder, whose modules keep
  // their own passwords: the system's entry says nothing of what they take.
  const char* wrapped = environment ? environment("PAM_WRAPPER") : nullptr;
  return !(wrapped && std::string_view(wrapped) == "1");
}

PasswordEntry passwordEntryOf(const std::string& user) {
  // Only a process that may read the shadow file learns this; others are told nothing.
  std::string buffer(16384, '\0');
  spwd entry{};
  spwd* found = nullptr;
  if (getspnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->sp_pwdp)
    return PasswordEntry::unknown;
  const char first = found->sp_pwdp[0];
  if (first == '\0') return PasswordEntry::empty;
  if (first == '!' || first == '*') return PasswordEntry::locked;
  return PasswordEntry::usable;
}

OwnerCheck PamOwnerAuthentication::sort(const PamAnswer& answer, PasswordEntry entry, const std::string& user,
                                        const std::string& service) {
  const std::string said = joinedSaid(answer.said);
  switch (answer.code) {
    case PAM_SUCCESS: return OwnerCheck::allowed();
    case PAM_MAXTRIES: return {OwnerCheck::Outcome::lockedOut, answer.code, said.empty() ? answer.text : said};
    case PAM_AUTH_ERR:
      // No module was asked to look at a password: no password can pass.
      if (!answer.askedForPassword)
        return OwnerCheck::failed(answer.code, "PAM refused the " + service + " service without asking for a password" +
                                                   (said.empty() ? std::string(".") : " (" + said + ")."));
      // The account's own entry rules out its own password check, but another module of the
      // stack may still take one: a wrong password still, which now says why.
      // What lets such a check pass, and the way out that keeps everything locked.
      if (entry == PasswordEntry::locked || entry == PasswordEntry::empty) {
        const std::string setter = user == "root" ? "passwd root" : "sudo passwd " + user;
        const std::string why = entry == PasswordEntry::locked ? "the password of " + user + " is locked"
                                                               : user + " has no password";
        return {OwnerCheck::Outcome::wrongPassword, 0,
                "PAM turned the password down: " + why + ", and its own check never takes one. Give " + user +
                    " a password (" + setter + "), or run Halvo as a user who has one."};
      }
      if (said.empty()) return OwnerCheck::wrongPassword();
      return {OwnerCheck::Outcome::wrongPassword, 0, "PAM answered: " + said + (said.ends_with('.') ? "" : ".")};
    default: break;
  }
  return OwnerCheck::failed(answer.code, "PAM answered: " + (said.empty() ? answer.text : said));
}

PamOwnerAuthentication::PamOwnerAuthentication(std::shared_ptr<PasswordPrompt> prompt, Executor& worker,
                                               Options options)
    : prompt_(std::move(prompt)), worker_(worker), options_(std::move(options)) {}


std::optional<std::string> PamOwnerAuthentication::currentUser() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return std::nullopt;
  return std::string(found->pw_name);
}

std::optional<std::string> PamOwnerAuthentication::cannotEvaluate() const {
  if (!prompt_) return "no password prompt is registered";
  if (options_.user.empty() && !currentUser()) return "this user has no login name";
  return std::nullopt;
}

OwnerCheck PamOwnerAuthentication::check(const Options& options, const std::string& user, std::string& password) {
  Conversation talk{&password, false, {}};
  pam_conv conv{converse, &talk};
  pam_handle_t* pam = nullptr;
  int rc = pam_start(options.service.c_str(), user.c_str(), &conv, &pam);
  if (rc != PAM_SUCCESS) {
    wipeText(password);
    OwnerCheck failed = OwnerCheck::failed(rc, pam ? pam_strerror(pam, rc) : "pam_start failed");
    // A handle PAM made before it failed is still ours to end.
    if (pam) pam_end(pam, rc);
    return failed;
  }
  if (!options.failDelay) pam_set_item(pam, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&noFailDelay));
  rc = pam_authenticate(pam, PAM_SILENT);
  PamAnswer answer{rc, talk.asked, pam_strerror(pam, rc), std::move(talk.said)};
  // The account's entry tells only of the system's own stack.
  const bool entryTells = rc == PAM_AUTH_ERR && stackReadsSystemEntry([](const char* name) { return std::getenv(name); });
  const PasswordEntry entry = entryTells ? passwordEntryOf(user) : PasswordEntry::unknown;
  OwnerCheck result = sort(answer, entry, user, options.service);
  pam_end(pam, rc);
  wipeText(password);
  return result;
}

Task<OwnerCheck> PamOwnerAuthentication::evaluate(std::string reason) {
  if (auto why = cannotEvaluate()) co_return OwnerCheck::unavailable(*why);
  auto prompt = prompt_;
  std::optional<std::string> typed = co_await prompt->askPassword(std::move(reason));
  const std::string user = options_.user.empty() ? currentUser().value_or("") : options_.user;
  const int tries = std::max(1, prompt->tries());
  for (int attempt = 1;; ++attempt) {
    if (!typed) {
      prompt->finished(false);
      co_return OwnerCheck::cancelled();
    }
    prompt->checking();
    const Options& options = options_;
    std::string& password = *typed;
    // PAM may take seconds (its delay after a wrong password): never on the main loop.
    auto work = [&options, &user, &password] {
      if (options.checker) {
        OwnerCheck r = options.checker(user, password);
        wipeText(password);
        return r;
      }
      return check(options, user, password);
    };
    OwnerCheck result = co_await onWorker(worker_, std::move(work));
    if (result.outcome == OwnerCheck::Outcome::wrongPassword && attempt < tries) {
      typed = co_await prompt->askAgain(tries - attempt, result.said());
      continue;
    }
    prompt->finished(result.outcome == OwnerCheck::Outcome::allowed);
    co_return result;
  }
}

bool ScriptedOwnerAuthentication::answer(OwnerCheck result) {
  if (waiting_.empty()) return false;
  auto done = waiting_.front();
  waiting_.pop_front();
  done(std::move(result));
  return true;
}

Task<OwnerCheck> ScriptedOwnerAuthentication::evaluate(std::string reason) {
  reasons_.push_back(std::move(reason));
  if (!scripted_.empty()) {
    OwnerCheck next = std::move(scripted_.front());
    scripted_.pop_front();
    co_return next;
  }
  auto start = [this](Completion<OwnerCheck> done, std::stop_token) { waiting_.push_back(std::move(done)); };
  OwnerCheck result = co_await awaitCompletion<OwnerCheck>(std::move(start));
  co_return result;
}

}  // namespace halvo::platform
