// The live Drop engine as the program builds it: its origin, and an engine made over a
// temporary home with its keys kept, its journal where the model keeps it, and nothing
// sent until it is started.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DropWiring.hpp"
#include "drop/engine/DropEngine.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

TEST(DropWiring, TheOriginFromTheEnvironmentTheSettingOrTheDefault) {
  auto defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  const auto log = [&](const std::string& line) { lines.push_back(line); };
  struct Case {
    const char* environment;  // none: unset
    const char* setting;
    std::string origin;
    bool complains;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, "https://api.halvo.app", false},
      {nullptr, "https://drop.example.org", "https://drop.example.org", false},
      {nullptr, "http://drop.example.org", "https://api.halvo.app", false},
      {"http://127.0.0.1:8443/", "https://drop.example.org", "http://127.0.0.1:8443", false},
      {"http://drop.example.org", nullptr, "https://api.halvo.app", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    lines.clear();
    if (c.environment) ::setenv("HALVO_DROP_ORIGIN", c.environment, 1);
    else ::unsetenv("HALVO_DROP_ORIGIN");
    defaults->set("drop.origin", c.setting ? platform::PlistValue(c.setting) : platform::PlistValue(""));
    EXPECT_EQ(DropLiveEngine::origin(*defaults, log), c.origin);
    EXPECT_EQ(!lines.empty(), c.complains);
  }
  ::unsetenv("HALVO_DROP_ORIGIN");
}

TEST(DropWiring, AnEngineOverATemporaryHome) {
  platform::testing::TempDir home;
  platform::Paths paths(home.path());
  platform::RunLoop loop;
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  auto defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  DropWiringDeps deps;
  deps.loop = &loop;
  deps.paths = &paths;
  deps.defaults = defaults.get();
  deps.http = &http;
  deps.keychain = &keychain;
  deps.keychainService = "com.pelk27w.halvo.unbundled";
  deps.session = [] { return std::optional<std::string>(); };
  deps.log = [&](const std::string& line) { lines.push_back(line); };
  platform::Signal<std::optional<std::string>> emails;
  deps.accountEmails = &emails;
  deps.currentEmail = "ada@example.org";
  auto live = DropLiveEngine::make(deps);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->engine().device());
  EXPECT_TRUE(keychain.read("com.pelk27w.halvo.unbundled", "halvoDrop.device"));  // the keys are kept
  EXPECT_EQ(live->engine().session().kind, DropSession::Case::signedOut);
  EXPECT_FALSE(live->engine().started());
  loop.runUntilIdle();
  EXPECT_TRUE(http.requests().empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("not registered"), std::string::npos) << line;
  // The same e-mail again is no change; another one refreshes for the new account (no
  // session here, so it only signs out, without a request).
  int changes = 0;
  auto watch = live->engine().events().connect([&](const DropEvent&) { ++changes; });
  emails.emit(std::string("ada@example.org"));
  loop.runUntilIdle();
  EXPECT_EQ(changes, 0);
  emails.emit(std::string("ben@example.org"));
  loop.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(http.requests().empty());
}

}  // namespace
}  // namespace halvo
