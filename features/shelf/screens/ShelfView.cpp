/*
 * Builds the Shelf page from top to bottom: the capture bar, the drop zone, the file rows, the
 * clipboard history with its search, and a note on screenshots. The body reads the shelf and
 * clipboard managers once per build and treats a missing one as empty. Copy, clear and drop
 * handlers hold those managers weakly and look them up again when they run. File work goes through
 * the ShelfDesk hooks: a folder is chosen first where one is needed, the work runs off the main
 * thread, and the result comes back to be shelved or revealed.
 */
#include "features/shelf/screens/ShelfView.hpp"
#include "features/lists/LogNames.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "features/clipboard/ClipAge.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/ShelfDropOf.hpp"
#include "notch/faces/FileDrag.hpp"
#include "platform/FileURL.hpp"
#include "tiles/ShelfTile.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
namespace fs = std::filesystem;

namespace {

// Strong ink is for names and hovered labels, the quiet one for labels at rest, the faint one for
// details, hints and idle icons.
constexpr ui::Color kPrimary = Palette::strongInk;
constexpr ui::Color kQuiet = Palette::normalInk;
constexpr ui::Color kSecondary = Palette::faintInk;
constexpr ui::Color kHairline = Palette::wash085;

// A path that ends in a separator has an empty file name, so "/a/b/" is shown whole instead of as
// a blank; "/a/b.txt" gives "b.txt".
std::string fileNameOf(const std::string& path) {
  auto name = fs::path(path).filename().string();
  return name.empty() ? path : name;
}

View line(std::string text, double size, int weight, Color ink) {
  return plainText(std::move(text), size, weight, ink);
}

// Reduced motion keeps a short linear change instead of none, so a switch of state is still
// softened.
Animation pageMotion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// The kit's hover region: the notch's hover bus where there is one, else the pointer.
View hovered(const View& content, State<bool> hovering) {
  return kitHover(content, true, false, [hovering](bool in) { hovering.set(in); });
}

// Built at the first call and kept for the life of the program, so the returned reference stays
// valid. The "Grab all" pill and a clip's Copy button share it.
const std::vector<std::string>& copyIcon() {
  static const std::vector<std::string> p{"M20 9H11a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V11a2 2 0 0 0-2-2z",
                                          "M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"};
  return p;
}

// An empty shelf gets a 68-high zone with an arrow and two lines; otherwise it shrinks to a
// 30-high strip with one line. Equal minimum and maximum heights pin it, while the huge maximum
// width lets it take the width it is offered. While a drop hovers, the border and the arrow or the
// single line turn amber.
View dropZone(bool empty, bool hot) {
  static const std::vector<std::string> arrowUp{"M12 19V5", "M5 12l7-7 7 7"};
  StrokeStyle dashes;
  dashes.lineWidth = 1;
  dashes.dash = {4, 3};
  dashes.miterLimit = 10;
  View content = empty ? VStack(HAlign::center, 3,
                                {View(LucideIcon{arrowUp, 14, 1.7}).foregroundColor(hot ? Palette::amber : kSecondary).frame(14, 14),
                                 line("Drop files here", 11.5, Font::semibold, kQuiet),
                                 line("They stay until you drag them out.", 9.5, Font::regular, kSecondary)})
                       : line("Drop files here. They stay until you drag them out.", 10, Font::regular, hot ? Palette::amber : kSecondary)
                             .lineLimit(1);
  return content.frame(FrameSpec{}.maxWidth(1e9).minHeight(empty ? 68 : 30).maxHeight(empty ? 68 : 30))
      .background(Shape::roundedRect(9).strokeBorder(hot ? Palette::amber : kHairline, dashes));
}

// The shelf group's quiet labels, on no ground of their own.
constexpr ChipStyle kShelfQuietChip{24, 8, 8, std::nullopt};

// The small text buttons of the capture bar's shelf group.
struct QuietTextButton {
  std::string title;
  // When set, it wins over both hover inks; the page uses it to keep "Copied" amber whether or not
  // the pointer is over it.
  std::optional<Color> tint;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const Color ink = tint ? *tint : hovering.get() ? kPrimary : kQuiet;
    return hovered(Button(kitChip(line(title, 10.5, Font::medium, ink).lineLimit(1).fixedSize(), kShelfQuietChip,
                                  std::nullopt)
                              .contentShape(Shape::rect()),
                          action),
                   hovering)
        .animation(pageMotion(ctx.env(env::reduceMotion)), hovering.get())
        .accessibilityLabel(title);
  }
};

