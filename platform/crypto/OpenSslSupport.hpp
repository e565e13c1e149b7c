#pragma once
// Private to the crypto layer's own .cpp files: owning handles for library objects.
#include <openssl/evp.h>

#include <memory>

namespace halvo::platform::detail {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// What a key class keeps between calls.
struct KeyHandle {
  PkeyPtr key;
};

const EVP_MD* sha256Digest();  // fetched once

// An unexpected library failure where inputs were already checked: no safe way on.
[[noreturn]] void cryptoFailure(const char* what);

}  // namespace halvo::platform::detail
