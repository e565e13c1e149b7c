/*
 * Draws the shelf page: a grid of file tiles, a tool row, and an action row that a share's
 * progress and outcome can replace. Each drawing of the body builds a ShelfScreenParts from the
 * page's state and the shelf's values, and its functions turn that into views. File operations go
 * through deskDo to the desk, while sharing goes through one starter that guards against a second
 * run. Closures that run later copy the states and items they need, since the parts last no longer
 * than the drawing. The tasks attached in followingShelf then bring picks, share bar and eviction
 * notice back in line with the shelf.
 */
#include "features/shelf/screens/ShelfScreen.hpp"
#include "features/shelf/screens/ShelfThumb.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/screens/ShelfView.hpp"
#include "kit/style/Palette.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShelfDropOf.hpp"
#include "platform/FileURL.hpp"
#include "tiles/ShelfTile.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kThumbSide = 52;

// A path that ends in a slash has an empty filename, so "/tmp/a/" is shown whole instead of as an
// empty name.
std::string nameOf(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// The tile's springs: hover and picks settle softly, a press snaps.
Animation settleMotion(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }
// With reduced motion this is the same spring as settleMotion's, so a press no longer moves
// differently from a hover.
Animation pressMotion(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.24, 0.62); }

// Built on the first call and shared by the tiles from then on, so the returned reference stays
// valid between drawings.
const HalvoType& tileNameType() {
  static const HalvoType t = textStyle(11.5, HalvoType::Weight::medium, 1.2);
  return t;
}
const HalvoType& tileNoteType() {
  static const HalvoType t = textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary);
  return t;
}
const HalvoType& tileInvitationType() {
  static const HalvoType t = textStyle(11.5, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary);
  return t;
}

// One kept file: its picture, name and size; lit under the pointer, shrunk while pressed,
// ringed while picked.
struct ShelfScreenTile {
  ShelfManager::Item item;
  // Null while the shelf has no picture for the item.
  ShelfManager::Picture image;
  // Empty while the shelf has no facts for the item; the size line is still asked for and has to
  // cope with that.
  std::optional<ShelfManager::FileFacts> facts;
  bool picked = false;
  // Called with 1 to toggle the pick and with 2 to open the file.
  std::function<void(int clicks)> click;
  // The files a drag from this tile carries: every pick when this tile is picked, else its own.
  std::vector<std::string> dragged;
  // Runs after a drag that its target accepted; a refused or abandoned drag does not call it.
  std::function<void()> droppedOut;
  std::function<void()> menu;
  // Says the missing-file message when a drag finds every file it would carry gone.
  std::function<void(std::vector<std::string> names)> allGone;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    auto pressed = ctx.state("pressed", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const auto name = nameOf(item.path);
    View content =
        VStack(HAlign::center, 0,
               {View(ShelfThumb{item, image, facts, kThumbSide, nullptr}), Spacer(0),
                halvoType(Text(name), tileNameType()).foregroundColor(Palette::ink).lineLimit(1)
                    .truncationMode(TruncationMode::tail).padding(Edge::top, 6),
                Spacer(0),
                halvoType(Text(item.sizeLine(facts)), tileNoteType()).lineLimit(1).padding(Edge::top, 6),
                Spacer(0)});
    const Shape ground = Shape::roundedRect(14);
    // A pick outranks the hover: a picked tile keeps its blue ground under the pointer, and the
    // lighter fill shows on unpicked tiles alone.
    const Color fill = picked ? Palette::blue.opacity(0.22) : hovering.get() ? Color(Palette::fill) : Color(Palette::hairline);
    // The closures below hold this copy, not the tile, which need not live as long as the view
    // made from it.
    auto tap = click;
    // The width is fixed by equal minimum and maximum, while the height may grow to that of the
    // row, so the grounds of neighbouring tiles end level.
    View tile = content.padding(EdgeInsets{12, 6, 10, 6})
        .frame(FrameSpec{}.minWidth(ShelfScreen::kTileWidth).maxWidth(ShelfScreen::kTileWidth).maxHeight(1e9))
        .background(ground.fill(fill))
        .overlay(View(Shape::roundedRect(14).strokeBorder(Palette::blue.opacity(0.7), 1.5)).opacity(picked ? 1 : 0))
        .contentShape(ground)
        .onTapGesture(2, [tap] { if (tap) tap(2); })
        .onTapGesture(1, [tap] { if (tap) tap(1); })
        .onSecondaryClick([m = menu] { if (m) m(); })
        // Pressed from the press to its release, or until it turns into a drag or a right
        // press takes it.
        .onDrag(DragGesture{0, false, true, [pressed](const DragValue&) { if (!pressed.get()) pressed.set(true); },
                            [pressed](const DragValue&) { pressed.set(false); }, [pressed] { pressed.set(false); }})
        .onDragSource(
            [paths = dragged, pressed, gone = allGone, out = ctx.env(facesenv::outboundDrag)]() {
              // The press has become a drag, so the tile goes back to full size before the payload
              // is made.
              pressed.set(false);
              DropPayload p;
              p.outsideOnly = true;  // shelf files are not dropped back into the program's own windows
              std::vector<std::string> missing;
              for (const auto& path : paths) {
                // The overload with an error code does not throw. A path that cannot be examined
                // answers false and counts as missing, like a file that is gone.
                std::error_code ec;
                if (!std::filesystem::exists(path, ec)) {  // a gone file is not carried
                  missing.push_back(nameOf(path));
                  continue;
                }
                if (auto url = platform::fileURLOfPath(path)) p.fileURLs.push_back(*url);
              }
              // One file left is enough for the drag to go ahead, and the missing ones are then
              // passed over without a message. With three paths of which one is gone, two are
              // carried; with all three gone, nothing is carried and the message names them.
              if (!p.fileURLs.empty()) {
                // The change count is read as the drag starts, and 0 stands in when there is no
                // way to read it.
                if (out) out->began(out->pasteboardChangeCount ? out->pasteboardChangeCount() : 0);
              } else if (gone) {
                gone(std::move(missing));
              }
              return p;
            },
            [done = droppedOut, out = ctx.env(facesenv::outboundDrag)](bool accepted) {
              // A drag that carried nothing never called began(), so the running flag is asked
              // before the end is reported. This comes before droppedOut, so the drag is over by
              // the time the page hears of the drop.
              if (out && out->running.peek()) out->ended();
              if (accepted && done) done();
            })
        .scaleEffect(pressed.get() ? 0.96 : 1);
    // Each animation is tied to one value: hover and pick changes use the settling spring, a press
    // change the quicker one, so a press on a hovered tile still snaps.
    return kitHover(tile, true, false, [hovering](bool in) { hovering.set(in); })
        .animation(settleMotion(reduce), hovering.get())
        .animation(settleMotion(reduce), picked)
        .animation(pressMotion(reduce), pressed.get())
        .help(name)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(name)
        .accessibilityValue(picked ? "Selected" : "")
        .accessibilityAddTraits(AccessibilityTrait::button)
        .accessibilityDefaultAction([tap] { if (tap) tap(1); })
        .id(ViewId("shelf.tile." + item.id.toString()));
  }
};