// "Grab all": dragged, it carries every shelf file at once; clicked, it copies them.
struct GrabAllPill {
  // Called inside the drag callback and not when the pill is built, so the payload follows the
  // shelf as it stands at that moment.
  std::function<std::vector<std::string>()> paths;
  std::function<void()> onClick;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const Color ink = hovering.get() ? kPrimary : kQuiet;
    auto provide = paths;
    return hovered(kitChip(HStack(VAlign::center, 4,
                                  {View(LucideIcon{copyIcon(), 9, 1.9}).foregroundColor(ink).frame(9, 9),
                                   line("Grab all", 10.5, Font::medium, ink).lineLimit(1).fixedSize()}),
                           kShelfQuietChip, std::nullopt)
                       .contentShape(Shape::rect())
                       .onTapGesture([click = onClick] { if (click) click(); })
                       .pointerCursor(PointerCursor::openHand),
                   hovering)
        // Offered for copying: a drag out never changes the shelf.
        .onDragSource(
            [provide, out = ctx.env(facesenv::outboundDrag)] {
              DropPayload p;
              p.copyOnly = true;
              // The icons start over the pill, wherever on it the press was.
              p.fanFromSourceMiddle = true;
              // A path that yields no file URL is left out and the others still go. Without a
              // provider the payload is empty.
              for (const auto& path : provide ? provide() : std::vector<std::string>{})
                if (auto url = platform::fileURLOfPath(path)) p.fileURLs.push_back(*url);
              // An empty payload is not announced as an outbound drag. The pasteboard's change
              // count is read at this point and handed over, or 0 when there is no reader for it.
              if (!p.fileURLs.empty() && out) out->began(out->pasteboardChangeCount ? out->pasteboardChangeCount() : 0);
              return p;
            },
            [out = ctx.env(facesenv::outboundDrag)](bool) {
              // The end callback can follow a payload that was never announced, so it checks that
              // a drag is running before ending it.
              if (out && out->running.peek()) out->ended();
            },
            // Any movement of the press starts the drag: a press that moved is never a click.
            0)
        .animation(pageMotion(ctx.env(env::reduceMotion)), hovering.get())
        .help("Drag out all items together, or click to copy them")
        .accessibilityLabel("Grab all")
        .id(ViewId("shelf.grabAll"));
  }
};

// A file's size as the rows show it; none when it has no size (a folder) or cannot be read.
std::optional<std::string> shelfRowSize(const std::string& path) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable file from throwing while the row is on
  // screen. Folders stop here, since they are not regular files.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto bytes = std::filesystem::file_size(path, ec);
  // The file can vanish between the two calls, so the size query has its own check; without it an
  // error value would be formatted as a size.
  if (ec) return std::nullopt;
  return fileStyleByteCount(static_cast<std::int64_t>(bytes));
}

// One shelf file as a row: thumbnail, name, size and age; double-click opens it, a drag
// carries it out, a secondary click shows its menu.
struct ShelfRow {
  ShelfManager::Item item;
  ShelfManager::Picture picture;
  std::optional<ShelfManager::FileFacts> facts;
  // Handed down by the page, so the rows of one build measure their ages from the same moment.
  platform::Clock::WallTime now;
  std::function<void()> open;
  std::function<void()> menu;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const auto name = fileNameOf(item.path);
    // Both branches end in a 22 by 22 frame, the fallback glyph being 13 inside it, so names line
    // up whether or not a row has a picture.
    View thumb = [&] {
      if (auto bitmap = shelfBitmap(picture))
        return View(Image(bitmap, true, ContentMode::fill))
            .frame(22, 22)
            .clipShape(Shape::roundedRect(6))
            .overlay(Shape::roundedRect(6).strokeBorder(kHairline, 1));
      static const std::vector<std::string> doc{"M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z",
                                                "M14 2v6h6", "M16 13H8", "M16 17H8"};
      return View(LucideIcon{doc, 13, 1.7}).foregroundColor(kSecondary).frame(13, 13).frame(22, 22);
    }();
    // The size is read each time the row comes on screen; a folder has none: the age alone.
    auto sizeLabel = ctx.state("sizeLabel", std::optional<std::string>{});
    // The size label is empty until onAppear below has run, so the first build shows the age
    // alone. After that a regular file reads as size, middle dot, age.
    std::string detail = relativeAgo(item.addedAt, now);
    if (sizeLabel.get()) detail = *sizeLabel.get() + " \u00b7 " + detail;
    // The name is cut in the middle, which keeps both its start and its extension in view, and it
    // has layout priority over the spacer and the detail. The height is pinned to kRowHeight
    // because the page computes the list's height from that constant; a row of another height
    // would break that sum.
    View row = hovered(HStack(VAlign::center, 9,
                      {thumb,
                       line(name, 11.5, Font::medium, kPrimary).lineLimit(1).truncationMode(TruncationMode::middle)
                           .layoutPriority(1),
                       Spacer(8),
                       Text(detail).font(Font::system(9.5, Font::regular).monospacedDigit()).foregroundColor(kSecondary)
                           .lineLimit(1)})
                   .padding(EdgeInsets{0, 8, 0, 8})
                   .frame(FrameSpec{}.maxWidth(1e9).minHeight(ShelfView::kRowHeight).maxHeight(ShelfView::kRowHeight))
                   .background(Shape::roundedRect(7).fill(hovering.get() ? Palette::wash055 : Palette::clear))
                   .contentShape(Shape::rect())
                   .onTapGesture(2, [o = open] { if (o) o(); })
                   .onSecondaryClick([m = menu] { if (m) m(); }), hovering)
                   .animation(pageMotion(ctx.env(env::reduceMotion)), hovering.get())
                   .help(name)
                   .onAppear([sizeLabel, path = item.path] { sizeLabel.set(shelfRowSize(path)); });
    // The view id comes from the item's own id and not from its path or position, so a row keeps
    // its identity when others are added or removed around it.
    return dragsFileOut(row, item.path).id(ViewId("shelf.row." + item.id.toString()));
  }
};

