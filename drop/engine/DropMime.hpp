#pragma once
// The preferred MIME type of a file name, by its extension, from shared-mime-info's
// globs2 in the XDG data folders; empty when none matches.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// The data folders: $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share).
std::vector<std::filesystem::path> dropMimeDataFolders();
// Read once per process from the standard folders.
std::string dropMimeType(std::string_view name);
// From the given folders (tests).
std::string dropMimeTypeIn(std::string_view name, const std::vector<std::filesystem::path>& folders);

}  // namespace halvo
