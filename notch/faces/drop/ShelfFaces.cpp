/*
 * Draws the Shelf's files as a fan and as a peek whose buttons act through a ShelfPeekDoor.
 * ShelfPeekHost fills that door with the shelf's paths, a toast, a disk check and, when the
 * environment has seams, the actions themselves. ShelfPeek copies the door into its buttons, and a
 * press ends in perform, which narrows the files to those still on disk before Ask Zeruzi or Copy
 * sees them.
 */
#include "notch/faces/drop/ShelfFaces.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "platform/Log.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double kMiniWidth = 17, kMiniHeight = 21, kStackHeight = 24, kFanStep = 6;
constexpr double kTile = 40, kTileWidth = 76;

const HalvoType& linkStyle() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::medium, 1, 0, Palette::inkSecondary);
  return t;
}
const HalvoType& smallButtonStyle() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::semibold);
  return t;
}
PressFeel shelfPress() {
  PressFeel p;
  p.scale = 0.94;
  p.down = SpringConfig{0.24, 0.62};
  p.up = SpringConfig{0.24, 0.62};
  return p;
}
// The last part of the path: "/a/notes.txt" gives "notes.txt", while a path ending in a slash
// gives an empty name.
std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }
}  // namespace

View ShelfMini::body(Ctx&) const {
  return View(FileIcon{file, height, icons}).frame(width, height);
}

double ShelfStack::frameWidth(std::size_t files) {
  // The lower bound of 1 keeps shown - 1 from wrapping below zero when there are no files. None or
  // one file gives 17 points; four or more give 3 × 6 + 17 = 35.
  const auto shown = std::clamp<std::size_t>(std::min(files, kShown), 1, kShown);
  return double(shown - 1) * kFanStep + kMiniWidth;
}

// Depth counts back from the top file, so index must be below shown or the unsigned subtraction
// wraps. Of four files, the last lies at -4 degrees with no offset, and the first at 8 × 3 - 4 =
// 20 degrees, 18 points across.
std::pair<double, double> ShelfStack::fan(std::size_t index, std::size_t shown) {
  const double depth = double(shown - 1 - index);
  return {8 * depth - 4, kFanStep * depth};
}

std::string ShelfStack::label(std::size_t files) { return files == 1 ? "1 file" : std::to_string(files) + " files"; }

View ShelfStack::body(Ctx&) const {
  // Only the first four are drawn, but the spoken label counts them all: six files show four icons
  // and read "6 files".
  const auto shown = std::min(files.size(), kShown);
  std::vector<View> minis;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto [degrees, dx] = fan(i, shown);
    minis.push_back(View(ShelfMini{files[i], kMiniWidth, kMiniHeight, icons})
                        .rotationEffect(Angle::degrees(degrees))
                        .offset(dx, 1));
  }
  return ZStack(Alignment::topLeading(), std::move(minis))
      .frame(frameWidth(files.size()), kStackHeight, Alignment::topLeading())
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(label(files.size()));
}

std::string_view ShelfPeekDoor::name(Action a) {
  switch (a) {
    case Action::clear: return "clear";
    case Action::openShelf: return "openShelf";
    case Action::askZeruzi: return "askZeruzi";
    case Action::copy: return "copy";
  }
  return "clear";
}

void ShelfPeekDoor::perform(Action action) const {
  // Safe to capture this by reference to the door, since say is used only within the call.
  auto say = [this](const std::string& text) {
    if (toast) toast(text);
  };
  switch (action) {
    case Action::clear:
      if (clear) clear();
      say("Shelf cleared");
      return;
    case Action::openShelf:
      if (open) open(NotchTab::shelf);
      return;
    // Both need real files, so they leave the switch for the shared disk check below; the two
    // actions above never look at the disk.
    case Action::askZeruzi:
    case Action::copy: break;
  }
  // Keeps the shelf's order. With no exists check set, no file counts as present.
  std::vector<std::string> present;
  for (const auto& f : files)
    if (exists && exists(f)) present.push_back(f);
  if (present.empty()) {
    say("Those files are no longer on this Mac");
    platform::Log::line("Halvo shelf: " + std::string(name(action)) + " had nothing to act on (none of the " +
                        std::to_string(files.size()) + " file(s) on the Shelf is still on disk)");
    return;
  }
  // Receives the surviving files only, which may be fewer than the Shelf holds.
  if (action == Action::askZeruzi) {
    if (askZeruzi) askZeruzi(present);
    return;
  }
  // Success is told to the user; a refusal goes to the log alone.
  if (copy && copy(present))
    say("Copied");
  else
    platform::Log::line("Halvo shelf: copying " + std::to_string(present.size()) + " file(s) failed (the pasteboard refused them)");
}

// Each part is rounded up by itself, with a gap of 8 between. Texts measuring 30.2 and 64.5 would
// give 39 + 8 + 87 = 134. The words measured here must match the titles set in body.
double ShelfPeek::trailingWidth() {
  // The texts' own widths: the link's and the button's paddings are added before rounding.
  return std::ceil(linkStyle().width("Clear") + 8) + 8 + std::ceil(smallButtonStyle().width("Open Shelf") + 22);
}

