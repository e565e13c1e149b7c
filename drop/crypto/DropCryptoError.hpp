#pragma once
// The one failure type of the sealed-file format (header, chunks, wraps, device lists).
// Its case order is its numeric code; `code` is what log lines carry.
#include <cstdint>
#include <expected>
#include <optional>

#include "platform/Result.hpp"
#include <string>
#include <string_view>

namespace halvo {

struct DropCryptoError {
  enum class Case : std::uint8_t {
    badLinkKey,
    unsupportedVersion,
    wrongKey,
    headerMalformed,
    recordMismatch,
    truncated,
    chunkTampered,
    wrapSignature,
    wrapFailed,
    deviceListMalformed,
    deviceListSignature,
    deviceListRollback,
    file,
    // no detail from here on
    headerTampered,
    wrapNotForThisMac,
    wrapUnknownSender,
    deviceListWrongAccount,
  };
  Case kind = Case::headerMalformed;
  std::string detail;  // empty and ignored for the four cases without one
  std::optional<std::int64_t> chunk;  // the chunk's index, when one chunk failed; not compared

  static DropCryptoError make(Case kind, std::string detail = {});
  bool hasDetail() const { return kind < Case::headerTampered; }
  int numericCode() const { return static_cast<int>(kind); }
  std::string_view code() const;
  std::string description() const;
  friend bool operator==(const DropCryptoError& a, const DropCryptoError& b) {
    return a.kind == b.kind && (!a.hasDetail() || a.detail == b.detail);
  }
};

template <class T>
using DropCryptoResult = platform::Result<T, DropCryptoError>;

inline std::unexpected<DropCryptoError> dropFailure(DropCryptoError::Case kind, std::string detail = {}) {
  return std::unexpected(DropCryptoError::make(kind, std::move(detail)));
}

}  // namespace halvo
