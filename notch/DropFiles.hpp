#pragma once
// Files dropped on the notch by other programs: a text/uri-list (CRLF lines, '#'
// comments) of which only file:// URLs of this host are files, read by the one rule of
// `platform::pathOfFileURL`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileURL.hpp"

namespace halvo {

struct UriList {
  std::vector<std::string> files;    // local paths
  std::vector<std::string> refused;  // why each other line was left out
};

// The local path of a file URL, or why it is none.
struct FileURLPath {
  std::optional<std::string> path;
  std::string refusal;
};
FileURLPath fileURLPath(std::string_view url, std::string_view thisHost);
UriList readUriList(std::string_view text, std::string_view thisHost);
// A drop's file URLs (a drag's uri-list, one URI each) read as that list again.
UriList readDroppedURLs(const std::vector<std::string>& fileURLs, std::string_view thisHost);
// The drop targets' callers ask under this name.
using platform::localHostName;

}  // namespace halvo
