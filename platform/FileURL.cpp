/*
 * Reads file URLs into local paths, and writes paths as file URLs, URI lists and clipboard items.
 * Reading runs through pathOfFileURL, which checks scheme, host, encoded text and decoded bytes in
 * that order and answers with the first refusal; localFileOfURL turns any refusal into none.
 * Writing runs through fileURLOfPath, and copiedFiles builds its items on that. No state is
 * shared, so the functions can be called in any order.
 */
#include "platform/FileURL.hpp"

#include <unistd.h>

#include <climits>

#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::platform {

std::string_view sentence(FileURLRefusal refusal) {
  switch (refusal) {
    case FileURLRefusal::notFileURL: return "not a file URL";
    case FileURLRefusal::noPath: return "a file URL without a path";
    case FileURLRefusal::anotherHost: return "a file of another host";
    case FileURLRefusal::cutEscape: return "a cut percent escape";
    case FileURLRefusal::badEscape: return "a bad percent escape";
    case FileURLRefusal::nul: return "a NUL in the path";
    case FileURLRefusal::queryOrFragment: return "a file URL with a query or a fragment";
    case FileURLRefusal::escapedSeparator: return "an escaped slash in a file's name";
    case FileURLRefusal::notUTF8: return "a path that is not UTF-8";
    case FileURLRefusal::climbs: return "a path that climbs with \"..\"";
  }
  return "not a file URL";
}

bool isFileURL(std::string_view url) {
  constexpr std::string_view scheme = "file:";
  return url.size() >= scheme.size() && asciiLowered(url.substr(0, scheme.size())) == scheme;
}

Result<std::string, FileURLRefusal> pathOfFileURL(std::string_view url, std::string_view thisHost) {
  constexpr std::string_view scheme = "file://";
  if (url.size() < scheme.size() || asciiLowered(url.substr(0, scheme.size())) != scheme)
    return std::unexpected(FileURLRefusal::notFileURL);
  const auto rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(FileURLRefusal::noPath);
  const std::string host = asciiLowered(rest.substr(0, slash));
  // When this computer's name is unknown, `thisHost` is empty and only an empty host or
  // "localhost" passes.
  if (!host.empty() && host != "localhost" && (thisHost.empty() || host != asciiLowered(thisHost)))
    return std::unexpected(FileURLRefusal::anotherHost);
  const auto encoded = rest.substr(slash);
  // Looked for before decoding, since afterwards an escaped "%3F" in a name could not be told from
  // a real query.
  if (encoded.find_first_of("?#") != std::string_view::npos) return std::unexpected(FileURLRefusal::queryOrFragment);
  // A '%' needs two characters after it. In "/a%4" it is at 2 of 4, and 2 + 2 >= 4 means cut;
  // "/a%41" has 5 characters and goes on to the decoder.
  if (const auto last = encoded.rfind('%'); last != std::string_view::npos && last + 2 >= encoded.size())
    return std::unexpected(FileURLRefusal::cutEscape);
  auto path = percentDecodedBytes(encoded);
  if (!path) return std::unexpected(FileURLRefusal::badEscape);
  if (path->find('\0') != std::string::npos) return std::unexpected(FileURLRefusal::nul);
  // Searched in the encoded text, because a decoded slash looks like any other. "%252F" passes, as
  // it stands for the literal text "%2F".
  if (asciiLowered(encoded).find("%2f") != std::string::npos) return std::unexpected(FileURLRefusal::escapedSeparator);
  if (!isValidUTF8(*path)) return std::unexpected(FileURLRefusal::notUTF8);
  const std::filesystem::path asked(*path);
  // Must come before lexically_normal, which would fold "/a/../b" into "/b" and hide the "..".
  for (const auto& part : asked)
    if (part == "..") return std::unexpected(FileURLRefusal::climbs);
  return asked.lexically_normal().string();
}

std::string localHostName() {
  // The last byte stays zero whatever gethostname writes, so the text always ends.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::optional<std::filesystem::path> localFileOfURL(std::string_view url) {
  auto path = pathOfFileURL(url, localHostName());
  if (!path) return std::nullopt;
  return std::filesystem::path(std::move(*path));
}

std::optional<std::string> fileURLOfPath(const std::string& path) {
  // No file's path holds a NUL: the system would read a shorter path than the one shown.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(path.size() + 16);
  // Unsigned, so bytes from 0x80 up give valid indexes into kHex: "é" is the bytes C3 A9 and
  // becomes "%C3%A9".
  for (const unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::vector<std::string> uriListLines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto j = text.find('\n', i);
    // The last line counts even without a line feed after it.
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

std::string uriListOf(const std::vector<std::string>& uris) {
  std::string list;
  for (const auto& u : uris) list.append(u).append("\r\n");
  return list;
}

std::vector<PasteboardItem> copiedFiles(const std::vector<std::string>& paths) {
  std::vector<PasteboardItem> items;
  std::string copied = "copy", text;
  for (const auto& path : paths) {
    const auto url = fileURLOfPath(path);
    // A path without a URL is left out of the items, the "copy" list and the text alike, so the
    // three keep naming the same files.
    if (!url) continue;
    items.push_back(PasteboardItem::fileURL(*url));
    copied += '\n';
    copied += *url;
    if (!text.empty()) text += '\n';
    text += path;
  }
  if (items.empty()) return items;
  items.front().setString(kGnomeCopiedFiles, copied);
  items.front().setString(PasteboardType::string, text);
  return items;
}

}  // namespace halvo::platform
