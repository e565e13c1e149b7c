// libFuzzer target: any imported file (2FAS, Aegis, 2Stable, link lists) and the vault
// cache file, the other readers of outside bytes.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "codes/CodesImport.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultCacheFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  platform::ByteView bytes(data, size);
  (void)CodesImport::readFile(bytes, std::nullopt);
  (void)CodesImport::readFile(bytes, std::string("password"));
  // The cache reader behind its checksum: give the input a correct header.
  platform::Bytes file = *VaultCacheFile::encode(VaultCacheContents::fresh({1}, 1, {}));
  file.resize(50);
  auto digest = platform::sha256(bytes);
  std::copy(digest.begin(), digest.end(), file.begin() + 18);
  file.insert(file.end(), bytes.begin(), bytes.end());
  (void)VaultCacheFile::parse(file);
  (void)VaultCacheFile::parse(bytes);
  return 0;
}
