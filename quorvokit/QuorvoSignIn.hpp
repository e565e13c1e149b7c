#pragma once
// The stateless layer of the family's browser sign-in: providers, the PKCE verifier and
// its S256 challenge, the start and connect URLs, callback links, the code exchange, the
// failures with their sentences, pasted codes and links, and the sign-in texts.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Http.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo::quorvo {

// The parts of a URL as written, not resolved against a base.
struct UrlParts {
  std::string scheme;                 // as written
  std::optional<std::string> host;    // none without "//" authority
  std::string path;
  std::optional<std::string> query;   // after "?", before "#"
  std::optional<std::string> fragment;
};
std::optional<UrlParts> splitUrl(std::string_view url);
// The value of the first item named exactly `name` in a query text ("a=1&b=2"),
// percent-decoded; none when absent, valueless or empty. Later items are not consulted.
std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name);
std::string percentEncodeQueryValue(std::string_view value);

namespace signin {

enum class Provider { google, apple };
inline constexpr std::array kAllProviders{Provider::google, Provider::apple};
inline constexpr Provider allProviders[] = {Provider::google, Provider::apple};
std::string_view rawValue(Provider p);   // "google", "apple"
std::string_view label(Provider p);      // "Google", "Apple"
std::optional<Provider> providerFromRaw(std::string_view raw);  // exact case

struct Pending {
  std::string verifier;
  Provider provider = Provider::google;
  platform::Clock::WallTime startedAt;
  bool operator==(const Pending&) const = default;
};

struct Callback {
  std::optional<std::string> code;
  std::optional<std::string> outcome;
  bool operator==(const Callback&) const = default;
};

struct Exchanged {
  std::string token;  // never empty
  std::string email;  // empty when the service sent none
  bool operator==(const Exchanged&) const = default;
};

struct Failure {
  enum class Kind { providerRefused, exchangeFailed, cancelled, noCodeReturned, offline, couldNotOpenBrowser };
  Kind kind = Kind::offline;
  std::string code;  // providerRefused, exchangeFailed
  bool operator==(const Failure&) const = default;

  static Failure providerRefused(std::string c) { return {Kind::providerRefused, std::move(c)}; }
  static Failure exchangeFailed(std::string c) { return {Kind::exchangeFailed, std::move(c)}; }
  static Failure of(Kind k) { return {k, {}}; }
  // None for cancelled. `accountPage` is the vendor's account page, host and path.
  std::optional<std::string> errorDescription(std::string_view accountPage) const;
};
std::string refusalSentence(std::string_view code);

std::string makeVerifier();
std::string base64url(platform::ByteView bytes);
std::string challengeFor(std::string_view verifier);
std::string startURL(std::string_view api, Provider provider, std::string_view app, std::string_view challenge,
                     const std::vector<std::string>& capabilities = {});
std::string connectURL(std::string_view api, std::string_view app, std::string_view challenge);
Callback parseCallback(std::string_view url);
bool isAuthCallback(std::string_view url);
platform::Result<Pending, Failure> begin(Provider provider, std::string_view app, std::string_view api,
                                      const std::function<bool(const std::string&)>& open,
                                      platform::Clock::WallTime now);

// An exchange that failed with something other than a Failure carries its type name.
struct ExchangeError {
  std::optional<Failure> failure;
  std::string otherType;  // when failure is none
  bool operator==(const ExchangeError&) const = default;
};
using ExchangeResult = platform::Result<Exchanged, ExchangeError>;
using ExchangeStep = std::function<platform::Task<ExchangeResult>(std::string code, std::string verifier, std::string api)>;

inline constexpr std::chrono::seconds kExchangeTimeLimit{60};
// POST "auth/oauth/handoff" under `api`.
platform::Task<ExchangeResult> exchange(platform::Http& http, std::string code, std::string verifier,
                                        std::string api);
// The exchange's answer read (status 0 and an empty body stand for "not HTTP").
ExchangeResult readExchangeAnswer(int status, std::string_view body);
platform::Task<ExchangeResult> complete(std::string url, Pending pending, std::string api, ExchangeStep exchange);

// ---- pasted codes and texts

struct Pasted {
  enum class Kind { code, refusal, otherApp, unrecognised };
  Kind kind = Kind::unrecognised;
  std::string value;
  bool operator==(const Pasted&) const = default;
};
bool isCode(std::string_view text);
Pasted parsePasted(std::string_view text, std::string_view app, std::string_view api);
std::string appName(std::string_view slug);
// The family's slugs, lower-case.
bool isFamilySlug(std::string_view slug);

namespace copy {
std::string waiting(std::string_view appName);
inline constexpr std::string_view pasteOffer = "Browser didn't bring you back? Paste the code";
std::string pasteHelp(std::string_view appName);
inline constexpr std::string_view nothingWaiting =
    "Nothing is waiting for a code on this Mac any more. Press Continue with Google or Apple to start again.";
// `siteDomain`: the vendor's web site, a setting.
std::string confirming(std::string_view siteDomain);
std::string pasteUnrecognised(std::string_view appName);
}  // namespace copy

// A word from outside as a log line may show it: its first 40 characters when each is a
// letter, a number or "_", else "unreadable".
std::string logWord(std::string_view word);

}  // namespace signin
}  // namespace halvo::quorvo
