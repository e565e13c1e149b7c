#pragma once
// The Shelf's part of a drop on the notch, until the Shelf itself comes: the files let go
// there are kept (their paths, oldest first, each once) and the count is logged.
#include <cstddef>
#include <string>
#include <vector>

namespace halvo {

class ShelfDrops {
 public:
  // The shelf keeps at most this many files; the oldest go first.
  static constexpr std::size_t kKeptFiles = 100;

  // Takes the files that exist; false when none did (the drop slides back).
  bool handleDrop(const std::vector<std::string>& files);
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::vector<std::string> files_;
};

}  // namespace halvo
