#pragma once
// The application's own codes backup: "HALVOBK1", container version 2, a PBKDF2 key
// from the passphrase and a ChaCha20-Poly1305-sealed JSON payload of all codes; and the
// plain export text, one otpauth:// link per line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codes/OTPImportResult.hpp"
#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::HalvoBackup {

struct Item {
  OTPCode code;
  std::optional<std::string> icon;
  bool operator==(const Item&) const = default;
};

struct Failure {
  enum class Kind { passphraseTooShort, cryptoUnavailable, encodingFailed, sealingFailed };
  Kind kind = Kind::cryptoUnavailable;
  std::string detail;  // the serialiser's or the cipher's own text
  bool operator==(const Failure&) const = default;
};
std::string describe(const Failure& failure);  // the case name, e.g. "passphraseTooShort"

inline constexpr std::size_t minPassphraseCharacters = 12;
inline constexpr std::uint32_t exportIterations = 600000;
inline constexpr std::uint32_t maxIterations = 10000000;
inline constexpr std::size_t headerSize = 45;
inline constexpr std::size_t minimumFileSize = 329;

const platform::Bytes& magic();

// Fills the bytes from a secure generator; false when the generator failed.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;
// The system's secure generator.
bool systemRandom(std::span<std::uint8_t> out);

// Salt and nonce are drawn from `random` when absent (a failed draw is cryptoUnavailable);
// given both, the bytes depend on the inputs alone.
platform::Result<platform::Bytes, Failure> write(const std::vector<Item>& items,
                                              std::chrono::system_clock::time_point exportedAt,
                                              std::string_view passphrase, std::uint32_t iterations,
                                              std::optional<platform::Bytes> salt = std::nullopt,
                                              std::optional<platform::Bytes> nonce = std::nullopt,
                                              const RandomSource& random = systemRandom);

platform::Result<OTPImportResult, CodesImport::Failure> read(platform::ByteView file, std::string_view passphrase);

std::string plainText(const std::vector<OTPCode>& codes);

// Exposed for the tests of the padding rule.
platform::Bytes pad(platform::ByteView payload);
std::optional<platform::Bytes> unpad(platform::ByteView padded);

}  // namespace halvo::HalvoBackup
