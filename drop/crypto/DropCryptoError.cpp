/*
 * Turns a failure's kind into its log code and its readable text, both through one table indexed
 * by the enum's number.
 */
#include "drop/crypto/DropCryptoError.hpp"

#include <array>

namespace halvo {

namespace {
// In the order of Case, since code() indexes by the kind's number: chunkTampered is 6 and finds
// "chunk_tampered". A new case needs its string at the same position.
constexpr std::array<std::string_view, 17> kCodes = {
    "bad_link_key",        "unsupported_version",   "wrong_key",          "header_malformed",
    "record_mismatch",     "truncated",             "chunk_tampered",     "wrap_signature",
    "wrap_failed",         "device_list_malformed", "device_list_signature", "device_list_rollback",
    "file",                "header_tampered",       "wrap_not_for_this_mac", "wrap_unknown_sender",
    "device_list_wrong_account",
};
}  // namespace

DropCryptoError DropCryptoError::make(Case kind, std::string detail) {
  DropCryptoError error;
  error.kind = kind;
  // A detail given for a case without one is dropped here.
  if (error.hasDetail()) error.detail = std::move(detail);
  return error;
}

std::string_view DropCryptoError::code() const { return kCodes[static_cast<std::size_t>(kind)]; }

std::string DropCryptoError::description() const {
  if (hasDetail()) return std::string(code()) + ": " + detail;
  if (kind == Case::headerTampered) return "header_tampered: header tag";
  return std::string(code());
}

}  // namespace halvo
