// libFuzzer target: reading a keep journal; what reads must write back to itself and
// name no path outside its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/CloudKeepJournal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto journal = halvo::CloudKeepJournal::decode(text);
  if (!journal) return 0;
  for (const auto& entry : journal->entries) {
    const std::string& p = entry.path;
    if (!p.empty() && p.front() == '/') std::abort();
    if (p == ".." || p.rfind("../", 0) == 0 || p.find("/../") != std::string::npos ||
        (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0)) {
      std::abort();
    }
  }
  auto again = halvo::CloudKeepJournal::decode(journal->encoded());
  if (!again || !(*again == *journal)) std::abort();
  (void)journal->bytesUp();
  (void)journal->storedBytes();
  return 0;
}
