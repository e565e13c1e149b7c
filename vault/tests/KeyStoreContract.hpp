#pragma once
// The behaviour every key store shares, run against each implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "vault/CodesKeyStore.hpp"

namespace halvo::testing {

using KeyStoreFactory = std::function<std::unique_ptr<CodesKeyStore>()>;

class KeyStoreContract : public ::testing::TestWithParam<KeyStoreFactory> {
 protected:
  void SetUp() override { store = GetParam()(); }

  static KeyStoreName named(KeyStoreName::Kind kind, std::uint8_t vault = 1,
                            std::optional<std::uint32_t> epoch = std::nullopt) {
    if (kind == KeyStoreName::Kind::vaultKey && !epoch) epoch = 1;
    return KeyStoreName{kind, "acct", Bytes(16, vault), Bytes(16, 9), epoch, std::nullopt};
  }

  std::unique_ptr<CodesKeyStore> store;
};

}  // namespace halvo::testing
