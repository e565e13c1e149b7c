#pragma once
// The program's own memory, as the process sees it.
#include <cstddef>
#include <string>

#include "platform/Result.hpp"

namespace halvo::platform {

struct ProcessMemoryError {
  std::string sentence;
  bool operator==(const ProcessMemoryError&) const = default;
};

// Gives back the pages of the program's own code that are mapped now (most of them ran
// once, at the launch): the kernel keeps them cached, so what runs again maps back in
// without a read. Returns the bytes of code whose pages were given back.
Result<std::size_t, ProcessMemoryError> releaseProgramCode();

}  // namespace halvo::platform