View addTile() {
  static const std::vector<std::string> tray{"M22 12h-6l-2 3h-4l-2-3H2",
                                             "M5.45 5.11 2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z"};
  // The corner grows with the side at a ratio of 10 to 44, so a side of 52 gives about 11.8.
  // kThumbSide is a double, which keeps the division from truncating.
  const double radius = kThumbSide * 10 / 44;
  View ghost = View(LucideIcon{tray, 20, 1.6})
                   .foregroundColor(Palette::inkSecondary)
                   .frame(kThumbSide, kThumbSide)
                   .overlay(Shape::roundedRect(radius).strokeBorder(Palette::inkMuted12, 1.5));
  // The paddings and frame repeat those of a file tile, so the add tile lines up with the others
  // in its row.
  return VStack(HAlign::center, 0,
                {ghost, Spacer(0),
                 halvoType(Text("Drop files on the notch"), tileInvitationType())
                     .multilineTextAlignment(TextAlignment::center).fixedSize(false, true).padding(Edge::top, 6),
                 Spacer(0),
                 halvoType(Text("They wait here"), tileNoteType()).lineLimit(1).padding(Edge::top, 6),
                 Spacer(0)})
      .padding(EdgeInsets{12, 6, 10, 6})
      .frame(FrameSpec{}.minWidth(ShelfScreen::kTileWidth).maxWidth(ShelfScreen::kTileWidth).maxHeight(1e9))
      .overlay(Shape::roundedRect(14).strokeBorder(Palette::inkMuted12, 1.5))
      .accessibilityElement(AccessibilityChildren::combine)
      .id(ViewId("shelf.tile.add"));
}

// The line and button of a running or finished Prepare to Share.
struct ShareBar {
  // While a run works this is its progress text, afterwards the outcome's line.
  std::string line;
  // True from the start of a run until its finish callback. It blocks a second run and keeps new
  // picks from sending the bar away.
  bool working = false;
  bool failed = false;
  // Decides the single button shown with the outcome; with none the usual action row stays below
  // the line.
  ShelfDesk::ShareOutcome::Action action = ShelfDesk::ShareOutcome::Action::none;
  // What "Show in Finder" reveals; read for the reveal action alone.
  std::filesystem::path url;
  // The ids the run was started with, kept so that "Try again" can gather the same files even
  // though the picks may have changed.
  std::vector<platform::Uuid> items;
  bool operator==(const ShareBar&) const = default;
};

}  // namespace

// No pick gives the hint; three picks give "3 selected" and the reminder that they can be dragged.
std::string shelfPickLabel(std::size_t picked) {
  if (picked == 0) return "Select files to act on them";
  return std::to_string(picked) + " selected \u00b7 drag them anywhere";
}

// One name is given as it is, several become a count: three names read "the 3 oldest". The list
// must not be empty, which the caller in followingShelf checks first.
std::string shelfEvictionNotice(const std::vector<std::string>& names) {
  const std::string who = names.size() == 1 ? names.front() : "the " + std::to_string(names.size()) + " oldest";
  return "The Shelf holds " + std::to_string(ShelfManager::maxItems) + " files, so " + who + " made room.";
}

