/*
 * Makes and locates folders under Application Support, and reads bytes from loosely formatted hex
 * text.
 */
#include "desktop/SharedHelpers.hpp"

#include <system_error>

#include "platform/Paths.hpp"

namespace halvo {

std::filesystem::path supportSubfolder(const platform::Paths& paths, std::string_view name) {
  const auto folder = paths.applicationSupport() / name;
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so callers get the path either way.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path approvalsFolder(const platform::Paths& paths) { return supportSubfolder(paths, "approvals"); }

std::optional<platform::Bytes> lenientDataFromHex(std::string_view text) {
  std::string digits;
  for (char c : text)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits += c;
  if (digits.size() < 2) return std::nullopt;
  // Rounds down to whole pairs: "a1:b2:c" leaves "a1b2c", cut to "a1b2", which gives two bytes.
  digits.resize(digits.size() / 2 * 2);
  auto bytes = platform::fromHex(digits);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace halvo
