#include "app/TourSampleFile.hpp"

#include <system_error>

#include "platform/Log.hpp"

namespace halvo {

void deleteTourSampleFile(const std::filesystem::path& location) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(location, ec))) return;
  std::filesystem::remove(location, ec);
  if (ec)
    platform::Log::line("Halvo tour: the sample file at " + location.string() + " could not be deleted (" +
                        ec.message() + ")");
}

}  // namespace halvo