// Builds the menu for the items in `on`, which must not be empty to be of use. Every entry's
// closure holds its own copy of the list, so a choice acts on the files the menu was opened for
// even if the picks or the shelf change while it is up.
ShelfMenu shelfTileMenu(const std::vector<ShelfManager::Item>& on, const ShelfTileMenuContext& page) {
  using K = ShelfDesk::Action::Kind;
  auto act = [perform = page.perform, on](ShelfDesk::Action a) {
    return [perform, on, a] {
      if (perform) perform(a, on);
    };
  };
  std::vector<std::filesystem::path> files;
  for (const auto& i : on) files.emplace_back(i.path);
  ShelfMenu menu;
  menu.push_back({"Open", act(K::open), {}});
  // "Open With" is offered for a single file, whose path decides the applications listed; the size
  // check also makes files.front() valid.
  if (on.size() == 1)
    menu.push_back({"Open With", {}, shelfOpenWithEntries(files.front(), page.desk, [perform = page.perform, on](const std::filesystem::path& app) {
                      if (perform) perform(ShelfDesk::Action::openWith(app), on);
                    }, 12)});
  menu.push_back({"Show in Finder", act(K::reveal), {}});
  menu.push_back({"Copy", act(K::copy), {}});
  menu.push_back(ShelfMenuItem::separator());
  // sendTo answers nothing when it has no row to offer, and then the group holds "Prepare to
  // Share" alone.
  if (page.sendTo)
    if (auto entry = page.sendTo(files)) menu.push_back(std::move(*entry));
  menu.push_back({"Prepare to Share", [share = page.prepareToShare, on] {
                    if (share) share(on);
                  },
                  {}});
  menu.push_back(ShelfMenuItem::separator());
  // The const reference below keeps the chosen map alive to the end of the function, also when it
  // is the empty one made on the spot.
  menu.push_back({"Compress", act(K::compress), {}});
  // The store's facts answer first; without them the file's own type.
  const auto& facts = page.shelf ? page.shelf->facts.peek() : std::map<platform::Uuid, ShelfManager::FileFacts>{};
  // One picture among the files is enough to offer "Convert to". A stored fact settles an item
  // even when it says no; the desk is asked only for items without facts.
  const bool anyPicture = std::any_of(on.begin(), on.end(), [&](const ShelfManager::Item& i) {
    if (auto f = facts.find(i.id); f != facts.end()) return f->second.isPicture;
    return page.desk && page.desk->isPicture && page.desk->isPicture(i.path);
  });
  if (anyPicture) {
    ShelfMenuItem convert{"Convert to", {}, {}};
    // One entry per format, titled with the format's raw value, and each carries its own format in
    // the action.
    for (auto format : ShelfActions::allFormats())
      convert.submenu.push_back({std::string(ShelfActions::rawValue(format)), act(ShelfDesk::Action::convert(format)), {}});
    menu.push_back(std::move(convert));
  }
  menu.push_back(ShelfMenuItem::separator());
  menu.push_back({"Move to Folder\u2026", act(K::moveToFolder), {}});
  menu.push_back({"Copy to Folder\u2026", act(K::copyToFolder), {}});
  if (page.desk && page.desk->offersAirDrop()) menu.push_back({"AirDrop", act(K::airDrop), {}});
  menu.push_back(ShelfMenuItem::separator());
  menu.push_back({"Remove", act(K::remove), {}});
  return menu;
}

namespace {

using ShelfDeskDo = std::function<void(ShelfDesk::Action, std::vector<ShelfManager::Item>)>;
using ShelfShareStart = std::shared_ptr<std::function<void(std::vector<ShelfManager::Item>)>>;

// A labelled glyph of the tool row.
View shelfToolButton(Glyph glyph, std::string label, PaletteColor ink, std::function<void()> action) {
  // The scale shrinks the whole button, so its glyph of 14 comes out at about 12.1.
  return View(IconButton{glyph, std::move(label), IconButton::Size::regular, 14, Font::medium, ink, std::move(action)})
      .scaleEffect(13.0 / 15.0);
}

// A small button of the action row.
View shelfActionButton(std::string title, std::optional<Glyph> glyph, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = HalvoButton::Kind::secondary();
  b.size = HalvoButton::Size::small;
  b.glyph = glyph;
  b.action = std::move(action);
  return View(b);
}

// The page's state and what it reads of the shelf, once a drawing, and its regions drawn
// from them, one function each.
struct ShelfScreenParts {
  // Valid only while ShelfScreen::body runs. Closures kept by the views must copy the members they
  // use and not capture `this`.
  const ShelfScreen& page;
  // Held as ids, not items, so a pick survives a change in the item's other values.
  State<std::set<platform::Uuid>> pickedState;
  State<bool> targeted;
  // True while "Clear all?" is asking; the next click on it then clears.
  State<bool> clearArmed;
  // Each arming's own disarm step, by number: no step is cancelled, so an earlier arming's
  // step also disarms a later one.
  State<std::vector<int>> disarms;
  // Counts upwards and is never reset while the state lives, so each arming gets a number of its
  // own and its step a view identity of its own.
  State<int> armings;
  // Empty when no share runs and no outcome is on show.
  State<std::optional<ShareBar>> share;
  // Set while a share runs and null otherwise, so Cancel and leaving the page find nothing to stop
  // after the run has finished.
  State<std::shared_ptr<ShareCancel>> shareCancel;
  // The page takes the keys while it shows (its shortcuts act on the picks).
  State<bool> ownsKeys;
  // Copies taken for this drawing. Handlers that must see the shelf as it is at the click read it
  // again from the manager.
  std::vector<ShelfManager::Item> items;
  std::map<platform::Uuid, ShelfManager::Picture> pictures;
  std::map<platform::Uuid, ShelfManager::FileFacts> facts;
  std::vector<std::string> evicted;
  // Picks whose item has gone are never acted on.
  std::vector<ShelfManager::Item> picked;
  ShelfDeskDo deskDo;
  // Shared by the tile menus, the action row and "Try again", so that these starts meet the same
  // guard against a second run.
  ShelfShareStart startShare;

