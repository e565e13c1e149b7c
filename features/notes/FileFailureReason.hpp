#pragma once
#include <system_error>
#include <string>

namespace halvo {

// Short words for a file error: "permission denied", "the folder is missing", "the disk is
// full", "the disk is read-only", else the error's own description without the dots and
// spaces at its ends.
std::string fileFailureReason(const std::error_code& error);

}  // namespace halvo
