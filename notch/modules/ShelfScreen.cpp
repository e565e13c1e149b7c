/*
 * Draws the shelf page from top to bottom: the capture bar, the drop zone, the shelf's files, the
 * clipboard history and a line about automatic screenshots. The body copies the items of both
 * managers and ages all rows against one moment. Rows and buttons act through weak pointers, so an
 * action whose manager has gone does nothing. A drop anywhere on the page is converted by
 * shelfDropOf() and handed to ShelfManager::takeDrop() together with both managers.
 */
#include "notch/modules/ShelfScreen.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "features/clipboard/ClipAge.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/LineIcon.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/DropFiles.hpp"
#include "platform/Pasteboard.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr Color kPrimary = Color::white(0.92), kQuiet = Color::white(0.6), kSecondary = Color::white(0.42),
                kHairline = Color::white(0.085);
constexpr Color kAmber = Color::rgb255(245, 176, 65);

// A path that ends in a slash has an empty file name, so "/a/b.txt" gives "b.txt" but "/a/b/" is
// shown whole.
std::string fileNameOf(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

View line(std::string text, double size, int weight, Color ink) {
  return Text(std::move(text)).font(Font::system(size, weight)).foregroundColor(ink);
}

// Built once on first use and returned by reference, so later passes do not rebuild the strings.
const std::vector<std::string>& arrowUpIcon() {
  static const std::vector<std::string> p{"M12 19V5", "M5 12l7-7 7 7"};
  return p;
}
const std::vector<std::string>& cameraIcon() {
  static const std::vector<std::string> p{
      "M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2z",
      "M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z"};
  return p;
}

// Draws the zone in two sizes: 68 points with an icon and two lines while the shelf is empty, 30
// points with a single line once rows need the room. While a drag is over the page the dashed
// border turns amber, and so does the arrow or the single line.
View dropZone(bool empty, bool hot) {
  StrokeStyle dashes;
  dashes.lineWidth = 1;
  dashes.dash = {4, 3};
  dashes.miterLimit = 10;
  View content = empty ? VStack(HAlign::center, 3,
                                {View(LucideIcon{arrowUpIcon(), 14, 1.7}).foregroundColor(hot ? kAmber : kSecondary).frame(14, 14),
                                 line("Drop files here", 11.5, Font::semibold, kQuiet),
                                 line("They stay until you drag them out.", 9.5, Font::regular, kSecondary)})
                       : line("Drop files here. They stay until you drag them out.", 10, Font::regular, hot ? kAmber : kSecondary)
                             .lineLimit(1);
  // Equal minimum and maximum heights fix the size, and the huge maximum width makes the zone fill
  // the page.
  return content.frame(FrameSpec{}.maxWidth(1e9).minHeight(empty ? 68 : 30).maxHeight(empty ? 68 : 30))
      .background(Shape::roundedRect(9).strokeBorder(hot ? kAmber : kHairline, dashes));
}

View shelfRow(const ShelfManager::Item& item, platform::Clock::WallTime now) {
  // The row is exactly kRowHeight tall, which the height of the scroll area in the page body
  // relies on. A long name is cut in the middle, so its extension stays readable.
  View row = HStack(VAlign::center, 8,
                    {View(LucideIcon{{"M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z", "M14 2v4a2 2 0 0 0 2 2h4"},
                                     12, 1.7})
                         .foregroundColor(kQuiet)
                         .frame(12, 12),
                     line(fileNameOf(item.path), 11.5, Font::medium, kPrimary)
                         .lineLimit(1)
                         .truncationMode(TruncationMode::middle)
                         .layoutPriority(1),
                     Spacer(), line(relativeAgo(item.addedAt, now), 10, Font::regular, kSecondary).lineLimit(1)})
                 .padding(EdgeInsets{0, 10, 0, 10})
                 .frame(FrameSpec{}.maxWidth(1e9).minHeight(ShelfScreenPage::kRowHeight).maxHeight(ShelfScreenPage::kRowHeight))
                 .contentShape(Shape::rect());
  // The row's identity is the item's id and not its path, so two rows for the same file would
  // still be told apart.
  return dragsFileOut(row, item.path).id(ViewId("shelf.row." + item.id.toString()));
}

}  // namespace

