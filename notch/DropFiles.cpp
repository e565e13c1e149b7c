/*
 * Sorts dropped URLs into local paths and refusals: each line goes through fileURLPath(), which
 * yields either a path or the sentence for its error, and readDroppedURLs() joins its URLs into a
 * list first so both entries share the same parsing.
 */
#include "notch/DropFiles.hpp"

namespace halvo {

FileURLPath fileURLPath(std::string_view url, std::string_view thisHost) {
  auto path = platform::pathOfFileURL(url, thisHost);
  if (!path) return {std::nullopt, std::string(platform::sentence(path.error()))};
  return {std::move(*path), {}};
}

UriList readUriList(std::string_view text, std::string_view thisHost) {
  UriList out;
  for (const auto& line : platform::uriListLines(text)) {
    auto got = fileURLPath(line, thisHost);
    if (got.path)
      out.files.push_back(std::move(*got.path));
    else
      out.refused.push_back(std::move(got.refusal));
  }
  return out;
}

UriList readDroppedURLs(const std::vector<std::string>& fileURLs, std::string_view thisHost) {
  return readUriList(platform::uriListOf(fileURLs), thisHost);
}

}  // namespace halvo
