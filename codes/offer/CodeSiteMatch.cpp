#include "codes/offer/CodeSiteMatch.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "codes/CodesMath.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "codes/offer/OfferText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

const std::unordered_set<std::string_view>& stopWords() {
  static const std::unordered_set<std::string_view> words = {
      "the",    "and",    "inc",    "llc",     "ltd",     "corp",   "com",  "net",   "org",  "www", "app",
      "apps",   "mail",   "email",  "login",   "signin",  "account", "accounts", "auth", "secure", "online",
      "web",    "cloud",  "bank",   "my",      "id",      "admin",  "portal", "home", "personal", "work", "team"};
  return words;
}

// The squashed issuer, else label: what names the service a code is for.
std::string serviceOf(const CodesLookupItem& item) {
  for (const std::string* field : {&item.issuer, &item.label}) {
    auto squashed = alphanumericsOnly(platform::lowercased(*field));
    if (!squashed.empty()) return squashed;
  }
  return {};
}

}  // namespace

std::optional<std::string> siteOfWebsite(std::string_view website) {
  const auto trimmed = platform::trimmed(website);
  if (trimmed.empty()) return std::nullopt;
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto page = normalizedSite(text);
  if (!page) return std::nullopt;
  return page->registrableDomain;
}

std::set<std::string> domainsMentioned(std::string_view text) {
  std::set<std::string> out;
  const auto parts = offertext::characterPieces(platform::lowercased(text), [](char32_t c) {
    return offertext::isLetterOrNumber(c) || c == U'.' || c == U'-';
  });
  // Kept in their composed form, so a lookup finds a domain however its letters were typed.
  for (const auto& p : parts) {
    if (p.find('.') == std::string::npos) continue;
    if (auto d = registrableDomain(p)) out.insert(platform::canonicalForm(*d));
  }
  return out;
}

std::string alphanumericsOnly(std::string_view text) {
  std::vector<char32_t> kept;
  for (char32_t c : offertext::scalars(text))
    if (offertext::isAlphanumeric(c)) kept.push_back(c);
  return offertext::utf8(kept);
}

bool codeSiteLooksLike(std::string_view pageSite, std::string_view knownSite) {
  if (pageSite == knownSite) return false;
  const auto page = firstDotLabel(pageSite), known = firstDotLabel(knownSite);
  if (known.size() < 3) return false;
  if (page == known) return true;
  const auto words = offertext::pieces(page, [](char32_t c) { return offertext::isLetterOrNumber(c); });
  return words.size() > 1 && std::find(words.begin(), words.end(), known) != words.end();
}

std::optional<CodeSiteMatch::Strength> CodeSiteMatch::strength(const CodesLookupItem& item, std::string_view site) {
  if (!item.isTimeBased) return std::nullopt;
  const std::string siteL = platform::lowercased(site);
  const std::string first = firstDotLabel(siteL);
  if (platform::characterCount(first) < 2) return std::nullopt;
  // A stored website of another site does not rule the code out: its name may still match
  // (a page that only looks like the stored site is refused by matches, not here).
  if (item.siteDomain && !platform::trimmed(*item.siteDomain).empty()) {
    if (siteOfWebsite(*item.siteDomain) == siteL) return Strength::storedSite;
  }
  const std::string siteSquashed = alphanumericsOnly(siteL);
  bool word = false;
  for (const std::string* field : {&item.issuer, &item.label}) {
    if (platform::trimmedOfSpacesAndTabs(*field).empty()) continue;
    const std::string lowered = platform::lowercased(*field);
    const std::string squashed = alphanumericsOnly(lowered);
    if (platform::canonicallyEqual(squashed, first) || platform::canonicallyEqual(squashed, siteSquashed))
      return Strength::name;
    if (domainsMentioned(lowered).contains(platform::canonicalForm(siteL))) return Strength::name;
    if (word) continue;
    for (const auto& piece :
         offertext::characterPieces(lowered, [](char32_t c) { return offertext::isLetterOrNumber(c); })) {
      if (platform::characterCount(piece) > 2 && platform::canonicallyEqual(piece, first) &&
          !stopWords().contains(piece)) {
        word = true;
        break;
      }
    }
  }
  if (word) return Strength::word;
  return std::nullopt;
}

std::vector<CodesLookupItem> CodeSiteMatch::matches(const std::vector<CodesLookupItem>& items,
                                                    const std::optional<std::string>& site,
                                                    const CodeSiteGuard* guard) {
  if (!site) return {};
  const std::string siteL = platform::lowercased(*site);
  std::vector<std::pair<const CodesLookupItem*, Strength>> found;
  for (const auto& item : items)
    if (auto s = strength(item, siteL)) found.emplace_back(&item, *s);
  if (found.empty()) return {};

  // Name and word matches give way when the page only looks like the service's known site.
  auto knownSites = [&](const std::string& service) {
    std::vector<std::string> known;
    if (service.empty()) return known;
    for (const auto& other : items) {
      if (!other.siteDomain || serviceOf(other) != service) continue;
      if (auto s = siteOfWebsite(*other.siteDomain)) known.push_back(*s);
    }
    if (guard && guard->loginSites)
      for (auto& s : guard->loginSites(service)) known.push_back(platform::lowercased(s));
    return known;
  };
  std::erase_if(found, [&](const auto& entry) {
    if (entry.second == Strength::storedSite) return false;
    const auto known = knownSites(serviceOf(*entry.first));
    if (known.empty() || std::find(known.begin(), known.end(), siteL) != known.end()) return false;
    for (const auto& k : known) {
      const bool alike = guard && guard->isLookalike ? guard->isLookalike(siteL, k) : codeSiteLooksLike(siteL, k);
      if (alike) {
        if (guard && guard->log)
          guard->log("Halvo Codes: code not offered (" + CodesMath::shortHash(entry.first->id) +
                     ", the page's site only looks like its service's site)");
        return true;
      }
    }
    return false;
  });
  if (found.empty()) return {};

  Strength best = Strength::word;
  for (const auto& [_, s] : found) best = std::max(best, s);
  std::vector<CodesLookupItem> out;
  for (const auto& [item, s] : found)
    if (s == best) out.push_back(*item);
  std::stable_sort(out.begin(), out.end(), [](const CodesLookupItem& a, const CodesLookupItem& b) {
    return platform::localeNameCompare(displayName(a), displayName(b)) < 0;
  });
  return out;
}

}  // namespace halvo