// "Image", else the clip's text on one line: line feeds as spaces, trimmed of spaces and tabs.
std::string clipRowTitle(const ClipboardManager::Item& clip) {
  if (clip.kind == ClipboardManager::Kind::image) return "Image";
  std::string text = clip.text.value_or("");
  // Line feeds become spaces before the trimming, so blank lines at either end go too. For "  a",
  // a line feed, "b" and a tab, the text becomes "  a b" plus the tab, the first kept index is 2,
  // the last is 4, and the title is "a b".
  std::replace(text.begin(), text.end(), '\n', ' ');
  const auto first = text.find_first_not_of(" \t");
  // Text of nothing but blanks gives an empty title. The check must come before substr, which
  // throws when its start is npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One clip: its preview, its text on one line, and Copy and Delete, hidden by "Copied"
// while it was just copied again. A click copies it again; a drag carries its content.
struct ClipboardRow {
  ClipboardManager::Item item;
  // Weak, so a row or a pending click does not keep the history alive.
  std::weak_ptr<ClipboardManager> history;
  ClipboardManager::Picture picture;
  bool copied = false;
  // The path of an image clip's stored picture, looked up by the page and used only for dragging.
  // Without it an image drag carries nothing.
  std::optional<std::string> pictureFile;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    using Kind = ClipboardManager::Kind;
    // The parts run from left to right: an optional preview, the title, a spacer, then the
    // trailing buttons. Only image and color clips get a preview; the other kinds start with the
    // title.
    std::vector<View> parts;
    if (item.kind == Kind::image) {
      if (auto bitmap = shelfBitmap(picture))
        parts.push_back(View(Image(bitmap, true, ContentMode::fill))
                            .frame(18, 18)
                            .clipShape(Shape::roundedRect(4))
                            .overlay(Shape::roundedRect(4).strokeBorder(kHairline, 1)));
      else
        parts.push_back(line("img", 8.5, Font::medium, kSecondary));
    } else if (item.kind == Kind::color) {
      // Text that does not parse as a color simply gets no swatch; the title still shows it.
      if (auto c = clipColorWithinSpacesAndTabs(item.text.value_or("")))
        parts.push_back(View(Shape::roundedRect(4).fill(Color{c->red, c->green, c->blue, c->alpha}))
                            .frame(12, 12)
                            .overlay(Shape::roundedRect(4).strokeBorder(kHairline, 1)));
    }
    const auto title = clipRowTitle(item);
    parts.push_back(Text(title)
                        .font(Font::system(10.5, Font::regular).monospaced())
                        .foregroundColor(kPrimary)
                        .lineLimit(1)
                        .layoutPriority(1));
    parts.push_back(Spacer(8));
    // Makes the handler for either action: true copies the clip again, false deletes it. It
    // captures the id and the weak history, so it does nothing once the history is gone. The row's
    // own click uses the copying one as well.
    auto act = [h = history, id = item.id](bool copy) {
      return [h, id, copy] {
        auto c = h.lock();
        if (!c) return;
        if (copy) (void)c->copyAgain(id);  // the history logs a failure
        else c->remove(id);
      };
    };
    static const std::vector<std::string> trash{"M3 6h18",
                                                "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6m3 0V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"};
    static const std::vector<std::string> check{"M20 6L9 17l-5-5"};
    // While "Copied" shows, the buttons turn transparent and stop taking clicks but stay in the
    // layout. They go on holding the trailing width, so the title does not shift when the label
    // comes and goes.
    std::vector<View> trailing{
        HStack(VAlign::center, 2,
               {View(QuietIconButton{copyIcon(), 24, hovering.get(), "Copy", act(true)})
                    .id(ViewId("clip.copy." + item.id.toString())),
                View(DestructiveIconButton{trash, 24, hovering.get(), "Delete from history", act(false)})
                    .id(ViewId("clip.delete." + item.id.toString()))})
            .opacity(copied ? 0 : 1)
            .allowsHitTesting(!copied)};
    // Stacked over the hidden buttons in the same ZStack. It takes no clicks itself, so neither
    // layer does while it shows.
    if (copied)
      trailing.push_back(HStack(VAlign::center, 4,
                                {View(LucideIcon{check, 10, 2.6}).foregroundColor(Palette::amber).frame(10, 10),
                                 line("Copied", 9.5, Font::semibold, Palette::amber).lineLimit(1).fixedSize()})
                             .fixedSize()
                             .allowsHitTesting(false)
                             .transition(Transition::opacity()));
    parts.push_back(ZStack(Alignment::center(), std::move(trailing)));
    // The animation is keyed on hover and copied together, so a change of either one animates the
    // row.
    View row = hovered(HStack(VAlign::center, 8, std::move(parts))
                   .padding(EdgeInsets{0, 6, 0, 6})
                   .frame(FrameSpec{}.maxWidth(1e9).minHeight(30).maxHeight(30))
                   .background(Shape::roundedRect(7).fill(hovering.get() ? Palette::wash055 : Palette::clear))
                   .contentShape(Shape::rect())
                   .onTapGesture(act(true)), hovering)
                   .animation(pageMotion(reduce), std::pair<bool, bool>(hovering.get(), copied))
                   .accessibilityLabel(title);
    return std::move(row)
        .onDragSource([clip = item, file = pictureFile] {
          DropPayload p;
          switch (clip.kind) {
            case Kind::image:
              // The drag offers the stored picture file, not the small preview the row draws.
              if (file)
                if (auto url = platform::fileURLOfPath(*file)) p.fileURLs.push_back(*url);
              break;
            case Kind::file:
              // Paths that no longer exist are passed over and the search ends at the first one
              // that does. With three paths of which the first is gone, the second is tried and
              // the third is not looked at.
              for (const auto& path : clip.filePaths.value_or(std::vector<std::string>{})) {
                std::error_code ec;
                if (!fs::exists(path, ec)) continue;
                if (auto url = platform::fileURLOfPath(path)) p.fileURLs.push_back(*url);
                break;
              }
              break;
            // Other kinds carry the clip's full text with its line feeds and outer blanks, not the
            // one-line title shown in the row.
            default: p.text = clip.text.value_or("");
          }
          return p;
        })
        .id(ViewId("clip.row." + item.id.toString()));
  }
};

