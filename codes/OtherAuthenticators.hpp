#pragma once
// Readers of other authenticators' JSON exports: 2FAS (plain or password-encrypted),
// Aegis (plain vaults) and 2Stable. The file dispatch has already parsed the file into a
// top-level object and checked its size and nesting.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "codes/OTPImportResult.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesImport {

bool looksLikeTwoFAS(const nlohmann::json& object);
bool looksLikeTwoStable(const nlohmann::json& object);

platform::Result<OTPImportResult, Failure> readTwoFAS(const nlohmann::json& object,
                                                   const std::optional<std::string>& password);
platform::Result<OTPImportResult, Failure> readAegis(const nlohmann::json& object);
platform::Result<OTPImportResult, Failure> readTwoStable(const nlohmann::json& object);

// "ciphertext+tag:salt:nonce", each base64; AES-256-GCM under PBKDF2(password, salt, 10,000).
platform::Result<platform::Bytes, Failure> decryptTwoFAS(std::string_view text, std::string_view password);
std::optional<platform::Bytes> twoStableSecret(std::string_view text);

}  // namespace halvo::CodesImport
