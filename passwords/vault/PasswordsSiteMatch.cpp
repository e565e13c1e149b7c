/*
 * Sorts a page against the saved logins by site key, which is the registrable domain, or the host
 * where there is none. verdict first looks for equal keys and returns those logins on https, or a
 * notEncrypted case otherwise. Only when no key is equal does it walk the logins in order of use
 * and ask isLookalike, which compares first labels by words, by skeleton and by a single edit.
 * Nothing is kept between calls.
 */
#include "passwords/vault/PasswordsSiteMatch.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <numeric>

#include "codes/CodeOfferSite.hpp"
#include "codes/UrlComponents.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {

// One pass from left to right that does not read its own output again. `from` must not be empty,
// or the loop would never advance.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}


// A used login comes before an unused one, and a later use before an earlier one. On a tie
// `decided` is false and the result means nothing, so the caller goes on to its next key.
bool usedBefore(const PasswordsLoginSummary& a, const PasswordsLoginSummary& b, bool& decided) {
  decided = true;
  if (a.lastUsed && !b.lastUsed) return true;
  if (!a.lastUsed && b.lastUsed) return false;
  if (a.lastUsed && b.lastUsed && a.lastUsed->at != b.lastUsed->at) return a.lastUsed->at > b.lastUsed->at;
  decided = false;
  return false;
}

}  // namespace

std::optional<std::string> PasswordsSiteMatch::siteKey(std::string_view website) {
  auto text = platform::trimmed(website);
  if (text.empty() || text.size() > passwordsWebsiteTextLimit) return std::nullopt;
  std::string address(text);
  // A website saved as plain example.com has no scheme, so it gets one to be read as an address.
  if (address.find("://") == std::string::npos) address = "https://" + address;
  auto site = normalizedSite(address);
  if (!site) return std::nullopt;
  return site->registrableDomain ? *site->registrableDomain : site->host;
}

std::string PasswordsSiteMatch::siteHash(std::string_view site) {
  // Lowercased first, so case does not change the hash. Only two bytes of the digest are kept, as
  // four hex digits: 65536 values, so two sites can share one and it cannot serve as an identity.
  const std::string bytes = platform::lowercased(site);
  auto digest = platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  char out[5];
  std::snprintf(out, sizeof out, "%02x%02x", digest[0], digest[1]);
  return out;
}

std::string PasswordsSiteMatch::siteTag(std::string_view website) {
  auto key = siteKey(website);
  return key ? siteHash(*key) : "0000";
}

