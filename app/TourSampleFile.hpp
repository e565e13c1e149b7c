#pragma once
#include <filesystem>

namespace halvo {

// Deletes the tour's sample file; a failure is logged once and otherwise ignored.
void deleteTourSampleFile(const std::filesystem::path& location);

}  // namespace halvo
