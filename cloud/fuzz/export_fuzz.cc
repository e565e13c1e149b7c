// libFuzzer target over what a download and a share link read from outside: the export
// journal (what reads must write and read back the same), the name and path cleaners
// (what they give never leaves its folder and fits one name), and the link check (a
// link it lets through stays on the link pages' origin and carries no fragment).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/CloudExportNames.hpp"
#include "cloud/CloudExportRecords.hpp"
#include "cloud/CloudLink.hpp"

namespace {

void checkName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() > halvo::kCloudNameMaxBytes)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto journal = halvo::CloudExportJournal::decode(text)) {
    auto again = halvo::CloudExportJournal::decode(journal->encoded());
    if (!again || !(*again == *journal)) std::abort();
  }
  checkName(halvo::cleanExportName(text));
  for (const auto& piece : halvo::cleanRelativePath(text)) checkName(piece);
  constexpr std::string_view origin = "https://halvo.app";
  if (halvo::cloudLinkURLAllowed(text, origin)) {
    if (!text.starts_with(origin) || text.find('#') != std::string_view::npos) std::abort();
    std::string_view rest = text.substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?') std::abort();
  }
  return 0;
}
