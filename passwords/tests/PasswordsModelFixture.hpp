#pragma once
// A passwords model over the in-memory vault, facts set by the test (optionally held
// until the test lets them answer), a memory pasteboard and recorded seams, on a
// manual clock. Tests run the loop with idle() and move time with advance().
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passwords/models/PasswordsModel.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::testing {

class ScriptedFacts final : public PasswordsScreenFacts {
 public:
  std::vector<PasswordsTrashedSummary> trash;
  std::vector<std::string> pinList;
  std::map<std::string, std::string> codes, shared;
  std::map<std::string, PasswordsWatchNote> watch;
  std::map<std::string, int> marks;
  std::optional<PasswordsWriteError> pinFails;
  std::vector<std::string> asked;
  // While set, pins() waits until the test calls release().
  bool hold = false;
  std::vector<platform::Completion<bool>> held;

  void release() {
    auto waiting = std::move(held);
    held.clear();
    for (auto& done : waiting) done(true);
  }

  platform::Task<std::vector<PasswordsTrashedSummary>> trashed() override { co_return trash; }
  platform::Task<std::optional<PasswordsWatchNote>> watchNote(std::string id) override {
    auto it = watch.find(id);
    co_return it == watch.end() ? std::nullopt : std::optional(it->second);
  }
  platform::Task<std::optional<std::string>> codeID(std::string id) override {
    asked.push_back("codeID " + id);
    auto it = codes.find(id);
    co_return it == codes.end() ? std::nullopt : std::optional(it->second);
  }
  platform::Task<std::optional<std::string>> sharedWith(std::string id) override {
    auto it = shared.find(id);
    co_return it == shared.end() ? std::nullopt : std::optional(it->second);
  }
  platform::Task<std::vector<std::string>> pins() override {
    auto snapshot = pinList;
    if (hold) {
      auto start = [this](platform::Completion<bool> done, std::stop_token) { held.push_back(std::move(done)); };
      (void)co_await platform::awaitCompletion<bool>(start);
    }
    co_return snapshot;
  }
  platform::Task<platform::Result<void, PasswordsWriteError>> setPinned(std::string id, bool on) override {
    if (pinFails) co_return std::unexpected(*pinFails);
    std::erase(pinList, id);
    if (on) pinList.push_back(id);
    co_return platform::Result<void, PasswordsWriteError>{};
  }
  platform::Task<std::optional<int>> mark(std::string id) override {
    auto it = marks.find(id);
    co_return it == marks.end() ? std::nullopt : std::optional(it->second);
  }
};

struct PasswordsModelFixture : ::testing::Test {
  using Route = PasswordsModel::Route;
  using Filter = PasswordsModel::Filter;
  using Phase = PasswordsModel::Phase;
  using What = PasswordsModel::Copied::What;

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  FakePasswordsVault::Contents contents;
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<ScriptedFacts> facts = std::make_shared<ScriptedFacts>();
  std::shared_ptr<MemoryCodesSecretPasteboard> pasteboard = std::make_shared<MemoryCodesSecretPasteboard>();
  std::vector<PasswordsRowItem> codeOnly;
  std::map<std::string, CodesReading> readings;
  std::vector<std::string> codeCalls;
  bool lid = false;
  bool unlockAnswer = true;
  int unlockAsks = 0;
  bool fillAnswer = true;
  std::vector<PasswordsCredential> filled;
  std::shared_ptr<PasswordsModel> model;

  static PasswordsLogin login(std::string id, std::string title, std::string user = "me",
                              std::string site = "https://example.com") {
    PasswordsLogin l;
    l.id = std::move(id);
    l.title = std::move(title);
    l.username = std::move(user);
    if (!site.empty()) l.websites = {std::move(site)};
    l.password = "secret-" + l.id;
    return l;
  }
  void add(PasswordsLogin l) { contents.logins[l.id] = std::move(l); }
  void unlocked() { contents.lastSeen = clock.wallNow(); }

  PasswordsModel::Seams seams() {
    auto s = PasswordsModel::defaultSeams(loop);
    s.now = [this] { return clock.wallNow(); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.codeOnlyItems = [this] { return codeOnly; };
    s.codeReading = [this](const std::string& id, PasswordsDate) {
      auto it = readings.find(id);
      return it == readings.end() ? std::nullopt : std::optional(it->second);
    };
    s.lidClosed = [this] { return lid; };
    s.unlock = [this](bool) { return answerUnlock(this); };
    s.fillInFront = [this](PasswordsCredential c) { return answerFill(this, std::move(c)); };
    s.pinCode = [this](const std::string& id) { codeCalls.push_back("pin " + id); };
    s.trashCode = [this](const std::string& id) { codeCalls.push_back("trash " + id); };
    s.restoreCode = [this](const std::string& id) { codeCalls.push_back("restore " + id); };
    s.nextCode = [this](const std::string& id) { codeCalls.push_back("next " + id); };
    return s;
  }
  static platform::Task<bool> answerUnlock(PasswordsModelFixture* f) {
    ++f->unlockAsks;
    if (!f->unlockAnswer) co_return false;
    auto reason = PasswordsUnlockReason::unlockFromWidget();
    auto opened = co_await f->vault->unlock(std::move(reason));
    co_return opened.has_value();
  }
  static platform::Task<bool> answerFill(PasswordsModelFixture* f, PasswordsCredential c) {
    f->filled.push_back(std::move(c));
    co_return f->fillAnswer;
  }

  void make() {
    vault = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
    model = PasswordsModel::make(vault, vault, facts, pasteboard, seams());
  }
  void makeAndRefresh() {
    make();
    run(model->refresh());
  }
  void run(platform::Task<void> task) {
    platform::spawn(loop, std::move(task));
    loop.runUntilIdle();
  }
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T v) { out = std::move(v); });
    loop.runUntilIdle();
    return std::move(*out);
  }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  PasswordsRowItem row(const std::string& id) const {
    for (const auto& r : model->rows())
      if (r.id == id) return r;
    ADD_FAILURE() << "no row " << id;
    return {};
  }
  std::vector<std::string> visibleNames() const {
    std::vector<std::string> out;
    for (const auto& r : model->visibleRows()) out.push_back(r.name);
    return out;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};


// The vault's reading, with login() held until the test lets it answer.
class HeldReading final : public PasswordsVaultReading {
 public:
  explicit HeldReading(std::shared_ptr<FakePasswordsVault> vault) : vault_(std::move(vault)) {}
  std::vector<platform::Completion<bool>> held;
  std::vector<std::stop_token> stops;  // the task's stop, one a held read
  int logins = 0;
  platform::Task<PasswordsCounts> counts() override { return vault_->counts(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries() override { return vault_->summaries(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string page) override {
    return vault_->summaries(std::move(page));
  }
  platform::Task<PasswordsLockState> lockState() override { return vault_->lockState(); }
  platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason r) override {
    return vault_->credential(std::move(id), std::move(r));
  }
  platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason r) override {
    return heldLogin(this, std::move(id), std::move(r));
  }
  static platform::Task<PasswordsResult<PasswordsLogin>> heldLogin(HeldReading* self, std::string id,
                                                                   PasswordsUnlockReason r) {
    ++self->logins;
    auto start = [self](platform::Completion<bool> done, std::stop_token stop) {
      self->held.push_back(std::move(done));
      self->stops.push_back(std::move(stop));
    };
    (void)co_await platform::awaitCompletion<bool>(start);
    auto read = co_await self->vault_->login(std::move(id), std::move(r));
    co_return read;
  }

 private:
  std::shared_ptr<FakePasswordsVault> vault_;
};

}  // namespace halvo::testing