  static ShelfScreenParts of(const ShelfScreen& page, Ctx& ctx);

  std::vector<View> gridRows() const;
  View toolRow(Ctx& ctx) const;
  std::vector<View> captureTools(Ctx& ctx) const;
  std::vector<View> disarmSteps() const;
  View pickActions() const;
  std::optional<View> shareAction(const ShareBar& bar) const;
  View screen(std::vector<View> rows, std::vector<View> below, Ctx& ctx) const;
  View withKeys(View content, const std::weak_ptr<ShelfManager>& weakShelf) const;
  View followingShelf(View content, const std::weak_ptr<ShelfManager>& weakShelf) const;
};

// Prepare to Share: a working bar, then the outcome's line and its one action.
ShelfShareStart shelfShareStarter(State<std::optional<ShareBar>> share, State<std::shared_ptr<ShareCancel>> shareCancel,
                                  State<std::set<platform::Uuid>> pickedState, std::shared_ptr<ShelfDesk> desk) {
  auto startShare = std::make_shared<std::function<void(std::vector<ShelfManager::Item>)>>();
  *startShare = [share, shareCancel, pickedState, deskRef = desk](std::vector<ShelfManager::Item> on) {
    // A run in progress, an empty list or a missing desk leaves the bar as it is. The list can be
    // empty when "Try again" finds that the files have left the shelf.
    if ((share.get() && share.get()->working) || on.empty() || !deskRef) return;
    ShareBar bar;
    bar.line = "Gathering " + countedNoun(on.size(), "file");
    bar.working = true;
    for (const auto& i : on) bar.items.push_back(i.id);
    // The bar and the cancel handle are in place before the desk is called, so a callback made
    // during that call finds both and is not overwritten by them afterwards.
    share.set(bar);
    auto cancel = std::make_shared<ShareCancel>();
    shareCancel.set(cancel);
    deskRef->prepareToShare(
        on,
        [share, shareCancel, pickedState, items = bar.items](std::optional<ShelfDesk::ShareOutcome> finished) {
          // The handle goes first, whichever way the run ended, since both the empty and the full
          // outcome pass here.
          shareCancel.set(nullptr);
          // A run that could not start has nothing to say: the bar goes.
          if (!finished) return share.set(std::nullopt);
          const auto& outcome = *finished;
          ShareBar done;
          done.line = outcome.line;
          done.failed = outcome.failed;
          done.action = outcome.action;
          done.url = outcome.url;
          // The ids move on from the working bar to the finished one, because this bar is built
          // anew and "Try again" reads them from it.
          done.items = items;
          share.set(done);
          // The picks are dropped only when something was made; after a failure they stay for
          // another try. Emptying them does not send the new outcome away, as the task on the
          // picks ignores an empty set.
          if (outcome.made) pickedState.set({});
        },
        cancel,
        [share](const std::string& line) {
          auto now = share.get();
          // Progress that arrives after the bar has gone or finished is dropped, so it cannot
          // overwrite the outcome's line.
          if (!now || !now->working) return;
          now->line = line;
          share.set(now);
        });
  };
  return startShare;
}

// Reads the states and the shelf once, so the regions of one drawing agree with each other.
// Without a shelf the page is drawn with empty lists, which leaves the add tile and the capture
// tools.
ShelfScreenParts ShelfScreenParts::of(const ShelfScreen& page, Ctx& ctx) {
  const auto& shelf = page.shelf;
  auto pickedState = ctx.state("picked", std::set<platform::Uuid>{});
  auto targeted = ctx.state("dropTargeted", false);
  auto clearArmed = ctx.state("clearArmed", false);
  auto disarms = ctx.state("disarms", std::vector<int>{});
  auto armings = ctx.state("armings", 0);
  auto share = ctx.state("share", std::optional<ShareBar>{});
  auto shareCancel = ctx.state("shareCancel", std::shared_ptr<ShareCancel>{});
  auto ownsKeys = ctx.state("ownsKeys", true);
  const auto items = shelf ? shelf->items.get() : std::vector<ShelfManager::Item>{};
  const auto& pictures = shelf ? shelf->thumbnails.get() : std::map<platform::Uuid, ShelfManager::Picture>{};
  const auto& facts = shelf ? shelf->facts.get() : std::map<platform::Uuid, ShelfManager::FileFacts>{};
  const auto evicted = shelf ? shelf->lastEvicted.get() : std::vector<std::string>{};

  // Walking the items instead of the ids gives the picks in shelf order, not in the order of the
  // clicks, and leaves out ids whose item has gone.
  std::vector<ShelfManager::Item> picked;
  for (const auto& item : items)
    if (pickedState.get().contains(item.id)) picked.push_back(item);

  // The desk may report without a message, and then nothing is said; the second argument is not
  // used here.
  auto tell = [say = page.say](std::optional<std::string> message, bool) {
    if (message && say) say(*message);
  };
  auto deskDo = [desk = page.desk, tell](ShelfDesk::Action action, std::vector<ShelfManager::Item> on) {
    if (desk) desk->perform(action, on, tell);
  };
  auto startShare = shelfShareStarter(share, shareCancel, pickedState, page.desk);
  return {page, pickedState, targeted, clearArmed, disarms, armings, share, shareCancel, ownsKeys,
          items, pictures, facts, evicted, picked, deskDo, startShare};
}

// The grid: rows of five, the add tile last.
std::vector<View> ShelfScreenParts::gridRows() const {
  // Makes one tile per item with its callbacks bound to that item, appends the add tile and cuts
  // the list into rows.
  constexpr auto kTilesPerRow = ShelfScreen::kTilesPerRow;
  ShelfTileMenuContext context{page.shelf, page.desk, deskDo,
                               [startShare = startShare](std::vector<ShelfManager::Item> on) { (*startShare)(std::move(on)); },
                               page.sendTo};
  std::vector<View> tiles;
  for (const auto& item : items) {
    const auto picture = pictures.contains(item.id) ? pictures.at(item.id) : nullptr;
    const auto fact = facts.contains(item.id) ? std::optional(facts.at(item.id)) : std::nullopt;
    const auto id = item.id;
    const bool isPicked = pickedState.get().contains(id);
    std::vector<std::string> dragged;
    // A drag from a picked tile takes the whole selection along; from an unpicked one it takes
    // that file alone and leaves the picks as they are.
    if (isPicked)
      for (const auto& p : picked) dragged.push_back(p.path);
    else
      dragged.push_back(item.path);
    auto menu = [show = page.showMenu, pickedState = pickedState, item, context] {
      if (!show) return;
      // The picks when this tile is one of them, in shelf order; else its item alone.
      std::vector<ShelfManager::Item> on;
      // The picks and the shelf are read when the menu is asked for, so files that came or went
      // since the drawing are accounted for.
      const auto picks = pickedState.get();
      if (picks.contains(item.id) && context.shelf) {
        for (const auto& i : context.shelf->items.peek())
          if (picks.contains(i.id)) on.push_back(i);
      } else {
        on.push_back(item);
      }
      show(shelfTileMenu(on, context));
    };
    auto allGone = [say = page.say](std::vector<std::string> names) {
      if (say) say(ShelfDesk::missingMessage(names));
    };
    tiles.push_back(View(ShelfScreenTile{item, picture, fact, isPicked,
                                         [pickedState = pickedState, deskDo = deskDo, item](int clicks) {
                                           // A double click opens this tile's file alone, whatever
                                           // else is picked.
                                           if (clicks >= 2) return deskDo(ShelfDesk::Action::Kind::open, {item});
                                           auto now = pickedState.get();
                                           // erase returns how many ids it removed, so this line
                                           // toggles: a picked tile is unpicked, and 0 removed
                                           // means it was not picked and is added.
                                           if (!now.erase(item.id)) now.insert(item.id);
                                           pickedState.set(std::move(now));
                                         },
                                         std::move(dragged), page.droppedOut, menu, allGone}));
  }
  tiles.push_back(addTile());
  std::vector<View> rows;
  // Seven files and the add tile make eight tiles, so rows of 5 and 3. An empty shelf still gives
  // one row, and five files push the add tile into a second row. The min keeps the last slice
  // within the list.
  for (std::size_t i = 0; i < tiles.size(); i += kTilesPerRow) {
    std::vector<View> row(tiles.begin() + i, tiles.begin() + std::min(tiles.size(), i + kTilesPerRow));
    // As tall as its tallest tile: the add tile's two lines make its row taller than one of files.
    rows.push_back(HStack(VAlign::top, ShelfScreen::kTileSpacing, std::move(row))
                       .fixedSize(false, true)
                       .id(ViewId("shelf.row." + std::to_string(i / kTilesPerRow))));
  }
  return rows;
}

// The screenshot, capture and recording buttons, and the way to bring screenshots here.
std::vector<View> ShelfScreenParts::captureTools(Ctx& ctx) const {
  // A page without the callback counts as answering no, here and for the recording state.
  const bool automatic = page.autoScreenshots && page.autoScreenshots();
  const bool recording = page.isRecording && page.isRecording();
  const PaletteColor labelInk = Palette::inkSecondary;
  std::vector<View> tools;
  // The page's own panel: a capture is not to show it.
  std::weak_ptr<NotchViewModel> recPanel = ctx.envObjectPtr<NotchViewModel>();
  // The panel closes before the capture is taken. It is held weakly because the button may outlive
  // it; with the panel gone the capture is still taken.
  auto shoot = [take = page.screenshot, recPanel](bool interactive) {
    if (auto vm = recPanel.lock()) vm->close();
    if (take) take(interactive);
  };
  tools.push_back(shelfToolButton(Glyph::screenshot,
                                  automatic ? "Take a screenshot to the Shelf. New screenshots land here too."
                                            : "Take a screenshot to the Shelf. Screenshots taken with the keys stay where "
                                              "macOS saves them.",
                                  labelInk, [shoot] { shoot(false); }));
  tools.push_back(shelfToolButton(Glyph::windows, "Capture a part of the screen to the Shelf", labelInk,
                                  [shoot] { shoot(true); }));
  auto rec = page.record;
  // Whether a recording runs is read for the drawing and asked again at the click, since it may
  // have begun or ended in between. The drawing decides glyph and label, the click decides whether
  // the panel closes.
  tools.push_back(shelfToolButton(recording ? Glyph::stop : Glyph::record,
                                  recording ? "Stop recording" : "Record the screen to the Shelf",
                                  recording ? Palette::red : labelInk,
                                  [rec, recPanel, isRec = page.isRecording] {
                                    // The panel is not to be in the recording; stopping leaves it open.
                                    if (!(isRec && isRec()))
                                      if (auto vm = recPanel.lock()) vm->close();
                                    if (rec) rec();
                                  }));
  // With automatic screenshots on there is nothing to set up, so the link is left out.
  if (!automatic) {
    // Settings' Shelf section in its window, else the notch's own settings.
    std::weak_ptr<NotchViewModel> panel = ctx.envObjectPtr<NotchViewModel>();
    // The page's own openSettings has precedence. Without it the panel is asked for a settings
    // window, and failing that it switches to its settings tab.
    auto open = page.openSettings ? page.openSettings : std::function<void()>([panel] {
      auto vm = panel.lock();
      if (!vm) return;
      if (vm->openSettingsWindow) vm->openSettingsWindow(std::string("shelf"));
      else vm->open(NotchTab::settings, false);
    });
    tools.push_back(View(LinkButton{"Bring screenshots here", std::nullopt, open}));
  }
  return tools;
}

// One still view per pending disarm step, each timing its own 3 s from when it came.
std::vector<View> ShelfScreenParts::disarmSteps() const {
  std::vector<View> steps;
  // The views are identified by step number, so adding or removing one step leaves the others'
  // timers running.
  for (int step : disarms.get())
    steps.push_back(View(EmptyView()).id(ViewId("disarm-" + std::to_string(step))).task(step, [clearArmed = clearArmed, disarms = disarms, step](TaskScope& t) {
      // Armed at 0 s, confirmed at 1 s and armed anew at 2 s: the first step fires at 3 s and
      // disarms the second arming after 1 s. That errs towards asking again, not towards clearing.
      t.after(ShelfScreen::kClearArmedSeconds, [clearArmed, disarms, step] {
        auto d = disarms.get();
        // The step removes its own number, which takes its view out of the next drawing; without
        // this the list would grow with each arming.
        std::erase(d, step);
        disarms.set(std::move(d));
        clearArmed.set(false);
      });
    }));
  return steps;
}

// The tool row: what is picked, the capture tools, Save all and a Clear all that asks twice.
View ShelfScreenParts::toolRow(Ctx& ctx) const {
  auto tools = captureTools(ctx);
  // An empty shelf has nothing to save or clear, so only the capture tools and the link remain.
  if (!items.empty()) {
    tools.push_back(View(LinkButton{"Save all", std::nullopt, [deskDo = deskDo] { deskDo(ShelfDesk::Action::Kind::saveAll, {}); }}));
    const bool armed = clearArmed.get();
    tools.push_back(View(LinkButton{armed ? "Clear all?" : "Clear all", std::nullopt,
                                    [clearArmed = clearArmed, disarms = disarms, armings = armings, deskDo = deskDo,
                                     items = items] {
                                      // The first click arms and stops there, the second clears.
                                      // The state is read at the click, not taken from `armed`, so
                                      // a disarm that came after the drawing counts.
                                      if (!clearArmed.get()) {
                                        const int step = armings.get() + 1;
                                        armings.set(step);
                                        auto d = disarms.get();
                                        d.push_back(step);
                                        disarms.set(std::move(d));
                                        return clearArmed.set(true);
                                      }
                                      // Disarmed before the clearing, so the button asks again for
                                      // files that arrive later.
                                      clearArmed.set(false);
                                      deskDo(ShelfDesk::Action::Kind::clearAll, items);
                                    }}));
  }
  // The row is 26 points high, and the vertical padding of -7 on both edges lets it take up 12 in
  // the layout. The disarm steps sit in its background because their timers need a place in the
  // view tree; they take no clicks.
  return HStack(VAlign::center, 10,
                {Text(shelfPickLabel(picked.size())).font(Font::system(12, Font::medium)).foregroundColor(Palette::inkSecondary)
                     .lineLimit(1)
                     .fixedSize(),
                 Spacer(), HStack(VAlign::center, 4, std::move(tools)).fixedSize()})
      .frame(FrameSpec{}.minHeight(26).maxHeight(26))
      .padding(Edge::vertical, -7)
      .background(ZStack(disarmSteps()).allowsHitTesting(false));
}

// The action row, on the picks.
View ShelfScreenParts::pickActions() const {
  using K = ShelfDesk::Action::Kind;
  // The picks are copied into each button's action, so a click acts on the picks this drawing
  // showed.
  std::vector<View> actions;
  if (page.desk && page.desk->offersAirDrop())
    actions.push_back(shelfActionButton("AirDrop", Glyph::airdrop, [deskDo = deskDo, picked = picked] { deskDo(K::airDrop, picked); }));
  // Needs two picks, because its point here is the single zip; one file can still be shared
  // through its tile's menu.
  actions.push_back(shelfActionButton("Prepare to Share", Glyph::zip, [startShare = startShare, picked = picked] { (*startShare)(picked); })
                        .disabled(picked.size() < 2)
                        .help("Several files become one zip, named after what is in it"));
  // This button converts straight to JPEG; the other formats are offered in the tile's "Convert
  // to" submenu.
  actions.push_back(shelfActionButton("Convert", Glyph::convert,
                           [deskDo = deskDo, picked = picked] { deskDo(ShelfDesk::Action::convert(ShelfActions::ImageFormat::jpeg), picked); }));
  actions.push_back(shelfActionButton("Reveal", Glyph::finder, [deskDo = deskDo, picked = picked] { deskDo(K::reveal, picked); }));
  actions.push_back(shelfActionButton("Remove", std::nullopt, [deskDo = deskDo, picked = picked] { deskDo(K::remove, picked); }));
  // Disabled as a whole without picks, so the row keeps its place and the page does not jump when
  // the first file is picked.
  return HStack(VAlign::center, 6, std::move(actions)).disabled(picked.empty());
}

// While a share runs or after it, its one button stands for the action row.
std::optional<View> ShelfScreenParts::shareAction(const ShareBar& bar) const {
  using A = ShelfDesk::ShareOutcome::Action;
  // Asked first: a working bar offers Cancel whatever its action says, and the other buttons
  // belong to a finished run.
  if (bar.working)
    return shelfActionButton("Cancel", std::nullopt, [shareCancel = shareCancel] {
      // The handle is looked up at the click, so a run that finished meanwhile is not cancelled.
      if (auto c = shareCancel.get()) c->cancel();
    });
  if (bar.action == A::reveal)
    return shelfActionButton("Show in Finder", std::nullopt, [deskRef = page.desk, url = bar.url] {
      if (deskRef && deskRef->reveal) deskRef->reveal({url});
    });
  if (bar.action == A::openStorage)
    return shelfActionButton("Open Storage", std::nullopt, [deskRef = page.desk] {
      if (deskRef && deskRef->openStorage) deskRef->openStorage();
    });
  if (bar.action == A::tryAgain)
    return shelfActionButton("Try again", std::nullopt, [share = share, startShare = startShare, shelfRef = page.shelf, ids = bar.items] {
      // The old outcome goes before the new run, so if no file is left to retry the bar simply
      // disappears.
      share.set(std::nullopt);
      // The ids are matched against the shelf as it is now. Files removed since the failure are
      // left out, and the order of the first run is kept: ids 3, 1 and 2 with 1 gone give 3 and 2.
      std::vector<ShelfManager::Item> again;
      if (shelfRef)
        for (const auto& id : ids)
          for (const auto& item : shelfRef->items.peek())
            if (item.id == id) again.push_back(item);
      (*startShare)(again);
    });
  return std::nullopt;
}

// The grid over the rows below it; files let go on the page land on the shelf.
View ShelfScreenParts::screen(std::vector<View> rows, std::vector<View> below, Ctx& ctx) const {
  // The closures kept by the views hold both managers weakly. A drop that arrives after either has
  // gone is refused.
  std::weak_ptr<ShelfManager> weakShelf = page.shelf;
  std::weak_ptr<ClipboardManager> weakClips = page.clipboard;
  auto perform = [weakShelf, weakClips](const DropPayload& payload, Point) {
    auto s = weakShelf.lock();
    auto c = weakClips.lock();
    return s && c && ShelfManager::takeDrop(shelfDropOf(payload), *s, *c);
  };
  const bool hot = targeted.get();
  const bool reduce = ctx.env(env::reduceMotion);
  // The content is stretched over the page and given a full rectangle as its shape, so files can
  // also be let go on the empty space beside and below the tiles.
  View content = VStack(HAlign::leading, 12,
                        {VStack(HAlign::leading, ShelfScreen::kTileSpacing, std::move(rows)),
                         VStack(HAlign::leading, 10, std::move(below))})
                     .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::topLeading()))
                     .contentShape(Shape::rect())
                     .onDrop({DropType::fileURL, DropType::image, DropType::url, DropType::plainText}, targeted.binding(), perform)
                     // The drop border stands 18 points outside the page while a drag is over it.
                     .overlay(View(Shape::roundedRect(22).strokeBorder(Palette::wash35, 1.5))
                                  .padding(-18)
                                  .opacity(hot ? 1 : 0)
                                  .allowsHitTesting(false)
                                  .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), hot));
  // The keys go on first and the tasks that follow the shelf around them, so those tasks cover the
  // whole page.
  return followingShelf(withKeys(std::move(content), weakShelf), weakShelf);
}

