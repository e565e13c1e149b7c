#pragma once
// The login editor's sentences and log lines. Each is built from the parts that vary;
// none carries a password, a username or a note, and websites only by refusal and length.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passwords/models/PasswordsGeneratorSettings.hpp"

namespace halvo {

struct PasswordsEditorTexts {
  PasswordsEditorTexts() = delete;
  static std::string twinSentence(std::int64_t count, std::string_view site);
  static std::string websiteRefusedLogLine(std::string_view reason, std::int64_t length);
  static std::string passwordVisibilityLogLine(bool shown, std::string_view site);
  static std::string generatorLogLine(std::string_view what, const PasswordsGeneratorSettings& settings,
                                      const std::optional<std::string>& strength);
  static std::string notSavedLogLine(const std::vector<std::string>& reasons);
  static std::string savedLogLine(std::string_view site, const std::vector<std::string>& changes);
  static std::string pushedLogLine(std::string_view site, bool isNew);
  static std::string encryptedSentence(const std::optional<std::string>& otherDevice);
  static std::string savingSentence(const std::optional<std::string>& otherDevice);
  static std::string codeFillSentence(std::string_view label);
  static std::string codesElsewhereSentence(const std::vector<std::string>& names);
  // "random, 20 characters, numbers, symbols" or "words, 5 joined by hyphens, a number".
  static std::string describe(const PasswordsGeneratorSettings& settings);
};

}  // namespace halvo
