#pragma once
// Cloud's panels over the desktop's file chooser: the files to keep and the folder a
// download goes in, in Cloud's words.
#include <filesystem>
#include <memory>
#include <optional>

#include "cloud/CloudDesktop.hpp"
#include "desktop/DesktopFiles.hpp"
#include "platform/Task.hpp"

namespace halvo {

// What to keep ("Choose files to keep in Halvo Cloud."), with the reason when no panel
// showed; and one folder opened at `start`, none when cancelled or when no panel showed.
platform::Task<CloudPicked> chooseToKeepInCloud(std::shared_ptr<DesktopFiles> files);
platform::Task<std::optional<std::filesystem::path>> chooseFolderOf(std::shared_ptr<DesktopFiles> files,
                                                                    std::filesystem::path start,
                                                                    CloudDesktop::Prompt prompt);

}  // namespace halvo
