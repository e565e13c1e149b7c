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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/clipboard/ClipboardHistory.hpp"
#include "features/lists/OwnedFolder.hpp"
#include "features/lists/StoredList.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Uuid.hpp"

namespace halvo::platform {
class Pasteboard;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo {

class ClipboardManager : public platform::Observable {
 public:
  using Kind = ClipKind;
  using Caption = ClipCaption;
  using Item = Clip;
  enum class CopyAgainResult { copied, contentGone, refused, notInHistory };
  using Picture = std::shared_ptr<const platform::RgbaPicture>;
  // The short "copied" state of a clip copied again; it moves to the top when it ends.
  struct Beat {
    platform::Uuid id;
    platform::Clock::WallTime clicked{};
    platform::WorkItem end;
  };

  // The most characters (grapheme clusters) a kept text holds.
  static constexpr std::size_t kTextCharacters = 20000;
  // The most bytes of a copied picture the history keeps.
  static constexpr std::size_t kPictureBytes = 16'000'000;
  // Seconds a clip copied again is shown as copied.
  static constexpr double kCopiedSeconds = 0.52;
  // The fewest unpinned clips the "Keep up to" setting keeps.
  static constexpr std::int64_t kLeastLimit = 10;
  // The long side of a clip's picture as rows show it, in pixels.
  static constexpr int kThumbnailPixels = 96;
  // The longest path a copied file may have, and picture file name a stored clip may hold, in bytes.
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxNameBytes = 255;

  // The pasteboard change count the history saw last; a part that writes the pasteboard
  // itself sets it right after, so the history does not record that write.
  std::int64_t changeCount = 0;
  // Every clip by recency; after changing it call publish() and save().
  ClipboardHistory history;

  // `defaults` holds "clipboard.history.v1" and "clipboardLimit". `folder` holds
  // clipboard.json and ClipboardImages; none: the history lives for the session only.
  ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                   const platform::Clock& clock, std::filesystem::path folder = {});
  ~ClipboardManager() override;

  // The clips in display order: pinned first, then the rest, each newest first.
  platform::Published<std::vector<Item>> items;
  // The small pictures of picture clips asked for with requestThumbnail, by clip id.
  platform::Published<std::map<platform::Uuid, Picture>> thumbnails;
  // Whether the history is on, as of the last settings notice (the page's off notice).
  platform::Published<bool> historyShown{true};
  // The clip just copied again; cleared 0.52 s later while it still names that clip.
  platform::Published<std::optional<platform::Uuid>> copiedItemID;

  // Replaceable operations. `now`: the clock (none: the given clock's wall time).
  std::function<platform::Clock::WallTime()> now;
  // The scheduler of saves and of the copied state's end (none: saves run at once and the
  // copied state stays until the next copy).
  Later later;
  // The log; none: the system log.
  LogLine log;
  // The history's on/off setting as the settings store reads it (a number 0 or 1 is off or
  // on; another type is reported and counts as unset); none: the raw stored Bool.
  std::function<std::optional<bool>()> historySetting;
  // The name of the program the user copied from; none: unknown.
  std::function<std::optional<std::string>()> frontmostApp;
  // A date as a short time of day ("14:05", "2:05 PM"); none: shortTimeOfDay in the
  // default locale and zone.
  ClipboardHistory::TimeOfDay timeOfDay;
  // Where small pictures are made, and how their answer comes back to the main loop; none:
  // made at once on the caller's thread.
  std::function<void(std::function<void()>)> offMain, backOnMain;

  platform::Pasteboard& pasteboard() const { return pasteboard_; }
  // Reads clipboard.json, then starts watching the pasteboard while the history is on;
  // `settingsNotice` (optional) tells it when a setting may have changed. Once.
  void start(platform::Signal<>* settingsNotice = nullptr);
  // Starts or stops the pasteboard watch to match the setting. The watch follows the
  // pasteboard's changes; each is looked at a loop turn later (through `later`), once
  // the copy's items are written.
  void syncPolling();
  bool polling() const { return watching_; }
  // One look at the pasteboard: a new copy becomes a clip once it has been read.
  void poll();
  // Reads clipboard.json once at start: the clips that read are kept, a picture clip whose
  // file is gone is left out, duplicates merged, unlisted pictures put back, the limit kept.
  void load();
  // Writes a pending save at once (at quit), after moving the clips copied again.
  void saveNow();
  // The history's list file; none without a folder.
  StoredList* store();
  OwnedFolder picturesFolder() const;
  // Pictures of removed clips whose deletion waits while clipboard.json is unreadable.
  const HeldFiles& heldPictures() const { return heldPictures_; }