View ShelfPeek::body(Ctx&) const {
  std::vector<std::string> files;
  for (const auto& item : shelf.items) files.push_back(item.path);
  // The buttons' closures each hold their own copy of the door, since they run after body has
  // returned.
  const auto d = door;
  std::vector<View> left{sharedElement(ShelfStack{files}, "stack").id("stack"),
                         entering(halvoType(Text("Shelf"), textStyle(13, HalvoType::Weight::semibold)).lineLimit(1), 0,
                                  arrival)};
  HalvoButton open;
  open.title = "Open Shelf";
  open.size = HalvoButton::Size::small;
  open.press = shelfPress();
  open.action = [d] { d.perform(ShelfPeekDoor::Action::openShelf); };
  std::vector<View> right{View(LinkButton{"Clear", std::nullopt, [d] { d.perform(ShelfPeekDoor::Action::clear); }}),
                          View(open)};
  std::vector<View> tiles;
  // Files past the fourth get no tile, yet the door still lists them, so Ask Zeruzi and Copy act
  // on those too.
  for (std::size_t i = 0; i < shelf.items.size() && i < ShelfStack::kShown; ++i) {
    const auto& item = shelf.items[i];
    View tile;
    auto it = shelf.thumbnails.find(item.id);
    // A missing thumbnail and one that yields no bitmap end the same way, in the file's icon at
    // the same 40 points.
    if (auto bitmap = it != shelf.thumbnails.end() ? bitmapOfImage(it->second) : nullptr) {
      tile = Image(bitmap, true, ContentMode::fill).frame(kTile, kTile).clipShape(Shape::roundedRect(10));
    } else {
      tile = View(FileIcon{item.path, kTile}).frame(kTile, kTile);
    }
    const auto name = nameOf(item.path);
    // The tile itself drags the file out: nothing is drawn over its picture.
    tile = fileDragSource(tile.contentShape(Shape::rect()), item.path).help("Drag " + name + " out of the notch");
    // Identified by the item's id, so two files of the same name stay separate tiles.
    tiles.push_back(VStack(HAlign::center, 6,
                           {tile, halvoType(Text(name), textStyle(11, HalvoType::Weight::medium, 1.2, 0, linkStyle().ink))
                                      .lineLimit(1)
                                      .truncationMode(TruncationMode::middle)})
                        .frame(kTileWidth, std::nullopt)
                        .accessibilityElement(AccessibilityChildren::combine)
                        .id(item.id.toString()));
  }
  // The helper borrows locals by reference but runs only inside body; the action it stores takes
  // the door and the choice by value, so it can outlive them.
  auto action = [&](std::string title, std::optional<Glyph> glyph, std::optional<double> size, ShelfPeekDoor::Action a) {
    HalvoButton b;
    b.title = std::move(title);
    b.glyph = glyph;
    b.glyphSize = size;
    b.press = shelfPress();
    b.action = [d, a] { d.perform(a); };
    return View(b);
  };
  // No AirDrop here: the row has Ask Zeruzi and Copy.
  std::vector<View> actions{action("Ask Zeruzi about it", Glyph::sparkle, 13, ShelfPeekDoor::Action::askZeruzi),
                            action("Copy", std::nullopt, std::nullopt, ShelfPeekDoor::Action::copy)};
  // The rows enter at steps 2 and 3, after the title's step 0, so the peek fills from the top
  // down.
  View rows = VStack(HAlign::leading, 12,
                     {entering(HStack(VAlign::top, 14, std::move(tiles)), 2, arrival),
                      entering(HStack(VAlign::center, 8, std::move(actions)), 3, arrival)})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                  .padding(EdgeInsets{4, 18, 16, 18});
  return VStack(HAlign::center, 0,
                {View(PeekBand{width, housing, arrival, std::nullopt, 1, std::move(left), std::move(right)}), rows});
}

View ShelfPeekHost::body(Ctx& ctx) const {
  ShelfPeekDoor door;
  for (const auto& item : shelf.items) door.files.push_back(item.path);
  // Read from the environment here and copied into the toast, which runs at a later press.
  const auto say = ctx.env(facesenv::say);
  door.toast = [say](const std::string& text) { sayOnFace(say, text); };
  // The error_code form reports failure instead of throwing, so a path that cannot be examined
  // counts as gone.
  door.exists = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  // Without seams these four stay empty; perform tests each one before calling it.
  if (const auto seams = ctx.env(facesenv::shelfDoor)) {
    door.clear = seams->clear;
    door.open = seams->open;
    door.askZeruzi = seams->askZeruzi;
    door.copy = seams->copy;
  }
  return View(ShelfPeek{shelf, housing, width, arrival, std::move(door)});
}

}  // namespace halvo
