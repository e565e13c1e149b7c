#pragma once
// The account sign-in as the screen tests lend it: over a scripted service and an in-memory key
// store, the default origins, a browser that always opens and quiet logs. Signed out until the
// test puts a session in the store under `kInMemorySignInService`.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"

namespace halvo::test {

inline constexpr const char* kInMemorySignInService = "svc";

inline void signInInMemory(AccountSignIn& signIn, platform::RunLoop& loop, platform::ScriptedHttp& http,
                           platform::MemoryKeychainStore& keychain) {
  AccountSignInDependencies deps;
  deps.http = &http;
  deps.keychain = AccountKeychain::over(keychain, kInMemorySignInService);
  deps.openURL = [](const std::string&) { return true; };
  deps.log = deps.flowLog = [](const std::string&) {};
  signIn.configure(std::move(deps), loop, keychain, kInMemorySignInService);
}

// The security page's store, quiet, on the wall clock; it asks `session` for the session.
inline std::shared_ptr<AccountSecurityStore> inMemorySecurity(std::function<std::optional<std::string>()> session) {
  AccountSecurityStore::Seams seams;
  seams.session = std::move(session);
  seams.log = [](const std::string&) {};
  seams.now = [] { return std::chrono::system_clock::now(); };
  return std::make_shared<AccountSecurityStore>(std::move(seams));
}

// One that finds no session, whatever the store holds.
inline std::shared_ptr<AccountSecurityStore> signedOutSecurity() {
  return inMemorySecurity([] { return std::optional<std::string>(); });
}

// One that finds the session the sign-in keeps in `keychain`.
inline std::shared_ptr<AccountSecurityStore> inMemorySecurity(platform::MemoryKeychainStore& keychain) {
  return inMemorySecurity([&keychain]() -> std::optional<std::string> {
    auto r = keychain.read(kInMemorySignInService, kAccountSessionItem);
    if (!r) return std::nullopt;
    return std::string(r->begin(), r->end());
  });
}

}  // namespace halvo::test
