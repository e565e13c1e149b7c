// The quick readers beside the general ones must agree with them on every input: the flat
// JSON view, the plain item read (and the store's read straight into an item), the cache
// body's fast path, and the AVX2 base64 decoder.
// The first byte picks the pair.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/VaultLocalItem.hpp"

using namespace halvo;

// g++ traces floating-point compares too (the cache reader's JSON library has some), which
// clang's engine has no hooks for; they carry nothing worth guiding on.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::ByteView bytes(data + 1, size - 1);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      // What the view takes, the full reader takes too, as the same value.
      if (auto view = VaultJSONView::parse(bytes)) {
        auto full = VaultJSON::parse(bytes);
        if (!full || view->root().toVaultJSON().encoded() != full->encoded()) std::abort();
      }
      break;
    }
    case 1: {
      auto quick = VaultItemPlaintext::read(bytes);
      auto full = VaultItemPlaintext::readFully(bytes);
      if (quick.has_value() != full.has_value()) std::abort();
      if (quick ? !(*quick == *full) : !(quick.error() == full.error())) std::abort();
      break;
    }
    case 4: {
      // What the store reads straight into an item, the plaintext reader gives alike in
      // that row state.
      auto state = static_cast<VaultRowState>((data[0] / 5) % 3);
      VaultLocalItem::Content content;
      if (VaultLocalItem::readPlainInto(bytes, state, content)) {
        auto full = VaultItemPlaintext::read(bytes);
        if (!full || !full->checkState(state) || !(VaultLocalItem::contentOf(std::move(*full)) == content))
          std::abort();
      }
      break;
    }
    case 2: {
      // A body under a valid checksum, so both readers get past it to the text.
      platform::Bytes file = VaultCacheFile::magic();
      auto digest = platform::sha256(bytes);
      file.insert(file.end(), digest.begin(), digest.end());
      file.insert(file.end(), bytes.begin(), bytes.end());
      detail::setCacheFastPath(true);
      auto fast = VaultCacheFile::parse(file);
      detail::setCacheFastPath(false);
      auto general = VaultCacheFile::parse(file);
      detail::setCacheFastPath(true);
      if (!(fast == general)) std::abort();
      break;
    }
    case 3: {
      if (!platform::detail::base64SimdAvailable()) break;
      for (bool url : {false, true}) {
        auto decode = url ? platform::base64URLDecode : platform::base64Decode;
        platform::detail::setBase64Simd(true);
        auto simd = decode(text);
        platform::detail::setBase64Simd(false);
        auto scalar = decode(text);
        platform::detail::setBase64Simd(true);
        if (simd != scalar) std::abort();
      }
      break;
    }
  }
  return 0;
}
