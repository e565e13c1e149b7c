#pragma once
// The behaviour every key store shares, run against each implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

// Made on the pool a store that has a queue of its own runs it on.
using KeyStoreFactory = std::function<std::unique_ptr<CodesKeyStore>(platform::Executor& pool)>;

class KeyStoreContract : public ::testing::TestWithParam<KeyStoreFactory> {
 protected:
  void SetUp() override { store = GetParam()(pool); }

  // The answer, the loop turned until it came.
  template <class T>
  T answer(platform::Task<T> task) {
    return keyAnswerOn(loop, std::move(task));
  }

  static KeyStoreName named(KeyStoreName::Kind kind, std::uint8_t vault = 1,
                            std::optional<std::uint32_t> epoch = std::nullopt) {
    if (kind == KeyStoreName::Kind::vaultKey && !epoch) epoch = 1;
    return KeyStoreName{kind, "acct", Bytes(16, vault), Bytes(16, 9), epoch, std::nullopt};
  }

  platform::WorkerPool pool{2};
  platform::RunLoop loop;
  std::unique_ptr<CodesKeyStore> store;
};

}  // namespace halvo::testing