// Control stands for Command: Control-A picks every file, Control-O opens the picks,
// Control-Delete removes them.
View ShelfScreenParts::withKeys(View content, const std::weak_ptr<ShelfManager>& weakShelf) const {
  return content.focused(ownsKeys.binding())
      .onKeyPress([pickedState = pickedState, deskDo = deskDo, weakShelf](const KeyEvent& e) {
        // Compared for equality, so Control together with Shift or another modifier is left to
        // others. False passes the key on, true consumes it.
        if (e.modifiers != Modifier::control) return false;
        auto s = weakShelf.lock();
        if (!s) return false;
        // Gathered from the shelf at the key press, not from the drawing, so a file that has just
        // left is not acted on.
        std::vector<ShelfManager::Item> picks;
        for (const auto& item : s->items.peek())
          if (pickedState.get().contains(item.id)) picks.push_back(item);
        if (e.key == Key::character && (e.text == "a" || e.text == "A")) {
          // Replaces the picks with the ids of the items now on the shelf, which also drops ids
          // that have gone.
          std::set<platform::Uuid> all;
          for (const auto& item : s->items.peek()) all.insert(item.id);
          pickedState.set(std::move(all));
          return true;
        }
        if (e.key == Key::character && (e.text == "o" || e.text == "O")) {
          // The key counts as handled even without a pick; the desk then receives an empty list.
          deskDo(ShelfDesk::Action::Kind::open, picks);
          return true;
        }
        if (e.key == Key::backspace || e.key == Key::deleteForward) {
          deskDo(ShelfDesk::Action::Kind::remove, picks);
          return true;
        }
        return false;
      });
}

