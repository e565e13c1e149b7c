// libFuzzer target: the account security status answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/AccountSecurityStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto status = halvo::AccountSecurityStatus::decode(text);
  // Only counts that decode() accepted reach the line's wording. Neither result is compared with
  // anything; the calls just have to return without a fault.
  if (status) (void)halvo::AccountSecurityStore::backupCodesLine(status->backup.left, status->backup.total);
  return 0;
}
