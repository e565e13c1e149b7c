#pragma once
// A live codes vault over a real vault store on the manual clock and the test loop, over
// the in-memory key store; background work runs on the loop, so every step is
// deterministic.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codes/LiveCodesVault.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo::testing {

inline constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

class LiveCodesVaultTest : public VaultStoreTest {
 protected:
  std::vector<std::string> vaultLines;
  std::shared_ptr<LiveCodesVault> vault;
  std::optional<VaultAccount> signedIn = account;
  int events = 0;
  platform::Subscription watch;

  // A vault over mac's store as it stands.
  void makeVault(std::uint32_t exportRounds = 1000) {
    LiveCodesVault::Options options;
    options.background = &loop;
    options.exportRounds = exportRounds;
    vault = LiveCodesVault::make(
        mac.store, [this] { return signedIn; }, [this](const std::string& line) { vaultLines.push_back(line); },
        options);
    watch = vault->changes().connect([this] { ++events; });
  }

  // A set-up vault on this Mac with the adapter over it.
  void readyVault(std::int64_t itemLimit = 5000) {
    setUpVault(mac, itemLimit);
    makeVault();
  }

  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&](T value) { out = std::move(value); });
    loop.runUntilIdle();
    EXPECT_TRUE(out.has_value()) << "the task did not finish";
    if (!out) throw std::runtime_error("task did not finish");
    return std::move(*out);
  }

  std::string addLink(const std::string& link, bool allow = false) {
    auto id = run(vault->add(CodesDraft::link(link), allow));
    EXPECT_TRUE(id) << (id ? "" : id.error().logLine());
    return id.value_or("");
  }

  static std::string link(const std::string& issuer, const std::string& secret = rfcSecret,
                          const std::string& account = "me@example.com") {
    return "otpauth://totp/" + issuer + ":" + account + "?secret=" + secret + "&issuer=" + issuer;
  }

  bool vaultLogged(const std::string& line) const {
    return std::find(vaultLines.begin(), vaultLines.end(), line) != vaultLines.end();
  }
};

}  // namespace halvo::testing