// The history's search: a magnifier and a field on the kit's field background.
View searchField(Binding<std::string> text) {
  static const std::vector<std::string> magnifier{"M11 17a6 6 0 1 0 0-12 6 6 0 0 0 0 12z", "M21 21l-4.35-4.35"};
  TextFieldOptions options;
  options.placeholderColor = kSecondary;
  // Typing writes through the binding to the page's filter state, from which the page computes the
  // clips it lists. The cap of 160 stops the field from taking the whole header beside its label
  // and the Clear pill.
  return HStack(VAlign::center, 6,
                {View(LucideIcon{magnifier, 10, 1.9}).foregroundColor(kSecondary).frame(10, 10),
                 TextField(std::move(text), "Search", options).font(Font::system(11, Font::regular)).foregroundColor(kPrimary)})
      .padding(EdgeInsets{0, 9, 0, 9})
      .frame(FrameSpec{}.maxWidth(160).minHeight(26).maxHeight(26))
      .background(Shape::capsule().fill(Palette::wash05))
      .overlay(Shape::capsule().strokeBorder(kHairline, 1))
      .id(ViewId("clip.search"));
}

// Runs `work` off the main thread and hands a made file to `done` on it; a failure is dropped.
void inBackground(const std::shared_ptr<ShelfDesk>& desk, std::function<ShelfActions::Made()> work,
                  std::function<void(const fs::path&)> done) {
  // The runner is copied out of the desk here, so the job needs no desk of its own and does not
  // keep it alive while it works.
  auto back = desk->backOnMain;
  auto job = [work = std::move(work), done = std::move(done), back] {
    auto made = work();
    // An empty result means the work failed. Stopping here means `done` runs only with a real
    // path, which callers rely on before they remove or reveal anything.
    if (!made) return;
    auto report = [done, path = *made] { done(path); };
    if (back) back(std::move(report));
    else report();
  };
  // With neither hook set, work and report both run in place, before this function returns.
  if (desk->offMain) desk->offMain(std::move(job));
  else job();
}

}  // namespace

// Lists the programs in the order the desk gives them, at most `limit` of them, then a separator
// if there were any, and always "Other…" last. With five programs and a limit of three the result
// has five entries: three programs, the separator and "Other…". Without a desk, only "Other…"
// remains, and it does nothing when chosen.
std::vector<ShelfMenuItem> shelfOpenWithEntries(const fs::path& file, const std::shared_ptr<ShelfDesk>& desk,
                                                std::function<void(const fs::path& app)> open, std::size_t limit) {
  std::vector<ShelfMenuItem> out;
  auto apps = desk && desk->applicationsFor ? desk->applicationsFor(file) : std::vector<ShelfDesk::App>{};
  // Only ever shortens. An unguarded resize would pad a short list with blank programs, and the
  // row menu passes the largest size_t there is, which resize would answer by throwing.
  if (apps.size() > limit) apps.resize(limit);
  for (const auto& app : apps) out.push_back({app.name, [open, id = app.id] { open(id); }, {}});
  if (!out.empty()) out.push_back(ShelfMenuItem::separator());
  std::weak_ptr<ShelfDesk> weak = desk;
  // The desk is held weakly, so an open menu does not keep it alive. Closing the chooser without a
  // program gives no value, and `open` is not called.
  out.push_back({"Other\u2026", [weak, file, open] {
                   auto d = weak.lock();
                   if (!d || !d->chooseApp) return;
                   d->chooseApp(file, [open](std::optional<fs::path> app) {
                     if (app) open(*app);
                   });
                 },
                 {}});
  return out;
}

