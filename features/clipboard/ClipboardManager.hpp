#pragma once
// The clipboard history as the shelf and its pages use it: the clips, newest first, kept in
// clipboard.json (its pictures in ClipboardImages) across relaunches, copying one again onto
// the pasteboard, searching them, deleting one or all, and keeping a text dropped on the
// shelf. Runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/lists/OwnedFolder.hpp"
#include "features/lists/StoredList.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Uuid.hpp"

namespace halvo::platform {
class Pasteboard;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo {

class ClipboardManager : public platform::Observable {
 public:
  enum class Kind { text, link, image, file, color, code };
  // A picture clip's first copy, kept when the clip is brought back to the top.
  struct Caption {
    platform::Clock::WallTime date{};
    std::optional<std::string> app;
    bool operator==(const Caption&) const = default;
  };
  struct Item {
    platform::Uuid id;
    Kind kind = Kind::text;
    platform::Clock::WallTime date{};
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> filePaths;
    // The picture's file name inside ClipboardImages.
    std::optional<std::string> imageFile;
    std::optional<std::int64_t> contentHash;
    bool pinned = false;
    std::optional<std::string> app;
    std::optional<Caption> caption;
    bool operator==(const Item&) const = default;
  };
  enum class CopyAgainResult { copied, contentGone, refused, notInHistory };
  using Picture = std::shared_ptr<const platform::RgbaPicture>;

  // The most characters a kept text holds.
  static constexpr std::size_t kTextCharacters = 20000;
  // Seconds a clip copied again is shown as copied.
  static constexpr double kCopiedSeconds = 0.52;
  // The long side of a clip's picture as rows show it, in pixels.
  static constexpr int kThumbnailPixels = 96;
  // The longest path or file name a stored clip may hold, in bytes.
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxNameBytes = 255;

  // The pasteboard change count the history saw last; a part that writes the pasteboard
  // itself sets it right after, so the history does not record that write.
  std::int64_t changeCount = 0;

  // `defaults` holds "clipboard.history.v1" (none: the history is on). `folder` holds
  // clipboard.json and ClipboardImages; none: the history lives for the session only.
  ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                   const platform::Clock& clock, std::filesystem::path folder = {});
  ~ClipboardManager() override;

  platform::Published<std::vector<Item>> items;
  // The clip just copied again; cleared 0.52 s later while it still names that clip.
  platform::Published<std::optional<platform::Uuid>> copiedItemID;

  // Replaceable operations. `now`: the clock (none: the given clock's wall time).
  std::function<platform::Clock::WallTime()> now;
  // The scheduler of saves and of the copied state's end (none: saves run at once and the
  // copied state stays until the next copy).
  Later later;
  // The log; none: the system log.
  LogLine log;
  // Where picture files the history did not write go (its "Trash"); none: they stay.
  std::filesystem::path trashHome;

  platform::Pasteboard& pasteboard() const { return pasteboard_; }
  // Reads clipboard.json once at start: the clips that read are kept, a picture clip whose
  // file is gone is left out, and a quit's half-written pictures are cleared.
  void load();
  // Writes a pending save at once (at quit).
  void saveNow();
  // The history's list file; none without a folder.
  StoredList* store();
  OwnedFolder picturesFolder() const;
  // Pictures of removed clips whose deletion waits while clipboard.json is unreadable.
  const HeldFiles& heldPictures() const { return heldPictures_; }

  // Whether the history keeps what is copied ("clipboard.history.v1"; absent or not a
  // Boolean counts as on).
  bool historyOn() const;
  // Puts the clip on the pasteboard again.
  CopyAgainResult copyAgain(const platform::Uuid& id);
  // Keeps a text dropped on the shelf; false (with its line) while the history is off or
  // for a blank text.
  bool keepDroppedText(const std::string& text);
  // Records a text at the front (a repeated text moves up); false for a blank one.
  bool recordText(const std::string& text, const std::optional<std::string>& app = std::nullopt);
  // The user's delete of one clip (`delete` is the language's word); its picture goes too.
  void remove(const platform::Uuid& id);
  // Empties the history, pinned clips too, with their pictures.
  void clear();
  // An image clip's picture, read from its file once; none for other clips or when the
  // file does not read as a picture.
  Picture thumbnail(const Item& clip);
  // An image clip's picture file while it exists (for dragging it out).
  std::optional<std::filesystem::path> pictureURL(const Item& clip) const;
  // The clips of `list`, in order, whose search key holds the query (trimmed, folded like
  // the keys); an empty query keeps every clip.
  std::vector<Item> filter(const std::vector<Item>& list, std::string_view query);
  // A clip's texts joined by NUL, then its app, folded (case, accents, spaces), as UTF-8.
  const std::string& searchKey(const Item& clip);

  // "an image clip", else "a <kind> clip".
  static std::string describe(Kind kind);
  static std::string kindName(Kind kind);
  // Case and accents folded away, every space that is no line break a plain space, in
  // composed form.
  static std::string searchFold(std::string_view text);

 private:
  void line(const std::string& text) const;
  platform::Clock::WallTime moment() const;
  void save(bool automatic);
  void forget(const std::vector<Item>& gone);
  std::filesystem::path pictureFile(const std::string& name) const;

  platform::Pasteboard& pasteboard_;
  const platform::UserDefaults* defaults_;
  const platform::Clock& clock_;
  std::filesystem::path folder_;
  std::unique_ptr<StoredList> store_;
  HeldFiles heldPictures_;
  std::map<platform::Uuid, Picture> pictures_;
  struct Key {
    std::string made;  // what the key was made from
    std::string key;
  };
  std::map<platform::Uuid, Key> searchKeys_;
  platform::WorkItem copiedEnd_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One line for a clip: "Image"; for files the first name with " +<others>", "Files"
// without any; else the text on one line, trimmed, "Text" when nothing is left.
std::string clipSummary(ClipboardManager::Kind kind, const std::optional<std::string>& text,
                        const std::optional<std::vector<std::string>>& filePaths);

}  // namespace halvo
