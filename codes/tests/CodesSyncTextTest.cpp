// The sync screens' small texts: what a typed recovery key folds to, its seven groups,
// the short hash of an id in log texts, and the ids a screen may hand back.
#include "codes/CodesSyncText.hpp"

#include <gtest/gtest.h>

#include "codes/CodesMath.hpp"
#include "codes/CodesSyncFailure.hpp"
#include "codes/CodesSyncPanes.hpp"
#include "platform/UserLocale.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "vault/sync/SyncSentences.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

TEST(CodesSyncText, ATypedKeyFoldsTowardsTheKeyAlphabet) {
  struct Case {
    std::string typed, normal;
  };
  for (const auto& c : std::vector<Case>{
           {"abcd-efgh ijkl", "ABCDEFGH1JK1"},
           {"o0 Il", "0011"},
           {"\t\r\n -\xC2\xA0", ""},
           {"", ""},
           {"caf\xC3\xA9 \xC3\x89t\xC3\xA9", "CAF\xC3\xA9\xC3\x89T\xC3\xA9"},  // accented letters stay as typed
           {"ab\xFF" "cd", "AB\xEF\xBF\xBD" "CD"},  // a damaged byte reads as U+FFFD
           // Two stray bytes around a no-break space must not meet and form another one.
           {"\x6f\xc9\x30\x20\x49\x21\xc2\xc2\xa0\xa0", "0\xEF\xBF\xBD" "01!\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"a\xC0\x80" "b", "A\xEF\xBF\xBD\xEF\xBF\xBD" "B"},  // an overlong form
           {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
           {"x\xE2\x82", "X\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short at the end
       }) {
    EXPECT_EQ(normalizedRecoveryKeyText(c.typed), c.normal) << c.typed;
    EXPECT_EQ(normalizedRecoveryKeyText(c.normal), c.normal) << "not stable: " << c.typed;
  }
}

TEST(CodesSyncText, TheGroupsAreSixOfFourAndTheRest) {
  using G = std::array<std::string, 7>;
  EXPECT_EQ(recoveryKeyGroups(std::string(30, 'A')),
            (G{"AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAAAA"}));
  EXPECT_EQ(recoveryKeyGroups("abcd-e"), (G{"ABCD", "E", "", "", "", "", ""}));
  EXPECT_EQ(recoveryKeyGroups(""), G{});
  EXPECT_EQ(recoveryKeyGroups("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")[1], "\xC3\xA9");  // by character, not byte
  // A character of several code points stays whole in its group.
  EXPECT_EQ(recoveryKeyGroups("ABCE\u0301FGH"), (G{"ABCE\u0301", "FGH", "", "", "", "", ""}));
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one joined emoji
  EXPECT_EQ(recoveryKeyGroups("ABC" + family + "D"), (G{"ABC" + family, "D", "", "", "", "", ""}));
}

TEST(CodesSyncText, AKeyShownReadsBackHoweverItIsTyped) {
  const RecoveryKey key = *RecoveryKey::fromSecret(platform::Bytes(16, 0x5e));
  std::string shown, sloppy;
  for (const auto& g : key.groups()) {
    shown += g + "-";
    for (char c : g) sloppy += static_cast<char>(c == '1' ? 'l' : c == '0' ? 'o' : std::tolower(c));
    sloppy += "  ";
  }
  for (const auto& typed : {shown, sloppy}) {
    auto read = parseTypedRecoveryKey(typed);
    ASSERT_TRUE(read) << typed;
    EXPECT_EQ(*read, key);
  }
  EXPECT_FALSE(parseTypedRecoveryKey(shown.substr(0, shown.size() - 3)));
}

TEST(CodesSyncText, IdsAndTheirLogHash) {
  const std::string id = "00112233445566778899aabbccddeeff";
  ASSERT_TRUE(codesSyncScreenId(id));
  EXPECT_EQ(*codesSyncScreenId(id), *dataFromHex(id));
  EXPECT_EQ(codesSyncScreenId("00112233445566778899AABBCCDDEEFF"), codesSyncScreenId(id));
  for (const std::string& bad : {id.substr(0, 30), id + "00", id.substr(0, 31) + "g", std::string(), std::string(" ") + id.substr(1)})
    EXPECT_FALSE(codesSyncScreenId(bad)) << bad;
  EXPECT_EQ(codesSyncLogHash(id), shortHashHex(*dataFromHex(id)));
  EXPECT_EQ(codesSyncLogHash(id).size(), 8u);
  for (const std::string& other : {id.substr(0, 30), id + "00", std::string("request one")}) {
    EXPECT_EQ(codesSyncLogHash(other), CodesMath::shortHash(other)) << other;
    EXPECT_LE(codesSyncLogHash(other).size(), 8u);
  }
}

// The sync sentences group their counts as the person's locale does; the C locale stands for
// no choice made and keeps the sentences' own.
TEST(CodesSyncText, CountsAreGroupedInThePersonsLocale) {
  struct Case {
    const char* locale;
    std::string count;
  };
  for (const Case& c : {Case{"de_DE", "1.234"}, Case{"en_US_POSIX", "1,234"}, Case{"fr_FR", "1\u202f234"}}) {
    platform::testing::ScopedLocale person(c.locale);
    ASSERT_EQ(platform::userLocale(), c.locale);
    const std::string locale = codesSyncLocale();
    EXPECT_EQ(syncOnSentence(1234, locale).rfind(c.count + " codes are encrypted", 0), 0u) << c.locale;
    EXPECT_NE(newMacSentence(1234, locale).find("Your " + c.count + " codes"), std::string::npos) << c.locale;
    EXPECT_NE(accountHasCodesSentence(1234, locale).find("This Mac's " + c.count + " codes"), std::string::npos) << c.locale;
    // The foot's progress line takes the person's locale of its own.
    const CodesSyncState turning{CodesTurnOnProgress{CodesTurnOnProgress::Stage::encrypting, 1234, 12, 0}};
    EXPECT_EQ(codesSyncLine(turning, std::nullopt, 0)->text, "Turning on sync: encrypting 12 of " + c.count) << c.locale;
    const CodesSyncState resuming{CodesResumeProgress{CodesResumeProgress::Stage::receiving, 0, 0, 1234}};
    EXPECT_EQ(codesSyncLine(resuming, std::nullopt, 0)->text,
              "Turning sync back on: getting changes from your account (" + c.count + " so far)")
        << c.locale;
    EXPECT_EQ(CodesSyncTextPlace{}.locale, locale) << "a sentence's dates are in the person's locale unless given";
  }
}

}  // namespace
}  // namespace halvo
