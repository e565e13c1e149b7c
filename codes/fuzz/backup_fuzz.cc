// libFuzzer target: the codes backup file. The raw input goes to the container reader;
// the input is also sealed as a payload with a fixed passphrase so the payload reader
// behind the authentication is reached too.
#include <cstddef>
#include <cstdint>

#include "codes/HalvoBackup.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"

namespace {

halvo::platform::Bytes seal(halvo::platform::ByteView payload) {
  using namespace halvo::platform;
  static const Bytes key = *pbkdf2Sha256(bytesOf("fuzzing passphrase"), Bytes(32, 7), 1, 32);
  Bytes header = bytesOf("HALVOBK1");
  header.insert(header.end(), {2, 0, 0, 0, 1});
  header.insert(header.end(), 32, 7);
  Bytes aad = {0, 0, 0, 15};
  for (char c : std::string_view("halvo/v1/backup")) aad.push_back(static_cast<std::uint8_t>(c));
  aad.insert(aad.end(), header.begin(), header.end());
  auto box = Aead::sealWithNonce(AeadAlgorithm::chaCha20Poly1305, key, Bytes(12, 9), halvo::HalvoBackup::pad(payload), aad);
  header.insert(header.end(), box->begin(), box->end());
  return header;
}

}  // namespace

// The key derivation rounds a header asks for (bytes 9-12, after the magic and the
// version). The reader accepts up to HalvoBackup::maxIterations, which take seconds each;
// the fuzzer skips headers above what an export writes so it spends its time elsewhere.
bool asksForMoreRoundsThanAnExport(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return false;
  const std::uint32_t rounds = (std::uint32_t{data[9]} << 24) | (std::uint32_t{data[10]} << 16) |
                               (std::uint32_t{data[11]} << 8) | std::uint32_t{data[12]};
  return rounds > halvo::HalvoBackup::exportIterations;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  platform::ByteView bytes(data, size);
  if (!asksForMoreRoundsThanAnExport(data, size)) (void)HalvoBackup::read(bytes, "fuzzing passphrase");
  (void)HalvoBackup::unpad(bytes);
  (void)HalvoBackup::read(seal(bytes), "fuzzing passphrase");
  return 0;
}
