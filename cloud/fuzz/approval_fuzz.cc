// libFuzzer target over what browser approval and a folder's manifest read from the
// service: the pending list decodes strictly or not at all, every listed approval can be
// checked and worded without a crash, and manifest paths never leave their folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/CloudExport.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "cloud/CloudText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto list = halvo::CloudWebPendingList::decode(text)) {
    for (const auto& pending : list->approvals) {
      (void)halvo::CloudWebCrypto::commitmentHolds(pending);
      auto ask = halvo::cloudApprovalAsk(pending, halvo::platform::Bytes(32, 1));
      if (ask.browser.empty() || ask.words.size() != 4) std::abort();
      if (halvo::approvalLogTag(pending.requestId).size() > 4) std::abort();
    }
  }
  if (auto paths = halvo::cloudManifestPaths(text)) {
    for (const auto& [id, pieces] : *paths)
      for (const auto& piece : pieces)
        if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos ||
            piece.find('\0') != std::string::npos || piece.size() > halvo::kCloudNameMaxBytes)
          std::abort();
  }
  return 0;
}
