#include <gtest/gtest.h>

#include <unordered_set>

#include "vault/KeyStoreName.hpp"

using namespace halvo;
using Kind = KeyStoreName::Kind;

namespace {

Bytes ascending() {
  Bytes b(16);
  for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

KeyStoreName name(Kind kind, std::optional<std::uint32_t> epoch, std::optional<std::string> slot,
                  std::string account = "acct-1") {
  return KeyStoreName{kind, std::move(account), ascending(), Bytes(16, 0xFF), epoch, std::move(slot)};
}

const std::string ids = "000102030405060708090a0b0c0d0e0f.ffffffffffffffffffffffffffffffff";

}  // namespace

TEST(KeyStoreName, AccountTextsAndTheirRoundTrip) {
  struct Case {
    KeyStoreName name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {name(Kind::vaultKey, 7, std::nullopt), "v1.acct-1." + ids + ".7"},
      {name(Kind::binding, std::nullopt, "a-1"), "v1.acct-1." + ids + ".s-a-1"},
      {name(Kind::vaultKey, 7, "a-1"), "v1.acct-1." + ids + ".7.s-a-1"},
      {name(Kind::pendingJoin, std::nullopt, std::nullopt, "a.b.c"), "v1.a.b.c." + ids},
      {name(Kind::vaultKey, 4294967295u, std::nullopt), "v1.acct-1." + ids + ".4294967295"},
      {name(Kind::vaultKey, 0, std::nullopt), "v1.acct-1." + ids + ".0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name.accountText(), c.text);
    EXPECT_EQ(KeyStoreName::parse(c.text, c.name.kind), c.name) << c.text;
  }
}

TEST(KeyStoreName, ParsingRefusesEverythingItWouldNotWrite) {
  const std::string upper = "000102030405060708090A0B0C0D0E0F.ffffffffffffffffffffffffffffffff";
  const std::vector<std::pair<std::string, Kind>> refused = {
      {"v1.acct-1." + ids + ".7", Kind::binding},  // the epoch is read as a device id
      {"v1.acct-1." + ids, Kind::vaultKey},        // no epoch
      {"v1.." + ids, Kind::binding},               // empty account
      {"v2.acct-1." + ids, Kind::binding},
      {"v1.acct-1.0001", Kind::binding},
      {"v1.acct-1." + upper, Kind::binding},
      {"v1.acct-1.000102030405060708090a0b0c0d0e." + ids.substr(33), Kind::binding},      // 15 bytes
      {"v1.acct-1.000102030405060708090a0b0c0d0e0f10." + ids.substr(33), Kind::binding},  // 17 bytes
      {"v1.acct-1.000102030405060708090a0b0c0d0e0f1." + ids.substr(33), Kind::binding},   // odd
      {"v1.acct-1." + ids + ".007", Kind::vaultKey},
      {"v1.acct-1." + ids + ".4294967296", Kind::vaultKey},
      {"v1.acct-1." + ids + ".-1", Kind::vaultKey},
      {"v1.acct-1." + ids + ".", Kind::vaultKey},
      {"v1.acct-1." + ids + ".s-", Kind::binding},
      {"v1.acct-1." + ids + ".s-a_b", Kind::binding},
      {"v1.acct-1." + ids + ".s-\xC3\xA9", Kind::binding},
      {"", Kind::binding},
  };
  for (const auto& [text, kind] : refused) EXPECT_FALSE(KeyStoreName::parse(text, kind)) << text;
}

TEST(KeyStoreName, KindsHashAndEquality) {
  EXPECT_EQ(toString(Kind::deviceAgreement), "device-dk");
  std::unordered_set<KeyStoreName> set{name(Kind::vaultKey, 7, std::nullopt), name(Kind::vaultKey, 8, std::nullopt),
                                       name(Kind::vaultKey, std::nullopt, "7"), name(Kind::binding, 7, std::nullopt)};
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(set.contains(name(Kind::vaultKey, 7, std::nullopt)));
}
