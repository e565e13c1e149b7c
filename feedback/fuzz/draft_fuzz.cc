// libFuzzer target: a draft file as found on disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feedback/FeedbackStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text that doesn't parse, or a draft without a picture, passes. A kept picture of another type
  // traps, which libFuzzer reports as a crash with its input.
  if (auto draft = FeedbackStore::parseDraft(text); draft && draft->picture && draft->picture->type != "png" &&
                                                    draft->picture->type != "jpg")
    __builtin_trap();
  return 0;
}
