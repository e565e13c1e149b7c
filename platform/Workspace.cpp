/*
 * Answers workspace requests from preset state and records each one asked for.
 */
#include "platform/Workspace.hpp"

namespace halvo::platform {

bool MemoryWorkspace::open(std::string_view urlOrPath) {
  opened_.emplace_back(urlOrPath);
  return openSucceeds_;
}

void MemoryWorkspace::setFrontmost(std::optional<RunningApp> app) {
  // Setting the same program again emits nothing; observers hear real changes only.
  if (app == frontmost_) return;
  frontmost_ = std::move(app);
  frontmostChanged_.emit(frontmost_);
}

}  // namespace halvo::platform

namespace halvo::platform {

bool MemoryWorkspace::activate(int pid) {
  for (const auto& w : windows_)
    if (w.ownerPid == pid) {
      // Recorded once, however many windows the process has.
      activated_.push_back(pid);
      return true;
    }
  return false;
}

}  // namespace halvo::platform
