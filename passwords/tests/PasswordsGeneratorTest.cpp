/*
 * Checks the password generator and the word list it draws from. The generator turns bytes from a
 * random source into characters or words and reports the strength in bits. The tests pass in
 * sources of known bytes where the exact result or a failure matters, and use the default source
 * where only the shape of a password is checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "passwords/import/PasswordsGenerator.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/SyncWordList.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using G = PasswordsGenerator;

// The 2048 words are 2 to the power of 11, so 11 bits choose one evenly. The hash covers the words
// with a line feed after each, the last included, so a changed, missing or moved word shows.
TEST(SyncWordList, IsTheBIP39EnglishList) {
  const auto& words = syncWordList();
  EXPECT_EQ(words.size(), 2048u);
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words.back(), "zoo");
  std::string file;
  for (auto w : words) file += std::string(w) + "\n";
  EXPECT_EQ(hexString(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))),
            "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// The bits count only passwords that hold every class asked for. Eight letters give 52^8 minus the
// 2 × 26^8 of a single case: 45.6035 bits falls to 45.5922. With 10 digits and 14 symbols the
// alphabet is 76.
TEST(PasswordsGenerator, CharacterBits) {
  auto round4 = [](double v) { return std::round(v * 10000) / 10000; };
  EXPECT_EQ(round4(G::characterBits(8, false, false)), 45.5922);
  EXPECT_EQ(round4(G::characterBits(8, true, true)), 48.9087);
  EXPECT_EQ(round4(G::characterBits(20, true, true)), 124.8437);
  EXPECT_EQ(round4(G::characterBits(64, true, true)), 399.8672);
}

TEST(PasswordsGenerator, CharacterPasswordsAreClampedAndHoldEveryClass) {
  for (auto [length, want] : {std::pair{5, 8}, {100, 64}, {20, 20}}) {
    auto g = G::characters(length, true, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->password.size(), static_cast<std::size_t>(want));
    // The password is clamped to 8 through 64 characters, but the recipe keeps the length that was
    // asked for.
    EXPECT_EQ(g->recipe.length, length);
  }
  // Drawn freely, 8 of 76 characters would lack a digit about a third of the time, so 200 rounds
  // expose a generator that does not enforce its classes.
  for (int i = 0; i < 200; ++i) {
    auto all = G::characters(8, true, true)->password;
    EXPECT_NE(all.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_NE(all.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_NE(all.find_first_of("0123456789"), std::string::npos);
    EXPECT_NE(all.find_first_of("!@#$%&*-_=+?^~"), std::string::npos);
    auto letters = G::characters(8, false, false)->password;
    EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  }
}

TEST(PasswordsGenerator, WordPasswords) {
  auto five = G::words(5, "-", false, false);
  ASSERT_TRUE(five);
  EXPECT_EQ(five->bits, 55.0);
  EXPECT_EQ(std::count(five->password.begin(), five->password.end(), '-'), 4);
  auto numbered = G::words(5, "-", true, true);
  // Five words give 55 bits; ten digits in five places add log2(50), or 5.6439. Capitals add
  // nothing.
  EXPECT_EQ(std::round(numbered->bits * 10000) / 10000, 60.6439);
  EXPECT_EQ(std::count_if(numbered->password.begin(), numbered->password.end(), ::isdigit), 1);
  // Word counts are clamped too: 1 becomes 3 words with two spaces, and 12 becomes 10 with nine.
  auto three = G::words(1, " ", false, false)->password;
  EXPECT_EQ(std::count(three.begin(), three.end(), ' '), 2);
  auto twelve = G::words(12, " ", true, false)->password;
  EXPECT_EQ(std::count(twelve.begin(), twelve.end(), ' '), 9);
  std::size_t start = 0;
  while (start < twelve.size()) {
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(twelve[start])));
    auto sp = twelve.find(' ', start);
    start = sp == std::string::npos ? twelve.size() : sp + 1;
  }
}

TEST(PasswordsGenerator, KnownBytesPickKnownWordsAndDrawsRejectBias) {
  // Every 4 bytes give one word by their low 11 bits: 0x000007FF is "zoo", 0 is "abandon".
  G::RandomSource source = [](std::size_t n) -> platform::Result<platform::Bytes, G::Failure> {
    platform::Bytes b(n, 0);
    for (std::size_t i = 0; i + 3 < n; i += 8) {
      b[i + 2] = 0xFF;  // high bits of the third byte are dropped
      b[i + 3] = 0xFF;
    }
    return b;
  };
  EXPECT_EQ(G::words(3, ".", false, false, source)->password, "zoo.abandon.zoo");
  // A bound of 3: 0xFFFFFFFF is at or over the limit and is drawn again.
  platform::Bytes buffer = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5};
  // The largest multiple of 3 within 32 bits is 0xFFFFFFFF, so that draw is rejected and the next,
  // 5, gives 5 mod 3 = 2.
  EXPECT_EQ(*G::uniformIndex(3, buffer, source), 2u);
}

TEST(PasswordsGenerator, AFailingSourceFailsBoth) {
  G::RandomSource broken = [](std::size_t) -> platform::Result<platform::Bytes, G::Failure> {
    return std::unexpected(G::Failure{-42});
  };
  EXPECT_EQ(G::characters(20, true, true, broken).error(), G::Failure{-42});
  EXPECT_EQ(G::words(5, "-", false, false, broken).error(), G::Failure{-42});
  G::RandomSource zeros = [](std::size_t n) -> platform::Result<platform::Bytes, G::Failure> {
    return platform::Bytes(n, 0);
  };
  // All-zero bytes keep picking the same character, so no try holds every class. The generator
  // must give up with this failure instead of drawing forever.
  EXPECT_EQ(G::characters(8, true, true, zeros).error(), G::Failure{G::noAcceptablePassword});
}
