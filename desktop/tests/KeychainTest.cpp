/*
 * Exercises a keychain wrapper over an in-memory store: what reads and writes report, what gets
 * logged, how status codes turn into sentences, and how retired settings are cleaned up. The
 * fixture shares one store between the wrapper and the test, so a test can make the store fail or
 * plant raw bytes beneath the wrapper. Log lines are collected in order, and several tests check
 * that ordinary outcomes leave none.
 */
#include <gtest/gtest.h>

#include "desktop/Keychain.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using platform::KeychainStatus;
using RK = Keychain::ReadResult::Kind;
using WK = Keychain::WriteResult::Kind;

namespace {
struct KeychainFixture : ::testing::Test {
  platform::MemoryKeychainStore store;
  std::vector<std::string> lines;
  Keychain keychain{store, Keychain::serviceFor("com.pelk27w.halvo"),
                    [this](const std::string& l) { lines.push_back(l); }};
};
}  // namespace

TEST_F(KeychainFixture, ReadsAndWritesTellTheOutcomesApart) {
  // A missing item is an ordinary outcome: no value and no log line.
  EXPECT_EQ(keychain.readString("githubToken"), std::nullopt);
  EXPECT_TRUE(lines.empty());
  // Removing an account that holds nothing still reports removed, so callers need not check first.
  EXPECT_EQ(keychain.write("", "never-written").kind, WK::removed);
  EXPECT_EQ(keychain.write("tok-1", "githubToken").kind, WK::stored);
  EXPECT_EQ(keychain.write("tok-2", "githubToken").kind, WK::stored);
  EXPECT_EQ(keychain.readString("githubToken"), "tok-2");
  EXPECT_EQ(keychain.write("", "githubToken").kind, WK::removed);
  EXPECT_EQ(keychain.read("githubToken", keychain.service()).kind, RK::notFound);
  EXPECT_TRUE(lines.empty());
}

TEST_F(KeychainFixture, FailuresKeepTheOldValueAndLogWithoutTheSecret) {
  keychain.write("old-secret", "halvoAccountSession");
  // The store now fails reads as well as writes, until it is set back to success below.
  store.failWith(KeychainStatus::unavailable);
  auto r = keychain.write("new-secret", "halvoAccountSession");
  EXPECT_EQ(r, (Keychain::WriteResult{WK::failed, Keychain::errInteractionNotAllowed}));
  // readString gives the same empty result for a failure as for a missing item. Only the log line,
  // or the kind returned by read, tells them apart.
  EXPECT_EQ(keychain.readString("halvoAccountSession"), std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Halvo: Keychain write failed for halvoAccountSession: the Keychain is locked "
                                   "or not available yet (errSecInteractionNotAllowed, -25308): "));
  EXPECT_TRUE(lines[0].ends_with(". The previous value, if any, is kept."));
  EXPECT_TRUE(lines[1].starts_with("Halvo: Keychain read failed for halvoAccountSession: the Keychain is locked"));
  // Both values contain the word "secret", so one search catches a leak of the old or the new one.
  for (const auto& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos);
  store.failWith(KeychainStatus::success);
  EXPECT_EQ(keychain.readString("halvoAccountSession"), "old-secret");
}

TEST_F(KeychainFixture, UndecodableItemsFail) {
  const platform::Bytes bad = {0xff, 0xfe};
  // Written straight to the store to get bytes in that are not valid UTF-8. Reading them is a
  // failure with its own code, not a missing item.
  store.write(keychain.service(), "host-1", platform::view(bad));
  EXPECT_EQ(keychain.read("host-1", keychain.service()), (Keychain::ReadResult{RK::failed, {}, Keychain::errDecode}));
}

TEST(KeychainStatusText, Sentences) {
  EXPECT_TRUE(Keychain::describe(Keychain::errAuthFailed).starts_with("the Keychain refused access (errSecAuthFailed, -25293): "));
  // Codes without a known name still show their number, so a log line stays useful.
  EXPECT_EQ(Keychain::describe(-1), "unknown error (status -1)");
  EXPECT_TRUE(Keychain::describe(Keychain::errIO).ends_with(" (status -36)"));
  EXPECT_EQ(Keychain::serviceFor("com.pelk27w.halvo"), "com.pelk27w.halvo");
  EXPECT_EQ(Keychain::serviceFor("com.pelk27w.halvo.dev"), "com.pelk27w.halvo.unbundled");
}

TEST(KeychainServices, DevelopmentBuildsDoNotSeeTheShippedItems) {
  platform::MemoryKeychainStore store;
  // Both keychains use the same store, so the service name alone keeps their items apart.
  Keychain shipped(store, Keychain::serviceFor("com.pelk27w.halvo"), [](const std::string&) {});
  Keychain dev(store, Keychain::serviceFor(""), [](const std::string&) {});
  shipped.write("t", "githubToken");
  EXPECT_EQ(dev.readString("githubToken"), std::nullopt);
  EXPECT_EQ(IntegrationsStore(dev).cachedGitHubToken, "");
  EXPECT_EQ(IntegrationsStore(shipped).cachedGitHubToken, "t");
}

TEST_F(KeychainFixture, RetiredLanguageModelSettings) {
  auto defaults = platform::UserDefaults::inMemory();
  EXPECT_TRUE(keychain.removeRetiredLanguageModelSettings(*defaults).empty());
  EXPECT_TRUE(lines.empty());

  defaults->set("llmModel", "big-model");
  store.failWith(KeychainStatus::ioError);
  // A failed key deletion does not hold back the rest: llmModel is removed and returned, while
  // llmKey is left out of the list because it was not deleted.
  EXPECT_EQ(keychain.removeRetiredLanguageModelSettings(*defaults), std::vector<std::string>{"llmModel"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Halvo: could not delete the retired language-model API key from the Keychain (status -36); trying again next launch");
  EXPECT_EQ(lines[1], "Halvo: removed the retired language-model settings (llmModel)");
  EXPECT_FALSE(defaults->object("llmModel"));

  store.failWith(KeychainStatus::success);
  keychain.write("k", "llmKey");
  defaults->set("llmBaseURL", "https://x");
  // Once the store works again, the next call deletes the key too. The list names only what this
  // call removed, with the setting before the key.
  EXPECT_EQ(keychain.removeRetiredLanguageModelSettings(*defaults), (std::vector<std::string>{"llmBaseURL", "llmKey"}));
  EXPECT_EQ(lines.back(), "Halvo: removed the retired language-model settings (llmBaseURL, llmKey)");
}
