// The login editor's seams as the launch wires them: a generated password of the asked
// shape, a strength level, and the other saved login with the same password.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/PasswordsScreenWiring.hpp"
#include "codes/CodesLock.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "codes/CodesSyncValues.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

namespace halvo {
namespace {

using Kind = PasswordsGeneratorSettings::Kind;

class EditorSeamsLive : public testing::VaultStoreTest {
 protected:
  platform::ScriptedOwnerAuthentication owner;
  std::shared_ptr<PasswordsVaultLive> vault;
  PasswordsEditorSessions sessions{PasswordsEditor::Seams::unwired()};

  void SetUp() override {
    setUpVault(mac);
    auto log = [](const std::string&) {};
    auto gate = PasswordsLockBridge::make(
        {[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
         [this, log](std::string prompt) { return CodesLock::liveAuthenticate(owner, log, std::move(prompt)); },
         [this] { return clock.wallNow(); }, log},
        loop);
    vault = std::make_shared<PasswordsVaultLive>(mac.store, gate, PasswordsVaultLive::Seams{{}, log});
    wireLiveEditorSeams(sessions, vault);
  }
  std::string saved(const std::string& title, const std::string& site, const std::string& password) {
    PasswordsLoginDraft d;
    d.title = title;
    d.websites = {site};
    d.username = "ann";
    d.password = password;
    auto s = vault->saveNow(d);
    EXPECT_TRUE(s);
    return s ? s->id : std::string();
  }
  std::optional<std::string> twin(std::string password, std::optional<std::string> leaveOut) {
    std::optional<std::string> answer;
    bool done = false;
    platform::spawn(loop, sessions.seams.samePassword(std::move(password), std::move(leaveOut)),
                    [&](std::optional<std::string> a) {
                      answer = std::move(a);
                      done = true;
                    });
    loop.runUntilIdle();
    EXPECT_TRUE(done);
    return answer;
  }
};

TEST_F(EditorSeamsLive, TheGeneratorMakesTheAskedShape) {
  auto chars = PasswordsGeneratorSettings::defaults(Kind::characters);
  chars.length = 24;
  chars.symbols = false;
  auto made = sessions.seams.generate(chars);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 24u);
  EXPECT_TRUE(std::all_of(made->begin(), made->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      << *made;
  EXPECT_TRUE(std::any_of(made->begin(), made->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      << "numbers asked for: " << *made;
  EXPECT_NE(sessions.seams.generate(chars).value(), *made) << "each call draws anew";

  auto words = PasswordsGeneratorSettings::defaults(Kind::words);
  words.length = 5;
  auto phrase = sessions.seams.generate(words);
  ASSERT_TRUE(phrase);
  EXPECT_EQ(std::count(phrase->begin(), phrase->end(), '-'), 4) << *phrase;
}

TEST_F(EditorSeamsLive, StrengthIsTheMetersLevelAndNoneForNothing) {
  EXPECT_EQ(sessions.seams.strength(""), std::nullopt);
  for (const std::string p : {"password1", "Tr0ub4dor&3", "correct-Horse-battery-staple-42"})
    EXPECT_EQ(sessions.seams.strength(p), PasswordsDetailState::strength(p)) << p;
  EXPECT_LT(*sessions.seams.strength("password1"), *sessions.seams.strength("correct-Horse-battery-staple-42"));
}

TEST_F(EditorSeamsLive, TheTwinIsAnotherSavedLoginWithThatPassword) {
  const auto mail = saved("Mail", "https://mail.example.com", "shared-secret-9");
  saved("Bank", "https://bank.example.com", "own-secret-7");
  EXPECT_EQ(twin("shared-secret-9", std::nullopt), "Mail");
  EXPECT_EQ(twin("shared-secret-9", mail), std::nullopt) << "the login being changed is left out";
  EXPECT_EQ(twin("never-used", std::nullopt), std::nullopt);
  vault.reset();
  EXPECT_EQ(twin("shared-secret-9", std::nullopt), std::nullopt) << "a vault gone answers nothing";
}

// A code joins a saved login in the store; a code that is not there, or a login that is
// not, leaves the login as it was.
TEST_F(EditorSeamsLive, JoiningACodeSetsTheLoginsCode) {
  const auto login = saved("Mail", "https://mail.example.com", "own-secret-1");
  const auto code = hexString(*mac.store->add(draft("Mail"), false));
  const auto join = [&](std::string c, std::string l) {
    std::optional<PasswordsWriteResult<>> out;
    platform::spawn(loop, sessions.seams.attachCode(std::move(c), std::move(l)), [&](PasswordsWriteResult<> r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(std::unexpected(PasswordsWriteError::storeFailed("never answered")));
  };
  EXPECT_EQ(join("00ff", login).error().kind, PasswordsWriteError::Case::notFound);
  EXPECT_FALSE(vault->codeIDNow(login));
  EXPECT_EQ(join(code, "0011").error().kind, PasswordsWriteError::Case::notFound);
  ASSERT_TRUE(join(code, login));
  EXPECT_EQ(vault->codeIDNow(login), code);
}

TEST(EditorOtherDevice, TheFirstOtherMacWhileLoginsSync) {
  const std::vector<CodesDevice> macs{{"aa", "This Mac", true, std::nullopt}, {"bb", "", false, std::nullopt},
                                      {"cc", "Studio", false, std::nullopt}, {"dd", "Attic", false, std::nullopt}};
  EXPECT_EQ(passwordsOtherDevice(macs, true), "Studio");
  EXPECT_EQ(passwordsOtherDevice(macs, false), std::nullopt) << "logins that wait on this Mac sync nowhere";
  EXPECT_EQ(passwordsOtherDevice({macs[0]}, true), std::nullopt);
}

// A saved change counts as pushed once the outbox holds nothing unsent; one still waiting
// when the wait is over is not pushed yet.
TEST_F(EditorSeamsLive, PushedWaitsForTheOutboxOnTheLoopsClock) {
  PasswordsEditorSessions synced{PasswordsEditor::Seams::unwired()};
  EditorLiveParts parts;
  parts.otherDevice = [] { return std::optional<std::string>("Studio"); };
  parts.store = mac.store;
  parts.loop = &loop;
  wireLiveEditorSeams(synced, vault, parts);
  EXPECT_EQ(synced.seams.otherDevice(), "Studio");
  saved("Mail", "https://mail.example.com", "own-secret-1");
  ASSERT_GT(mac.store->unsentChangeCount(), 0);
  std::optional<bool> answer;
  platform::spawn(loop, synced.seams.pushed(), [&](bool b) { answer = b; });
  loop.runUntilIdle();
  EXPECT_FALSE(answer) << "it waits";
  clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kEditorPushWaitSeconds + 1)));
  loop.runUntilIdle();
  EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace halvo
