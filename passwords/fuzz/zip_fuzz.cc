// libFuzzer target: one entry read out of an archive in memory, under a small limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "passwords/import/PasswordsZip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  constexpr std::int64_t limit = 1 << 20;
  auto entry = PasswordsZip::readEntry("export.data", platform::ByteView(data, size), limit);
  if (entry && static_cast<std::int64_t>(entry->size()) > limit) std::abort();
  return 0;
}
