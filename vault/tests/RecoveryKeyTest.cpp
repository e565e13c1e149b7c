/*
 * Checks that a recovery key survives being written out, retyped and read back, that bad text is
 * refused for the right reason, and that derived keys are repeatable. The text is 28 symbols of
 * five bits: the first 26 carry the 128-bit secret and two version bits, the last two a 10-bit
 * check. Most tests build a key from a fixed secret, join its groups into text, alter that text
 * and compare what parse returns: the key, or a ParseError with its kind, character and count.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "vault/RecoveryKey.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/UnicodeText.hpp"

using namespace halvo;
using K = RecoveryKey::ParseError::Kind;

namespace {

std::string joined(const std::vector<std::string>& groups, std::string_view between) {
  std::string out;
  for (const auto& g : groups) {
    // An empty out means nothing has been joined yet, so an empty first group would get no
    // separator after it; the groups joined here have four characters.
    if (!out.empty()) out += between;
    out += g;
  }
  return out;
}

std::string lower(std::string s) {
  s = platform::asciiLowered(s);
  return s;
}

}  // namespace

TEST(RecoveryKey, TextRoundTripsWhateverTheUserTypes) {
  for (int round = 0; round < 20; ++round) {
    auto key = RecoveryKey::generate();
    auto groups = key.groups();
    ASSERT_EQ(groups.size(), 7u);
    for (const auto& g : groups) {
      ASSERT_EQ(g.size(), 4u);
      for (char c : g) EXPECT_NE(recoveryAlphabet.find(c), std::string_view::npos);
    }
    // Group 6, character 1 is index 6 * 4 + 1 = 25. The low two bits of that symbol are the
    // version, so version 0 leaves the eight values divisible by four, 0 to 28, which are these
    // characters.
    EXPECT_NE(std::string_view("048CGMRW").find(groups[6][1]), std::string_view::npos);  // symbol 26: version 0
    for (std::string_view sep : {"-", " ", "\n", "", " - "}) {
      EXPECT_EQ(RecoveryKey::parse(joined(groups, sep)), key) << sep;
      EXPECT_EQ(RecoveryKey::parse(lower(joined(groups, sep))), key) << sep;
    }
  }
}

TEST(RecoveryKey, ZeroSecretAndLookAlikes) {
  auto zero = *RecoveryKey::fromSecret(Bytes(16, 0));
  std::string text = joined(zero.groups(), "");
  // 128 secret bits and two version bits fill exactly 26 symbols; the two check symbols after them
  // are left out of this comparison.
  EXPECT_EQ(text.substr(0, 26), std::string(26, '0'));
  std::string typed = text;
  typed[0] = 'o';
  typed[1] = 'O';
  EXPECT_EQ(RecoveryKey::parse(typed), zero);

  Bytes ones(16, 0);
  // 0x08 is 00001000, and its top five bits, 00001, make the first symbol.
  ones[0] = 0x08;  // first symbol 1
  auto key = *RecoveryKey::fromSecret(ones);
  std::string t = joined(key.groups(), "-");
  ASSERT_EQ(t[0], '1');
  for (char look : {'i', 'I', 'l', 'L'}) {
    t[0] = look;
    EXPECT_EQ(RecoveryKey::parse(t), key) << look;
  }
}

TEST(RecoveryKey, RefusalsInTheirOrder) {
  auto key = *RecoveryKey::fromSecret(dataFromHex("00112233445566778899aabbccddeeff").value());
  std::string text = joined(key.groups(), "");
  // The text is also too short, but the bad character is reported first and the count stays 0. The
  // length errors below carry the number of symbols read, such as 27 or 29.
  EXPECT_EQ(RecoveryKey::parse("ABCU").error(), (RecoveryKey::ParseError{K::badCharacter, "U", 0}));
  EXPECT_EQ(RecoveryKey::parse(text + ".").error().character, ".");
  EXPECT_EQ(RecoveryKey::parse("_").error().character, "_");
  EXPECT_EQ(RecoveryKey::parse("AB\xC3\xA9").error(), (RecoveryKey::ParseError{K::badCharacter, "\xC3\xA9", 0}));
  EXPECT_EQ(RecoveryKey::parse("").error(), (RecoveryKey::ParseError{K::wrongLength, {}, 0}));
  EXPECT_EQ(RecoveryKey::parse(text.substr(0, 27)).error(), (RecoveryKey::ParseError{K::wrongLength, {}, 27}));
  EXPECT_EQ(RecoveryKey::parse(text + "0").error(), (RecoveryKey::ParseError{K::wrongLength, {}, 29}));

  std::string newer = text;
  auto v = recoveryAlphabet.find(newer[25]);
  // The key is version 0, so the low two bits here are clear and v | 1 makes it version 1. The
  // check symbols are not recomputed, and the answer must still be newerVersion.
  newer[25] = recoveryAlphabet[v | 1];
  EXPECT_EQ(RecoveryKey::parse(newer).error().kind, K::newerVersion);

  int caught = 0;
  // Positions 0 to 24 hold secret bits, 26 and 27 the check. Index 25 is left out because adding 2
  // there would set a version bit and give newerVersion.
  for (std::size_t pos : {0u, 7u, 13u, 24u, 26u, 27u}) {
    std::string changed = text;
    auto value = recoveryAlphabet.find(changed[pos]);
    changed[pos] = recoveryAlphabet[(value + 2) % 32];  // keeps the version bits of symbol 26 alone
    auto result = RecoveryKey::parse(changed);
    if (!result && result.error().kind == K::checksum) ++caught;
  }
  EXPECT_GE(caught, 5);  // one chance in 1,024 for each that a changed secret still matches
}

// Read as the user sees it: a character of several code points is one character, skipped
// or refused whole.
TEST(RecoveryKey, ReadsUserPerceivedCharacters) {
  auto key = *RecoveryKey::fromSecret(dataFromHex("00112233445566778899aabbccddeeff").value());
  // "\r\n" counts as one character, so a reader that knew \r and \n just singly would refuse it.
  for (std::string_view sep : {"\u00a0", "\u3000", "\u2028", "\u0085", "\r\n", "\t", " \u00a0- "})
    EXPECT_EQ(RecoveryKey::parse(joined(key.groups(), sep)), key) << sep;

  // The second field is the whole character the error must name. In the first row e would be a
  // valid symbol by itself, but the accent makes it another character. The stray byte's literal is
  // split because \xFF followed directly by CD would read as one longer hex escape.
  struct Case {
    std::string text;
    std::string character;
  } cases[] = {
      {"ABe\u0301", "e\u0301"},                                          // e and a combining acute
      {"AB-\u0301CD", "-\u0301"},                                        // not a separator once marked
      {"0\u20dd", "0\u20dd"},                                            // a digit in an enclosing circle
      {"AB\U0001F1EB\U0001F1F7", "\U0001F1EB\U0001F1F7"},              // a flag
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467", "\U0001F469\u200D\U0001F469\u200D\U0001F467"},  // joined
      {"AB\u00e9", "\u00e9"},
      {"AB\xFF" "CD", "\xFF"},                                           // a stray byte, alone
      {joined(key.groups(), "") + "e\u0301", "e\u0301"},                 // before the length is known
  };
  for (const auto& c : cases) {
    auto parsed = RecoveryKey::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, K::badCharacter) << c.text;
    EXPECT_EQ(parsed.error().character, c.character) << c.text;
  }
}

TEST(RecoveryKey, DerivationsAndRedaction) {
  auto key = *RecoveryKey::fromSecret(Bytes(16, 7));
  auto a = key.derivedKey(recoveryAgreementLabel);
  auto s = key.derivedKey(recoverySigningLabel);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, s);
  EXPECT_EQ(a, RecoveryKey::fromSecret(Bytes(16, 7))->derivedKey(recoveryAgreementLabel));
  auto agreement = key.agreementKey(recoveryAgreementLabel);
  ASSERT_TRUE(agreement);
  // This form of equal reads a.size() bytes from the raw key, so at least 32 must be there. It
  // shows that agreementKey uses the derivedKey bytes for the same label unchanged.
  EXPECT_TRUE(std::equal(a.begin(), a.end(), agreement->raw().begin()));
  ASSERT_TRUE(key.signingKey(recoverySigningLabel));

  EXPECT_FALSE(RecoveryKey::fromSecret(Bytes(15)));
  EXPECT_FALSE(RecoveryKey::fromSecret(Bytes(17)));
  std::ostringstream printed;
  printed << key;
  EXPECT_EQ(printed.str(), "RecoveryKey(redacted)");
  EXPECT_EQ(key.description(), "RecoveryKey(redacted)");
}
