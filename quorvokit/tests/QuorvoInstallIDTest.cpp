/*
 * Checks that QuorvoInstallID makes an identifier on first use, keeps it in UserDefaults and
 * offers it as the "iid" feed parameter while sharing is on. The maker is passed in, so tests can
 * fix its value and count its calls. Most tests use an in-memory store; one goes through a file to
 * show that the identifier survives a restart.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "quorvokit/QuorvoInstallID.hpp"

using namespace halvo;
using Params = std::vector<QuorvoInstallID::FeedParameter>;

namespace {

// install keeps using the store and calls a maker that reads the fixture's members, so it is
// declared last. Changing next in the middle of a test changes the identifier made after that.
struct InstallID : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  int made = 0;
  platform::Uuid next = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  QuorvoInstallID install{*defaults, [this] {
                            ++made;
                            return next;
                          }};
  static Params iid(const std::string& id) { return {{{"key", "iid"}, {"value", id}}}; }
};

}  // namespace

// storedID() only looks, while feedParameters() makes and stores the identifier when there is
// none. The maker's value was parsed from lower case, yet the stored text is upper case. Sharing
// counts as on while no choice is stored.
TEST_F(InstallID, MadeOnceUpperCaseAndKept) {
  EXPECT_TRUE(install.isSharing());
  EXPECT_FALSE(install.storedID());
  EXPECT_EQ(install.feedParameters(), iid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_EQ(defaults->stringForKey("quorvo.installID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(install.feedParameters(), iid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_EQ(made, 1);
  // Another value over the same store (the next run) finds it.
  QuorvoInstallID again(*defaults, [] { return platform::Uuid::random(); });
  EXPECT_EQ(again.id(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

// The first store is gone before the second opens the same file, so the value can only have come
// from disk.
TEST(InstallIDFile, KeptAcrossRuns) {
  platform::testing::TempDir dir;
  const auto file = dir / "com.pelk27w.halvo.json";
  std::string first;
  {
    platform::UserDefaults run(std::make_unique<platform::FileDefaultsStorage>(file, nullptr));
    first = QuorvoInstallID(run, [] { return platform::Uuid::random(); }).id();
  }
  platform::UserDefaults next(std::make_unique<platform::FileDefaultsStorage>(file, nullptr));
  EXPECT_EQ(QuorvoInstallID(next, [] { return platform::Uuid::random(); }).feedParameters()[0].at("value"), first);
  EXPECT_EQ(first, platform::Uuid::parse(first)->toString()) << "upper case";
}

// A valid identifier is kept as stored, even in lower case, without calling the maker.
TEST_F(InstallID, UsableAndUnusableStoredValues) {
  defaults->set("quorvo.installID", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(install.id(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(made, 0);
  for (platform::PlistValue bad :
       {platform::PlistValue(42), platform::PlistValue("not a uuid"),
        platform::PlistValue("00000000-0000-0000-0000-000000000000"),
        platform::PlistValue("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"),
        platform::PlistValue("E621E1F8C36C495A93FC0C247A3E6E5F"),
        platform::PlistValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5G")}) {
    // Set again in each round because id() replaces the unusable value with a fresh identifier.
    defaults->set("quorvo.installID", bad);
    EXPECT_FALSE(install.storedID()) << bad.debugDescription();
    EXPECT_EQ(install.id(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F") << bad.debugDescription();
  }
}

// An all-zero identifier would be refused when read back, so one from the maker must be replaced
// before it is handed out.
TEST_F(InstallID, AnAllZeroMakerStillGivesARandomIdentifier) {
  next = platform::Uuid{};
  const auto id = install.id();
  EXPECT_TRUE(QuorvoInstallID::isValid(id));
  EXPECT_NE(id, "00000000-0000-0000-0000-000000000000");
}

// Switching off deletes the identifier instead of hiding it, and asking for parameters while off
// also clears one that was stored in the meantime. Switching on again therefore cannot bring the
// old one back.
TEST_F(InstallID, SharingOffRemovesItAndOnMakesANewOne) {
  install.id();
  install.setSharing(false);
  EXPECT_FALSE(install.isSharing());
  EXPECT_EQ(defaults->boolForKey("quorvo.shareInstallCount"), false);
  EXPECT_FALSE(defaults->object("quorvo.installID"));
  EXPECT_TRUE(install.feedParameters().empty());
  EXPECT_FALSE(defaults->object("quorvo.installID"));

  defaults->set("quorvo.installID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");  // stored while off
  EXPECT_TRUE(install.feedParameters().empty());
  EXPECT_FALSE(defaults->object("quorvo.installID"));

  install.setSharing(true);
  // A different value from the maker, so an old identifier that had survived would show.
  next = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(install.feedParameters(), iid("11111111-2222-4333-8444-555555555555"));
}

// An iid already in the list is removed and the current one goes to the end; other entries, even
// an empty one, keep their order. With sharing off the old iid is still removed and none is added.
TEST_F(InstallID, MergingReplacesTheOldParameter) {
  const Params given = {{{"key", "iid"}, {"value", "OLD"}}, {{"key", "hooks"}, {"value", "on"}}, {}};
  Params expected = {{{"key", "hooks"}, {"value", "on"}}, {}};
  EXPECT_EQ(install.feedParameters(given), [&] {
    auto e = expected;
    e.push_back(iid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")[0]);
    return e;
  }());
  install.setSharing(false);
  EXPECT_EQ(install.feedParameters(given), expected);
}

// Eight threads race for the first id() on an empty store. The maker is random, so making it twice
// without a lock would show as differing texts.
TEST_F(InstallID, ThreadsAgreeOnOneIdentifier) {
  QuorvoInstallID random(*defaults, [] { return platform::Uuid::random(); });
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // only its own element.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&random, &s] { s = random.id(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
}
