#pragma once
// An engine on the manual clock against the stand-in service in-process: the transport
// hands each request to the service directly (or holds it until released, or answers as
// offline), the keychain is in memory, the journal a file in a temporary home, and every
// line the engine writes is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropServiceContract.hpp"
#include "drop/tests/DropStandIn.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Random.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::droptest {

class InProcessTransport final : public SyncTransport {
 public:
  InProcessTransport(test::DropStandIn& service, platform::RunLoop& loop) : service_(service), loop_(loop) {}
  bool offline = false;
  bool hold = false;  // requests wait for release()
  // Only the requests this picks wait for release() (with `hold` off).
  std::function<bool(const SyncTransportRequest&)> holdIf;
  std::size_t held() const { return held_.size(); }
  void release() {
    auto waiting = std::exchange(held_, {});
    for (auto& done : waiting) done();
  }

  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t) override {
    if (hold || (holdIf && holdIf(request))) {
      auto start = [this](platform::Completion<void> done, std::stop_token) { held_.push_back(std::move(done)); };
      co_await platform::awaitCompletion<void>(std::move(start));
    }
    SyncTransportResult result;
    if (offline) {
      result.kind = SyncTransportResult::Case::failed;
      result.code = platform::kCallCodeNotConnected;
      result.offline = true;
      co_return result;
    }
    test::DropStandIn::Request in;
    in.method = request.method;
    const std::string base = service_.url();
    in.path = request.url.starts_with(base) ? request.url.substr(base.size()) : request.url;
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      lower = platform::asciiLowered(lower);
      in.headers[lower] = value;
    }
    in.body = request.body.value_or("");
    auto answer = service_.answerInProcess(in);
    if (answer.status < 0) {
      result.kind = SyncTransportResult::Case::failed;
      result.code = platform::kCallCodeTimedOut;
      co_return result;
    }
    result.status = answer.status;
    result.body = answer.body;
    result.headers["content-type"] = answer.contentType;
    for (const auto& [name, value] : answer.headers) {
      std::string lower = name;
      lower = platform::asciiLowered(lower);
      result.headers[lower] = value;
    }
    co_return result;
  }

 private:
  test::DropStandIn& service_;
  platform::RunLoop& loop_;
  std::vector<platform::Completion<void>> held_;
};

class ScriptedNetwork final : public DropNetwork {
 public:
  bool online = true, constrained = false;
  bool isOnline() const override { return online; }
  bool isConstrained() const override { return constrained; }
  void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
  void set(bool isOn) {
    online = isOn;
    if (onChange_) onChange_();
  }

 private:
  std::function<void()> onChange_;
};

class ScriptedHints final : public DropHintSource {
 public:
  int starts = 0, stops = 0, pings = 0;
  std::function<void(std::string)> onHint;
  std::function<void()> onOpen, onSignedOut;
  void start(std::function<void(std::string)> hint, std::function<void()> open, std::function<void()> out) override {
    ++starts;
    onHint = std::move(hint);
    onOpen = std::move(open);
    onSignedOut = std::move(out);
  }
  void stop() override { ++stops; }
  void ping() override { ++pings; }
};

class ScriptedClockwork final : public DropClockwork {
 public:
  int starts = 0, stops = 0;
  Handler tick, wake;
  SleepHandler sleep;
  void start(Handler onTick, Handler onWake, SleepHandler onSleep) override {
    ++starts;
    tick = std::move(onTick);
    wake = std::move(onWake);
    sleep = std::move(onSleep);
  }
  void stop() override { ++stops; }
};

// A disk of the test's own: the room it is told (none: unknown), free names from the files
// really there, and a Trash that keeps what it is handed (the file stays) or refuses.
struct MemoryDropDisk final : DropDisk {
  std::optional<DropVolumeSpace> space;
  std::optional<std::error_code> trashRefusal;
  mutable std::vector<std::filesystem::path> trashed;
  std::optional<DropVolumeSpace> freeSpace(const std::filesystem::path&) const override { return space; }
  std::filesystem::path uniqueURL(const std::filesystem::path& folder, std::string_view name) const override {
    return PosixDropDisk{}.uniqueURL(folder, name);
  }
  platform::Result<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& file) const override {
    if (trashRefusal) return std::unexpected(*trashRefusal);
    trashed.push_back(file);
    return file;
  }
};

