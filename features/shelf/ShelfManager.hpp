#pragma once
// The one shelf of the program: the files, pictures and links dropped on the notch or on
// the shelf's screens, and new screenshots, newest first, at most 40 after an add, each with
// its picture and facts. Files stay where they are; dropped pictures and links are written
// into the shelf's own folder ShelfDrops, and only those are deleted when they leave. The
// list survives relaunches in shelf.json; entries can be let go of after a day or a week.
// Every call runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/lists/OwnedFolder.hpp"
#include "features/lists/StoredList.hpp"
#include "features/shelf/ShelfKeep.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/PictureThumbnail.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Uuid.hpp"

namespace halvo::platform {
class Pasteboard;
}

namespace halvo {

class ClipboardManager;

// What a drag brought, as the drop target read it. On X11 a drop is one item offering
// several types, so each kind it offers is read once: the local files of its file URLs
// (read by the notch's uri-list reader; `refusedFiles` says why other lines were left
// out), its other URLs, a picture (PNG, else JPEG, else another format) and its text. The drag's file list is
// that same uri-list, so there is no second list of files to prefer over the items (and no
// "the drag named …" line when the two disagree): they cannot disagree here.
struct ShelfDrop {
  std::vector<std::string> files;
  std::vector<std::string> refusedFiles;
  std::vector<std::string> links;
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> jpeg;
  std::vector<std::uint8_t> picture;  // GIF, BMP, TIFF or WebP
  std::optional<std::string> text;
  // The type identifiers the drag offered, for the line of a drop nothing took.
  std::vector<std::string> types;
  // The offered types the source refused to give, each with why.
  std::vector<std::pair<std::string, std::string>> refusedTypes;
  // The number of items the drop is taken to hold (one per file or link, one picture,
  // one text; one when it offered types and none loaded), as the refusal line counts them.
  std::size_t itemCount() const;
  // Each dragged item as the first kind it offers, file link, picture, link: a drag that
  // names files carries no picture of them, and a picture's own address is not a link of
  // its own.
  ShelfDrop oneKindEach() const;
  // What a drop of files, pictures and links adds to the shelf, counted as its items.
  std::size_t takenCount() const;
  // When it offered a file, picture or link and none of them loaded: the line for the
  // first of those kinds, with the source's refusal or "no payload".
  std::optional<std::string> neverLoaded() const;
  // The picture's bytes, PNG first; empty when none came.
  const std::vector<std::uint8_t>& pictureBytes() const;
};

class ShelfManager : public platform::Observable {
 public:
  struct FileFacts {
    std::optional<std::int64_t> bytes;
    bool isFolder = false;
    bool isPicture = false;
    bool operator==(const FileFacts&) const = default;
  };
  struct Item {
    platform::Uuid id;
    std::string path;
    platform::Clock::WallTime addedAt{};
    bool isScreenshot = false;
    bool operator==(const Item&) const = default;
    // "Link" for a .webloc, "Folder", the size in the file style ("12 KB"), or empty.
    std::string sizeLine(const std::optional<FileFacts>& facts) const;
  };
  using Picture = std::shared_ptr<const platform::RgbaPicture>;

  static constexpr std::size_t maxItems = 40;
  // The box a shelf picture fits in, in pixels (96 × 72 points at scale 2).
  static constexpr int kPictureWidthPixels = 192;
  static constexpr int kPictureHeightPixels = 144;
  // The box a capture's flash picture fits in, in pixels (48 × 36 points at scale 2).
  static constexpr int kFlashWidthPixels = 96;
  static constexpr int kFlashHeightPixels = 72;
  // The wait from the last settings change to the expiry sweep, in seconds.
  static constexpr double kSettingsSweepDelaySeconds = 0.3;
  // The longest path a stored row may hold, in bytes (the system's PATH_MAX).
  static constexpr std::size_t kMaxPathBytes = 4096;

  // `folder` is the base folder: shelf.json and ShelfDrops lie in it.
  ShelfManager(std::filesystem::path folder, const platform::Clock& clock);
  ~ShelfManager() override;

  platform::Published<std::vector<Item>> items;
  platform::Published<std::map<platform::Uuid, Picture>> thumbnails;
  platform::Published<std::map<platform::Uuid, FileFacts>> facts;
  // The names let go of by the last overflow past 40; the Shelf page empties it.
  platform::Published<std::vector<std::string>> lastEvicted;
  // The entries a drop on the notch added or moved to the front.
  platform::Signal<std::vector<Item>> landedOnNotch;
  // The flash of each capture that landed, with its picture once made (none when none
  // could be made), while the flash setting is on.
  platform::Signal<Picture> screenshotEvent;
  // Runs after a capture landed on the shelf (the program points its closed notches at
  // the Shelf page).
  std::function<void()> onCaptureIngested;

