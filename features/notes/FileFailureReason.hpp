#pragma once
#include <system_error>
#include <string>

namespace halvo {

// Short words for a file error: "permission denied", "the folder is missing", "the disk is
// full", "the disk is read-only", else the error's own description.
std::string fileFailureReason(const std::error_code& error);

}  // namespace halvo
