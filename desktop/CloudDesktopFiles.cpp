#include "desktop/CloudDesktopFiles.hpp"

namespace halvo {

platform::Task<CloudPicked> chooseToKeepInCloud(std::shared_ptr<DesktopFiles> files) {
  const auto prompt = CloudDesktop::cloudKeepPrompt();
  co_return co_await platform::awaitCompletion<CloudPicked>([&](platform::Completion<CloudPicked> done, std::stop_token) {
    files->chooseMany(prompt.message, prompt.accept, {}, [done](std::vector<std::filesystem::path> picked,
                                                                std::optional<std::string> failed) {
      done(CloudPicked{std::move(picked), std::move(failed)});
    });
  });
}

platform::Task<std::optional<std::filesystem::path>> chooseFolderOf(std::shared_ptr<DesktopFiles> files,
                                                                    std::filesystem::path start,
                                                                    CloudDesktop::Prompt prompt) {
  using Folder = std::optional<std::filesystem::path>;
  co_return co_await platform::awaitCompletion<Folder>([&](platform::Completion<Folder> done, std::stop_token) {
    files->chooseFolder(prompt.message, prompt.accept, start, [done](platform::FileChoice chosen) { done(chosen.file); });
  });
}

}  // namespace halvo
