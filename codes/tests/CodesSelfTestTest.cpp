/*
 * Runs the two-phase codes self-test against an in-memory vault, and once against the vault that
 * makeVault() builds, to show that the phases alternate between launches. Each launch() makes a
 * new DoubleVault over the same World, so only World and the marker file in a temporary folder
 * carry state from one run to the next. A passing phase 1 leaves keys, an item and the marker; a
 * passing phase 2 reads that item back, matches its code and clears up. Between launches the tests
 * change World or write the marker by hand, which steers the next run into a chosen phase or
 * failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codes/CodesSelfTest.hpp"
#include "platform/Paths.hpp"
#include "platform/Result.hpp"

using namespace halvo;
namespace CST = CodesSelfTest;
using SelfTestKind = CodesSelfTestVault::Status::Kind;

namespace {

// What survives between two launches: the keychain and the vault's items.
struct World {
  bool keys = false;
  std::map<std::string, std::string> items;  // by hex id
  bool signedForKeychain = true;
  // Removal does not reset this count, so a test can let removeFromThisMac() succeed and still
  // have keychainLeftovers() report items.
  int vaultKeysLeftAfterRemove = 0;
};

class DoubleVault final : public CodesSelfTestVault {
 public:
  explicit DoubleVault(World& w) : w_(w) {}
  // The status is worked out only here. setUp() and removeFromThisMac() change World but leave
  // status_ alone until the next load().
  void load(const std::string& account, const std::string&) override {
    EXPECT_EQ(account, "selftest-0000");
    // Signing is checked first, so an unsigned run reports that even when keys exist.
    status_ = !w_.signedForKeychain ? Status{SelfTestKind::notSignedForKeychain, "not signed"}
              : w_.keys             ? Status{SelfTestKind::ready, "ready"}
                                    : Status{SelfTestKind::notSetUp, "not set up"};
  }
  Status status() const override { return status_; }
  Result<void> removeFromThisMac() override {
    w_.keys = false;
    w_.items.clear();
    return {};
  }
  void wipeKeychain() override { w_.keys = false; }
  Result<void> setUp() override {
    w_.keys = true;
    return {};
  }
  Result<void> finishSetup() override { return {}; }
  Result<platform::Bytes> addTestItem() override {
    // A fixed id, "abcd01" in hex, which the handwritten markers below rely on. Adding it again
    // overwrites the same map entry.
    platform::Bytes id = {0xab, 0xcd, 0x01};
    w_.items[platform::toHex(platform::view(id))] = "287082";
    return id;
  }
  void waitForSave() override {}
  std::optional<std::string> codeAt(const platform::Bytes& id, platform::Clock::WallTime at) override {
    // Time-based codes change with the clock, so a read at the current time could differ between
    // launches for the same item.
    EXPECT_EQ(at, CST::fixedInstant());
    auto it = w_.items.find(platform::toHex(platform::view(id)));
    if (it == w_.items.end()) return std::nullopt;
    return it->second;
  }
  int liveItemCount() const override { return static_cast<int>(w_.items.size()); }
  std::optional<std::string> keychainLeftovers() override {
    if (w_.vaultKeysLeftAfterRemove > 0) return std::to_string(w_.vaultKeysLeftAfterRemove) + " vault-key item(s) left";
    return std::nullopt;
  }

 private:
  World& w_;
  Status status_;
};

struct SelfTestFixture : ::testing::Test {
  // The process id and test name keep test processes that run side by side from sharing a marker.
  // Members initialise in declared order, so root must stay above paths, and paths above folder.
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("halvo-selftest-" + std::to_string(::getpid()) + "-" +
                                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::Paths paths{root};
  std::filesystem::path folder = CST::folder(paths);
  World world;
  ~SelfTestFixture() override { std::filesystem::remove_all(root); }
  CST::Result launch() {
    DoubleVault vault(world);
    return CST::run(vault, folder);
  }
  void writeMarker(const std::string& text) {
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next launch() reads it.
    std::ofstream(folder / "selftest-marker.json") << text;
  }
};

}  // namespace

TEST(CodesSelfTestSwitch, OnlyExactlyOneOrTheArgument) {
  auto env = [](std::optional<std::string> v) {
    return [v](std::string_view key) { return key == "HALVO_CODES_SELFTEST" ? v : std::nullopt; };
  };
  EXPECT_TRUE(CST::isRequested(env("1"), {}));
  EXPECT_FALSE(CST::isRequested(env("true"), {}));
  EXPECT_FALSE(CST::isRequested(env(" 1"), {}));
  EXPECT_FALSE(CST::isRequested(env(std::nullopt), {"halvo"}));
  EXPECT_TRUE(CST::isRequested(env(std::nullopt), {"halvo", "--codes-selftest"}));
}

TEST_F(SelfTestFixture, PhasesAlternateAcrossLaunches) {
  auto first = launch();
  EXPECT_EQ(first.outcome, CST::Outcome::phase1Passed);
  EXPECT_EQ(first.detail, CST::fingerprint({0xab, 0xcd, 0x01}));
  EXPECT_EQ(first.detail.size(), 8u);
  EXPECT_TRUE(std::filesystem::exists(folder / "selftest-marker.json"));

  auto second = launch();
  EXPECT_EQ(second.outcome, CST::Outcome::phase2Passed);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(world.keys);
  EXPECT_EQ(CST::report(second.detail, second.outcome),
            "Halvo Codes selftest: ok (phase 2: keys and item " + second.detail +
                " read back after a relaunch, the same code; vault removed, keychain services empty)");

  EXPECT_EQ(launch().outcome, CST::Outcome::phase1Passed);
}

TEST_F(SelfTestFixture, PhaseOneClearsAnOldVaultFirst) {
  world.keys = true;
  world.items["09"] = "000000";
  EXPECT_EQ(launch().outcome, CST::Outcome::phase1Passed);
  // One item means "09" was removed and "abcd01" added; without the clearing there would be two.
  EXPECT_EQ(world.items.size(), 1u);
}

TEST_F(SelfTestFixture, Failures) {
  world.signedForKeychain = false;
  auto unsignedRun = launch();
  EXPECT_EQ(unsignedRun.outcome, CST::Outcome::failed);
  EXPECT_EQ(unsignedRun.detail, "phase 1: errSecMissingEntitlement -34018, this copy isn't signed for the data protection keychain");
  world.signedForKeychain = true;

  // This marker still decodes, so the run is phase 2, but no item has the id "zz". The one item in
  // the message is the unrelated "01".
  writeMarker(R"({"itemId":"zz","code":"1"})");
  world.keys = true;
  world.items["01"] = "x";
  EXPECT_EQ(launch().detail, "phase 2: the item did not read back (1 items)");

  world = World{};
  std::filesystem::remove_all(folder);
  launch();  // phase 1 writes the marker
  // The id matches the item from phase 1 and only the code differs, so the lookup succeeds and the
  // comparison fails.
  const auto marker = CST::Marker::fromJson(R"({"itemId":"abcd01","code":"999999"})");
  writeMarker(marker->toJson());
  auto edited = launch();
  EXPECT_EQ(edited.detail, "phase 2: item " + CST::fingerprint({0xab, 0xcd, 0x01}) + " makes a different code after the relaunch");
  EXPECT_TRUE(world.keys);  // the vault stays for another phase 2

  // The failed run above kept the keys and the item, so with the right code the read-back passes
  // and the leftovers decide the outcome.
  writeMarker(CST::Marker{"abcd01", "287082"}.toJson());
  world.vaultKeysLeftAfterRemove = 1;
  auto left = launch();
  EXPECT_EQ(left.detail, "phase 2: 1 vault-key item(s) left");
  EXPECT_EQ(CST::report(left.detail, left.outcome), "Halvo Codes selftest: failed (phase 2: 1 vault-key item(s) left)");
  EXPECT_FALSE(std::filesystem::exists(folder));  // the next run is phase 1
}

TEST_F(SelfTestFixture, AMarkerThatDoesNotDecodeCountsAsNone) {
  writeMarker("not json");
  EXPECT_EQ(launch().outcome, CST::Outcome::phase1Passed);
  EXPECT_TRUE(CST::Marker::fromJson("{\"itemId\":\"abcd01\",\"code\":\"287082\"}"));
}

// The real store under the fixture's folder: phase 1 leaves its keys (the leftovers
// check names them), phase 2 reads the item back and leaves nothing.
TEST_F(SelfTestFixture, TheRealVaultPassesBothPhases) {
  auto first = CST::makeVault(paths);
  auto r1 = CST::run(*first, folder);
  ASSERT_EQ(r1.outcome, CST::Outcome::phase1Passed) << r1.detail;
  const auto left = first->keychainLeftovers();
  ASSERT_TRUE(left);
  EXPECT_NE(left->find("1 vault-key item(s) left"), std::string::npos) << *left;
  // The first vault is gone before the second opens, so phase 2 has to work from what was stored,
  // not from the first object's memory.
  first.reset();

  auto second = CST::makeVault(paths);
  auto r2 = CST::run(*second, folder);
  EXPECT_EQ(r2.outcome, CST::Outcome::phase2Passed) << r2.detail;
  EXPECT_EQ(r2.detail, r1.detail) << "the same item's tag";
  EXPECT_EQ(second->keychainLeftovers(), std::nullopt);
}
