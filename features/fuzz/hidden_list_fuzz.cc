// libFuzzer target: the saved hide list of the downloads watcher, read and written back.
#include <cstddef>
#include <cstdint>

#include "features/downloads/StallTracker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const platform::Bytes bytes(data, data + size);
  auto list = downloads::decodeHiddenList(platform::PlistValue(bytes));
  if (!list) return 0;
  // What was read is written and read back the same.
  auto text = downloads::encodeHiddenList(*list);
  if (!text) __builtin_trap();
  auto again = downloads::decodeHiddenList(platform::PlistValue(platform::Bytes(text->begin(), text->end())));
  if (!again || *again != *list) __builtin_trap();
  return 0;
}
