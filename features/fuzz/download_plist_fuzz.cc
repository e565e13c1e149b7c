// libFuzzer target: a Safari download bundle's property list text and its progress.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/downloads/DownloadScan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto dict = downloads::xmlPlistDictionary(text))
    if (auto progress = downloads::safariProgress(*dict); progress && progress->second <= 0) __builtin_trap();
  return 0;
}
