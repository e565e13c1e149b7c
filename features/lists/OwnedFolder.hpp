#pragma once
// A folder of the program's own files for one stored list (the shelf's dropped pictures
// and links, the clipboard history's pictures), tidied so that neither a quit nor a failed
// delete loses a file: new files are written under a hidden ".<UUID>.partial" name and
// moved into place, a quit's half-written files are cleared at the next launch, files no
// row names are offered back at launch, and a file that cannot be deleted stays and comes
// back. Main thread.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "features/lists/StoredList.hpp"
#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct OwnedFolder {
  std::filesystem::path url;
  std::string area;
  std::string noun;
  std::string holder;
  LogLine log;

  // Writes the data whole under `name` (which must be free) or not at all.
  platform::Result<std::filesystem::path, std::error_code> write(platform::ByteView data,
                                                                 const std::string& name) const;
  // At launch: removes the hidden ".partial" files a quit left.
  void clearPartials() const;
  // At launch: the visible entries whose names are not in `listed`, newest first.
  std::vector<std::filesystem::path> unlistedFiles(const std::set<std::string>& listed) const;
  // Deletes each file; logs what stays.
  void deleteFiles(const std::vector<std::filesystem::path>& files) const;

  struct Stayed {
    std::string name;
    std::string reason;
  };
  std::vector<Stayed> removeEach(const std::vector<std::filesystem::path>& files) const;

 private:
  void line(const std::string& text) const;
};

// The files of removed rows whose deletion waits while the list file is unreadable and
// untouched: it may still name them.
struct HeldFiles {
  std::vector<std::filesystem::path> files;
  void release(const std::vector<std::filesystem::path>& gone, const OwnedFolder& folder, const StoredList& list);
};

}  // namespace halvo