// Turns what the drag delivered into what the shelf takes. File URLs go through the list reader,
// and links, images and text are passed on as they came.
ShelfDrop shelfDropOf(const DropPayload& payload) {
  ShelfDrop drop;
  std::string list;
  for (const auto& u : payload.fileURLs) list += u + "\r\n";
  auto files = readUriList(list, localHostName());
  drop.files = std::move(files.files);
  drop.refusedFiles = std::move(files.refused);
  drop.links = payload.urls;
  drop.png = payload.imagePNG;
  drop.jpeg = payload.imageJPEG;
  drop.text = payload.text;
  // The types describe what was offered and not what was accepted: a drop whose files were all
  // refused still lists the file type. They are added in a fixed order, with files first and plain
  // text last.
  if (!payload.fileURLs.empty()) drop.types.emplace_back(platform::PasteboardType::fileURL);
  if (!payload.imagePNG.empty()) drop.types.emplace_back(platform::PasteboardType::png);
  if (!payload.imageJPEG.empty()) drop.types.emplace_back(platform::PasteboardType::jpeg);
  if (!payload.urls.empty()) drop.types.emplace_back(platform::PasteboardType::url);
  // Text is tested for being present, where the others are tested for being empty.
  if (payload.text) drop.types.emplace_back(platform::PasteboardType::string);
  return drop;
}

