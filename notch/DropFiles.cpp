#include "notch/DropFiles.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo {

FileURLPath fileURLPath(std::string_view url, std::string_view thisHost) {
  auto path = platform::pathOfFileURL(url, thisHost);
  if (!path) return {std::nullopt, std::string(platform::sentence(path.error()))};
  if (!platform::isValidUTF8(*path)) return {std::nullopt, "a path that is not UTF-8"};
  return {std::move(*path), {}};
}

UriList readUriList(std::string_view text, std::string_view thisHost) {
  UriList out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty() || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    auto got = fileURLPath(line, thisHost);
    if (got.path)
      out.files.push_back(std::move(*got.path));
    else
      out.refused.push_back(std::move(got.refusal));
    if (end == text.size()) break;
  }
  return out;
}

}  // namespace halvo