// Builds the menu for one file. The entries copy the path or item and hold the shelf and desk
// weakly, looking them up when chosen, so the menu may outlive either and its entries then do
// nothing. Without a desk the whole menu is empty, including the entries that need only the shelf.
ShelfMenu shelfRowMenu(const ShelfManager::Item& item, const std::shared_ptr<ShelfManager>& shelf,
                       const std::shared_ptr<ShelfDesk>& desk) {
  ShelfMenu menu;
  if (!desk) return menu;
  const fs::path file = item.path;
  std::weak_ptr<ShelfManager> weakShelf = shelf;
  std::weak_ptr<ShelfDesk> weakDesk = desk;
  // Wraps an action that needs only the desk, so that it runs just when the desk still exists.
  auto with = [weakDesk](std::function<void(ShelfDesk&)> f) {
    return [weakDesk, f] {
      if (auto d = weakDesk.lock()) f(*d);
    };
  };
  // Where Compress and Convert Image deliver their file: it is added to the shelf, and the
  // source's entry is left alone.
  auto addToShelf = [weakShelf](const fs::path& made) {
    if (auto s = weakShelf.lock()) s->add({made.string()});
  };
  menu.push_back({"Open", with([file](ShelfDesk& d) { if (d.openFile) (void)d.openFile(file); }), {}});
  menu.push_back({"Open With", {}, shelfOpenWithEntries(file, desk, [weakDesk, file](const fs::path& app) {
                    if (auto d = weakDesk.lock(); d && d->openWithApp) d->openWithApp(file, app, [](std::optional<std::string>) {});
                  }, std::numeric_limits<std::size_t>::max())});  // a row lists every program
  menu.push_back({"Reveal in Finder", with([file](ShelfDesk& d) { if (d.reveal) d.reveal({file}); }), {}});
  menu.push_back(ShelfMenuItem::separator());
  menu.push_back({"Compress", [weakDesk, file, addToShelf] {
                    auto d = weakDesk.lock();
                    if (!d) return;
                    // The operation is copied out of the desk on the calling thread. The
                    // background job then uses its own copy and does not reach into the desk from
                    // another thread.
                    auto zip = d->compressFile;
                    inBackground(d, [zip, file] { return zip(file); }, addToShelf);
                  },
                  {}});
  // Asked while the menu is being built, so other files do not get the submenu at all. It has one
  // entry for each format that ShelfActions lists.
  if (desk->isPicture && desk->isPicture(file)) {
    ShelfMenuItem convert{"Convert Image", {}, {}};
    for (auto format : ShelfActions::allFormats())
      convert.submenu.push_back({std::string(ShelfActions::rawValue(format)), [weakDesk, file, format, addToShelf] {
                                   auto d = weakDesk.lock();
                                   if (!d) return;
                                   auto op = d->convertFile;
                                   inBackground(d, [op, file, format] { return op(file, format); }, addToShelf);
                                 },
                                 {}});
    menu.push_back(std::move(convert));
  }
  // Makes the action for moving (true) or copying (false). Both follow one path: choose a folder,
  // run the operation in the background, reveal the result. The flag picks the chooser's button
  // text, the operation, and whether the shelf entry goes afterwards.
  auto toFolder = [weakDesk, weakShelf, file, id = item.id](bool moves) {
    return [weakDesk, weakShelf, file, id, moves] {
      auto d = weakDesk.lock();
      if (!d || !d->chooseFolder) return;
      d->chooseFolder(moves ? "Move Here" : "Copy Here", [weakDesk, weakShelf, file, id, moves](std::optional<fs::path> folder) {
        // The chooser answers later, when the desk may be gone, so it is looked up afresh. No
        // folder means the choice was cancelled and nothing has been touched.
        auto chosenBy = weakDesk.lock();
        if (!chosenBy || !folder) return;
        auto op = moves ? chosenBy->moveFile : chosenBy->copyFile;
        inBackground(chosenBy, [op, file, into = *folder] { return op(file, into); },
                     [weakDesk, weakShelf, id, moves](const fs::path& made) {
                       // Runs only after the operation has made its file, so a failed move leaves
                       // the entry on the shelf. After a successful one the entry's path would be
                       // stale, hence the removal; a copy leaves the original where it was and
                       // keeps the entry.
                       if (moves)
                         if (auto s = weakShelf.lock()) s->remove(id);
                       if (auto shown = weakDesk.lock(); shown && shown->reveal) shown->reveal({made});
                     });
      });
    };
  };
  menu.push_back({"Move to Folder\u2026", toFolder(true), {}});
  menu.push_back({"Copy to Folder\u2026", toFolder(false), {}});
  menu.push_back({"Copy", [weakShelf, item] {
                    if (auto s = weakShelf.lock()) s->copyToPasteboard(item);
                  },
                  {}});
  if (desk->offersAirDrop())
    menu.push_back({"Share via AirDrop", with([file](ShelfDesk& d) { (void)d.airDrop({file}); }), {}});
  menu.push_back(ShelfMenuItem::separator());
  // Removes by id, so another entry with the same path would not be mistaken for this one.
  menu.push_back({"Remove from Shelf", [weakShelf, id = item.id] {
                    if (auto s = weakShelf.lock()) s->remove(id);
                  },
                  {}});
  return menu;
}

