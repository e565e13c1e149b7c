/*
 * Builds the account's addresses from its two origins, adapts a keychain store to plain text reads
 * and writes, and tidies links and e-mail addresses. AccountOrigins starts from its defaults,
 * takes overrides from the environment, and derives URLs and display names from the same two
 * strings. AccountKeychain carries its store inside two functions, so callers need no keychain
 * types.
 */
#include "account/AccountServices.hpp"

#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/ServiceOrigin.hpp"
#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoSignIn.hpp"

namespace halvo {

namespace {
// An origin that can't be split, or has no host, comes back whole.
std::string hostOf(std::string_view origin) {
  auto parts = quorvo::splitUrl(origin);
  return parts && parts->host ? *parts->host : std::string(origin);
}
// The host with the port the origin names, as a person types the address.
std::string authorityOf(std::string_view origin) {
  // What follows "://" is cut at the first "/", "?" or "#", so localhost:8080/x gives
  // localhost:8080.
  const auto at = origin.find("://");
  if (at == std::string_view::npos) return hostOf(origin);
  const auto rest = origin.substr(at + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}
}  // namespace

AccountOrigins AccountOrigins::fromEnvironment(const std::function<void(const std::string&)>& log) {
  AccountOrigins origins;
  // Each override stands alone: when none is returned, that origin keeps its default and the other
  // is unaffected.
  auto take = [&](const char* name, std::string& into) {
    if (auto text = platform::originFromEnvironment(name, "Halvo Account", log)) into = std::move(*text);
  };
  take("HALVO_ACCOUNT_ORIGIN", origins.service);
  take("HALVO_SITE_ORIGIN", origins.site);
  return origins;
}

std::string AccountOrigins::serviceURL(std::string_view path) const { return platform::joinUrl(service, path); }
std::string AccountOrigins::siteURL(std::string_view path) const { return platform::joinUrl(site, path); }
std::string AccountOrigins::accountPageText() const { return authorityOf(site) + "/account"; }
std::string AccountOrigins::siteDomain() const { return hostOf(site); }
std::string AccountOrigins::serviceHost() const { return hostOf(service); }

platform::Result<void, AccountKeychainRefusal> accountKeychainAnswer(std::int32_t status) {
  // Starts out as success, so a status of 0 needs no step of its own.
  platform::Result<void, AccountKeychainRefusal> answer;
  if (status != 0) answer = std::unexpected(AccountKeychainRefusal{status});
  return answer;
}

std::string AccountKeychainRefusal::text() const { return "failed(" + std::to_string(status) + ")"; }

// Both functions hold `store` by reference and `service` by copy, so the store must outlive the
// returned object.
AccountKeychain AccountKeychain::over(platform::KeychainStore& store, std::string service) {
  AccountKeychain k;
  k.readString = [&store, service](std::string_view account) -> std::optional<std::string> {
    auto read = store.read(service, account);
    // A failed read looks the same as a missing item.
    if (!read) return std::nullopt;
    return std::string(read->begin(), read->end());
  };
  k.write = [&store, service](std::string_view value, std::string_view account) {
    auto status = platform::KeychainStatus::success;
    if (value.empty()) {
      status = store.remove(service, account);
      // Removing an item that is already gone counts as done, so clearing twice gives no refusal.
      if (status == platform::KeychainStatus::itemNotFound) status = platform::KeychainStatus::success;
    } else {
      platform::Bytes bytes(value.begin(), value.end());
      status = store.write(service, account, bytes);
    }
    return accountKeychainAnswer(status == platform::KeychainStatus::success ? 0 : platform::statusCode(status));
  };
  return k;
}

// The tail p?a=1&ref=z&&b#t becomes p?a=1&b&ref=brew#t: other items keep their order, and empty
// ones are dropped.
std::string withBrewReferral(std::string_view url) {
  auto parts = quorvo::splitUrl(url);
  if (!parts || parts->scheme.empty()) return std::string(url);
  // The fragment is cut off first, so a "?" or "ref" inside it is not taken for the query, and is
  // put back last.
  auto hash = url.find('#');
  std::string_view head = url.substr(0, hash);
  std::string fragment = hash == std::string_view::npos ? std::string() : std::string(url.substr(hash));
  auto q = head.find('?');
  std::string base(head.substr(0, q));
  std::string query;
  if (q != std::string_view::npos) {
    std::string_view items = head.substr(q + 1);
    std::size_t i = 0;
    while (i <= items.size()) {
      auto end = items.find('&', i);
      if (end == std::string_view::npos) end = items.size();
      auto item = items.substr(i, end - i);
      // The name must match exactly: a bare "ref" goes too, while "referrer" and "Ref" stay.
      auto name = item.substr(0, item.find('='));
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      if (name != "ref" && !item.empty()) query += (query.empty() ? "" : "&") + std::string(item);
#pragma GCC diagnostic pop
      // The last item has no "&" after it, so `end` lands on the size and the loop stops here.
      if (end == items.size()) break;
      i = end + 1;
    }
  }
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  query += (query.empty() ? "" : "&") + std::string("ref=brew");
#pragma GCC diagnostic pop
  return base + "?" + query + fragment;
}

std::string trimmedSpaces(std::string_view text) { return std::string(platform::trimmed(text)); }

// The same address typed with outer spaces or capitals gives the same text.
std::string normalisedEmail(std::string_view email) { return platform::lowercased(platform::trimmed(email)); }

}  // namespace halvo
