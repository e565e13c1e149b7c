#include "codes/UrlComponents.hpp"

#include <cctype>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Every byte an unreserved character, a sub-delimiter, one of `extra`, or a whole
// percent escape.
bool allowed(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool validIPLiteral(std::string_view h) {
  // "[" ( IPv6address / IPvFuture ) "]": the characters those may hold.
  if (h.size() < 3 || h.front() != '[' || h.back() != ']') return false;
  auto inner = h.substr(1, h.size() - 2);
  if (inner[0] == 'v' || inner[0] == 'V') return allowed(inner, ":");
  for (unsigned char c : inner) {
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  }
  return inner.find(':') != std::string_view::npos;
}

int urlComponentsHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
  UrlComponents out;
  std::string_view rest = text;
  // scheme: the text before the first ":" when no "/", "?" or "#" comes before it
  auto colon = rest.find(':');
  auto stop = rest.find_first_of("/?#");
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
    auto scheme = rest.substr(0, colon);
    if (!validScheme(scheme)) return std::nullopt;
    out.scheme = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = rest.substr(hash + 1);
    if (!allowed(fragment, ":@/?")) return std::nullopt;
    out.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    auto query = rest.substr(q + 1);
    if (!allowed(query, ":@/?")) return std::nullopt;
    out.query = std::string(query);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find('/');
    auto authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto user = authority.substr(0, at);
      if (!allowed(user, ":")) return std::nullopt;
      out.user = std::string(user);
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!validIPLiteral(host)) return std::nullopt;
      auto after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        out.port = std::string(after.substr(1));
      }
    } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      out.port = std::string(authority.substr(pc + 1));
      if (!allowed(host, "")) return std::nullopt;
    } else if (!allowed(host, "")) {
      return std::nullopt;
    }
    if (out.port) {
      for (unsigned char c : *out.port) {
        if (!std::isdigit(c)) return std::nullopt;
      }
    }
    out.host = std::string(host);
  } else if (!out.scheme) {
    // A relative path's first segment may not hold ":" (it would read as a scheme).
    auto slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) return std::nullopt;
  }
  if (!allowed(rest, ":@/")) return std::nullopt;
  out.path = std::string(rest);
  return out;
}

std::optional<std::string> UrlComponents::decodedHost() const {
  if (!host) return std::nullopt;
  std::string_view h = *host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return std::string(h.substr(1, h.size() - 2));
  std::string out;
  out.reserve(h.size());
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '%' && i + 2 < h.size()) {
      out.push_back(static_cast<char>(urlComponentsHexValue(h[i + 1]) * 16 + urlComponentsHexValue(h[i + 2])));
      i += 2;
    } else {
      out.push_back(h[i]);
    }
  }
  // Escapes may spell any bytes; a host is text only when they make UTF-8.
  if (!platform::isValidUTF8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> UrlComponents::string() const {
  std::string out;
  if (scheme) {
    if (!validScheme(*scheme)) return std::nullopt;
    out += *scheme + ":";
  }
  bool authority = host || user || port;
  if (authority) {
    out += "//";
    if (user) out += *user + "@";
    out += host.value_or("");
    if (port) out += ":" + *port;
    if (!path.empty() && path[0] != '/') return std::nullopt;
  } else if (path.starts_with("//")) {
    return std::nullopt;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace halvo
