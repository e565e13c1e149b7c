/*
 * Draws the shelf's files and the latest clips in a tile, and takes drops onto the shelf. The body
 * reads both managers' published lists, lets the plan for the tile's size decide the layout and
 * how many of each to show, and builds the sections from small local functions shared by the
 * layouts. Pressing a clip copies it again and marks it "Copied"; a list of timers in the view's
 * state and one task at the end clear that mark. The closures that outlive a build hold the
 * managers weakly and give up if one has gone.
 */
#include "tiles/ShelfTile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>

#include "features/clipboard/ClipAge.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/ShelfDropOf.hpp"
#include "platform/Pasteboard.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using Weight = TileKit::Weight;

namespace {

const std::vector<std::string>& fileTextIcon() {
  static const std::vector<std::string> p{"M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z",
                                          "M14 2v4a2 2 0 0 0 2 2h4", "M10 9H8", "M16 13H8", "M16 17H8"};
  return p;
}
const std::vector<std::string>& clipboardIcon() {
  static const std::vector<std::string> p{
      "M9 2h6a1 1 0 0 1 1 1v2a1 1 0 0 1-1 1H9a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1z",
      "M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2"};
  return p;
}
const std::vector<std::string>& checkIcon() {
  static const std::vector<std::string> p{"M20 6 9 17l-5-5"};
  return p;
}

const char* const kDropLine = "Drop anything on the notch";
const char* const kDropHint = "Files, images and links stay until you drag them out.";
const char* const kNoClips = "Anything you copy lands here";

// Reduced motion still gets a short change, but at an even pace with no easing.
Animation tileMotion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// Without a usable bitmap the square shows a file icon, 12 points in a large square and 9 in a
// small one, on the same border and fill.
View thumbnail(const ShelfManager::Item& item, const ShelfManager::Picture& picture, double side) {
  auto bitmap = shelfBitmap(picture);
  View content = bitmap ? View(Image(bitmap, true, ContentMode::fill))
                        : View(LucideIcon{fileTextIcon(), side >= 28 ? 12.0 : 9.0, 1.7})
                              .foregroundColor(TileKit::tertiary)
                              .frame(side >= 28 ? 12 : 9, side >= 28 ? 12 : 9);
  View square = content.frame(side, side)
                    .clipShape(Shape::roundedRect(6))
                    .background(Shape::roundedRect(6).fill(Palette::wash03))
                    .overlay(Shape::roundedRect(6).strokeBorder(Palette::wash085, 1));
  // A small square is the mark inside a shelf row, and the row carries the drag and the help for
  // it. From 28 points up the thumbnail stands alone and needs its own.
  if (side < 28) return square;
  return dragsFileOut(square.contentShape(Shape::rect()), item.path)
      .help(ShelfTile::rowHelp(item.path))
      .accessibilityLabel(ShelfTile::rowHelp(item.path));
}

View sectionHeader(const std::string& title, const std::optional<std::string>& trailing) {
  std::vector<View> row{TileKit::line(title, 10, Weight::medium, TileKit::tertiary), Spacer(5)};
  if (trailing) row.push_back(TileKit::line(*trailing, 10, Weight::regular, TileKit::tertiary, true));
  return HStack(VAlign::center, 5, std::move(row));
}

// The due time is in seconds on the clock that nowSeconds reads, not wall time. Equality lets the
// list be held and compared as view state.
struct CopyTimer {
  platform::Uuid id;
  double until = 0;
  bool operator==(const CopyTimer&) const = default;
};

}  // namespace

// Keeps one bitmap for each picture, so that a rebuild of the tile does not convert the pixels
// again. The map is static and has no lock, so calls must stay on one thread.
std::shared_ptr<const ui::ImageBitmap> shelfBitmap(const ShelfManager::Picture& picture) {
  if (!picture || picture->width < 1 || picture->height < 1) return nullptr;
  struct Made {
    std::weak_ptr<const platform::RgbaPicture> from;
    std::shared_ptr<const ImageBitmap> bitmap;
  };
  static std::map<const platform::RgbaPicture*, Made> made;
  if (auto it = made.find(picture.get()); it != made.end()) {
    // An address alone proves nothing, because a freed picture's address can be reused for a new
    // one. The weak pointer matches only while the very same picture lives; otherwise the stale
    // entry is dropped and made anew.
    if (it->second.from.lock() == picture) return it->second.bitmap;
    made.erase(it);
  }
  // Clears out entries whose picture has gone, and only once the map has passed 64. Entries of
  // living pictures stay, so the map can grow beyond that.
  if (made.size() > 64) std::erase_if(made, [](const auto& e) { return e.second.from.expired(); });
  auto bitmap = ImageBitmap::fromPicture(*picture);
  // The entry holds the picture weakly, so the cache does not keep its pixels alive, though it
  // does hold the bitmap until the entry is removed.
  made[picture.get()] = {picture, bitmap};
  return bitmap;
}

