#pragma once
// The running apps model's operations on this desktop: the programs with a normal window
// (one per app id), their memory as the proportional set size of smaps_rollup, quit by
// closing their windows, force quit by SIGKILL (only a process of this user), and the
// check that matches the pid and its start time, so a reused pid does not count.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "features/controls/RunningApps.hpp"

namespace halvo::platform {
class RunLoop;
class Workspace;
}  // namespace halvo::platform

namespace halvo::controls {

// An app's icon by its app id; none: no icon.
using RunningAppIcon = std::function<std::shared_ptr<const platform::RgbaPicture>(const std::string& appID)>;

RunningAppsModel::Actions liveRunningAppsActions(platform::Workspace& workspace, platform::RunLoop& loop,
                                                 std::function<void(const std::string&)> log,
                                                 std::filesystem::path proc = "/proc", RunningAppIcon iconOf = {});

}  // namespace halvo::controls