View ShelfView::body(Ctx& ctx) const {
  auto targeted = ctx.state("dropTargeted", false);
  auto copiedAll = ctx.state("copiedAll", false);
  // When each copy's own clearing of "Copied" is due, one per copy not yet cleared.
  auto copiedClears = ctx.state("copiedClears", std::vector<platform::Clock::MonoTime>{});
  platform::Clock* pageClock = &ctx.clock();
  const bool hot = targeted.get();
  const bool reduce = ctx.env(env::reduceMotion);
  const auto items = shelf ? shelf->items.get() : std::vector<ShelfManager::Item>{};
  // One branch is a temporary, so the conditional yields a value of its own. Binding it to a const
  // reference extends its life to the end of the body; the same holds for the facts below.
  const auto& pictures = shelf ? shelf->thumbnails.get() : std::map<platform::Uuid, ShelfManager::Picture>{};
  const auto& facts = shelf ? shelf->facts.get() : std::map<platform::Uuid, ShelfManager::FileFacts>{};
  const auto clips = clipboard ? clipboard->items.get() : std::vector<ClipboardManager::Item>{};
  // Wall time is used only for the ages in the file rows. The "Copied" label is timed with the
  // page's monotonic clock, which changes to the system time do not disturb.
  const platform::Clock::WallTime at = now ? now() : platform::Clock::WallTime(std::chrono::system_clock::now());
  // A snapshot for the label and tint of this build. The button's action asks again when clicked,
  // as the state may have changed since.
  const bool recording = isRecording && isRecording();
  std::weak_ptr<ShelfManager> weakShelf = shelf;
  std::weak_ptr<ClipboardManager> weakClips = clipboard;
  std::vector<View> page;

  // The capture bar.
  auto capButton = [](View label, std::function<void()> action, std::string name) {
    return Button(kitChip(std::move(label), ChipStyle{26, 10, 10, 7}, std::nullopt).contentShape(Shape::roundedRect(7)),
                  std::move(action))
        .buttonStyle(CapButtonStyle{7})
        .accessibilityLabel(std::move(name));
  };
  // Makes the action for both capture buttons; the flag is true for Region. The panel is told to
  // close before the capture is asked for, so the order matters.
  auto shot = [close = closePanel, take = screenshot](bool interactive) {
    return [close, take, interactive] {
      if (close) close();
      if (take) take(interactive);
    };
  };
  static const std::vector<std::string> camera{
      "M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2z",
      "M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z"};
  static const std::vector<std::string> corners{"M3 7V5a2 2 0 0 1 2-2h2", "M17 3h2a2 2 0 0 1 2 2v2",
                                                "M21 17v2a2 2 0 0 1-2 2h-2", "M7 21H5a2 2 0 0 1-2-2v-2"};
  std::vector<View> bar;
  bar.push_back(capButton(HStack(VAlign::center, 5, {View(LucideIcon{camera, 12, 2}).foregroundColor(kQuiet).frame(12, 12),
                                                      line("Screenshot", 11, Font::medium, kQuiet).lineLimit(1).fixedSize()}),
                          shot(false), "Screenshot"));
  bar.push_back(capButton(HStack(VAlign::center, 5, {View(LucideIcon{corners, 12, 2}).foregroundColor(kQuiet).frame(12, 12),
                                                      line("Region", 11, Font::medium, kQuiet).lineLimit(1).fixedSize()}),
                          shot(true), "Region"));
  bar.push_back(capButton(HStack(VAlign::center, 6, {View(Shape::circle().fill(Palette::statusRed)).frame(7, 7),
                                                      line(recording ? "Stop" : "Record", 11, Font::medium,
                                                           recording ? Palette::statusRed : kQuiet)
                                                          .lineLimit(1)
                                                          .fixedSize()}),
                          [close = closePanel, rec = record, isRec = isRecording] {
                            // Stopping leaves the panel open.
                            if (!(isRec && isRec()) && close) close();
                            // The same callback serves Record and Stop. Only a start closes the
                            // panel first.
                            if (rec) rec();
                          },
                          recording ? "Stop" : "Record")
                    .help(recording ? "Stop recording (saves to the shelf)" : "Record your screen to the shelf"));
  bar.push_back(Spacer(8));
  // The group tools exist only while the shelf has files, so an empty shelf shows just the capture
  // buttons.
  if (!items.empty()) {
    // Shared by a click on "Grab all" and by the "Copy" button, so either one turns the button's
    // label to "Copied".
    auto copyAll = [weakShelf, copiedAll, copiedClears, pageClock] {
      auto s = weakShelf.lock();
      if (!s) return;
      s->copyAll();
      copiedAll.set(true);
      // Stores the moment the label is due to clear, not a length of time, so a restarted task can
      // work out how much is left. The cast is needed because kCopiedSeconds is a fractional
      // number of seconds and the clock has its own duration type.
      const auto due = pageClock->now() + std::chrono::duration_cast<platform::Clock::Duration>(
                                               std::chrono::duration<double>(kCopiedSeconds));
      copiedClears.modify([due](auto& clears) { clears.push_back(due); });
    };
    auto saveAll = [weakShelf, desk = desk] {
      auto s = weakShelf.lock();
      if (!s || !desk || !desk->chooseFolder) return;
      // The paths are gathered before the folder chooser opens. Files added or removed while it is
      // open do not change what gets saved.
      std::vector<fs::path> files;
      for (const auto& i : s->items.peek()) files.push_back(i.path);
      std::weak_ptr<ShelfDesk> weakDesk = desk;
      desk->chooseFolder("Save All Here", [weakDesk, files](std::optional<fs::path> folder) {
        auto d = weakDesk.lock();
        if (!d || !folder) return;
        // The copy operation and the main-thread runner are taken from the desk now, so the job
        // itself needs the desk only for the final reveal.
        auto copy = d->copyFile;
        auto back = d->backOnMain;
        // Each failed copy is skipped without a word; what was made is shown together.
        auto job = [copy, back, weakDesk, files, into = *folder] {
          // Collects the new paths, not the sources. With three files of which one fails, the
          // other two are revealed in a single call; if none could be copied, nothing is revealed.
          std::vector<fs::path> made;
          for (const auto& f : files)
            if (auto m = copy(f, into)) made.push_back(*m);
          if (made.empty()) return;
          auto show = [weakDesk, made] {
            if (auto shown = weakDesk.lock(); shown && shown->reveal) shown->reveal(made);
          };
          if (back) back(std::move(show));
          else show();
        };
        if (d->offMain) d->offMain(std::move(job));
        else job();
      });
    };
    auto airDrop = [weakShelf, desk = desk] {
      auto s = weakShelf.lock();
      if (!s || !desk || !desk->airDrop) return;
      std::vector<fs::path> files;
      for (const auto& i : s->items.peek()) files.push_back(i.path);
      (void)desk->airDrop(files);
    };
    const bool copied = copiedAll.get();
    const auto clearsDue = copiedClears.get();
    // The paths are read from the shelf when the drag asks for them, and a shelf that is gone
    // gives an empty list.
    std::vector<View> tools{View(GrabAllPill{[weakShelf] {
                                               std::vector<std::string> out;
                                               if (auto s = weakShelf.lock())
                                                 for (const auto& i : s->items.peek()) out.push_back(i.path);
                                               return out;
                                             },
                                             copyAll}),
                            View(QuietTextButton{copied ? "Copied" : "Copy", copied ? std::optional(Palette::amber) : std::nullopt, copyAll})};
    if (desk && desk->offersAirDrop()) tools.push_back(View(QuietTextButton{"AirDrop", std::nullopt, airDrop}));
    tools.push_back(View(QuietTextButton{"Save all", std::nullopt, saveAll}));
    tools.push_back(View(ConfirmPill{"Clear", "Clear all?", [weakShelf] {
      if (auto s = weakShelf.lock()) s->clear();
    }}));
    bar.push_back(HStack(VAlign::center, 2, std::move(tools))
                      .fixedSize()
                      .animation(pageMotion(reduce), copied)
                      // Each copy clears "Copied" 1.3 s after it and cancels no earlier clearing, so
                      // a copy while it shows does not lengthen it. A restart of the task (a clearing
                      // ran, or another copy) arms the rest again for their own moments.
                      .task(clearsDue, [copiedAll, copiedClears, pageClock, clearsDue](TaskScope& t) {
                        // With copies at 0 s and 1.0 s the due moments are 1.3 and 2.3. The second
                        // copy restarts the task, which arms 0.3 s and 1.3 s from then. The label
                        // clears at 1.3, and the run at 2.3 only tidies the list unless a further
                        // copy has set the label again.
                        for (const auto due : clearsDue)
                          t.after(std::chrono::duration<double>(due - pageClock->now()).count(),
                                  [copiedAll, copiedClears, due] {
                                    // Takes its own moment off the list, so the restarted task
                                    // does not arm it again. Erasing by value also drops an equal
                                    // moment from another copy, which would have cleared the label
                                    // at the same time.
                                    copiedClears.modify([due](auto& clears) { std::erase(clears, due); });
                                    copiedAll.set(false);
                                  });
                      }));
  }
  page.push_back(HStack(VAlign::center, 4, std::move(bar)).frame(FrameSpec{}.minHeight(26).maxHeight(26)));
  page.push_back(dropZone(items.empty(), hot));

  if (!items.empty()) {
    std::vector<View> rows;
    for (const auto& item : items) {
      // Pictures and facts live in maps beside the items and may lack an entry for one. The row
      // then gets a null picture or no facts, and falls back to its document glyph when there is
      // no bitmap.
      const auto picture = pictures.contains(item.id) ? pictures.at(item.id) : nullptr;
      const auto fact = facts.contains(item.id) ? std::optional(facts.at(item.id)) : std::nullopt;
      std::weak_ptr<ShelfDesk> weakDesk = desk;
      auto open = [weakDesk, path = item.path] {
        if (auto d = weakDesk.lock(); d && d->openFile) (void)d->openFile(path);
      };
      // The menu is built at the click and not with the row, so the list of programs, the picture
      // check and the AirDrop offer are those of that moment.
      auto menu = [show = showMenu, item, s = shelf, desk = desk] {
        if (show) show(shelfRowMenu(item, s, desk));
      };
      rows.push_back(View(ShelfRow{item, picture, fact, at, open, menu}));
    }
    // The list is as tall as its rows up to kRowsShown, and further ones scroll. Rows have a gap
    // of 1, so three rows need three row heights plus 2. The gap given to ListRows and the one
    // counted here must change together.
    const int shown = std::min<int>(int(items.size()), kRowsShown);
    page.push_back(ScrollView(ListRows(HAlign::center, 1, std::move(rows)))
                       .frame(FrameSpec{}.maxWidth(1e9).minHeight(shown * kRowHeight + (shown - 1)).maxHeight(
                           shown * kRowHeight + (shown - 1))));
  }

  // The clipboard history, searched.
  auto filter = ctx.state("filter", std::string());
  const auto copiedClip = clipboard ? clipboard->copiedItemID.get() : std::nullopt;
  // The search only narrows what is listed. The full list stays in `clips`, which the empty text
  // and the Clear pill below depend on.
  const auto shown = clipboard ? clipboard->filter(clips, filter.get()) : std::vector<ClipboardManager::Item>{};
  std::vector<View> clipRows;
  // Null only when there is no clipboard. The filtered list is then empty as well, so the loop
  // below never dereferences it.
  const auto* thumbs = clipboard ? &clipboard->thumbnails.get() : nullptr;
  for (const auto& clip : shown) {
    const auto file = clipboard->pictureURL(clip);
    // The small picture is made off the main loop; the row shows without one until then.
    ClipboardManager::Picture picture;
    if (const auto t = thumbs->find(clip.id); t != thumbs->end()) picture = t->second;
    View row(ClipboardRow{clip, weakClips, picture, copiedClip == clip.id, file ? std::optional(file->string()) : std::nullopt});
    // Only image clips ask for a thumbnail, and only when their row appears. The request goes
    // through the weak pointer, so a late appearance after the history is gone does nothing.
    if (clip.kind == ClipboardManager::Kind::image)
      row = row.onAppear([weakClips, clip] {
        if (auto c = weakClips.lock()) c->requestThumbnail(clip);
      });
    clipRows.push_back(std::move(row));
  }
  // Two different empty cases: a history with no clips explains what the list is for, while clips
  // that the search has all hidden give "No matches".
  View clipList = clipRows.empty()
                      ? line(clips.empty() ? "Anything you copy shows up here. Click to copy it again."
                                           : "No matches. Try a different search.",
                             10.5, Font::regular, kSecondary)
                            .multilineTextAlignment(TextAlignment::center)
                            .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9))
                      : ScrollView(ListRows(HAlign::center, 2, std::move(clipRows)).padding(Edge::bottom, 4));
  std::vector<View> header{line("Clipboard", 10, Font::medium, kSecondary), Spacer(8), searchField(filter.binding())};
  // Tests the unfiltered list, so the pill stays available while a search matches nothing.
  if (!clips.empty())
    header.push_back(View(ConfirmPill{"Clear", "Clear all?", [weakClips, filter] {
                       if (auto c = weakClips.lock()) c->clear();
                       // The search is emptied along with the history; otherwise the old text
                       // would go on hiding newly copied clips.
                       filter.set(std::string());
                     }}).id(ViewId("clip.clear")));
  // A hairline, the header and the list, allowed to grow to the height the fixed parts above leave
  // over and kept at the top of it.
  page.push_back(VStack(HAlign::center, 8,
                        {View(Shape::rect().fill(kHairline)).frame(FrameSpec{}.maxWidth(1e9).minHeight(1).maxHeight(1)),
                         HStack(VAlign::center, 8, std::move(header))
                             .frame(FrameSpec{}.minHeight(26).maxHeight(26))
                             .padding(Edge::top, 1),
                         clipList})
                     .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::top())));
  // Without the hook the setting counts as off, and the note suggests turning it on.
  const bool automatic = autoScreenshots && autoScreenshots();
  page.push_back(line(automatic ? "New screenshots land here automatically."
                                : "Screenshots can land here automatically: turn it on in Settings.",
                      9, Font::regular, kSecondary)
                     .lineLimit(1)
                     .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading())));

  // Reports the drop as taken only when both managers are alive and takeDrop accepts it. Both are
  // needed because takeDrop is handed the shelf and the clipboard together.
  auto perform = [weakShelf, weakClips](const DropPayload& payload, Point) {
    auto s = weakShelf.lock();
    auto c = weakClips.lock();
    return s && c && ShelfManager::takeDrop(shelfDropOf(payload), *s, *c);
  };
  // The ids, in order, are part of the page's animation key: adding, removing or reordering files
  // animates, while a new thumbnail or new facts leave the key as it was.
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id.toString());
  // The drop handler sits on the whole page, with a rectangular content shape so that gaps count
  // too; the dashed zone is only the visible hint. The amber outline is always present and changes
  // only its opacity, which lets it fade, and it takes no clicks from the page beneath.
  return VStack(HAlign::center, 8, std::move(page))
      .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::top()))
      .contentShape(Shape::rect())
      .onDrop({DropType::fileURL, DropType::image, DropType::url, DropType::plainText}, targeted.binding(), perform)
      .overlay(View(Shape::roundedRect(12).strokeBorder(Palette::amber, 1)).opacity(hot ? 1 : 0).allowsHitTesting(false))
      .animation(pageMotion(reduce), std::pair<bool, std::vector<std::string>>(hot, ids));
}

}  // namespace halvo
