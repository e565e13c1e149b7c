#include "platform/CannotHappen.hpp"

#include <cstdio>
#include <cstdlib>

namespace halvo::platform {

void cannotHappen(std::string_view what, std::source_location where) {
  // Straight to stderr: the log itself may be what broke.
  std::fprintf(stderr, "Halvo: cannot happen: %.*s (%s:%u, %s)\n", int(what.size()), what.data(), where.file_name(),
               unsigned(where.line()), where.function_name());
  std::fflush(stderr);
  std::abort();  // the only abort outside fuzz targets
}

}  // namespace halvo::platform
