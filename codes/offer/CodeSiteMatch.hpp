#pragma once
// Which saved codes belong to a page's site, and how strongly: by the website stored
// with the code, by the service's name, or by a word of it. A code with a stored
// website belongs to that site only; a name or word match on a site that looks like
// the known site of that service (but is not it) is refused.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodeOfferSite.hpp"
#include "codes/CodesLookup.hpp"

namespace halvo {

using PageAddress = CodeOfferSite;  // host, registrableDomain (the site), pathKey (the rest)

// The site of a website as a person typed it, "https://" assumed.
std::optional<std::string> siteOfWebsite(std::string_view website);
// The registrable sites of every dotted word of a text.
std::set<std::string> domainsMentioned(std::string_view text);
std::string alphanumericsOnly(std::string_view text);

// What else the vault knows of a service's sites, for refusing look-alikes.
struct CodeSiteGuard {
  // Sites of the saved logins of a service (by its squashed name); none until logins land.
  std::function<std::vector<std::string>(std::string_view service)> loginSites;
  // Whether a page's site looks like a known one (it is not asked about equal sites).
  std::function<bool(std::string_view pageSite, std::string_view knownSite)> isLookalike;
  std::function<void(const std::string&)> log;
};

// The built-in look-alike test: same first label, or the known label among the page's words.
bool codeSiteLooksLike(std::string_view pageSite, std::string_view knownSite);

struct CodeSiteMatch {
  CodeSiteMatch() = delete;
  enum class Strength { word = 1, name = 2, storedSite = 3 };
  static std::optional<Strength> strength(const CodesLookupItem& item, std::string_view site);
  // The strongest kind of match only, by display name; look-alikes refused through the guard.
  static std::vector<CodesLookupItem> matches(const std::vector<CodesLookupItem>& items,
                                              const std::optional<std::string>& site,
                                              const CodeSiteGuard* guard = nullptr);
};

}  // namespace halvo
