#pragma once
// Turns whatever was typed into a login's website field (a bare host, a pasted address,
// a site's name, an e-mail address in the wrong field) into the one host stored and
// matched, or into a named refusal; and finds saved logins by host or by name. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passwords/models/PasswordsModel.hpp"

namespace halvo {

struct PasswordsSiteCheck {
  PasswordsSiteCheck() = delete;

  enum class Refusal { spaces, email, noDot, characters, noEnding };
  struct Verdict {
    enum class Case { refused, site, empty };
    Case kind = Case::empty;
    Refusal refusal = Refusal::spaces;  // refused
    std::string text;                   // refused: the trimmed input; site: the host
    bool operator==(const Verdict&) const = default;
    static Verdict empty() { return {}; }
    static Verdict site(std::string host) { return {Case::site, Refusal::spaces, std::move(host)}; }
    static Verdict refused(Refusal why, std::string input) { return {Case::refused, why, std::move(input)}; }
    bool isSite() const { return kind == Case::site; }
  };

  static constexpr std::string_view labelCharacters = "abcdefghijklmnopqrstuvwxyz0123456789-";

  static Verdict check(std::string_view website);
  static std::string displayName(std::string_view host);
  static bool covers(std::string_view savedWebsite, std::string_view host);
  static std::vector<PasswordsRowItem> logins(std::string_view host, const std::vector<PasswordsRowItem>& rows);
  static std::optional<PasswordsRowItem> login(std::string_view named, const std::vector<PasswordsRowItem>& rows);
  static std::optional<PasswordsRowItem> login(std::string_view named, std::string_view username,
                                               const std::vector<PasswordsRowItem>& rows);

  // Trimmed of Unicode whitespace and newlines at both ends.
  static std::string trimmed(std::string_view text);
  // Number of characters as a person counts them: a letter with its accents is one.
  static std::size_t characterCount(std::string_view text);
};

std::string_view toString(PasswordsSiteCheck::Refusal refusal);

}  // namespace halvo
