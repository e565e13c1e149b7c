/*
 * Parses a service origin into scheme, host and optional port, and decides which origin is used.
 * syncOriginFrom is the parser: it yields a lower-case scheme and host without IPv6 brackets, the
 * form that url() and contains() work from. The lookups at the end try an environment variable,
 * then a setting, then a fixed value, with isSyncOrigin as the test handed along for the variable.
 */
#include "vault/sync/SyncOrigin.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/Http.hpp"
#include "platform/ServiceOrigin.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Looks only at what precedes the first colon, so a bare "name:80" also counts as having a scheme.
bool hasScheme(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::string SyncOrigin::url() const {
  // The host is stored without brackets, so one holding a colon, an IPv6 literal, gets them back
  // here; otherwise its colons would run into the port.
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return scheme + "://" + h + (port ? ":" + std::to_string(*port) : std::string());
#pragma GCC diagnostic pop
}

// Host case is ignored, but ports must agree as written: a URL spelling out 443 does not match an
// origin without a port, even for https. The scheme member is compared as stored and must already
// be lower-case.
bool SyncOrigin::contains(std::string_view url) const {
  if (url.find('#') != std::string_view::npos) return false;
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || !hasScheme(url)) return false;
  std::string_view urlScheme = url.substr(0, sep);
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view hostPart;
  std::string_view portPart;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostPart = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      hasPort = true;
      portPart = after.substr(1);
    }
  } else {
    std::size_t colon = authority.find(':');
    hostPart = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portPart = authority.substr(colon + 1);
    }
  }
  if (hostPart.empty()) return false;
  std::optional<std::int64_t> urlPort;
  if (hasPort) {
    // Five digits at most keep stoll far from overflow. A colon with nothing after it is refused
    // here, whereas syncOriginFrom reads it as no port.
    if (portPart.empty() || portPart.size() > 5) return false;
    if (!std::ranges::all_of(portPart, [](unsigned char c) { return std::isdigit(c); })) return false;
    urlPort = std::stoll(std::string(portPart));
  }
  return platform::asciiLowered(urlScheme) == scheme && platform::asciiLowered(hostPart) == platform::asciiLowered(host) && urlPort == port;
}

// The result may belong to another origin: a path starting with "//" takes over only the scheme,
// and one with its own scheme is returned unchanged. "v1/log" and "/v1/log" resolve alike.
std::string resolveAgainst(const SyncOrigin& origin, std::string_view path) {
  if (path.starts_with("//")) return origin.scheme + ":" + std::string(path);
  if (hasScheme(path) && path.find(':') < path.find_first_of("/?#")) return std::string(path);
  if (path.starts_with('/')) return origin.url() + std::string(path);
  return origin.url() + "/" + std::string(path);
}

std::optional<SyncOrigin> syncOriginFrom(std::string_view text) {
  if (!platform::isAllowedHttpOrigin(text)) return std::nullopt;
  std::size_t sep = text.find("://");
  SyncOrigin origin;
  origin.scheme = platform::asciiLowered(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
    }
  } else if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = platform::asciiLowered(host);
  if (!port.empty()) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must be a number from 1 to 65535, so "80x", "0" and "65536" are all
    // refused.
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    origin.port = value;
  }
  return origin;
}

SyncOrigin syncServiceOriginFrom(std::optional<std::string_view> variable, const std::function<void(const std::string&)>& log) {
  // The dereference counts on the variable's text having passed isSyncOrigin, which accepts
  // exactly what syncOriginFrom can parse.
  if (auto text = platform::originFromVariable(variable, kSyncOriginEnvironment, "Halvo Codes", log, isSyncOrigin))
    return *syncOriginFrom(*text);
  if (auto built = syncOriginFrom(kSyncOriginSetting)) return *built;
  return SyncOrigin{"https", "sync.halvo.app", std::nullopt};
}

SyncOrigin syncServiceOrigin(const std::function<void(const std::string&)>& log) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy. An
  // unset variable becomes nullopt, a set but empty one an empty view.
  const char* value = std::getenv(std::string(kSyncOriginEnvironment).c_str());
  return syncServiceOriginFrom(value ? std::optional<std::string_view>(value) : std::nullopt, log);
}

bool isSyncOrigin(std::string_view text) { return syncOriginFrom(text).has_value(); }

std::string transportServiceOrigin(std::string_view variable, std::string_view service, const std::optional<std::string>& setting,
                                   std::string_view builtIn, const std::function<void(const std::string&)>& log) {
  if (auto text = platform::originFromEnvironment(variable, service, log, isSyncOrigin)) return *text;
  // The prefix test is case-sensitive and admits https only, a limit not applied here to the
  // environment's value. The accepted text is returned as written, not in the parser's lower-case
  // form.
  if (setting && setting->starts_with("https://") && syncOriginFrom(*setting)) return *setting;
  return std::string(builtIn);
}

}  // namespace halvo