View ShelfScreenPage::body(Ctx& ctx) const {
  // Written by the drop handler at the end through its binding, and read here to light up the zone
  // and the page's border.
  auto targeted = ctx.state("dropTargeted", false);
  const bool hot = targeted.get();
  // A page without a shelf or a clipboard manager shows that part as empty.
  const auto items = shelf ? shelf->items.get() : std::vector<ShelfManager::Item>{};
  const auto clips = clipboard ? clipboard->items.get() : std::vector<ClipboardManager::Item>{};
  // Read once, so all ages on the page are measured from the same moment. Without a `now` function
  // the system clock is used.
  const platform::Clock::WallTime at = now ? now() : platform::Clock::WallTime(std::chrono::system_clock::now());
  std::vector<View> page;

  // The capture bar: the whole-screen shot (region shots and recordings are not built here).
  std::vector<View> bar;
  // Without a screenshot function the button is left out, and the bar keeps its height of 26
  // points.
  if (screenshot) {
    auto take = screenshot;
    bar.push_back(Button(HStack(VAlign::center, 5,
                                {View(LucideIcon{cameraIcon(), 12, 2}).foregroundColor(kQuiet).frame(12, 12),
                                 line("Screenshot", 11, Font::medium, kQuiet)})
                             .padding(EdgeInsets{0, 10, 0, 10})
                             .frame(FrameSpec{}.minHeight(26).maxHeight(26)),
                         [take] { take(); })
                      .accessibilityLabel("Screenshot"));
  }
  bar.push_back(Spacer(8));
  // There is nothing to clear on an empty shelf, so the pill appears with the first item.
  if (!items.empty()) {
    std::weak_ptr<ShelfManager> weak = shelf;
    bar.push_back(View(ConfirmPill{"Clear", "Clear all?", [weak] {
      if (auto s = weak.lock()) s->clear();
    }}));
  }
  page.push_back(HStack(VAlign::center, 4, std::move(bar)).frame(FrameSpec{}.minHeight(26).maxHeight(26)));
  page.push_back(dropZone(items.empty(), hot));

  if (!items.empty()) {
    std::vector<View> rows;
    for (const auto& item : items) rows.push_back(shelfRow(item, at));
    // The list shows at most kRowsShown rows and scrolls for the rest. Its height counts the
    // 1-point gaps between rows: three rows take 3 * kRowHeight + 2. At least one item exists
    // here, so the number of gaps cannot be negative.
    const int shown = std::min<int>(int(items.size()), kRowsShown);
    page.push_back(ScrollView(ListRows(HAlign::center, 1, std::move(rows)))
                       .frame(FrameSpec{}.maxWidth(1e9).minHeight(shown * kRowHeight + (shown - 1)).maxHeight(
                           shown * kRowHeight + (shown - 1))));
  }

  // The clipboard history.
  std::vector<View> clipRows;
  std::weak_ptr<ClipboardManager> weakClips = clipboard;
  for (const auto& clip : clips) {
    // The action keeps the id and not the clip, since the history may have changed by the time of
    // the click.
    const auto id = clip.id;
    clipRows.push_back(Button(HStack(VAlign::center, 8,
                                     {line(clipSummary(clip.kind, clip.text, clip.filePaths), 11.5, Font::regular, kPrimary)
                                          .lineLimit(1)
                                          .layoutPriority(1),
                                      Spacer(), line(relativeAgo(clip.date, at), 10, Font::regular, kSecondary)})
                                  .padding(EdgeInsets{0, 10, 0, 10})
                                  .frame(FrameSpec{}.maxWidth(1e9).minHeight(28).maxHeight(28))
                                  .contentShape(Shape::rect()),
                              [weakClips, id] {
                                // The result of copyAgain() is dropped on purpose, so the row
                                // shows no sign of a failed copy.
                                if (auto c = weakClips.lock()) (void)c->copyAgain(id);
                              })
                           .help("Copy again")
                           .id(ViewId("clip.row." + id.toString())));
  }
  // The rows are moved into the list here, so clipRows must not be used after this point.
  View clipList = clipRows.empty()
                      ? line("Anything you copy shows up here. Click to copy it again.", 10.5, Font::regular, kSecondary)
                            .frame(FrameSpec{}.maxWidth(1e9).minHeight(40))
                      : ScrollView(ListRows(HAlign::center, 2, std::move(clipRows)));
  // The unbounded maximum height lets the history take the room that is left, which keeps the line
  // about screenshots at the bottom.
  page.push_back(VStack(HAlign::center, 8,
                        {View(Shape::rect().fill(kHairline)).frame(FrameSpec{}.maxWidth(1e9).minHeight(1).maxHeight(1)),
                         HStack(VAlign::center, 8, {line("Clipboard", 10, Font::medium, kSecondary), Spacer(8)})
                             .frame(FrameSpec{}.minHeight(26).maxHeight(26)),
                         clipList})
                     .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::top())));
  // Without a function to ask, the setting counts as off and the line tells where to turn it on.
  const bool automatic = autoScreenshots && autoScreenshots();
  page.push_back(line(automatic ? "New screenshots land here automatically."
                                : "Screenshots can land here automatically: turn it on in Settings.",
                      9, Font::regular, kSecondary)
                     .lineLimit(1)
                     .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading())));

  std::weak_ptr<ShelfManager> weakShelf = shelf;
  // A drop needs both managers, so it is refused with false if either has gone. The locked
  // pointers keep them alive until takeDrop() returns.
  auto perform = [weakShelf, weakClips](const DropPayload& payload, Point) {
    auto s = weakShelf.lock();
    auto c = weakClips.lock();
    return s && c && ShelfManager::takeDrop(shelfDropOf(payload), *s, *c);
  };
  // The rectangular content shape makes the gaps between the parts accept a drop too. The amber
  // border lies on top of everything, so it is taken out of hit testing to leave the controls
  // under it reachable.
  return VStack(HAlign::center, 8, std::move(page))
      .padding(16)
      .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::top()))
      .contentShape(Shape::rect())
      .onDrop({DropType::fileURL, DropType::image, DropType::url, DropType::plainText}, targeted.binding(), perform)
      .overlay(hot ? View(Shape::roundedRect(12).strokeBorder(kAmber, 1)).allowsHitTesting(false) : View(EmptyView()));
}

}  // namespace halvo
