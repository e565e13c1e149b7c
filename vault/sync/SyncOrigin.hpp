#pragma once
// An origin of the vendor's services, and the one test of whether an address lies in it.
#include <cstdint>
#include <functional>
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

// The sync service's origin from its text ("https://host[:port]", or "http://" to a
// loopback host only); none for anything else.
std::optional<SyncOrigin> syncOriginFrom(std::string_view text);
// Whether the text is such an origin: what a service on the sync transport takes from its variable.
bool isSyncOrigin(std::string_view text);
// The sync service's origin, set as the account's origins are: HALVO_SYNC_ORIGIN when it
// is https, or http on this machine's loopback only (a trailing "/" dropped); otherwise
// the built-in origin, with one line saying the variable was not used.
inline constexpr std::string_view kSyncOriginSetting = "https://sync.halvo.app";
inline constexpr std::string_view kSyncOriginEnvironment = "HALVO_SYNC_ORIGIN";
SyncOrigin syncServiceOrigin(const std::function<void(const std::string&)>& log = {});
// The same from the variable's value (none when it is not set).
SyncOrigin syncServiceOriginFrom(std::optional<std::string_view> variable, const std::function<void(const std::string&)>& log);
// A service on the sync transport (Cloud, Drop): its variable when it passes (else one line
// saying it was not used), else its setting when that is an https origin, else `builtIn`.
std::string transportServiceOrigin(std::string_view variable, std::string_view service, const std::optional<std::string>& setting,
                                   std::string_view builtIn, const std::function<void(const std::string&)>& log);

}  // namespace halvo