// Cuts at hyphens, underscores and characters with a numeric value, and drops empty pieces:
// my-bank24 gives my and bank.
std::vector<std::string> PasswordsSiteMatch::labelWords(std::string_view label) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < label.size();) {
    const std::size_t start = i;
    const auto c = platform::nextCodePoint(label, i);
    const bool separator = c == U'-' || c == U'_' || (c && platform::numericValue(*c));
    if (separator) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      // Copies the whole byte range just read, so a character of several bytes stays in one piece.
      current.append(label.substr(start, i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Folds letters that look alike into one form, fit only for comparing with another skeleton. The
// steps run in order on each other's output: c0rner becomes c0mer, then comer, and corner ends as
// comer too.
std::string PasswordsSiteMatch::skeleton(std::string_view label) {
  std::string s = platform::lowercased(label);
  static constexpr std::pair<std::string_view, std::string_view> steps[] = {
      {"rn", "m"}, {"vv", "w"}, {"0", "o"}, {"1", "l"}, {"i", "l"}, {"5", "s"}, {"3", "e"}};
  for (auto [from, to] : steps) s = replaceAll(std::move(s), from, to);
  return s;
}

// True for one replaced character, one swap of neighbours, or one character more or less; equal
// texts give false. It counts characters, not bytes.
bool PasswordsSiteMatch::isOneEditApart(std::string_view aText, std::string_view bText) {
  auto a = platform::characters(aText), b = platform::characters(bText);
  if (a == b) return false;
  if (a.size() == b.size()) {
    std::vector<std::size_t> diff;
    for (std::size_t i = 0; i < a.size() && diff.size() <= 2; ++i) {
      if (a[i] != b[i]) diff.push_back(i);
    }
    if (diff.size() == 1) return true;
    // Two differences pass only as a swap: bank and bnak differ at 1 and 2, crosswise.
    if (diff.size() == 2 && diff[1] == diff[0] + 1) {
      auto i = diff[0];
      return a[i] == b[i + 1] && a[i + 1] == b[i];
    }
    return false;
  }
  const auto& longer = a.size() > b.size() ? a : b;
  const auto& shorter = a.size() > b.size() ? b : a;
  if (longer.size() - shorter.size() != 1) return false;
  for (std::size_t i = 0; i < shorter.size(); ++i) {
    if (longer[i] != shorter[i]) {
      // Skips the extra character and compares the rest: for baank and bank the first difference
      // is at 2, and nk equals nk.
      return std::equal(longer.begin() + static_cast<std::ptrdiff_t>(i) + 1, longer.end(),
                        shorter.begin() + static_cast<std::ptrdiff_t>(i), shorter.end());
    }
  }
  // No difference so far means the extra character is the last one.
  return true;
}

bool PasswordsSiteMatch::isLookalike(std::string_view pageKey, std::string_view savedKey) {
  auto pageLabel = firstDotLabel(pageKey);
  auto savedLabel = firstDotLabel(savedKey);
  if (platform::characters(savedLabel).size() < 3) return false;
  if (pageKey == savedKey) return false;
  if (pageLabel == savedLabel) return true;
  auto words = labelWords(pageLabel);
  if (!(words.size() == 1 && words[0] == pageLabel)) {
    if (std::find(words.begin(), words.end(), savedLabel) != words.end()) return true;
  }
  // Short names are too often one edit apart by chance, as bank and tank are, so the looser tests
  // need five characters.
  if (platform::characters(savedLabel).size() < 5) return false;
  auto pageSkeleton = skeleton(pageLabel), savedSkeleton = skeleton(savedLabel);
  if (pageSkeleton == savedSkeleton) return true;
  return isOneEditApart(pageSkeleton, savedSkeleton);
}

bool PasswordsSiteMatch::loginOrder(const PasswordsLoginSummary& a, const PasswordsLoginSummary& b) {
  bool decided = false;
  bool first = usedBefore(a, b, decided);
  if (decided) return first;
  if (int c = platform::nameCompare(a.title, b.title)) return c < 0;
  if (int c = platform::nameCompare(a.username, b.username)) return c < 0;
  // The id settles what is left, so logins with different ids have a fixed order.
  return a.id < b.id;
}

PasswordsSiteMatch::Verdict PasswordsSiteMatch::verdict(std::string_view pageAddress,
                                                        const std::vector<PasswordsLoginSummary>& summaries) {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(summaries.size());
  for (const auto& s : summaries) keys.push_back(siteKey(s.website));
  return verdict(pageAddress, summaries, keys);
}

// keys[i] must belong to summaries[i], and each position in inLoginOrder must be below their size;
// neither is checked here. An early return leaves the kind at none.
PasswordsSiteMatch::Verdict PasswordsSiteMatch::verdict(std::string_view pageAddress,
                                                        const std::vector<PasswordsLoginSummary>& summaries,
                                                        const std::vector<std::optional<std::string>>& keys,
                                                        const std::vector<std::size_t>* inLoginOrder) {
  Verdict out;
  if (pageAddress.size() > passwordsWebsiteTextLimit) return out;
  const std::string_view address = platform::trimmed(pageAddress);
  auto page = normalizedSite(address);
  if (!page) return out;
  auto parts = UrlComponents::parse(address);
  bool encrypted = parts && parts->scheme && platform::asciiLowered(*parts->scheme) == "https";
  const std::string& pageKey = page->registrableDomain ? *page->registrableDomain : page->host;

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (keys[i] && *keys[i] == pageKey) kept.push_back(i);
  }
  if (!kept.empty()) {
    if (encrypted) {
      out.kind = Verdict::Case::logins;
      for (auto i : kept) out.logins.push_back(summaries[i]);
      std::stable_sort(out.logins.begin(), out.logins.end(), loginOrder);
      return out;
    }
    // The logins stay out of this verdict; it carries only the site's hash and, if the address
    // parses, the same address under https.
    out.kind = Verdict::Case::notEncrypted;
    out.siteHash = siteHash(pageKey);
    if (auto components = UrlComponents::parse(pageAddress)) {
      components->scheme = "https";
      out.httpsURL = components->string();
    }
    return out;
  }
  // A page known only by its host is never reported as a lookalike, and the loop below skips saved
  // sites of that sort too.
  if (!page->registrableDomain) return out;
  std::vector<std::size_t> sorted;
  if (!inLoginOrder) {
    sorted.resize(summaries.size());
    std::iota(sorted.begin(), sorted.end(), std::size_t{0});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return loginOrder(summaries[a], summaries[b]); });
    inLoginOrder = &sorted;
  }
  for (auto i : *inLoginOrder) {
    const auto& key = keys[i];
    if (!key || *key == pageKey || !registrableDomain(*key)) continue;
    if (isLookalike(pageKey, *key)) {
      out.kind = Verdict::Case::lookalike;
      out.savedSite = *key;
      out.title = summaries[i].title;
      out.pageSiteHash = siteHash(pageKey);
      // The first hit ends the search, so of several similar saved sites the one used last is
      // named, given login order.
      return out;
    }
  }
  return out;
}

}  // namespace halvo
