#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Pasteboard.hpp"

namespace halvo::platform {

// The "file://" URL of an absolute path, every byte but the unreserved ones and '/'
// percent-encoded, so a name with spaces, '%', '#', non-ASCII or a line break stays one
// URI of a CRLF-separated list. None for a relative path or one holding a NUL.
std::optional<std::string> fileURLOfPath(const std::string& path);

// File managers' own type for files put on the clipboard: "copy", then one URI a line.
inline constexpr std::string_view kGnomeCopiedFiles = "x-special/gnome-copied-files";
// Files as a file manager copies them: each as a file URL, the first item also with the
// file managers' "copy" list and the paths as text, one a line. Relative paths are left
// out; none at all gives no items.
std::vector<PasteboardItem> copiedFiles(const std::vector<std::string>& paths);

}  // namespace halvo::platform
