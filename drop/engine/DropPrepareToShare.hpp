#pragma once
// What a pick of several items, a folder or a link becomes before it is sent: one plain
// file as it is, or one zip of copies of the items in a destination folder. Links in the
// pick are left out and links inside a folder that point outside it are cut from the
// copy, never followed. This is the least the sending side needs; the Shelf's own
// preparation takes its place behind the same names.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Result.hpp"

namespace halvo {

// Shared between whoever may stop a run and the run itself.
class ShareCancel {
 public:
  void cancel();
  bool isCancelled() const;
  void setStop(std::function<void()> stop);

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

namespace PrepareToShare {

enum class ItemKind { file, folder, link, missing };
// From the item's own attributes; a final symbolic link is not followed.
ItemKind itemKind(const std::filesystem::path& item);
// Regular files beneath a folder (links not counted); a file's own size; 0 when unreadable.
std::int64_t byteSize(const std::filesystem::path& item);

// The naming rules: the zip's base name (".zip" is added when it is finished) and a
// copy's name unique within one run (keys compared lower-cased).
std::string zipStem(const std::string& name, bool keepsExtension);
std::string zipBaseName(const std::string& firstName, bool keepsExtension, std::size_t count);
std::string copyName(const std::string& name, bool keepsExtension, std::vector<std::string>& used);

struct LeftOut {
  std::vector<std::string> gone;
  std::vector<std::string> links;
  bool operator==(const LeftOut&) const = default;
};

struct Made {
  struct AsIs {
    std::filesystem::path url;
    LeftOut leftOut;
  };
  struct Zip {
    std::filesystem::path url;
    std::size_t count = 0;
    bool items = false;  // folders were packed
    std::int64_t bytes = 0;
    LeftOut leftOut;
  };
  std::variant<AsIs, Zip> made;
};

struct Failure {
  enum class Case { allGone, onlyLinks, unreadable, diskFull, stillInICloud, zipFailed, cancelled };
  Case kind = Case::zipFailed;
  std::vector<std::string> names;
  std::string why;
  std::int64_t needs = 0;
  std::optional<std::int64_t> free;
  bool operator==(const Failure&) const = default;
  // The reason log lines give for it.
  std::string logReason() const;
};

struct Doors {
  // Free bytes where the zip is made; none when unknown.
  std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
  // Packs everything in `folder` into `zipFile`; the reason when it could not.
  std::function<std::optional<std::string>(const std::filesystem::path& folder, const std::filesystem::path& zipFile,
                                           ShareCancel& cancel)>
      archive;
  std::function<void(const std::filesystem::path&)> willGather;
  // A new random UUID in its upper-case text form.
  std::function<std::string()> uuid;
};

// The live doors: statvfs, Info-ZIP's `zip -r -y -q` run in the folder (killed on cancel).
Doors liveDoors(std::function<std::string()> uuid);

platform::Result<Made, Failure> prepare(const std::vector<std::filesystem::path>& picks,
                                        const std::filesystem::path& destination, const Doors& doors,
                                        ShareCancel& cancel);

}  // namespace PrepareToShare

// A version 4 UUID's upper-case text from 16 random bytes.
std::string dropUUIDText(const std::vector<std::uint8_t>& random16);

}  // namespace halvo
