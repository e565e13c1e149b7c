#pragma once
// An address split into its RFC 3986 components, each kept in its percent-encoded form,
// and put back together. Nothing is resolved or rewritten: a host stays as written.
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

struct UrlComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> user;      // the userinfo before "@", as written
  std::optional<std::string> host;      // as written; an IP literal keeps its brackets
  std::optional<std::string> port;      // digits, possibly empty ("host:")
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // None when the text is not an RFC 3986 URI reference.
  static std::optional<UrlComponents> parse(std::string_view text);
  // The host percent-decoded, an IP literal without its brackets; none when the escapes
  // do not decode to UTF-8.
  std::optional<std::string> decodedHost() const;
  // None when the parts cannot make an address again (a path that would read as an
  // authority, a scheme that is not one).
  std::optional<std::string> string() const;
};

}  // namespace halvo
