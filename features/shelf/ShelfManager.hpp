#pragma once
// The one shelf of the program: the files, pictures and links dropped on the notch or on
// the shelf's tiles and screens, newest first, at most 40, each with its picture once one
// is made. Dropped pictures and links are written into the shelf's own folder; files stay
// where they are. Every call runs on the main thread. The list lives for the session only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"
#include "platform/Signal.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

class ClipboardManager;

// What a drag brought, as the drop target read it. On X11 a drop is one item offering
// several types, so each kind it offers is read once: the local files of its file URLs
// (read by the notch's uri-list reader; `refusedFiles` says why other lines were left
// out), its other URLs, a PNG picture and its text.
struct ShelfDrop {
  std::vector<std::string> files;
  std::vector<std::string> refusedFiles;
  std::vector<std::string> links;
  std::vector<std::uint8_t> png;
  std::optional<std::string> text;
  // The type identifiers the drag offered, for the line of a drop nothing took.
  std::vector<std::string> types;
  // The number of items the drop is taken to hold (one per file or link, one picture,
  // one text), as the refusal line counts them.
  std::size_t itemCount() const;
};

class ShelfManager : public platform::Observable {
 public:
  struct Item {
    platform::Uuid id;
    std::string path;
    platform::Clock::WallTime addedAt{};
    bool isScreenshot = false;
    bool operator==(const Item&) const = default;
  };
  using Picture = std::shared_ptr<const platform::RgbaPicture>;

  static constexpr std::size_t maxItems = 40;
  // The long side of a shelf picture, in pixels (96 × 72 points at scale 2).
  static constexpr int kPicturePixels = 192;

  // `folder` is the base folder; the shelf writes its drops into folder/ShelfDrops.
  ShelfManager(std::filesystem::path folder, const platform::Clock& clock);

  platform::Published<std::vector<Item>> items;
  platform::Published<std::map<platform::Uuid, Picture>> thumbnails;

  // Makes the picture of a file and answers on the main thread; none given: made at once
  // from the file itself (the platform's thumbnail of an image file).
  std::function<void(const std::string& path, std::function<void(Picture)> answer)> pictures;
  // The log; none: the system log.
  std::function<void(const std::string&)> log;
  // Each new screenshot on the shelf, with its picture once made (none when none could
  // be made).
  platform::Signal<Picture> screenshotEvent;
  // Runs after a capture landed on the shelf (the program points its closed notches at
  // the Shelf page).
  std::function<void()> onCaptureIngested;

  // The content types a shelf drop target accepts, in order: file URL, image, URL, plain
  // text, UTF-8 plain text.
  static const std::vector<std::string>& dropTypes();

  // Adds or re-adds the files at the front; answers the entries added or moved that are
  // still on the shelf. A path that no longer exists is skipped with one line.
  std::vector<Item> add(const std::vector<std::string>& paths, bool isScreenshot = false);
  // A screenshot taken onto the shelf: kept as a screenshot, then onCaptureIngested.
  void ingestCapture(const std::string& path);
  void remove(const platform::Uuid& id);
  void clear();

  // A drop on a shelf tile or screen: files, pictures and links go onto `shelf`, texts
  // into `clipboard`'s history while it is on. Answers whether the drop was taken.
  static bool takeDrop(const ShelfDrop& drop, ShelfManager& shelf, ClipboardManager& clipboard);
  // A drop on the notch itself: texts are not taken here.
  bool handleDrop(const ShelfDrop& drop);

  const std::filesystem::path& dropsFolder() const { return drops_; }
  // Whether the shelf wrote this file itself (it deletes those when they leave).
  bool owns(const std::string& path) const;

 private:
  void line(const std::string& text) const;
  // Reads the kinds a drop offers but its texts; true when any was taken.
  bool takeFilesPicturesAndLinks(const ShelfDrop& drop);
  bool keepDroppedFile(const std::vector<std::uint8_t>& data, const std::string& base, const std::string& ext,
                       const std::string& wording);
  void requestPicture(const Item& item);
  void release(const std::vector<Item>& gone);

  std::filesystem::path drops_;
  const platform::Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The host of a link for its file name: the part after "://" up to the port or path,
// "/" made "-"; "Link" when there is none or it holds other characters than a host can.
std::string shelfLinkName(const std::string& url);
// A .webloc property list (XML, version 1.0) holding the link under "URL".
std::string weblocFile(const std::string& url);

}  // namespace halvo
