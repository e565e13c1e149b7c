#include <gtest/gtest.h>

#include "passwords/vault/PasswordsValues.hpp"

using namespace halvo;

TEST(PasswordsModel, RawValuesMatchExactly) {
  EXPECT_EQ(passwordsBrowserFromString("Chrome"), std::nullopt);
  EXPECT_EQ(passwordsBrowserFromString("chrome"), PasswordsBrowser::chrome);
  for (auto f : kAllPasswordsImportFormats) EXPECT_EQ(passwordsImportFormatFromString(toString(f)), f);
  EXPECT_EQ(passwordsImportFormatFromString("1pux"), std::nullopt);
  EXPECT_EQ(passwordsUnlockPolicyFromString("everyfill"), std::nullopt);
  EXPECT_EQ(passwordsUnlockPolicyFromString("everyFill"), PasswordsUnlockPolicy::everyFill);
}

TEST(PasswordsModel, SourcesCompareByCaseAndValues) {
  EXPECT_NE(PasswordsSource::imported(PasswordsImportFormat::genericCSV, 1),
            PasswordsSource::imported(PasswordsImportFormat::genericCSV, 2));
  EXPECT_EQ(PasswordsSource::manual(), PasswordsSource::manual());
  EXPECT_NE(PasswordsSource::savedInBrowser(PasswordsBrowser::arc), PasswordsSource::savedInBrowser(PasswordsBrowser::edge));
}

TEST(PasswordsModel, WriteErrorTexts) {
  EXPECT_EQ(PasswordsWriteError::tooLarge(5000).logText(), "too large: 5000 bytes of 4,095");
  auto full = PasswordsWriteError::overLimit(1000, 1000);
  EXPECT_EQ(full.logText(), "over the limit: 1000 of 1000 items");
  EXPECT_EQ(full.userText("en_US"), "Your account can hold 1,000 items, and it's full.");
  EXPECT_EQ(PasswordsWriteError::storeFailed("x").logText(), "store failed: x");
  EXPECT_EQ(PasswordsWriteError::notFound().userText(),
            "That login isn't here anymore: another device may have deleted it.");
}

TEST(PasswordsModel, PromptTextsAndSmallTexts) {
  EXPECT_EQ(PasswordsUnlockReason::fill("example.com").promptText(), "fill your password for example.com");
  EXPECT_EQ(PasswordsUnlockReason::approveDevice("Air").promptText(), "approve Air");
  EXPECT_EQ(PasswordsUnlockReason::unlockFromWidget().promptText(), "unlock your passwords");
  EXPECT_EQ(passwordsDaysLeftText(1), "1 day left");
  EXPECT_EQ(passwordsDaysLeftText(0), "0 days left");
  EXPECT_EQ(passwordsDaysLeftText(-3), "0 days left");
  EXPECT_EQ(passwordsDaysLeftText(2), "2 days left");
  EXPECT_EQ(passwordsRowLabel("Mail", ""), "Mail");
  EXPECT_EQ(passwordsRowLabel("Mail", "me"), "Mail, me");
  EXPECT_EQ(passwordsDeleteAsk(PasswordsRowKind::codeOnly, true, false), "Delete this code?");
  EXPECT_EQ(passwordsDeleteAsk(PasswordsRowKind::login, true, true), "Delete this login and its code now?");
  EXPECT_EQ(passwordsDeleteAsk(PasswordsRowKind::login, false, false), "Delete this login?");
  EXPECT_EQ((PasswordsWatchNote{PasswordsWatchNote::Case::old, {}, 2019}).text(), "not changed since 2019");
  EXPECT_EQ(passwordsUnlockedLogLine("Touch ID", 3, 1),
            "Halvo Passwords: unlocked with Touch ID (passwords and codes open until a lock, sleep or 30 minutes "
            "away; 3 items, 1 codes)");
}

TEST(PasswordsModel, ASummaryOfALoginWithoutWebsites) {
  PasswordsLogin l;
  l.id = "00";
  auto s = l.summary();
  EXPECT_EQ(s.website, "");
  EXPECT_EQ(s.siteHash, "0000");
}