// One Mac of one account: its home, keychain, journal and engine.
struct DropMacUnderTest {
  platform::RunLoop& loop;
  test::DropStandIn& service;
  platform::testing::TempDir home;
  platform::MemoryKeychainStore keychain;
  KeychainDropSecrets secrets{keychain, "halvo-test"};
  std::unique_ptr<DropJournalFile> journalFile;
  InProcessTransport transport{service, loop};
  ScriptedNetwork network;
  ScriptedHints hints;
  ScriptedClockwork clockwork;
  std::optional<std::string> token;
  std::vector<std::string> lines;
  // Downloads and the quit's pauses wait on the loop from threads of their own.
  platform::WorkerPool offLoop{2};
  std::unique_ptr<DropEngine> engine;
  // Changes to the environment of the next make().
  std::function<void(DropEngineEnvironment&)> tweak;
  // A transport of the test's own (the real HTTP client over loopback) in place of the in-process one.
  SyncTransport* over = nullptr;

  DropMacUnderTest(platform::RunLoop& runLoop, test::DropStandIn& standIn, std::string sessionToken)
      : loop(runLoop), service(standIn), token(std::move(sessionToken)) {
    journalFile = std::make_unique<DropJournalFile>(DropJournalFile::standardPath(home.path() / "data"), loop.clock());
    make();
  }
  void make() {
    engine.reset();
    DropEngineEnvironment env;
    env.config = {service.origin(), "macos/6.7.0 (700)"};
    env.transport = over ? over : &transport;
    env.session = dropSessionAtHand([this] { return token; });
    env.secrets = &secrets;
    env.journal = journalFile.get();
    env.downloads = home.path() / "Downloads";
    env.staging = journalFile->path().parent_path() / std::string(kDropStagingFolder);
    env.loop = &loop;
    env.log = [this](const std::string& line) { lines.push_back(line); };
    env.random = [](std::size_t n) { return platform::randomBytes(n); };
    env.macName = "MacBook Air";
    env.forgetFileKey = [this](const std::string& account) { (void)keychain.remove("halvo-test", account); };
    env.keychain = &keychain;
    env.keychainService = "halvo-test";
    // Packing and sealing run on the loop itself, so the manual clock alone drives a send.
    env.worker = &loop;
    env.offLoop = &offLoop;
    env.mimeType = [](std::string_view name) { return name.ends_with(".raw") ? std::string("image/x-panasonic-rw") : std::string(); };
    if (tweak) tweak(env);
    engine = std::make_unique<DropEngine>(std::move(env), network, &hints, &clockwork);
  }
  std::size_t count(const std::string& line) const { return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line)); }
  std::size_t countStarting(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
};

struct DropEngineFixture : ::testing::Test {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  test::DropStandIn service;

  template <class T>
  auto run(platform::Task<T> task) {
    return finish(loop, clock, std::move(task), 5);
  }
  // Turns the loop, moving the manual clock a second at a time, until `done` holds (at
  // most `seconds` of the clock).
  bool drive(const std::function<bool()>& done, int seconds = 120) {
    for (int i = 0; i <= seconds; ++i) {
      loop.runUntilIdle();
      if (done()) return true;
      clock.advance(std::chrono::seconds(1));
    }
    return false;
  }
  std::size_t requestsTo(const std::string& method, const std::string& path) const {
    auto all = service.requests();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
      return r.method == method && r.path == path;
    }));
  }
};

// The engine of a signed-in home as a launched test makes it beside the program: this Mac
// "MacBook Air", signed in with `token`, its journal and keys where the program keeps them,
// all on `loop`.
inline DropEngineEnvironment signedInHomeEnvironment(platform::RunLoop& loop, platform::WorkerPool& offLoop,
                                                     const SyncOrigin& origin, SyncTransport& transport,
                                                     std::string token, DropSecrets& secrets, DropJournalFile& journal,
                                                     platform::KeychainStore& keychain, std::string service) {
  DropEngineEnvironment env;
  env.offLoop = &offLoop;
  env.config = {origin, "macos/6.7.0 (700)"};
  env.transport = &transport;
  env.session = dropSessionAtHand([token] { return std::optional<std::string>(token); });
  env.secrets = &secrets;
  env.journal = &journal;
  env.staging = journal.path().parent_path() / "Outbox";
  env.loop = &loop;
  env.log = [](const std::string&) {};
  env.random = [](std::size_t n) { return platform::randomBytes(n); };
  env.macName = "MacBook Air";
  env.keychain = &keychain;
  env.keychainService = std::move(service);
  env.worker = &loop;
  return env;
}

}  // namespace halvo::droptest