  // Replaceable operations. `now`: the clock (none: the given clock's wall time).
  std::function<platform::Clock::WallTime()> now;
  // The scheduler of saves and the settings sweep (none: the work runs at once).
  Later later;
  // Arms the expiry sweep for its calendar moment, so that time asleep counts and a change of
  // the system clock moves it (the loop's atWall); none: the sweep waits on `later`.
  std::function<platform::WorkItem(platform::Clock::WallTime, std::function<void()>)> atWall;
  // The log; none: the system log.
  LogLine log;
  // The keep choice of Settings; none: forever.
  std::function<ShelfKeep()> keep;
  // Whether new screenshots land on the shelf, and whether a capture flashes; none: on.
  std::function<bool()> autoScreenshots;
  std::function<bool()> screenshotFlash;
  // Makes the picture of a file, fitted in `width` × `height` pixels, and answers on the main
  // thread; none given: made at once from the file itself (the platform's thumbnail of an
  // image file). With `orIcon` a file that has no picture of its own answers its icon; a
  // capture's flash asks without it, so a capture with no thumbnail flashes none.
  std::function<void(const std::string& path, int width, int height, bool orIcon, std::function<void(Picture)> answer)>
      pictures;
  // Turns a dropped picture into PNG off the main thread and answers on it; none given:
  // converted at once. A large photo decoded on the loop would stall the notch.
  std::function<void(platform::Bytes picture,
                     std::function<void(platform::Result<platform::Bytes, platform::PictureConvertError>)> answer)>
      convertPicture;
  // The file's icon, shown when no picture could be made.
  std::function<Picture(const std::string& path)> icon;
  // The general pasteboard, and what runs right after the shelf wrote it (the clipboard
  // history notes the change count so it does not record the shelf's own write).
  platform::Pasteboard* pasteboard = nullptr;
  std::function<void()> afterPasteboardWrite;

  // The content types a shelf drop target accepts, in order: file URL, image, URL, plain
  // text, UTF-8 plain text.
  static const std::vector<std::string>& dropTypes();

  // Adds or re-adds the files at the front; answers the entries added or moved that are
  // still on the shelf. A path that no longer exists is skipped with one line.
  std::vector<Item> add(const std::vector<std::string>& paths, bool isScreenshot = false);
  // A screenshot taken onto the shelf: kept as a screenshot, then onCaptureIngested, then
  // its flash.
  void ingestCapture(const std::string& path);
  // The wait from a new screenshot file to its landing, in seconds.
  static constexpr double kScreenshotDelaySeconds = 0.6;
  // Watches the folder screenshots are saved to: a "Screenshot*.png" made after the shelf
  // was lands on it once, 0.6 s later, while the setting is on. Without a folder (or when
  // it cannot be watched) nothing is watched.
  void startScreenshotWatch(platform::RunLoop& loop, const std::filesystem::path& folder);
  void scanScreenshotFolder();
  void remove(const platform::Uuid& id);
  void clear();

  // The launch: restore(), then the screenshot watch, then watchSettings(), once.
  bool started = false;
  void restore();
  void sweepExpired();
  void scheduleSweep();
  // Sweeps 0.3 s after the last of the notices.
  void watchSettings(platform::Signal<>& changes);
  // Writes a pending save at once (at quit).
  void saveNow();

  // One file URL per entry on the general pasteboard, in list order.
  void copyAll();
  void copyToPasteboard(const Item& item);
  static std::optional<FileFacts> fileFacts(const std::string& path);

  // A drop on a shelf tile or screen: files, pictures and links go onto `shelf`, texts
  // into `clipboard`'s history while it is on. Answers whether the drop was taken.
  static bool takeDrop(const ShelfDrop& drop, ShelfManager& shelf, ClipboardManager& clipboard);
  // A drop on the notch itself: texts are not taken here; unless `quiet`, what it adds
  // is sent on landedOnNotch.
  bool handleDrop(const ShelfDrop& drop, bool quiet = false);

  const std::filesystem::path& dropsFolder() const { return drops_; }
  // The drops folder of a shelf based in `folder`, made (with parents) if missing; given
  // whether or not that worked.
  static std::filesystem::path madeDropsFolder(const std::filesystem::path& folder);
  const std::filesystem::path& listFile() const { return listFile_; }
  // Whether the path lies inside ShelfDrops (the files the shelf looks after).
  bool owns(const std::string& path) const;
  // The shelf's own folder, as its writes and deletes go through it.
  OwnedFolder ownedFolder() const;
  const HeldFiles& heldDrops() const { return heldDrops_; }

 private:
  void line(const std::string& text) const;
  platform::Clock::WallTime moment() const;
  StoredList& store();
  void save(bool automatic);
  void releaseFiles(const std::vector<Item>& gone);
  void readFactsAndPicture(const Item& item);
  void requestPicture(const Item& item);
  void forget(const std::vector<Item>& gone);
  std::optional<double> keepSeconds() const;
  // Reads the kinds a drop offers but its texts; true when any was taken.
  bool takeFilesPicturesAndLinks(const ShelfDrop& drop, bool quiet);
  void addAndAnnounce(const std::vector<std::string>& paths, bool quiet);
  bool keepDroppedFile(const std::vector<std::uint8_t>& data, const std::string& base, const std::string& ext,
                       const std::string& wording, bool quiet);
  void writeFileURLs(const std::vector<std::string>& paths);

  std::filesystem::path drops_;
  std::filesystem::path listFile_;
  const platform::Clock& clock_;
  platform::Clock::WallTime launchDate_;
  std::set<std::string> knownScreenshotPaths_;
  std::filesystem::path screenshotFolder_;
  int folderDescriptor_ = -1;
  platform::FdWatch folderSource_;
  std::unique_ptr<StoredList> store_;
  HeldFiles heldDrops_;
  platform::WorkItem retentionWork_;
  platform::WorkItem settingsSweep_;
  platform::Subscription settingsWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The host of a link for its file name: the part after "://" up to the port or path (an
// address without its brackets), its escapes undone, "/" made "-"; "Link" when there is
// none, it does not decode, it is no UTF-8
// text or holds a control character, or it would name no plain file (".", "..", a leading
// dot); cut to leave room within 255 bytes.
std::string shelfLinkName(const std::string& url);
// A .webloc property list (XML, version 1.0) holding the link under "URL".
std::string weblocFile(const std::string& url);

}  // namespace halvo
