#pragma once
// What the account subsystem is handed from the composition root: the two origins, the
// keychain of the program's own service, the install source and the browser opener.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class KeychainStore;
}

// The account service origin and the account web site's origin. Built-in https
// defaults; HALVO_ACCOUNT_ORIGIN and HALVO_SITE_ORIGIN override them (tests point them
// at a loopback server). An override that is not https, or plain http off loopback, is
// refused with a log line and the default kept.
struct AccountOrigins {
  static constexpr std::string_view defaultService = "https://account.halvo.app";
  static constexpr std::string_view defaultSite = "https://halvo.app";
  std::string service{defaultService};
  std::string site{defaultSite};

  static AccountOrigins fromEnvironment(const std::function<void(const std::string&)>& log = {});
  // Every request and site link of the account: origin and path with exactly one "/".
  std::string serviceURL(std::string_view path) const;
  std::string siteURL(std::string_view path) const;
  // "halvo.app/account": the account page as the sentences name it (host, its port when
  // the site names one, and path).
  std::string accountPageText() const;
  // "halvo.app": the site's host.
  std::string siteDomain() const;
  std::string serviceHost() const;
};

// The program's keychain service as the account uses it: text items by account name.
// A missing item reads as none; an empty value removes the item.
// A write the keychain refused, with the status code it gave; the previous value stays.
struct AccountKeychainRefusal {
  std::int32_t status = 0;
  // The write result as it reads in a log line: "failed(-25308)".
  std::string text() const;
};

// Done for 0, else refused with that status code.
platform::Result<void, AccountKeychainRefusal> accountKeychainAnswer(std::int32_t status);

struct AccountKeychain {
  std::function<std::optional<std::string>(std::string_view account)> readString;
  std::function<platform::Result<void, AccountKeychainRefusal>(std::string_view value, std::string_view account)> write;

  // Straight over a store, without log lines (tests and tools).
  static AccountKeychain over(platform::KeychainStore& store, std::string service);
};

// The URL with every "ref" query item removed and "ref=brew" appended; unchanged when it
// cannot be rebuilt.
std::string withBrewReferral(std::string_view url);

// Trimmed of white space and line breaks (any script's) at both ends.
std::string trimmedSpaces(std::string_view text);
// Trimmed as above, lower-cased.
std::string normalisedEmail(std::string_view email);

}  // namespace halvo
