/*
 * Builds the links that send a browser off to sign in, reads the links and pasted text that come
 * back, and trades a returned code for a token. The links carry a hash of a random verifier, while
 * the verifier itself stays with the caller until it goes out beside the code in the exchange
 * request. Callback links and pasted links are cut up by the same two helpers, splitUrl and
 * firstQueryValue. No state is kept between calls: begin hands the caller a Pending, and complete
 * takes it back together with the callback link.
 */
#include "quorvokit/QuorvoSignIn.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/EnumText.hpp"
#include "platform/Random.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

namespace halvo::quorvo {

namespace {

// -1 marks a character that is no hex digit; percentDecode tests for it before doing any
// arithmetic.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A bad escape is kept as written, as URL components do with what they cannot decode.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the "%": in "%41" the index 0 + 2 is below the size 3, so it
    // decodes to 4 * 16 + 1 = 65, "A". A cut-off "%4" falls through and is copied as it stands.
    // "+" is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Refuses control characters, spaces and the marks a URL must carry escaped. "[" and "]" pass,
// since splitUrl needs them for IPv6 hosts, and so do bytes from 0x80 up. The unsigned cast
// matters: as negative chars those bytes would compare below 0x20 and be refused.
bool isUrlSafeText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
           c == '`' || c == '{' || c == '|' || c == '}';
  });
}

}  // namespace

std::optional<UrlParts> splitUrl(std::string_view url) {
  if (url.empty() || !isUrlSafeText(url)) return std::nullopt;
  UrlParts parts;
  std::string_view rest = url;
  auto colon = rest.find(':');
  // A colon ends a scheme only when a letter starts the text and nothing but scheme characters
  // stand before the colon. In "a/b?x=1:2" the "/" rules it out, so the scheme stays empty and the
  // whole text is read on.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
      std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    parts.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The fragment goes before the query, because a "?" after "#" belongs to the fragment; the other
  // order would cut the fragment apart.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // User details end at the last "@", so in "a@b@host" the host is "host". Hosts are compared
    // further down, which makes this choice decide what a link is taken to point at.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 host is full of colons, so it is cut at its "]" and keeps its brackets; cutting at
    // the first colon would leave "[" and one group. Other hosts lose their port here, so later
    // host comparisons ignore ports.
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
    } else if (auto port = authority.find(':'); port != std::string_view::npos) {
      authority = authority.substr(0, port);
    }
    parts.host = percentDecode(authority);
  }
  parts.path = std::string(rest);
  return parts;
}

