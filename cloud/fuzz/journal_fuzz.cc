// libFuzzer target: reading a keep journal; what reads must write back to itself and
// name no path outside its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/CloudKeepJournal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto journal = halvo::CloudKeepJournal::decode(text);
  if (!journal) return 0;
  for (const auto& entry : journal->entries) {
    if (!entry.path.empty() && (entry.path.front() == '/' || entry.path.find("..") == 0)) std::abort();
  }
  auto again = halvo::CloudKeepJournal::decode(journal->encoded());
  if (!again || !(*again == *journal)) std::abort();
  (void)journal->bytesUp();
  (void)journal->storedBytes();
  return 0;
}
