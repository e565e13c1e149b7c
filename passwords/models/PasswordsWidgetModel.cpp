/*
 * Gathers what the widget shows by awaiting the vault, the watch and the front page one after
 * another, then publishes it all as a single ready phase. Everything outside the vault is reached
 * through `Seams`, a set of replaceable functions; `defaults` wires the pasteboard, clock, run
 * loop and log, and gives page, watch and fill functions that answer with nothing.
 */
#include "passwords/models/PasswordsWidgetModel.hpp"

#include <algorithm>
#include <chrono>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {

// The position is the enum's value: `toString` indexes with it and parsing casts the index back.
// Keep the order in step with PasswordsWidgetDoor, and the loop's bound of 5 with the length.
constexpr std::string_view kDoors[] = {"vault", "codes", "watch", "importPick", "add"};

platform::Task<std::optional<PasswordsFrontPage>> noPage() { co_return std::nullopt; }
platform::Task<PasswordsWatchSummary> noWatch() { co_return PasswordsWatchSummary{}; }
platform::Task<bool> noFill(PasswordsCredential, PasswordsFrontPage) { co_return false; }

}  // namespace

std::string_view toString(PasswordsWidgetDoor door) { return kDoors[static_cast<int>(door)]; }

std::optional<PasswordsWidgetDoor> passwordsWidgetDoorFromString(std::string_view raw) {
  for (int i = 0; i < 5; ++i)
    if (kDoors[i] == raw) return static_cast<PasswordsWidgetDoor>(i);
  return std::nullopt;
}

PasswordsWidgetModel::Seams PasswordsWidgetModel::Seams::defaults(std::shared_ptr<CodesSecretPasteboard> pasteboard,
                                                                  platform::RunLoop& loop) {
  Seams s;
  s.frontPage = noPage;
  s.watch = noWatch;
  s.fill = noFill;
  // The copied pointer keeps the pasteboard alive as long as the seams. With none given, a copy
  // reports refused and the clear choice reads never.
  s.copy = [pasteboard](const std::string& secret) {
    return pasteboard ? pasteboard->copy(secret, "Passwords") : CodesSecretPasteboard::Outcome::refused;
  };
  s.clearChoice = [pasteboard] { return pasteboard ? pasteboard->clearChoice() : CodesSecretPasteboard::ClearAfter::never; };
  s.now = [] { return std::chrono::system_clock::now(); };
  // Held as a plain pointer, so the loop must outlive the seams.
  platform::RunLoop* on = &loop;
  s.schedule = [on](double seconds, std::function<void()> action) {
    (void)on->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                    std::move(action));
  };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  return s;
}

PasswordsWidgetModel::PasswordsWidgetModel(std::shared_ptr<PasswordsVaultReading> reading, Seams wiring)
    : vault(std::move(reading)), seams(std::move(wiring)) {}

std::optional<PasswordsWidgetModel::Snapshot> PasswordsWidgetModel::snapshot() const {
  const auto& now = phase.get();
  if (now.kind != Phase::Case::ready) return std::nullopt;
  return now.snapshot;
}

// Pinned logins lead in vault order, then the used ones, latest first, then the unused. A unused,
// B used Monday, C pinned and D used Tuesday come out as C, D, B, A.
std::vector<PasswordsLoginSummary> PasswordsWidgetModel::shelfOrder(const std::vector<PasswordsLoginSummary>& logins) {
  std::vector<PasswordsLoginSummary> out;
  std::vector<PasswordsLoginSummary> rest;
  for (const auto& l : logins) (l.pinned ? out : rest).push_back(l);
  // A stable sort keeps the vault's order among equals.
  std::stable_sort(rest.begin(), rest.end(), [](const PasswordsLoginSummary& a, const PasswordsLoginSummary& b) {
    if (a.lastUsed.has_value() != b.lastUsed.has_value()) return a.lastUsed.has_value();
    // Both are unused here: they count as equal, and the dates below are never read from an empty
    // optional.
    if (!a.lastUsed) return false;
    return a.lastUsed->at > b.lastUsed->at;
  });
  out.insert(out.end(), rest.begin(), rest.end());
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
    // A page without a saved login is treated like no page: `front` stays empty.
    if (!matched.empty()) front = Snapshot::Front{*page, std::move(matched)};
  }
  Phase ready;
  ready.kind = Phase::Case::ready;
  ready.snapshot = Snapshot{counts, shelfOrder(summaries), std::move(front), lock.kind == PasswordsLockState::Case::locked, watched};
  // Assigned once, after the last await, so observers keep the previous phase until the new one is
  // whole.
  phase = std::move(ready);
}

void PasswordsWidgetModel::open(PasswordsWidgetDoor door) const {
  if (seams.open) seams.open(door);
}

}  // namespace halvo
