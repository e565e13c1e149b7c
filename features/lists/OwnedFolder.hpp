#pragma once
// A folder of the program's own files for one stored list (the shelf's dropped pictures
// and links, the clipboard history's pictures), tidied so that neither a quit nor a failed
// delete loses a file: new files are written under a hidden ".<UUID>.partial" name and
// moved into place, a quit's half-written files are cleared at the next launch, files no
// row names are offered back at launch, and a file that cannot be deleted stays and comes
// back. The folder remembers what it wrote in its hidden ledger: only those files are
// deleted; anything else found there (put in by hand, or named by an edited list file)
// goes to the Trash. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "features/lists/StoredList.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct OwnedFolder {
  std::filesystem::path url;
  std::string area;
  std::string noun;
  std::string holder;
  LogLine log;
  // Where files the folder did not write go (its "Trash"), and the moment they went.
  std::filesystem::path trashHome;
  std::function<platform::Clock::WallTime()> now;

  // The hidden file that lists what the folder wrote.
  static constexpr const char* kLedgerName = ".written.json";

  // Writes the data whole under `name` (which must be free) or not at all.
  platform::Result<std::filesystem::path, std::error_code> write(platform::ByteView data,
                                                                 const std::string& name) const;
  // Records a file that a tool made in the folder on the program's behalf.
  void adopt(const std::filesystem::path& file) const;
  // Whether the folder wrote this file (and it is still that file).
  bool wrote(const std::filesystem::path& file) const;
  // At launch: removes the hidden ".partial" files a quit left.
  void clearPartials() const;
  // At launch: the visible entries whose names are not in `listed`, newest first.
  std::vector<std::filesystem::path> unlistedFiles(const std::set<std::string>& listed) const;
  // Deletes what the folder wrote and moves anything else to the Trash; logs what stays.
  void deleteFiles(const std::vector<std::filesystem::path>& files) const;

  struct Stayed {
    std::string name;
    std::string reason;
  };
  std::vector<Stayed> removeEach(const std::vector<std::filesystem::path>& files) const;

 private:
  void line(const std::string& text) const;
  bool listedIn(const std::map<std::string, std::uint64_t>& ledger, const std::filesystem::path& file) const;
};

// The files of removed rows whose deletion waits while the list file is unreadable and
// untouched: it may still name them.
struct HeldFiles {
  std::vector<std::filesystem::path> files;
  void release(const std::vector<std::filesystem::path>& gone, const OwnedFolder& folder, const StoredList& list);
};

}  // namespace halvo
