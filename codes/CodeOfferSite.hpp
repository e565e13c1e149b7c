#pragma once
// A web address reduced to the site it belongs to: host, registrable domain and a path
// key. The code offer and the saved logins both name sites this way.
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

struct CodeOfferSite {
  std::string host;                             // lower case, no trailing dots
  std::optional<std::string> registrableDomain;
  std::string pathKey;                          // path/query/fragment, percent-encoded, lower case
  bool operator==(const CodeOfferSite&) const = default;
};

// Longest address read, in bytes: pages write their own addresses.
inline constexpr std::size_t kMaxAddressBytes = 8 * 1024;

// None unless the text is an http or https address with a host. No scheme is assumed;
// none for a text longer than kMaxAddressBytes.
std::optional<CodeOfferSite> normalizedSite(std::string_view address);
// The name a host was registered under: its last two labels, or three under a listed
// two-label suffix; none for IP addresses, single labels and the suffixes themselves.
std::optional<std::string> registrableDomain(std::string_view host);
// The first non-empty piece before a ".", or the whole text when there is none.
std::string firstDotLabel(std::string_view text);
// The listed two-label suffixes, for tests.
std::size_t registrableSuffixCount();

}  // namespace halvo
