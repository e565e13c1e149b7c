#pragma once
// An origin of the vendor's services, and the one test of whether an address lies in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

struct SyncOrigin {
  std::string scheme = "https";
  std::string host;
  std::optional<std::int64_t> port;
  // scheme://host[:port], an IPv6 host in brackets.
  std::string url() const;
  // True only for an absolute URL with no user, password or fragment whose scheme, host
  // (either case, IPv6 brackets removed) and port (or the lack of one) are this origin's.
  bool contains(std::string_view absoluteUrl) const;
  bool operator==(const SyncOrigin&) const = default;
};

// A path (or a full address) resolved against an origin's URL: "/x" below it, "//host/x"
// and "scheme:..." as they stand. The result still has to pass `contains`.
std::string resolveAgainst(const SyncOrigin& origin, std::string_view path);

}  // namespace halvo
