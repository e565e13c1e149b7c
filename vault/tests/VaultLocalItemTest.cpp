#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vault/VaultLocalItem.hpp"
#include "vault/tests/DamagedText.hpp"

using namespace halvo;

// Opening reads codes and logins straight into the item. Over valid records and thousands
// of damaged copies of them, in every row state, what it takes must be exactly what the
// plaintext reader and its state check accept, and read the same.
TEST(VaultLocalItem, PlainReadIntoTheItemAgreesWithThePlaintextReader) {
  const std::string stamp = "[1767225600000,3,\"tkEmYHcVgvvwL3oAs-dY3g\"]";
  const std::string code =
      "{\"schema\":1,\"type\":\"otp\",\"kind\":\"totp\",\"secret\":\"JBSWY3DPEHPK3PXP\",\"algorithm\":\"SHA1\","
      "\"digits\":6,\"period\":30,\"createdAt\":1000,\"origin\":{\"via\":\"manual\",\"at\":1000}";
  const std::vector<std::string> valid = {
      code + "}",
      code + ",\"issuer\":\"Issuer\",\"account\":\"me@example.com\",\"sortKey\":\"m\",\"trashedAt\":5,"
             "\"clock\":{\"issuer\":" + stamp + "},\"later\":{\"x\":[1,true]}}",
      "{\"schema\":1,\"type\":\"login\",\"title\":\"Site\",\"urls\":[\"https://a.example\"],\"username\":\"me\","
      "\"password\":\"p\xC3\xA4ss\",\"createdAt\":2,\"origin\":{\"via\":\"manual\",\"at\":2},\"sortKey\":\"m\","
      "\"trashedAt\":null,\"clock\":{\"title\":" + stamp + ",\"password\":" + stamp + "},\"z\":0}",
      "{\"schema\":1,\"type\":\"login\",\"password\":\"\",\"createdAt\":0,\"origin\":{\"via\":\"browser\",\"at\":0},"
      "\"trashedAt\":7}",
      "{\"schema\":1,\"type\":\"device-label\",\"name\":\"Mac\"}",
  };
  const std::string inserts[] = {"\\", "\"", ",", "0", "null", "[", "}", "\"schema\":1,", "\"trashedAt\":9,", "\x01"};
  const VaultRowState states[] = {VaultRowState::live, VaultRowState::trashed, VaultRowState::tombstone};
  std::mt19937 random(77);
  int taken = 0;
  for (const auto& text : valid) {
    for (int round = 0; round < 1200; ++round) {
      std::string damaged = text;
      if (round > 0) damageText(damaged, random, inserts);
      auto bytes = platform::ByteView(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size());
      for (auto state : states) {
        VaultLocalItem::Content content = VaultDamagedItem{};
        bool quick = VaultLocalItem::readPlainInto(bytes, state, content);
        auto full = VaultItemPlaintext::read(bytes);
        bool accepted = full && full->checkState(state) && (full->otp() || full->login());
        if (round == 0) {
          ASSERT_EQ(quick, accepted) << damaged;  // valid plain texts take the quick way
        }
        if (!quick) continue;
        ASSERT_TRUE(accepted) << damaged;
        ASSERT_EQ(content, VaultLocalItem::contentOf(std::move(*full))) << damaged;
        ++taken;
      }
    }
  }
  EXPECT_GT(taken, 500);  // enough damaged copies still read to compare their values
}