std::optional<std::string> firstQueryValue(std::string_view query, std::string_view name) {
  std::size_t i = 0;
  // The bound includes the size so that an empty last item, as in "a=1&", is still looked at; the
  // break below ends the loop once an item reaches the end of the text.
  while (i <= query.size()) {
    auto end = query.find('&', i);
    if (end == std::string_view::npos) end = query.size();
    auto item = query.substr(i, end - i);
    auto eq = item.find('=');
    // Names are decoded before they are compared, so "c%6Fde=x" answers to "code". The split is at
    // the first "=", which leaves later ones in the value: "code=a=b" gives "a=b".
    if (percentDecode(item.substr(0, eq)) == name) {
      if (eq == std::string_view::npos) return std::nullopt;
      auto value = percentDecode(item.substr(eq + 1));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (end == query.size()) break;
    i = end + 1;
  }
  return std::nullopt;
}

// Letters, digits and "-._~" stay, and every other byte becomes "%" and two hex digits: "," is
// 0x2C, so it turns into "%2C". The unsigned cast keeps the shift within the 16 digits for bytes
// of multi-byte characters.
std::string percentEncodeQueryValue(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

namespace signin {

std::string_view rawValue(Provider p) { return p == Provider::google ? "google" : "apple"; }
std::string_view label(Provider p) { return p == Provider::google ? "Google" : "Apple"; }
std::optional<Provider> providerFromRaw(std::string_view raw) {
  return platform::enumFromText(raw, kAllProviders, [](Provider p) { return rawValue(p); });
}

// Codes without a sentence of their own, among them the "failed" that complete puts in for a
// missing outcome, get the general last sentence. The code itself is not shown to the person.
std::string refusalSentence(std::string_view code) {
  if (code == "email_unverified")
    return "Your provider would not confirm that email address, so we cannot use it to sign you in. Use your "
           "email and password instead.";
  if (code == "already_linked") return "That account is already attached to a different Halvo account.";
  if (code == "expired") return "That sign-in took too long or was interrupted. Try again.";
  if (code == "cancelled") return "Sign-in was cancelled, so nothing changed.";
  if (code == "unavailable") return "That sign-in method is not switched on.";
  return "We could not finish that sign-in. Try again, or use your email and password.";
}

// The exchange codes are matched exactly; one without its own sentence is quoted in the text, so
// an answer of "http_500" reads "(http_500)". Callers must handle none, which is what a cancelled
// sign-in gives.
std::optional<std::string> Failure::errorDescription(std::string_view accountPage) const {
  switch (kind) {
    case Kind::providerRefused: return refusalSentence(code);
    case Kind::exchangeFailed:
      if (code == "invalid_handoff")
        return "That sign-in code ran out or was already used, so nothing changed. Start the sign-in again.";
      if (code == "rate_limited")
        return "Too many sign-in attempts from this network. Wait a few minutes, then try again.";
      return "We could not finish signing you in (" + code + "). Try again, or use your email and password.";
    case Kind::cancelled: return std::nullopt;
    case Kind::noCodeReturned:
      return "That sign-in came back without anything we could use. Try again, or use your email and password.";
    case Kind::offline: return "No internet connection, so we could not reach the sign-in service.";
    case Kind::couldNotOpenBrowser:
      return "We could not open your browser. Sign in at " + std::string(accountPage) + " instead, then come back.";
  }
  return std::nullopt;
}

std::string base64url(platform::ByteView bytes) { return platform::base64URLEncode(bytes); }

std::string makeVerifier() { return base64url(platform::randomBytes(32)); }

// The hash runs over the verifier's text as it is later sent, not over the 32 bytes it was encoded
// from. Hashing the raw bytes would give a challenge that does not match the verifier under S256.
std::string challengeFor(std::string_view verifier) {
  auto digest = platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  return base64url(digest);
}

std::string startURL(std::string_view api, Provider provider, std::string_view app, std::string_view challenge,
                     const std::vector<std::string>& capabilities) {
  std::string url = platform::joinUrl(api, "auth/oauth/" + std::string(rawValue(provider)) + "/start");
  url += "?app=" + percentEncodeQueryValue(app) + "&challenge=" + percentEncodeQueryValue(challenge);
  // The list is joined first and escaped as one value, so "a" and "b" arrive as "caps=a%2Cb". With
  // no capabilities the parameter is left out altogether.
  if (!capabilities.empty()) {
    std::string caps;
    for (std::size_t i = 0; i < capabilities.size(); ++i) caps += (i ? "," : "") + capabilities[i];
    url += "&caps=" + percentEncodeQueryValue(caps);
  }
  return url;
}

std::string connectURL(std::string_view api, std::string_view app, std::string_view challenge) {
  return platform::joinUrl(api, "auth/app/connect") + "?app=" + percentEncodeQueryValue(app) +
         "&challenge=" + percentEncodeQueryValue(challenge);
}

// A link that cannot be split, or has no query, gives a Callback with neither part set, the same
// as one that names neither. Both parts can be set at once; complete then goes by the code.
Callback parseCallback(std::string_view url) {
  Callback cb;
  auto parts = splitUrl(url);
  if (!parts || !parts->query) return cb;
  cb.code = firstQueryValue(*parts->query, "code");
  cb.outcome = firstQueryValue(*parts->query, "outcome");
  return cb;
}

bool isAuthCallback(std::string_view url) {
  auto parts = splitUrl(url);
  if (!parts || !parts->host) return false;
  return platform::asciiLowered(*parts->host) == "auth" && (parts->path.empty() || parts->path == "/");
}

// The caller has to keep the returned Pending: it holds the one copy of the verifier, and the link
// carries just its hash. When the browser does not open, the verifier is dropped with the failure.
platform::Result<Pending, Failure> begin(Provider provider, std::string_view app, std::string_view api,
                                      const std::function<bool(const std::string&)>& open,
                                      platform::Clock::WallTime now) {
  auto verifier = makeVerifier();
  auto url = startURL(api, provider, app, challengeFor(verifier));
  if (!open(url)) return std::unexpected(Failure::of(Failure::Kind::couldNotOpenBrowser));
  return Pending{verifier, provider, now};
}

ExchangeResult readExchangeAnswer(int status, std::string_view body) {
  // Parsing is told not to throw, and whatever is not an object is replaced by an empty one, so an
  // HTML error page takes the same path as an object without fields.
  auto object = nlohmann::json::parse(body, nullptr, false);
  if (!object.is_object()) object = nlohmann::json::object();
  auto token = object.find("token");
  // Success takes both status 200 and a token with text in it, which is what keeps Exchanged's
  // token from being empty. A 200 without one ends up as the failure "http_200", unless the body
  // names an error.
  if (status == 200 && token != object.end() && token->is_string() && !token->get<std::string>().empty()) {
    auto email = object.find("email");
    return Exchanged{token->get<std::string>(),
                     email != object.end() && email->is_string() ? email->get<std::string>() : std::string()};
  }
  auto error = object.find("error");
  std::string code = error != object.end() && error->is_string() ? error->get<std::string>()
                                                                  : "http_" + std::to_string(status);
  return std::unexpected(ExchangeError{Failure::exchangeFailed(std::move(code)), {}});
}

// The texts are taken by value because the coroutine outlives the call that made it; `http` is a
// reference and must stay alive until the task is done.
platform::Task<ExchangeResult> exchange(platform::Http& http, std::string code, std::string verifier,
                                        std::string api) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = platform::joinUrl(api, "auth/oauth/handoff");
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = platform::jsonText(nlohmann::json{{"code", code}, {"verifier", verifier}});
  request.timeLimit = kExchangeTimeLimit;
  platform::HttpResult answer = co_await platform::fetch(http, std::move(request));
  if (!answer) co_return std::unexpected(ExchangeError{Failure::of(Failure::Kind::offline), {}});
  // A body over the cap is read as empty instead of cut short, so it comes out as "http_" and the
  // status.
  co_return readExchangeAnswer(answer->status, answer->bodyOverCap ? std::string_view() : answer->body);
}

// The exchange is passed in as `step`, so this decides just what a link without a code means: a
// refusal with its outcome, or "failed" when it names none. It does not check that the link is a
// callback; that is for the caller.
platform::Task<ExchangeResult> complete(std::string url, Pending pending, std::string api, ExchangeStep step) {
  auto callback = parseCallback(url);
  if (!callback.code)
    co_return std::unexpected(ExchangeError{Failure::providerRefused(callback.outcome.value_or("failed")), {}});
  auto result = co_await step(*callback.code, pending.verifier, api);
  co_return result;
}

// ---- pasted codes

bool isCode(std::string_view text) {
  // A code is "t" followed by 10 to 200 letters, digits, "-" or "_", so the limits on the whole
  // are 11 and 201. The length test comes first, which also keeps front() off empty text.
  if (text.size() < 11 || text.size() > 201 || text.front() != 't') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || c == '-' || c == '_');
  });
}

