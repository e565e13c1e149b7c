#pragma once
// Macs of one account against the stand-in service: each with its own key store, device
// keys, log lines and a session whose random bytes are pinned and whose device header
// comes from the token it has saved.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

inline const std::string kSyncAccount = "a@example.com";

// A session read the test answers when it chooses, as a keychain that takes its time would:
// each read waits in `held` for its answer.
inline platform::Task<std::optional<std::string>> heldSessionRead(
    std::vector<platform::Completion<std::optional<std::string>>>& held) {
  auto start = [&held](platform::Completion<std::optional<std::string>> done, std::stop_token) {
    held.push_back(std::move(done));
  };
  auto read = co_await platform::awaitCompletion<std::optional<std::string>>(std::move(start));
  co_return read;
}

struct SyncMac {
  InMemoryKeyStore store;
  std::vector<std::string> lines;
  std::uint8_t nextRandom = 1;
  std::uint8_t randomBase = 0;
  Bytes vaultId, deviceId;
  SyncDeviceKeys keys;
  SyncSession session;
  std::shared_ptr<SyncHTTP> http;

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  SyncMac(SyncTransport& transport, platform::Clock& clock, Bytes vault, Bytes device, std::uint8_t seed)
      : randomBase(seed),
        vaultId(std::move(vault)),
        deviceId(std::move(device)),
        keys(*makeSyncDeviceKeys(Bytes(32, seed), Bytes(32, static_cast<std::uint8_t>(seed + 1)))) {
    http = std::make_shared<SyncHTTP>(
        SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)}, transport,
        SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("session"); }),
                        syncDeviceAtHand([this]() -> std::optional<SyncDevicePair> {
                          auto token = keyAnswer(store.read(tokenName()));
                          if (token.kind != KeyStoreResult<Bytes>::Case::found) return std::nullopt;
                          return SyncDevicePair{deviceId, token.value};
                        })});
    session.http = http;
    session.keyStore = &store;
    session.now = [&clock] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    session.log = [this](const std::string& l) { lines.push_back(l); };
    // Distinct per Mac and per draw, so two Macs never share an op id.
    session.random = [this](std::size_t n) {
      Bytes out(n, nextRandom++);
      if (!out.empty()) out[0] = randomBase;
      return out;
    };
  }
#pragma GCC diagnostic pop
  KeyStoreName tokenName() const { return syncDeviceTokenName(kSyncAccount, vaultId, deviceId); }
  bool logged(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
};

// Every request waits one turn of the loop first, so two steps started together overlap.
struct SyncYieldingTransport final : SyncTransport {
  SyncTransport& inner;
  explicit SyncYieldingTransport(SyncTransport& t) : inner(t) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    co_await platform::yieldTurn();
    auto result = co_await inner.send(std::move(request), limit);
    co_return result;
  }
};

// Runs a step to its end on the loop.
template <class T>
T runSync(platform::RunLoop& loop, platform::Task<T> task) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&out](T r) { out = std::move(r); });
  loop.runUntilIdle();
  EXPECT_TRUE(out) << "the step did not finish";
  if (!out) throw std::runtime_error("step did not finish");
  return std::move(*out);
}

}  // namespace halvo::testing
