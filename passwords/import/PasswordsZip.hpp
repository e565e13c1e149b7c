#pragma once
// One named entry of a ZIP archive held in memory, stored or deflated, read through
// libzip with its size checked before anything is allocated.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct PasswordsZip {
  PasswordsZip() = delete;

  struct Failure {
    enum class Case { damaged, missing, unsupported, tooLarge, notAZip };
    Case kind = Case::notAZip;
    std::string text;        // damaged reason, missing name, unsupported reason
    std::int64_t bytes = 0;  // tooLarge: the declared size
    bool operator==(const Failure&) const = default;
  };

  // The first entry in directory order whose name is exactly `name`. ZIP64 archives are
  // read, and the entry's CRC-32 is checked.
  static platform::Result<platform::Bytes, Failure> readEntry(std::string_view name, platform::ByteView archive,
                                                           std::int64_t limit);
};

}  // namespace halvo