std::string appName(std::string_view slug) {
  if (slug.empty()) return {};
  std::string out(slug);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The comparison is exact, so text from outside has to be lowered before it gets here.
bool isFamilySlug(std::string_view slug) { return slug == "halvo" || slug == "vidlo" || slug == "parlo"; }

namespace {

bool isQuoteOrBracket(char32_t c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019;
}

// Trims code points for which `drop` holds from both ends of UTF-8 text; bad UTF-8 stops it.
template <class Pred>
std::string_view trimWhere(std::string_view text, Pred drop) {
  std::size_t start = 0;
  // `start` moves on only after a code point was read and dropped, so the cut falls between
  // characters. The second loop stops at `start`, and text made up of nothing but dropped
  // characters comes out empty.
  while (start < text.size()) {
    std::size_t i = start;
    const auto c = platform::nextCodePoint(text, i);
    if (!c || !drop(*c)) break;
    start = i;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t i = end;
    const auto c = platform::previousCodePoint(text, i);
    if (!c || !drop(*c)) break;
    end = i;
  }
  return text.substr(start, end - start);
}

// A code that is present but malformed is unrecognised even when an outcome stands beside it; the
// outcome counts only when there is no code value.
Pasted decideCodeOrOutcome(std::string_view query) {
  if (auto code = firstQueryValue(query, "code"))
    return isCode(*code) ? Pasted{Pasted::Kind::code, *code} : Pasted{};
  if (auto outcome = firstQueryValue(query, "outcome")) return {Pasted::Kind::refusal, *outcome};
  return {};
}

}  // namespace

Pasted parsePasted(std::string_view text, std::string_view app, std::string_view api) {
  auto cleaned = platform::trimmed(text);
  cleaned = trimWhere(cleaned, isQuoteOrBracket);
  cleaned = platform::trimmed(cleaned);
  if (cleaned.empty()) return {};
  if (isCode(cleaned)) return {Pasted::Kind::code, std::string(cleaned)};
  auto parts = splitUrl(cleaned);
  if (!parts || parts->scheme.empty()) return {};
  auto scheme = platform::asciiLowered(parts->scheme);
  auto ownApp = platform::asciiLowered(app);
  // Any scheme but https must be an app's own callback link. One for another app of the family is
  // reported under that app's slug, before its code is looked at, so the person can be told where
  // it belongs.
  if (scheme != "https") {
    if (!isAuthCallback(cleaned) || !isFamilySlug(scheme)) return {};
    if (scheme != ownApp) return {Pasted::Kind::otherApp, scheme};
    return decideCodeOrOutcome(parts->query.value_or(""));
  }
  // An https link counts only on the host that `api` itself names and at this one path. Its
  // parameters are read from the fragment instead of the query, and it must name a family app,
  // since its scheme does not.
  auto apiParts = splitUrl(api);
  if (!parts->host || !apiParts || !apiParts->host || parts->host->empty() ||
      platform::asciiLowered(*parts->host) != platform::asciiLowered(*apiParts->host) || parts->path != "/auth/oauth/return" ||
      !parts->fragment)
    return {};
  auto fragment = *parts->fragment;
  auto linkApp = platform::asciiLowered(firstQueryValue(fragment, "app").value_or(""));
  if (!isFamilySlug(linkApp)) return {};
  if (linkApp != ownApp) return {Pasted::Kind::otherApp, linkApp};
  return decideCodeOrOutcome(fragment);
}

namespace copy {
std::string waiting(std::string_view name) {
  return "Finish signing in in your browser, then press Open " + std::string(name) + " on the page.";
}
std::string pasteHelp(std::string_view name) {
  return "On that page, right-click Open " + std::string(name) + ", copy the link, and paste it here.";
}
std::string confirming(std::string_view siteDomain) {
  return "Confirming your sign-in with " + std::string(siteDomain);
}
std::string pasteUnrecognised(std::string_view name) {
  return "That doesn't look like a sign-in code. On the page, right-click Open " + std::string(name) +
         ", copy the link, and paste that.";
}
}  // namespace copy

// The cut comes before the check, so what follows the 40th character cannot spoil the word.
// "access_denied" is kept, while "access denied" becomes "unreadable" for its space. An empty word
// stays empty.
std::string logWord(std::string_view word) {
  // Characters as the person sees them: a letter with its marks counts once, judged by its
  // first code point.
  const auto prefix = platform::firstCharacters(word, 40);
  for (std::string_view character : platform::characters(prefix)) {
    std::size_t i = 0;
    const auto c = platform::nextCodePoint(character, i);
    if (!c) return "unreadable";
    if (!(platform::isLetter(*c) || platform::isNumber(*c) || *c == U'_')) return "unreadable";
  }
  return std::string(prefix);
}

}  // namespace signin
}  // namespace halvo::quorvo
