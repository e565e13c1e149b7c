#pragma once
// Moving a file to the Trash the freedesktop.org way: the home trash
// ($XDG_DATA_HOME/Trash) for files on the home's volume, $topdir/.Trash-$uid for others;
// an info file records where it came from, so a file manager can put it back.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/Result.hpp"

namespace halvo::platform {

// The place in the Trash the file went to. `dataHome` is the XDG data folder (the trash
// lives in its "Trash"); `now` is the deletion time written into the info file.
Result<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& file,
                                                            const std::filesystem::path& dataHome,
                                                            std::chrono::system_clock::time_point now);

// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path xdgDataHome();

}  // namespace halvo::platform
