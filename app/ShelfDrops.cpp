/*
 * Keeps the paths of existing dropped files in one list, newest last, and tells the caller whether
 * the drop held any.
 */
#include "app/ShelfDrops.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/Log.hpp"

namespace halvo {

bool ShelfDrops::handleDrop(const std::vector<std::string>& files) {
  std::size_t taken = 0;
  for (const auto& f : files) {
    std::error_code ec;
    if (!std::filesystem::exists(f, ec) || ec) continue;
    // Erasing before appending moves a repeated path to the newest end, so it outlives older ones
    // in the trim below.
    std::erase(files_, f);
    files_.push_back(f);
    ++taken;
  }
  if (files_.size() > kKeptFiles) files_.erase(files_.begin(), files_.end() - kKeptFiles);
  if (taken == 0) return false;
  platform::Log::line("Halvo Shelf: took " + std::to_string(taken) + (taken == 1 ? " file" : " files") + " (" +
                      std::to_string(files_.size()) + " on the shelf)");
  return true;
}

}  // namespace halvo
