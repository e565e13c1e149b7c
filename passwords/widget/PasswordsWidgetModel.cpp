#include "passwords/widget/PasswordsWidgetModel.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <variant>

#include "passwords/models/PasswordsDetailState.hpp"

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

constexpr std::string_view kDoors[] = {"vault", "codes", "watch", "importPick", "add"};

platform::Task<std::optional<PasswordsFrontPage>> noPage() { co_return std::nullopt; }
platform::Task<PasswordsWatchSummary> noWatch() { co_return PasswordsWatchSummary{}; }
platform::Task<bool> noFill(PasswordsCredential, PasswordsFrontPage) { co_return false; }

}  // namespace

std::string_view toString(PasswordsWidgetDoor door) { return kDoors[static_cast<int>(door)]; }

std::optional<PasswordsWidgetDoor> passwordsWidgetDoorFromString(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kDoors); ++i)
    if (kDoors[i] == text) return static_cast<PasswordsWidgetDoor>(i);
  return std::nullopt;
}

PasswordsWidgetModel::Seams PasswordsWidgetModel::Seams::defaults(std::shared_ptr<CodesSecretPasteboard> pasteboard,
                                                                  platform::RunLoop& loop) {
  Seams s;
  s.frontPage = noPage;
  s.watch = noWatch;
  s.fill = noFill;
  s.copy = [pasteboard](const std::string& secret) {
    return pasteboard ? pasteboard->copy(secret, "Passwords") : CodesSecretPasteboard::Outcome::refused;
  };
  s.clearChoice = [pasteboard] { return pasteboard ? pasteboard->clearChoice() : CodesSecretPasteboard::ClearAfter::never; };
  s.now = [] { return std::chrono::system_clock::now(); };
  platform::RunLoop* on = &loop;
  s.schedule = [on](double seconds, std::function<void()> action) {
    (void)on->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                    std::move(action));
  };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  s.start = [on](platform::Task<void> task, std::stop_source stop) { platform::spawn(*on, std::move(task), {}, std::move(stop)); };
  return s;
}

PasswordsWidgetModel::PasswordsWidgetModel(std::shared_ptr<PasswordsVaultReading> reading, Seams wiring)
    : vault(std::move(reading)), seams(std::move(wiring)) {}

std::optional<PasswordsWidgetModel::Snapshot> PasswordsWidgetModel::snapshot() const {
  const auto& now = phase.get();
  if (now.kind != Phase::Case::ready) return std::nullopt;
  return now.snapshot;
}

std::vector<PasswordsLoginSummary> PasswordsWidgetModel::shelfOrder(const std::vector<PasswordsLoginSummary>& logins) {
  // Sorted by position, then copied once: a shelf holds thousands of logins.
  std::vector<std::size_t> rest;
  rest.reserve(logins.size());
  std::vector<PasswordsLoginSummary> out;
  out.reserve(logins.size());
  for (std::size_t i = 0; i < logins.size(); ++i) {
    if (logins[i].pinned) out.push_back(logins[i]);
    else rest.push_back(i);
  }
  // A stable sort keeps the vault's order among equals.
  std::stable_sort(rest.begin(), rest.end(), [&logins](std::size_t x, std::size_t y) {
    const auto& a = logins[x].lastUsed;
    const auto& b = logins[y].lastUsed;
    if (a.has_value() != b.has_value()) return a.has_value();
    if (!a) return false;
    return a->at > b->at;
  });
  for (std::size_t i : rest) out.push_back(logins[i]);
  return out;
}

platform::Task<void> PasswordsWidgetModel::refresh() {
  auto readCounts = vault->counts();
  const auto counts = co_await std::move(readCounts);
  auto readSummaries = vault->summaries();
  const auto summaries = co_await std::move(readSummaries);
  auto readLock = vault->lockState();
  const auto lock = co_await std::move(readLock);
  PasswordsWatchSummary watched;
  if (seams.watch) {
    auto readWatch = seams.watch();
    watched = co_await std::move(readWatch);
  }
  std::optional<PasswordsFrontPage> page;
  if (seams.frontPage) {
    auto readPage = seams.frontPage();
    page = co_await std::move(readPage);
  }
  std::optional<Snapshot::Front> front;
  if (page) {
    auto readLogins = vault->summaries(page->url);
    auto matched = co_await std::move(readLogins);
    if (!matched.empty()) front = Snapshot::Front{*page, std::move(matched)};
  }
  // Always published once the reads are done: of two overlapping readings the last wins.
  Phase ready;
  ready.kind = Phase::Case::ready;
  ready.snapshot = Snapshot{counts, shelfOrder(summaries), std::move(front), lock.kind == PasswordsLockState::Case::locked, watched};
  phase = std::move(ready);
}

