#pragma once
// Writing a file the person chose (a recovery key, an export): through a hidden
// temporary file beside it, created for the owner only, then moved over the target, so
// the placed file is readable and writable by its owner alone and never half written.
#include <filesystem>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesFiles {

struct WriteFailure {
  // "create failed (errno 13)" while making the temporary file, then the system error's
  // domain and code, as "POSIX 13".
  std::string why;
  bool operator==(const WriteFailure&) const = default;
};

// The temporary file is "." + the target's name + "." + a random UUID + ".tmp"; it is
// removed when a later step fails.
platform::Result<void, WriteFailure> write(platform::ByteView bytes, const std::filesystem::path& target);

}  // namespace halvo::CodesFiles