// The two numbers are the caps for files and for clips. A 2 by 1 tile is wide with 3 files and 2
// clips, and a 1 by 2 tile is tall with 3 and 1. Widths above 2 fall back to compact, whose zero
// caps suit it because it shows only a count.
ShelfTile::Plan ShelfTile::plan(TileSize s) {
  if (s.w <= 1 && s.h <= 1) return {Layout::compact, 0, 0};
  if (s.w <= 1) return {Layout::tall, 3, 1};
  if (s.w == 2 && s.h <= 1) return {Layout::wide, 3, 2};
  if (s.w == 2) return {Layout::large, 3, 3};
  return {Layout::compact, 0, 0};
}

std::string ShelfTile::fileName(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  // A path ending in a slash has an empty last part, so "/tmp/photos/" is shown whole while
  // "/tmp/a.txt" gives "a.txt".
  return name.empty() ? path : name;
}

std::string ShelfTile::rowHelp(const std::string& path) { return fileName(path) + ". Drag it out, or tap to open the Shelf"; }

std::string ShelfTile::overflowHelp(std::size_t overflow) { return std::to_string(overflow) + " more on the Shelf"; }

View ShelfTile::body(Ctx& ctx) const {
  // Both managers are needed: everything below reads them without further checks.
  if (!shelf || !clipboard) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  auto targeted = ctx.state("dropTargeted", false);
  auto copiedID = ctx.state<std::optional<platform::Uuid>>("copiedID", std::nullopt);
  auto timers = ctx.state<std::vector<CopyTimer>>("copyTimers", {});
  platform::Clock* clock = &ctx.clock();
  // Copy timers run on this clock, while the ages of files and clips are measured from wallNow
  // below. The two must not be mixed.
  auto nowSeconds = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };

  const auto& items = shelf->items.get();
  const auto& pictures = shelf->thumbnails.get();
  const auto& clips = clipboard->items.get();
  const Plan p = plan(size);
  const std::size_t count = items.size();
  const std::size_t shownShelf = std::min(count, p.shelfCap);
  // Cannot go below zero, since the shown number is at most the count. Five files under a cap of 3
  // give 3 shown and 2 over.
  const std::size_t overflow = count - shownShelf;
  const std::size_t shownClips = std::min(clips.size(), p.clipCap);
  const auto wallNow = ctx.clock().wallNow();
  const bool hot = targeted.get();

  auto pictureOf = [&](const ShelfManager::Item& item) -> ShelfManager::Picture {
    const auto it = pictures.find(item.id);
    // A file may have no picture, and thumbnail then draws the icon.
    return it == pictures.end() ? nullptr : it->second;
  };
  auto shelfRows = [&] {
    std::vector<View> rows;
    for (std::size_t i = 0; i < shownShelf; ++i) {
      // Item and picture are copied, because the row's closure is kept in the view after these
      // references have gone out of scope.
      const auto item = items[i];
      const auto picture = pictureOf(item);
      View row = View(MetricRow{std::nullopt, fileName(item.path), relativeAgo(item.addedAt, wallNow),
                                [item, picture] { return thumbnail(item, picture, 16); }})
                     .frame(FrameSpec().maxWidth(INFINITY).minHeight(24).maxHeight(24).alignment(Alignment::leading()))
                     .contentShape(Shape::rect());
      rows.push_back(dragsFileOut(row, item.path)
                         .help(rowHelp(item.path))
                         .accessibilityLabel(rowHelp(item.path))
                         .id(ViewId(item.id.toString())));
    }
    return VStack(HAlign::leading, 0, std::move(rows));
  };
  auto clipList = [&] {
    if (shownClips == 0) return TileKit::line(kNoClips, 10.5, Weight::regular, TileKit::tertiary);
    std::vector<View> rows;
    const auto copied = copiedID.get();
    for (std::size_t i = 0; i < shownClips; ++i) {
      const auto clip = clips[i];
      // With nothing copied the optional is empty and equals no clip's id.
      const bool shows = copied == clip.id;
      std::weak_ptr<ClipboardManager> weak = clipboard;
      // Copies the id and not the clip, and holds the manager weakly, so a button left on screen
      // does not keep it alive. The due time is added to the list already there, so timers of
      // earlier presses keep running.
      auto press = [weak, id = clip.id, copiedID, timers, nowSeconds] {
        if (auto c = weak.lock()) c->copyAgain(id);
        copiedID.set(id);
        auto list = timers.get();
        list.push_back(CopyTimer{id, nowSeconds() + kCopiedSeconds});
        timers.set(std::move(list));
      };
      const bool checked = shows;
      View label = View(MetricRow{std::nullopt, clipSummary(clip.kind, clip.text, clip.filePaths),
                                  shows ? std::string("Copied") : relativeAgo(clip.date, wallNow), [checked] {
                                    return View(LucideIcon{checked ? checkIcon() : clipboardIcon(), 10, 2})
                                        .foregroundColor(checked ? TileKit::ink : TileKit::tertiary)
                                        .frame(10, 10);
                                  }})
                       .frame(FrameSpec().maxWidth(INFINITY).minHeight(24).maxHeight(24).alignment(Alignment::leading()))
                       .contentShape(Shape::rect());
      rows.push_back(Button(label, press)
                         .buttonStyle(NoPressStyle{})
                         .help("Copy again")
                         .accessibilityLabel("Copy again")
                         .id(ViewId(clip.id.toString())));
    }
    return VStack(HAlign::leading, 0, std::move(rows));
  };
  auto clipSection = [&] { return VStack(HAlign::leading, 2, {sectionHeader("Clipboard", std::nullopt), clipList()}); };
  // Only the large form has a header and, with it, the count of files not shown. The tall form
  // spends its narrow space on the rows and, when empty, on the fuller drop hint.
  auto shelfSection = [&](bool large) {
    std::vector<View> parts;
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (large) parts.push_back(sectionHeader("Files", overflow >= 1 ? std::optional("+" + std::to_string(overflow))
                                                                    : std::nullopt));
#pragma GCC diagnostic pop
    if (count == 0)
      parts.push_back(large ? TileKit::line("Nothing on the shelf yet", 10.5, Weight::regular, TileKit::tertiary)
                            : View(TileEmpty{kDropLine, std::string(kDropHint)}));
    else
      parts.push_back(shelfRows());
    return VStack(HAlign::leading, 2, std::move(parts));
  };

  View content;
  switch (p.layout) {
    case Layout::compact:
      // Shows the number of all files on the shelf, not the capped number, which is 0 in this
      // layout.
      if (count == 0) {
        content = TileEmpty{kDropLine, std::string(kDropHint)};
      } else {
        content = VStack(
            HAlign::leading, 2,
            {HStack(VAlign::firstTextBaseline, 5,
                    {View(CountUp{double(count), CountUp::whole(""), 22, TileKit::ink, reduce, true, std::nullopt}),
                     TileKit::line(count == 1 ? "item" : "items", 11.5, Weight::regular, TileKit::tertiary)}),
             TileKit::line(kDropLine, 10, Weight::regular, TileKit::tertiary)});
      }
      break;
    case Layout::wide: {
      View left;
      if (count > 0) {
        std::vector<View> strip;
        // At 28 points each thumbnail can be dragged out by itself.
        for (std::size_t i = 0; i < shownShelf; ++i)
          strip.push_back(thumbnail(items[i], pictureOf(items[i]), 28).id(ViewId(items[i].id.toString())));
        // With five files the strip is three thumbnails and a "+2" box of the same size.
        if (overflow >= 1)
          strip.push_back(TileKit::line("+" + std::to_string(overflow), 10, Weight::medium, TileKit::tertiary, true)
                              .frame(28, 28)
                              .background(Shape::roundedRect(6).fill(Palette::wash055))
                              .help(overflowHelp(overflow))
                              .accessibilityLabel(overflowHelp(overflow)));
        // The strip keeps its natural width, and the clip list beside it takes what is left.
        left = HStack(VAlign::center, 4, std::move(strip)).fixedSize();
      } else {
        left = TileKit::line(kDropLine, 11.5, Weight::regular, TileKit::secondary).fixedSize(false, true);
      }
      content = HStack(VAlign::center, 12,
                       {left, clipList().frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))});
      break;
    }
    case Layout::tall:
      content = VStack(HAlign::leading, 6, {shelfSection(false), clipSection(), Spacer(0)});
      break;
    case Layout::large: {
      // While a drag hovers over the tile, the drop line and its dashed border turn amber
      // together.
      const Color strip = hot ? TileKit::amber : TileKit::tertiary;
      StrokeStyle dashes;
      dashes.lineWidth = 1;
      dashes.dash = {4, 3};
      dashes.miterLimit = 10;
      content = VStack(
          HAlign::leading, 6,
          {HStack(VAlign::top, 14,
                  {shelfSection(true).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading())),
                   clipSection().frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()))}),
           Spacer(0),
           TileKit::line(kDropLine, 10, Weight::regular, strip)
               .frame(FrameSpec().maxWidth(INFINITY).minHeight(24).maxHeight(24))
               .background(Shape::roundedRect(9).strokeBorder(hot ? TileKit::amber : Palette::wash085, dashes))});
      break;
    }
  }

  std::weak_ptr<ShelfManager> weakShelf = shelf;
  std::weak_ptr<ClipboardManager> weakClips = clipboard;
  auto perform = [weakShelf, weakClips](const DropPayload& payload, Point) {
    auto s = weakShelf.lock();
    auto c = weakClips.lock();
    // The drop is refused if either manager has gone; otherwise takeDrop's own answer is returned.
    return s && c && ShelfManager::takeDrop(shelfDropOf(payload), *s, *c);
  };
  FrameSpec frame = FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading());
  // A tile two or more units high fills its height, which lets the spacers push the content apart;
  // a lower one keeps the height of its content.
  if (size.h >= 2) frame = frame.maxHeight(INFINITY);

  // Each copy's 1.1 s runs out on its own: the earliest due clears its own id only.
  const auto pending = timers.get();
  // Spells out every pending timer, so a press or an expiry changes the key and the task is set up
  // again for the next due time.
  std::string key;
  for (const auto& t : pending) key += t.id.toString() + "@" + std::to_string(t.until) + ";";
  // The rectangular content shape lets the gaps between views take part in the drop as well. The
  // amber outline passes hits through, so it does not block the rows under it.
  return content.frame(frame)
      .contentShape(Shape::rect())
      .onDrop({DropType::fileURL, DropType::image, DropType::url, DropType::plainText}, targeted.binding(), perform)
      .overlay(hot ? View(Shape::roundedRect(9).strokeBorder(TileKit::amber, 1)).allowsHitTesting(false) : View(EmptyView()))
      .animation(tileMotion(reduce), hot)
      .animation(tileMotion(reduce), copiedID.get())
      .task(key, [pending, copiedID, timers, nowSeconds](TaskScope& scope) {
        if (pending.empty()) return;
        const auto first = std::min_element(pending.begin(), pending.end(),
                                            [](const auto& a, const auto& b) { return a.until < b.until; });
        // A due time already past when the task starts gives a wait of zero instead of a negative
        // one.
        scope.after(std::max(0.0, first->until - nowSeconds()), [copiedID, timers, nowSeconds] {
          // Reads the list afresh, since the captured one dates from when the task was built. One
          // run removes every timer that is due.
          auto list = timers.get();
          const double now = nowSeconds();
          for (auto it = list.begin(); it != list.end();) {
            // The small allowance keeps a timer that fires exactly on time from being missed
            // through floating-point rounding.
            if (it->until <= now + 1e-9) {
              // Clip A copied at 0 s and B at 0.5 s: at 1.1 s A's timer is due, but the mark is on
              // B and stays until 1.6 s.
              if (copiedID.get() == it->id) copiedID.set(std::nullopt);
              it = list.erase(it);
            } else {
              ++it;
            }
          }
          timers.set(std::move(list));
        });
      });
}

}  // namespace halvo
