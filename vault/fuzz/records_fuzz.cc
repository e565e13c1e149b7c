// The small readers of outside text and records: key store names, recovery-key text, the
// keyring's binding record and delete authorisations. The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/KeyStoreName.hpp"
#include "vault/RecoveryKey.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultDeleteAuth.hpp"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  platform::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto kind = allKeyStoreKinds()[(data[0] >> 2) % 8];
      if (auto name = KeyStoreName::parse(text, kind)) {
        if (name->accountText() != text) std::abort();  // only its own spelling parses
      }
      break;
    }
    case 1: {
      if (auto key = RecoveryKey::parse(text)) {
        std::string again;
        for (const auto& group : key->groups()) again += group;
        if (RecoveryKey::parse(again) != key) std::abort();
      }
      break;
    }
    case 2: {
      if (auto binding = VaultBinding::fromData(bytes)) {
        if (VaultBinding::fromData(binding->data()) != binding) std::abort();
      }
      break;
    }
    case 3: {
      auto json = VaultJSON::parse(bytes);
      if (!json) break;
      if (auto auth = VaultDeleteAuth::fromJSON(*json)) {
        if (VaultDeleteAuth::fromJSON(auth->json()) != auth) std::abort();
        (void)auth->signedBytes(bytes, bytes, 1);
      } else {
        (void)auth.error().description();
      }
      (void)VaultTombstone::fromJSON(*json);
      break;
    }
  }
  return 0;
}
