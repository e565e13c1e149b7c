#pragma once
// Cloud's panels over the desktop's file chooser: the files to keep and the folder a
// download goes in, in Cloud's words.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/DesktopFiles.hpp"
#include "platform/Task.hpp"

namespace halvo {

// What a Cloud chooser says and its button.
struct CloudPrompt {
  std::string message;
  std::string accept = "Choose";
};
// The files to keep, several at once.
inline CloudPrompt cloudKeepPrompt() { return {"Choose files to keep in Halvo Cloud.", "Keep in Cloud"}; }
// The folder Download everything makes its folder in.
inline CloudPrompt cloudDownloadPrompt() { return {"Download everything goes in a new folder here.", "Choose"}; }

// What to keep ("Choose files to keep in Halvo Cloud."), with the reason when no panel
// showed; and one folder opened at `start`, none when cancelled or when no panel showed.
platform::Task<platform::FileChoice> chooseToKeepInCloud(std::shared_ptr<DesktopFiles> files);
platform::Task<std::optional<std::filesystem::path>> chooseFolderOf(std::shared_ptr<DesktopFiles> files,
                                                                    std::filesystem::path start,
                                                                    CloudPrompt prompt);

}  // namespace halvo
