#pragma once
// A service's origin given by an environment variable, read the one way every service reads
// it (the account's, the sync service's, Cloud's, Drop's).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

using OriginLog = std::function<void(const std::string&)>;
using OriginCheck = std::function<bool(std::string_view origin)>;

// The variable's value with any trailing "/" dropped, when it is an origin this program may
// talk to (isAllowedHttpOrigin) and `usable`, when given, takes it. None when the variable is
// not set or empty; none for any other value too, logged once as "<service>: <name> was not
// used (an origin must be https, or http on this machine's loopback only)".
std::optional<std::string> originFromEnvironment(std::string_view name, std::string_view service, const OriginLog& log,
                                                 const OriginCheck& usable = {});
// The same from the variable's value (none when it is not set).
std::optional<std::string> originFromVariable(std::optional<std::string_view> value, std::string_view name,
                                              std::string_view service, const OriginLog& log, const OriginCheck& usable = {});

}  // namespace halvo::platform