// The picks, the share bar and the eviction notice follow the shelf and the page's going.
View ShelfScreenParts::followingShelf(View content, const std::weak_ptr<ShelfManager>& weakShelf) const {
  // The ids in shelf order are the key of the first task below, so a change of pictures or facts
  // alone does not prune the picks.
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id.toString());
  auto notice = page.say;
  return content
      // The picks follow the shelf: an item that left is unpicked.
      .task(ids, [pickedState = pickedState, ids](TaskScope&) {
        auto now = pickedState.get();
        // Compared as text, because the task's key holds the ids as strings. With picks 1 and 2
        // and only 2 still present, one is erased and the state is written.
        const std::set<std::string> present(ids.begin(), ids.end());
        const auto before = now.size();
        std::erase_if(now, [&](const platform::Uuid& id) { return !present.contains(id.toString()); });
        // Nothing is written when no pick was erased, which spares a needless change of the state
        // that another task here is keyed on.
        if (now.size() != before) pickedState.set(std::move(now));
      })
      // Leaving the page stops a run still working: its zip must not land on the shelf
      // for a page no one sees.
      .onDisappear([shareCancel = shareCancel] {
        if (auto c = shareCancel.get()) c->cancel();
      })
      // New picks send a finished share bar away; a working one stays.
      .task(pickedState.get(), [share = share, picks = pickedState.get()](TaskScope&) {
        // Only a non-empty selection counts as new picks. A successful share empties them itself,
        // and its outcome must stay readable after that.
        if (!picks.empty() && share.get() && !share.get()->working) share.set(std::nullopt);
      })
      // The notice of files let go past the 40, once.
      .task(evicted, [weakShelf, evicted = evicted, notice](TaskScope&) {
        if (evicted.empty()) return;
        // The shelf's list is emptied so that the notice is not repeated; the task that follows
        // with the empty list returns at once. The names spoken come from the captured copy, which
        // the reset does not touch.
        if (auto s = weakShelf.lock()) s->lastEvicted.set({});
        if (notice) notice(shelfEvictionNotice(evicted));
      });
}

}  // namespace

View ShelfScreen::body(Ctx& ctx) const {
  const auto parts = ShelfScreenParts::of(*this, ctx);
  auto rows = parts.gridRows();
  // The rows below the grid are put together in order: the tool row, the share's line if there is
  // one, then the action row.
  std::vector<View> below{parts.toolRow(ctx)};
  View actionRow = parts.pickActions();
  if (const auto& bar = parts.share.get()) {
    static const HalvoType label = textStyle(12, HalvoType::Weight::medium);
    below.push_back(label.apply(Text(bar->line))
                        .foregroundColor(bar->failed ? Color(Palette::ink) : Color(Palette::inkSecondary))
                        .fixedSize(false, true));
    // The share's button takes the place of the pick actions, but an outcome without an action
    // leaves them usable under its line.
    if (auto action = parts.shareAction(*bar)) actionRow = std::move(*action);
  }
  below.push_back(std::move(actionRow));
  return parts.screen(std::move(rows), std::move(below), ctx);
}

}  // namespace halvo
