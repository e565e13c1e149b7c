// libFuzzer target: the list of sent reports' texts as found on disk; every id it keeps is
// safe as a file name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feedback/FeedbackStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto texts = FeedbackStore::parseSent(text))
    for (const auto& [id, sent] : *texts)
      if (id.empty() || id.find('/') != std::string::npos || id.find('.') != std::string::npos) __builtin_trap();
  return 0;
}