void PasswordsWidgetModel::open(PasswordsWidgetDoor door) const {
  if (seams.open) seams.open(door);
}

// ---- actions ----

namespace {

constexpr std::string_view kPrefix = "Halvo Passwords: ";

platform::Task<void> keepWhile(std::shared_ptr<PasswordsWidgetModel> held, platform::Task<void> action) {
  co_await std::move(action);
  (void)held;
}

}  // namespace

void PasswordsWidgetModel::say(const std::string& line) const {
  if (seams.log) seams.log(std::string(kPrefix) + line);
}

void PasswordsWidgetModel::begin(platform::Task<void> action, std::stop_source stop) {
  if (!seams.start) return;
  seams.start(keepWhile(shared_from_this(), std::move(action)), std::move(stop));
}

std::string PasswordsWidgetModel::failureText(const PasswordsVaultError& error) {
  if (const auto* write = std::get_if<PasswordsWriteError>(&error)) {
    switch (write->kind) {
      case PasswordsWriteError::Case::tooLarge: return "too large";
      case PasswordsWriteError::Case::overLimit: return "over the limit";
      case PasswordsWriteError::Case::storeFailed: return "the store failed";
      case PasswordsWriteError::Case::locked: return "locked";
      case PasswordsWriteError::Case::notFound: return "not found";
    }
  }
  const auto& gate = std::get<PasswordsGateError>(error);
  return gate.kind == PasswordsGateError::Case::cancelled ? std::string("cancelled") : gate.text;
}

std::string PasswordsWidgetModel::pageSite(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::string host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') == std::string::npos ? host.size() : host.find(']') + 1);
  } else if (const auto colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  host = platform::asciiLowered(host);
  if (host.starts_with("www.")) host = host.substr(4);
  return host;
}

void PasswordsWidgetModel::setLocked(bool value) {
  const auto& now = phase.peek();
  if (now.kind != Phase::Case::ready || now.snapshot.locked == value) return;
  Phase changed = now;
  changed.snapshot.locked = value;
  phase = std::move(changed);
}

void PasswordsWidgetModel::lockNow() {
  const auto since = seams.unlockedAt ? seams.unlockedAt() : std::nullopt;
  const std::string reason =
      since ? "unlocked since " + PasswordsDetailState::clockTime(*since, PasswordsCalendar::current()) : std::string("was unlocked");
  if (seams.lockNow) seams.lockNow();
  if (phase.peek().kind == Phase::Case::ready) {
    Phase changed = phase.peek();
    changed.snapshot.locked = true;
    phase = std::move(changed);
  }
  say("locked by hand from the widget (" + reason + "; Touch ID unlocks)");
}

platform::Task<bool> PasswordsWidgetModel::askUnlock(PasswordsUnlockReason reason, std::string verb) {
  if (asking.peek()) co_return false;
  asking = true;
  say("asked for Touch ID (" + verb + " from the widget, the vault was locked)");
  bool opened = false;
  if (seams.unlock) {
    auto unlocking = seams.unlock(std::move(reason));
    opened = co_await std::move(unlocking);
  }
  if (opened) {
    setLocked(false);
    say("unlocked with Touch ID from the widget (passwords and codes, until a lock, sleep or 30 minutes away)");
  } else {
    say("unlock cancelled (still locked: usernames show, passwords and codes stay hidden)");
  }
  asking = false;
  co_return opened;
}

platform::Task<std::optional<PasswordsCredential>> PasswordsWidgetModel::credential(PasswordsLoginSummary login,
                                                                                    PasswordsUnlockReason reason,
                                                                                    std::string verb) {
  if (const auto snap = snapshot(); snap && snap->locked) {
    auto asked = askUnlock(reason, verb);
    if (!co_await std::move(asked)) co_return std::nullopt;
  }
  auto reading = vault->credential(login.id, std::move(reason));
  auto read = co_await std::move(reading);
  if (read) co_return std::move(*read);
  const auto* write = std::get_if<PasswordsWriteError>(&read.error());
  if (write && write->kind == PasswordsWriteError::Case::locked) {
    setLocked(true);
    say(verb + " from the widget refused (site " + login.siteHash + "; the vault locked again)");
  } else {
    say(verb + " from the widget failed (site " + login.siteHash + "; " + failureText(read.error()) + ")");
  }
  co_return std::nullopt;
}

