#include "desktop/CloudDesktopFiles.hpp"

namespace halvo {

platform::Task<platform::FileChoice> chooseToKeepInCloud(std::shared_ptr<DesktopFiles> files) {
  const auto prompt = cloudKeepPrompt();
  using Picked = platform::FileChoice;
  co_return co_await platform::awaitCompletion<Picked>([&](platform::Completion<Picked> done, std::stop_token) {
    files->chooseMany(prompt.message, prompt.accept, {}, [done](Picked picked) { done(std::move(picked)); });
  });
}

platform::Task<std::optional<std::filesystem::path>> chooseFolderOf(std::shared_ptr<DesktopFiles> files,
                                                                    std::filesystem::path start,
                                                                    CloudPrompt prompt) {
  using Folder = std::optional<std::filesystem::path>;
  co_return co_await platform::awaitCompletion<Folder>([&](platform::Completion<Folder> done, std::stop_token) {
    files->chooseFolder(prompt.message, prompt.accept, start, [done](platform::FileChoice chosen) { done(chosen.file()); });
  });
}

}  // namespace halvo