  // Whether the history keeps what is copied ("clipboard.history.v1"; absent or not a
  // Boolean counts as on).
  bool historyOn() const;
  // The "Keep up to" limit in force: the setting, at least 10.
  std::int64_t limit() const;
  // Drops the oldest unpinned clips past the limit (after a settings change).
  void enforceLimit();
  // Puts the clip on the pasteboard again.
  CopyAgainResult copyAgain(const platform::Uuid& id);
  // Keeps a text dropped on the shelf; false (with its line) while the history is off or
  // for a blank text.
  bool keepDroppedText(const std::string& text);
  // A copied text becomes a text, link, colour or code clip (a repeat moves up); false
  // for a blank one.
  bool recordText(const std::string& text, const std::optional<std::string>& app = std::nullopt);
  // Copied files (absolute paths, pasteboard order) become one file clip.
  void recordFiles(const std::vector<std::string>& paths, const std::optional<std::string>& app = std::nullopt);
  // A copied picture (PNG or TIFF bytes) becomes a picture clip; false when refused.
  bool recordImage(platform::ByteView data, std::string_view type,
                   const std::optional<std::string>& app = std::nullopt);
  // A new clip at the top, or the clip it repeats brought back; then the limit.
  void record(Item clip);
  // The user's delete of one clip (`delete` is the language's word); its picture goes too.
  void remove(const platform::Uuid& id);
  void togglePin(const platform::Uuid& id);
  // Empties the history, pinned clips too, with their pictures.
  void clear();
  // Removes every unpinned clip, with its picture; pinned ones stay in their order.
  void clearUnpinned();
  // Copies the display order into `items` when it differs.
  void publish();
  void save(bool automatic);
  // Moves every clip copied again to the top now.
  void settleBeats();
  const std::vector<Beat>& beats() const { return beats_; }
  // An image clip's full picture, for a screen that shows it large: read from its file and
  // kept by clip id once it reads; none for other clips or a file that is no picture.
  Picture image(const Item& clip);
  // Asks for a picture clip's small picture (96 px) off the main loop; it lands in
  // `thumbnails`. A file that does not read as a picture is not tried again.
  void requestThumbnail(const Item& clip);
  // An image clip's picture file while it exists (for dragging it out).
  std::optional<std::filesystem::path> pictureURL(const Item& clip) const;
  // The clips of `list`, in order, whose search key holds the query (trimmed, folded like
  // the keys); an empty query keeps every clip.
  std::vector<Item> filter(const std::vector<Item>& list, std::string_view query);
  // A clip's texts joined by NUL, then its app, folded (case, accents, spaces), as UTF-8.
  const std::string& searchKey(const Item& clip);
  // Search keys built since launch (a reused key counts nothing).
  std::int64_t searchKeysMade() const { return searchKeysMade_; }
  std::string titleOf(const Item& clip) const { return ClipboardHistory::title(clip, clockText()); }

  // The time of `t` in the locale's short time style (empty: the default locale and zone),
  // every horizontal space in it a plain one.
  static std::string shortTimeOfDay(platform::Clock::WallTime t, const std::string& locale = {},
                                    const std::string& timeZone = {});
  // "an image clip", else "a <kind> clip".
  static std::string describe(Kind kind);
  static std::string kindName(Kind kind);
  static Kind classify(std::string_view trimmed);
  static bool looksLikeCode(std::string_view text);
  // Case and accents folded away, every space that is no line break a plain space, in
  // composed form.
  static std::string searchFold(std::string_view text);

 private:
  // The copy the pasteboard has read, made a clip.
  void record();
  void line(const std::string& text) const;
  platform::Clock::WallTime moment() const;
  ClipboardHistory::TimeOfDay clockText() const;
  void forget(const std::vector<Item>& gone);
  std::filesystem::path pictureFile(const std::string& name) const;
  std::vector<Item> putBackUnlistedPictures(const std::set<std::string>& listed, std::set<platform::Uuid> ids);
  void hashUnhashedPictures();
  void startBeat(const platform::Uuid& id);
  void endBeat(const platform::Uuid& id);
  void cancelBeats();
  void dropBeats(const platform::Uuid& id);
  std::vector<Item> trimToLimit();

  platform::Pasteboard& pasteboard_;
  const platform::UserDefaults* defaults_;
  const platform::Clock& clock_;
  std::filesystem::path folder_;
  std::unique_ptr<StoredList> store_;
  HeldFiles heldPictures_;
  std::map<platform::Uuid, Picture> imageCache_;  // full pictures, by clip id
  std::set<platform::Uuid> thumbnailsInFlight_, thumbnailsFailed_;
  struct Key {
    std::string made;  // what the key was made from
    std::string key;
  };
  std::map<platform::Uuid, Key> searchKeys_;
  std::int64_t searchKeysMade_ = 0;
  std::vector<Beat> beats_;
  bool started_ = false;
  bool pausedWhileOff_ = false;
  bool watching_ = false;
  platform::Subscription changesWatch_;
  platform::WorkItem pollSoon_;
  platform::Subscription settingsWatch_;
  platform::WorkItem settingsLook_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One line for a clip: "Image"; for files the first name with " +<others>", "Files"
// without any; else the text on one line, trimmed, "Text" when nothing is left.
std::string clipSummary(ClipboardManager::Kind kind, const std::optional<std::string>& text,
                        const std::optional<std::vector<std::string>>& filePaths);

}  // namespace halvo
