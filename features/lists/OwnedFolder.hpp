#pragma once
// A folder of the program's own files for one stored list (the shelf's dropped pictures
// and links, the clipboard history's pictures), tidied so that neither a quit nor a failed
// delete loses a file: new files are written under a hidden ".<UUID>.partial" name and
// moved into place, a quit's half-written files are cleared at the next launch, files no
// row names are offered back at launch, and a file that cannot be deleted stays and comes
// back. The folder remembers what it wrote in its hidden ledger: only those files are
// deleted; anything else found there (put in by hand, or named by an edited list file)
// goes to the Trash. A file is known by its device, inode, size and change time and by a
// mark the folder sets on it where the file system keeps one, since a file system may hand
// a freed inode to the next new file at once. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "features/lists/StoredList.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo {

// What the folder knows a file it wrote by. `mark` is empty where the file system keeps no
// extended attributes.
struct WrittenFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t changedNs = 0;  // change time, nanoseconds since the epoch
  std::string mark;
  bool operator==(const WrittenFile&) const = default;
};

// The file as it is on disk now (never following a link), or nothing when it is not there.
std::optional<WrittenFile> lookAtFile(const std::filesystem::path& file);

struct OwnedFolder {
  std::filesystem::path url;
  std::string area;
  std::string noun;
  std::string holder;
  LogLine log;
  // Where files the folder did not write go (its "Trash"), and the moment they went.
  std::filesystem::path trashHome;
  std::function<platform::Clock::WallTime()> now;
  // How a file is known on disk; tests put in a file system that reuses inodes.
  std::function<std::optional<WrittenFile>(const std::filesystem::path&)> look = lookAtFile;

  // The hidden file that lists what the folder wrote.
  static constexpr const char* kLedgerName = ".written.json";
  // The extended attribute that marks a file as one the folder wrote (a random token).
  static constexpr const char* kMarkAttribute = "user.halvo.written";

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

};

// The files of removed rows whose deletion waits while the list file is unreadable and
// untouched: it may still name them.
struct HeldFiles {
  std::vector<std::filesystem::path> files;
  void release(const std::vector<std::filesystem::path>& gone, const OwnedFolder& folder, const StoredList& list);
};

}  // namespace halvo
