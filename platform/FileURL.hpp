#pragma once
#include <optional>
#include <string>

namespace halvo::platform {

// The "file://" URL of an absolute path, every byte but the unreserved ones and '/'
// percent-encoded, so a name with spaces, '%', '#', non-ASCII or a line break stays one
// URI of a CRLF-separated list. None for a relative path.
std::optional<std::string> fileURLOfPath(const std::string& path);

}  // namespace halvo::platform
