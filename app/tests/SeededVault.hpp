#pragma once
// A home whose codes vault is set up as the launched program keeps it, for a signed-in
// account of its own, with the given codes and whatever else a test adds to its store.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Keychain.hpp"
#include "codes/LiveCodesVault.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::test {

using namespace std::chrono_literals;

// Sets up the codes vault in the home, as the program keeps it, and adds the links; the
// account signed in is `email`'s, by `session`.
inline std::string seedCodes(const std::filesystem::path& home, const std::vector<std::string>& links,
                             const std::function<std::string(LiveCodesVault&, platform::RunLoop&)>& more = {},
                             const std::string& email = "ann@example.com", const std::string& session = "sess-codes") {
  platform::RunLoop loop;
  platform::WorkerPool pool{2};
  const platform::Paths paths(home);
  std::filesystem::create_directories(paths.applicationSupport());
  // Kept to the end of the run: the vault's key store may still finish a call on its queue
  // after the vault is gone.
  static std::vector<std::unique_ptr<platform::FileKeychainStore>> kept;
  kept.push_back(std::make_unique<platform::FileKeychainStore>(paths.applicationSupport() / "keychain.json"));
  platform::FileKeychainStore& keychain = *kept.back();
  // Codes belong to a signed-in account: the one the program finds in its keychain.
  const std::string service = Keychain::serviceFor("com.pelk27w.halvo");
  auto bytes = [](std::string_view s) { return platform::Bytes(s.begin(), s.end()); };
  (void)keychain.write(service, "halvoAccountSession", bytes(session));
  (void)keychain.write(service, "halvoAccountEmail", bytes(email));
  auto vault = makeLiveCodesVault(keychain, paths, std::string_view("com.pelk27w.halvo"), loop, pool,
                                  [email] { return std::optional(VaultAccount::fromEmail(email)); });
  std::string failed;
  auto step = [&](auto task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&](auto r) {
      if (!r) failed = r.error().logLine();
      done = true;
    });
    if (!loop.runUntil([&] { return done; }, 20s)) failed = "a step did not finish";
  };
  bool loaded = false;
  vault->store()->load(vault->currentAccount(), [&](VaultStore::Result<>) { loaded = true; });
  if (!loop.runUntil([&] { return loaded; }, 20s)) return "the store did not load";
  if (vault->state().kind == CodesVaultState::Kind::notSetUp) {
    step(vault->setUp());
    if (!failed.empty()) return "set-up: " + failed;
    step(vault->finishSetup());
    if (!failed.empty()) return "finishing: " + failed;
  }
  for (const auto& l : links) {
    step(vault->add(CodesDraft::link(l), false));
    if (!failed.empty()) return "adding: " + failed;
  }
  if (more) {
    failed = more(*vault, loop);
    if (!failed.empty()) return failed;
  }
  loop.runUntil([] { return false; }, 300ms);  // the cache writer finishes
  return vault->items().size() == links.size() ? std::string() : "the vault holds " + std::to_string(vault->items().size());
}

// The home a launch test asks for by name when its road starts past the first minute:
// a signed-in account whose codes vault is set up, with the given codes, written straight
// into the home's files. A test that names no home starts from the empty one, as a person
// new to the program does; NewcomerLaunch::signedInAndSetUp (NewcomerHome.hpp) reaches
// the same place through the program's own roads.
template <class Home>
std::string seededVault(const Home& home, const std::vector<std::string>& links,
                        const std::function<std::string(LiveCodesVault&, platform::RunLoop&)>& more = {}) {
  return seedCodes(home.path, links, more);
}

}  // namespace halvo::test