void PasswordsWidgetModel::copiedOrRefused(CodesSecretPasteboard::Outcome outcome, const PasswordsLoginSummary& login,
                                           Copied::What what) {
  if (outcome == CodesSecretPasteboard::Outcome::refused) {
    problem = PasswordsWidgetProblem::copyRefused();
    say("copy failed from the widget (site " + login.siteHash + "; the clipboard refused it)");
    return;
  }
  problem = std::nullopt;
  const Copied mark{login.id, what};
  copied = mark;
  if (seams.schedule) {
    std::weak_ptr<PasswordsWidgetModel> weak = weak_from_this();
    seams.schedule(copiedSeconds, [weak, mark] {
      auto self = weak.lock();
      if (self && self->copied.peek() == mark) self->copied = std::nullopt;
    });
  }
  const auto choice = seams.clearChoice ? seams.clearChoice() : CodesSecretPasteboard::ClearAfter::never;
  say(std::string("copied a ") + (what == Copied::What::password ? "password" : "code") + " from the widget (site " +
      login.siteHash + ", concealed, " + CodesSecretPasteboard::logNote(choice) + ")");
}

platform::Task<void> PasswordsWidgetModel::copyPassword(PasswordsLoginSummary login) {
  auto reading = credential(login, PasswordsUnlockReason::copy(login.website), "copy");
  auto read = co_await std::move(reading);
  if (!read) co_return;
  const auto outcome = seams.copy ? seams.copy(read->password) : CodesSecretPasteboard::Outcome::refused;
  copiedOrRefused(outcome, login, Copied::What::password);
}

platform::Task<void> PasswordsWidgetModel::copyCode(PasswordsLoginSummary login) {
  if (const auto snap = snapshot(); snap && snap->locked) {
    auto asked = askUnlock(PasswordsUnlockReason::unlockFromWidget(), "code");
    if (!co_await std::move(asked)) co_return;
  }
  const auto at = seams.now ? seams.now() : std::chrono::system_clock::now();
  const auto code = seams.code ? seams.code(login.id, at) : std::nullopt;
  if (!code) {
    say("code not copied from the widget (site " + login.siteHash + "; no code to read)");
    co_return;
  }
  const auto outcome = seams.copy ? seams.copy(*code) : CodesSecretPasteboard::Outcome::refused;
  copiedOrRefused(outcome, login, Copied::What::code);
}

platform::Task<void> PasswordsWidgetModel::fill(PasswordsLoginSummary login) {
  const auto snap = snapshot();
  if (!snap || !snap->front) co_return;
  // The page as the last read saw it, kept across the waits below.
  const Snapshot::Front front = *snap->front;
  auto reading = credential(login, PasswordsUnlockReason::fill(pageSite(front.page.url)), "fill");
  auto read = co_await std::move(reading);
  if (!read) co_return;
  std::size_t index = 0;
  for (std::size_t i = 0; i < front.logins.size(); ++i)
    if (front.logins[i].id == login.id) {
      index = i;
      break;
    }
  const std::string position = "login " + std::to_string(index + 1) + " of " + std::to_string(front.logins.size()) +
                               (index == 0 ? ", the one used last" : "");
  const std::string browser = front.page.browserName + " " + front.page.browserVersion;
  bool done = false;
  if (seams.fill) {
    auto filling = seams.fill(std::move(*read), front.page);
    done = co_await std::move(filling);
  }
  if (!done) {
    problem = PasswordsWidgetProblem::fillFailed(login.id);
    say("fill from the widget found no password field (site " + login.siteHash + ", " + browser +
        "; the page changed after the widget read it)");
    co_return;
  }
  problem = std::nullopt;
  filledID = login.id;
  say("filled from the widget (site " + login.siteHash + ", " + browser + "; " + position + ")");
  if (seams.schedule) {
    std::weak_ptr<PasswordsWidgetModel> weak = weak_from_this();
    const std::string id = login.id;
    seams.schedule(filledSeconds, [weak, id] {
      auto self = weak.lock();
      if (self && self->filledID.peek() == id) self->filledID = std::nullopt;
    });
  }
}

}  // namespace halvo
