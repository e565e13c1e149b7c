/*
 * Builds the login editor's sentences and log lines by joining strings, with no state and no I/O:
 * each function returns a new string, and showing or logging it is left to the caller. Log lines
 * start with "Halvo Passwords: " and put their details in closing parentheses. Generator settings
 * are worded by describe, and lists of reasons or changes are strung together by joined.
 */
#include "passwords/models/PasswordsEditorTexts.hpp"

namespace halvo {

namespace {

// Puts the separator before each part but the first, so {"a", "b"} with ", " gives "a, b"; a
// single part comes back bare and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += between;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The count is of logins already there, before this one is saved, and is expected to be at least
// 1. With 3 it reads "You have 3 logins for", followed by the site.
std::string PasswordsEditorTexts::twinSentence(std::int64_t count, std::string_view site) {
  if (count == 1) return "You have a login for " + std::string(site) + ". This adds a second.";
  return "You have " + std::to_string(count) + " logins for " + std::string(site) + ". This adds another.";
}

// The refused text is not a parameter, so what reaches the log is its length and the reason.
std::string PasswordsEditorTexts::websiteRefusedLogLine(std::string_view reason, std::int64_t length) {
  return "Halvo Passwords: website not accepted in the editor (" + std::string(reason) + "; " +
         std::to_string(length) + " characters)";
}

std::string PasswordsEditorTexts::passwordVisibilityLogLine(bool shown, std::string_view site) {
  return std::string("Halvo Passwords: password ") + (shown ? "shown" : "hidden") + " in the editor (site " +
         std::string(site) + ")";
}

std::string PasswordsEditorTexts::describe(const PasswordsGeneratorSettings& settings) {
  using GeneratorKind = PasswordsGeneratorSettings::Kind;
  std::string out;
  // The length counts characters in one kind and words in the other. Each kind reads its own two
  // flags, so a flag of the other kind that is still set is left out of the text.
  if (settings.kind == GeneratorKind::characters) {
    out = "random, " + std::to_string(settings.length) + " characters";
    if (settings.numbers) out += ", numbers";
    if (settings.symbols) out += ", symbols";
  } else {
    out = "words, " + std::to_string(settings.length) + " joined by hyphens";
    if (settings.capitals) out += ", capitals";
    if (settings.number) out += ", a number";
  }
  return out;
}

std::string PasswordsEditorTexts::generatorLogLine(std::string_view what, const PasswordsGeneratorSettings& settings,
                                                   const std::optional<std::string>& strength) {
  // A missing strength is spelled out, so the line keeps the same shape with or without one.
  return "Halvo Passwords: " + std::string(what) + " (" + describe(settings) + "; " +
         strength.value_or("strength not wired") + ")";
}

std::string PasswordsEditorTexts::notSavedLogLine(const std::vector<std::string>& reasons) {
  return "Halvo Passwords: not saved yet (" + joined(reasons, "; ") + ")";
}

std::string PasswordsEditorTexts::savedLogLine(std::string_view site, const std::vector<std::string>& changes) {
  // joined returns an empty string for no changes, which would leave a bare "; " before the
  // parenthesis, so that case gets words of its own.
  return "Halvo Passwords: saved a login (site " + std::string(site) + "; " +
         (changes.empty() ? std::string("nothing changed") : joined(changes, ", ")) + ")";
}

std::string PasswordsEditorTexts::pushedLogLine(std::string_view site, bool isNew) {
  return std::string("Halvo Passwords: pushed 1 ") + (isNew ? "new login" : "change") + " (site " +
         std::string(site) + ")";
}

std::string PasswordsEditorTexts::encryptedSentence(const std::optional<std::string>& otherDevice) {
  if (!otherDevice) return "Encrypted on this Mac.";
  return "Encrypted on this Mac, then synced with " + *otherDevice + ".";
}

std::string PasswordsEditorTexts::savingSentence(const std::optional<std::string>& otherDevice) {
  if (!otherDevice) return "Saving keeps the change on this Mac.";
  return "Saving syncs the change to " + *otherDevice + ".";
}

std::string PasswordsEditorTexts::codeFillSentence(std::string_view label) {
  if (label.empty()) return "The notch fills the password, then this code";
  return std::string(label) + " \u00B7 the notch fills the password, then this code";
}

std::string PasswordsEditorTexts::codesElsewhereSentence(const std::vector<std::string>& names) {
  // The size checks guard names[0] and names[1]. Names after the second are left out: A, B and C
  // read "like A and B".
  if (names.empty()) return "In Codes, not tied to a login";
  if (names.size() == 1) return "In Codes, like " + names[0] + ", not tied to a login";
  return "In Codes, like " + names[0] + " and " + names[1] + ", not tied to a login";
}

}  // namespace halvo
