#pragma once
// The two passes the diagnostics report goes through before it leaves the machine: the
// identity pass (home folder, the user's names, the computer's name) and the pattern pass
// (names, titles, setup links, keys, tokens, e-mail addresses, secrets, codes).
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

struct MacIdentity {
  std::optional<std::string> home;
  std::optional<std::string> userName;
  std::optional<std::string> fullName;
  std::optional<std::string> computerName;
  bool operator==(const MacIdentity&) const = default;
  static MacIdentity current();
};

std::string scrubIdentity(std::string_view text, const MacIdentity& identity);
std::string redactReport(std::string_view text);
std::string redactBase32Secrets(std::string_view text);

}  // namespace halvo
