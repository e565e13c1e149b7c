/*
 * Draws the Cloud page from one CloudScreenBody value and turns presses into changes of a
 * CloudScreenUI state or into item acts run as tasks. The static functions near the top choose
 * what is shown and worded; body() fetches the kept state, wraps it with the body in a BodyParts,
 * and lets content() pick the view by look and pane. The info card, the open menu and the drop
 * outline are laid over that column. Views read a snapshot of the state while drawing, while
 * button actions change the live state. An act's result comes back as the notice, which
 * performTask writes into the same state.
 */
#include "cloud/screens/CloudScreenBody.hpp"

#include <algorithm>
#include <cmath>

#include "cloud/screens/CloudScreen.hpp"
#include "cloud/screens/CloudScreenControls.hpp"
#include "cloud/CloudText.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/DropFiles.hpp"
#include "pager/ScreenIntro.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// A maximum width no window reaches, so a frame given it stretches over all the room it is
// offered.
constexpr double kFull = 1e9;
constexpr PaletteColor kQuiet = Palette::hairline;

View cloudScreenBodyWords(std::string text, double size, HalvoType::Weight weight, PaletteColor ink) {
  return styledText(std::move(text), textStyle(size, weight, 1.25, 0, ink));
}

View button(std::string title, HalvoButton::Kind kind, std::optional<Glyph> glyph, std::function<void()> action) {
  return cloudSmallButton(std::move(title), kind, glyph, std::move(action));
}

// `size` is the glyph's size only; the button around it stays at the regular size whatever is
// passed.
View iconButton(Glyph glyph, double size, PaletteColor ink, std::string label, std::function<void()> action) {
  IconButton b;
  b.glyph = glyph;
  b.label = std::move(label);
  b.size = IconButton::Size::regular;
  b.glyphSize = size;
  b.weight = Font::medium;
  b.ink = ink;
  b.action = std::move(action);
  return b;
}

// Minimum and maximum height are the same, which pins the line at half a point while its width
// stretches.
View hairline() { return View(Color(Palette::fill)).frame(FrameSpec{}.maxWidth(kFull).minHeight(0.5).maxHeight(0.5)); }

// Adds a plain "s" for every count but 1, so zero takes it too and only words with a regular
// plural fit: 1 gives "1 item", 3 gives "3 items".
std::string plural(std::int64_t n, const char* word) {
  return formatCount(n) + " " + word + (n == 1 ? "" : "s");
}

// An item can lack a name; views go through here so such an item still has something to show and
// to be read aloud.
std::string displayName(const CloudShelfItem& item) { return item.name.value_or(cloudItemFallbackName(item)); }

// A search is the query trimmed of spaces and tabs of every width; the list filters by it
// trimmed of line breaks too.
std::string trimmedOf(const std::string& text, bool lineBreaksToo) {
  return std::string(lineBreaksToo ? platform::trimmed(text) : platform::trimmedOfSpaces(text));
}
// A coroutine, so it takes its arguments by value: they live in its frame while the act is
// awaited, long after the button's action that started it has returned.
platform::Task<void> performTask(std::function<platform::Task<std::optional<CloudScreenNotice>>(CloudItemAct)> run, CloudItemAct act,
                                 State<CloudScreenUI> ui) {
  std::optional<CloudScreenNotice> notice = co_await run(std::move(act));
  // An act with nothing to say leaves the notice already on the screen as it is.
  if (!notice) co_return;
  ui.modify([&](CloudScreenUI& u) { u.notice = std::move(notice); });
}

// Ends in one of three ways: a notice when the chooser could not be shown, a log line when it
// closed empty, or the chosen files handed to `keep`. The arguments are values because they are
// used after the wait.
platform::Task<void> addFilesTask(std::function<platform::Task<platform::FileChoice>()> choose,
                                  std::function<void(std::vector<std::filesystem::path>)> keep,
                                  std::function<void(const std::string&)> log, State<CloudScreenUI> ui) {
  platform::FileChoice chosen = co_await choose();
  // Tested before the empty choice, so a chooser that never showed is not logged as one closed
  // with nothing chosen.
  if (chosen.whyNotShown) {
    // Said on the notice line over the button: a press that shows nothing is no answer.
    ui.modify([](CloudScreenUI& u) { u.notice = CloudScreenNotice{CloudScreenBody::kNoChooserSentence, std::nullopt, true}; });
    co_return;
  }
  // Closing the chooser without a file is an ordinary way out: it is logged and the screen says
  // nothing.
  if (chosen.files.empty()) {
    if (log) log("Halvo Cloud: Add files closed with nothing chosen");
    co_return;
  }
  if (keep) keep(std::move(chosen.files));
}

// A screen-wide drop gives file URLs; only local files are kept.
std::vector<std::filesystem::path> droppedFiles(const DropPayload& payload) {
  // Keeps the order of the drop. A URL that yields no path is passed over, so the result can be
  // shorter than the payload, or empty.
  std::vector<std::filesystem::path> out;
  // Looked up once for the whole drop; fileURLPath gets it with each URL, as a file URL may name a
  // host.
  const std::string host = localHostName();
  for (const std::string& url : payload.fileURLs) {
    if (auto path = fileURLPath(url, host).path) out.emplace_back(*path);
  }
  return out;
}

}  // namespace

// ---- Rules ----

CloudScreenBody::Look CloudScreenBody::lookFor(bool signedIn, bool hasMe, bool listFailed, bool meFailed) {
  // The order of the tests is the rule. Being signed out wins over everything; an account answer
  // opens the list even if a request failed. Signed in with no answer, a failed listing gives
  // `list`, a failed account request alone gives `unreachable`, and no failure at all gives
  // `asking`.
  if (!signedIn) return Look::signedOut;
  if (hasMe) return Look::list;
  // Still the list look: its header note then tells how old this computer's copy is, or that
  // nothing has come yet.
  if (listFailed) return Look::list;
  if (!meFailed) return Look::asking;
  return Look::unreachable;
}

// A query of nothing but spaces is no search, so the list keeps its ordinary title, note and empty
// text.
bool CloudScreenBody::isSearching(const std::string& query) { return !trimmedOf(query, false).empty(); }

// Leaves out the item whose keep is still under way, since keepRow draws that one as progress and
// it would otherwise stand in the list twice. Once the stage is `kept` the item counts as any
// other.
std::vector<CloudShelfItem> CloudScreenBody::shownItems(const std::vector<CloudShelfItem>& items,
                                                        const std::optional<CloudKeepProgress>& keeping, const CloudScreenUI& ui,
                                                        CloudNameIndex* names) {
  // Used when the caller passes no index; it lasts for this call alone. The body passes one it
  // holds between drawings.
  CloudNameIndex once;
  const std::string query = trimmedOf(ui.query, true);
  // The list is copied only when there is an item to leave out; otherwise the caller's vector goes
  // straight to cloudKeptList.
  const bool hidden = keeping && keeping->stage != CloudKeepProgress::Stage::kept &&
                      std::any_of(items.begin(), items.end(), [&](const CloudShelfItem& i) { return i.id == keeping->itemId; });
  if (!hidden) return cloudKeptList(items, query, ui.sort, names ? *names : once);
  std::vector<CloudShelfItem> rest;
  for (const CloudShelfItem& item : items)
    if (item.id != keeping->itemId) rest.push_back(item);
  return cloudKeptList(rest, query, ui.sort, names ? *names : once);
}

std::string CloudScreenBody::listTitle(const CloudScreenUI& ui) { return isSearching(ui.query) ? "Found on this Mac" : "Kept"; }

// The first case that holds wins: failure, then selection, then the plain count, then the search
// count. A failed list therefore tells its age even while items are being picked or searched.
std::string CloudScreenBody::listNote(const std::vector<CloudShelfItem>& shown, const CloudScreenUI& ui, bool failed,
                                      std::optional<std::int64_t> answeredAt, std::string_view zone) {
  if (failed && !answeredAt) return "Nothing from Halvo Cloud yet";
  if (failed) return "This Mac's copy from " + cloudTimeText(*answeredAt, zone);
  if (ui.picked) return "Pick what to delete or get back";
  if (!isSearching(ui.query)) {
    std::int64_t files = 0;
    // An item that reports no files counts as one, so the files are never fewer than the items.
    // Two items with 0 and 3 files read "2 items · 4 files". The sum saturates instead of
    // overflowing.
    for (const auto& item : shown) files = cloudSaturatedAdd(files, std::max<std::int64_t>(item.files, 1));
    return plural(std::int64_t(shown.size()), "item") + " \u00B7 " + plural(files, "file");
  }
  if (shown.empty()) return "Nothing found";
  const auto n = std::int64_t(shown.size());
  return formatCount(n) + " kept " + (n == 1 ? "item" : "items");
}

// Last deleted first. An item without a deletion time sorts as time 0, after the dated ones, and
// the stable sort leaves equal times in the order they came in.
std::vector<CloudShelfItem> CloudScreenBody::trashOrder(const std::vector<CloudShelfItem>& items) {
  std::vector<CloudShelfItem> out;
  for (const auto& item : items)
    if (item.state == "trashed") out.push_back(item);
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudShelfItem& a, const CloudShelfItem& b) { return a.trashedAt.value_or(0) > b.trashedAt.value_or(0); });
  return out;
}

// At most three, fewer when less is kept. The empty query means no name filter is applied.
std::vector<CloudShelfItem> CloudScreenBody::biggestKept(const std::vector<CloudShelfItem>& items) {
  std::vector<CloudShelfItem> out = cloudKeptList(items, "", CloudSort::biggest);
  if (out.size() > 3) out.resize(3);
  return out;
}

std::string CloudScreenBody::infoKeptText(std::optional<std::int64_t> keptAt, std::int64_t nowMs, std::string_view zone) {
  return cloudDayWhen(keptAt, nowMs, zone).value_or("Not known");
}

std::vector<std::pair<std::string, std::string>> CloudScreenBody::infoFacts(const CloudShelfItem& item, bool onThisMac,
                                                                            std::int64_t nowMs, std::string_view zone) {
  // Passes now along with the item, and the last row compares against that same now. At exactly
  // `freesAt` the comparison is already false and the row says "at once".
  const std::int64_t freesAt = cloudFreesAt(item, nowMs);
  return {{"Size", "Counts as " + formatByteCount(item.bytes) + ", its real size"},
          {"Kept", infoKeptText(item.keptAt, nowMs, zone)},
          {"Where", onThisMac ? "On this Mac too" : "Only in Cloud"},
          {"Delete now", nowMs < freesAt ? "Would free its space " + formatDayFromEpochMs(freesAt, zone)
                                         : std::string("Would free its space at once")}};
}

std::string CloudScreenBody::infoKindLine(const CloudShelfItem& item) {
  return item.isFolder ? "Folder \u00B7 " + plural(item.files, "item") : std::string("File");
}

std::string CloudScreenBody::orderName(CloudSort sort) {
  switch (sort) {
    case CloudSort::newest: return "Newest first";
    case CloudSort::biggest: return "Biggest first";
    case CloudSort::name: return "Name";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new order is added without a name.
  return "Newest first";
}

// Walks the items rather than the picked ids, so the result has the list's order and an id drops
// out once its item is gone or no longer kept. With a and x picked and x deleted elsewhere, only a
// is returned. No selection gives an empty list.
std::vector<CloudShelfItem> CloudScreenBody::pickedItems(const std::vector<CloudShelfItem>& items, const CloudScreenUI& ui) {
  std::vector<CloudShelfItem> out;
  if (!ui.picked) return out;
  for (const auto& item : items)
    if (item.state == "kept" && ui.picked->contains(item.id)) out.push_back(item);
  return out;
}

// ---- The view ----

namespace {

// Where the rows' more buttons, the order button and the body itself lie on the screen.
struct CloudMenuPlaces {
  // By item id, written by each row's more button when it is laid out. openRowMenu draws nothing
  // for an id without an entry.
  std::map<std::string, Rect> buttons;
  Rect order;
  // Its top-left corner is what menuPlace subtracts to turn screen positions into the body's own
  // space, and its width bounds the menu.
  Rect body;
  std::optional<Point> pressedAt;  // in the window, where the press that opened the open menu was
};

// The one menu open on the body: none, the order menu, or a row's ("row:" + its id). Kept
// apart from `asking`, so a menu opened over a row leaves an ask in place open.
constexpr std::string_view kCloudOrderMenu = "order";
// Keeps item ids apart from the order menu's name in the one shared string: even an item whose id
// were "order" is stored as "row:order".
constexpr std::string_view kCloudRowMenuPrefix = "row:";

// One kept row, built when the list shows it.
struct CloudKeptRowView {
  // A reduced copy of the body, made by leanForRows and shared by the rows of one drawing, so a
  // row built later still has what it reads.
  std::shared_ptr<const CloudScreenBody> lean;
  State<CloudScreenUI> ui;
  State<std::string> openMenu;
  std::shared_ptr<CloudMenuPlaces> menuPlaces;
  // The filtered and sorted list of that same drawing. It is const, so `at` goes on naming the
  // same item for as long as the row exists.
  std::shared_ptr<const std::vector<CloudShelfItem>> listed;
  // Index into `listed`; it must be below its size, as the row's body does not check it.
  std::size_t at = 0;
  View body(Ctx&) const;
};

// The body, its state handles and the pieces that draw them. Button actions capture a copy of the
// whole struct, which is cheap because the state is held by handle and the body by reference. The
// copies still read the same body object, so it has to live as long as they can be used.
struct BodyParts {
  const CloudScreenBody& b;
  State<CloudScreenUI> ui;
  State<std::string> openMenu;
  std::shared_ptr<CloudMenuPlaces> menuPlaces;
  // Null when a kept row is being drawn: a row filters nothing, only keptList uses the index.
  std::shared_ptr<CloudNameIndex> names;
  CodesKeyboard keyboard;

  // Starts the act as a task on the loop and returns at once; what the act has to say arrives
  // later as the notice. Without an act handler or a loop the press does nothing.
  void perform(CloudItemAct act) const {
    if (!b.itemAct || !b.loop) return;
    platform::spawn(*b.loop, performTask(b.itemAct, std::move(act), ui));
  }
  // Only builds the act; perform starts it. Views build their acts while drawing, so a press acts
  // on the items as they were when the button was drawn.
  CloudItemAct acts(CloudItemAct::Case kind, std::vector<CloudShelfItem> items) const {
    CloudItemAct a;
    a.kind = kind;
    a.items = std::move(items);
    return a;
  }
  // Without a lookup every item counts as not on this computer, so rows offer Get back rather than
  // Show in Finder.
  bool hereOf(const std::string& id) const { return b.here && b.here(id); }

  View bannerView(const CloudBanner& banner) const { return CloudBannerView{banner, false, b.act, b.log}; }

  View askingLine() const {
    return cloudScreenBodyWords("Asking Halvo Cloud for your storage and what you keep\u2026", 12.5, HalvoType::Weight::regular, Palette::inkSecondary)
        .frame(FrameSpec{}.maxWidth(kFull).minHeight(80));
  }

  // Drawn for an empty kept list, and also by storagePane when there are no storage figures to
  // show.
  View emptyKept() const {
    return VStack(HAlign::center, 6,
                  {glyphs::view(Glyph::cloud, 21, Font::medium, 24).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                   cloudScreenBodyWords("Nothing kept yet", 13, HalvoType::Weight::semibold, Palette::ink),
                   cloudScreenBodyWords("Drag files here or press Add files, then get them back on any Mac. Names and contents are encrypted on "
                         "this Mac; the server sees sizes and dates, never names.",
                         12, HalvoType::Weight::regular, Palette::inkSecondary)
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true)
                       .frame(FrameSpec{}.maxWidth(420))})
        .padding(EdgeInsets{18, 0, 18, 0})
        .frame(FrameSpec{}.maxWidth(kFull));
  }

  // Draws nothing until the account has answered and a storage summary can be made from it. The
  // whole card is one button that opens the storage pane.
  View storageCard() const {
    if (!b.me) return EmptyView();
    auto storage = cloudStorageSummary(*b.me);
    if (!storage) return EmptyView();
    std::vector<View> column{cloudScreenBodyWords(storage->key, 12, HalvoType::Weight::medium, Palette::ink).lineLimit(1),
                             View(CloudStorageBar{*storage, CloudMeterStyle::panel, 12})};
    // The reading meter is optional; without a reading summary the card shows storage alone.
    if (auto reading = cloudReadAllowanceSummary(*b.me, b.zone)) column.push_back(View(CloudReadMeter{*reading, CloudMeterStyle::panel}));
    auto u = ui;
    View face = HStack(VAlign::center, 10,
                       {VStack(HAlign::leading, 6, std::move(column)).layoutPriority(1),
                        glyphs::view(Glyph::chevronRight, 10, Font::semibold, 12)
                            .foregroundColor(Palette::inkTertiary)
                            .accessibilityHidden(true)})
                    .padding(12)
                    .background(Shape::roundedRect(12).fill(kQuiet))
                    .contentShape(Shape::roundedRect(12));
    return Button(std::move(face), [u] {
             u.modify([](CloudScreenUI& s) {
               s.pane = CloudScreenUI::Pane::storage;
               // Selection and an open question belong to the kept list, so both end here instead
               // of waiting for the way back.
               s.picked.reset();
               s.asking.reset();
             });
           })
        .buttonStyle(PressStyle{0.94})
        .accessibilityLabel("Storage and this month's reading");
  }

  View toolbar() const {
    const CloudScreenUI now = ui.get();
    auto u = ui;
    CloudSearchField field;
    // Reads and writes the live state at each call, not the `now` snapshot taken for this drawing,
    // so the field always edits the current query.
    field.query = Binding<std::string>([u] { return u.get().query; },
                                       [u](std::string q) { u.modify([&](CloudScreenUI& s) { s.query = std::move(q); }); });
    field.placeholder = "Search, on this Mac";
    // No search while items are picked, so the list under a selection does not change from typing.
    field.disabled = now.picked.has_value();
    // A notch opened by hover does not have the keyboard: the field asks for it.
    field.hasIt = keyboard.hasIt;
    field.take = keyboard.take;
    View search = View(std::move(field)).layoutPriority(1);
    auto menu = openMenu;
    auto places = menuPlaces;
    View orderFace = kitChip(HStack(VAlign::center, 4,
                                    {cloudScreenBodyWords(CloudScreenBody::orderName(now.sort), 12, HalvoType::Weight::medium, Palette::ink).lineLimit(1).fixedSize(),
                                     glyphs::view(Glyph::chevronDown, 9, Font::semibold, 10).accessibilityHidden(true)}),
                             ChipStyle{28, 10, 10, std::nullopt}, kQuiet)
                         .contentShape(Shape::capsule());
    // The menu opens where the pointer pressed (under the button when the keyboard did).
    View order = Button(std::move(orderFace),
                        [menu, places](const PressLocation& at) {
                          // Stored before the menu opens, because menuPlace reads it when the menu
                          // is drawn. It replaces any earlier press, so one without a position
                          // clears the old place and the menu falls back to the button.
                          if (places) places->pressedAt = at.inWindow;
                          // A second press on the button closes its menu again. An open row menu
                          // is replaced, as the one string can name only one.
                          menu.set(menu.get() == kCloudOrderMenu ? std::string() : std::string(kCloudOrderMenu));
                        })
                     .buttonStyle(PressStyle{0.94})
                     .accessibilityLabel("Order: " + CloudScreenBody::orderName(now.sort))
                     .onFrame([places](Rect global) {
                       if (places) places->order = global;
                     });
    // Done can be pressed at any time, so a selection can be left even if the list fails
    // meanwhile. Select needs an account answer without a hold and a list that did not fail.
    const bool selecting = now.picked.has_value();
    View select = button(selecting ? "Done" : "Select", HalvoButton::Kind::secondary(), std::nullopt, [u] {
                    u.modify([](CloudScreenUI& s) {
                      // An empty set and no set mean different things: the empty set is selection
                      // mode with nothing picked yet, none is the ordinary list.
                      if (s.picked) s.picked.reset();
                      else s.picked = std::set<std::string>{};
                      s.asking.reset();
                    });
                  }).disabled(!selecting && (!b.me || b.me->hold || b.failed));
    return HStack(VAlign::center, 8, {std::move(search), std::move(order), std::move(select)});
  }

  // A menu's place in the body's space: its top-left at the press, or under `button` when
  // the keyboard pressed it; kept inside the body, as a menu that would run off the
  // screen's edge moves in.
  Point menuPlace(const Rect& button, const Size& size, bool underRightEdge) const {
    const Rect body = menuPlaces->body;
    // The place under the button. With the body at (20, 100), a button from x 300 to 320 ending at
    // y 140 and a menu 160 wide aligned to the right edge, x is 320 - 160 - 20 = 140 and y is 140
    // + 2 - 100 = 42.
    double x = (underRightEdge ? button.maxX() - size.width : button.minX()) - body.minX(), y = button.maxY() + 2 - body.minY();
    // A pointer press overrides both coordinates; the button's place then plays no part.
    if (const auto& p = menuPlaces->pressedAt) {
      x = p->x - body.minX();
      y = p->y - body.minY();
    }
    // In a body 440 wide, a press at x 400 moves a menu of width 160 back to 280. The lower bound
    // is applied last, so a menu wider than the body starts at its left edge instead of at a
    // negative x.
    x = std::max(0.0, std::min(x, body.width() - size.width));
    return {x, y};
  }

  // The open order menu, laid over the whole body like a row's.
  std::optional<View> openOrderMenu() const {
    const CloudScreenUI now = ui.get();
    // body() only posts the closing of a menu when the kept list is left, so for that one drawing
    // the string can still name it. Testing look and pane here keeps the menu off the other panes.
    if (b.look != CloudScreenBody::Look::list || now.pane != CloudScreenUI::Pane::kept || openMenu.get() != kCloudOrderMenu ||
        !menuPlaces)
      return std::nullopt;
    // The single source of the menu's order: titles, checkmark and the chosen index all refer to
    // it, and the action captures a copy.
    const std::vector<CloudSort> sorts{CloudSort::newest, CloudSort::biggest, CloudSort::name};
    std::vector<std::string> titles;
    // Stays -1, no checkmark, if the current order is not among those offered.
    int checked = -1;
    for (std::size_t i = 0; i < sorts.size(); ++i) {
      titles.push_back(CloudScreenBody::orderName(sorts[i]));
      if (sorts[i] == now.sort) checked = int(i);
    }
    // The menu's own size, not its button's: "Biggest first" is wider than "Name".
    const Size size = popUpMenuSize(titles);
    const Point at = menuPlace(menuPlaces->order, size, false);
    auto u = ui;
    auto menu = openMenu;
    return View(PopUpMenuView{titles, checked, -1, [u, menu, sorts](int i) {
                                // The menu closes whatever was chosen. An index outside the list,
                                // such as a negative one, does no more than that.
                                menu.set(std::string());
                                if (i < 0 || std::size_t(i) >= sorts.size()) return;
                                u.modify([&](CloudScreenUI& s) { s.sort = sorts[std::size_t(i)]; });
                              }})
        .frame(size.width, size.height)
        .offset(at.x, at.y);
  }

  View getBackLine(const CloudShelfItem& item, const CloudGetBackCenter::State& state) const {
    using S = CloudGetBackCenter::State::Case;
    // A running download needs no line of its own: keptRow already shows it in the sub-line and as
    // the ring round the icon.
    if (state.kind == S::going) return EmptyView();
    const CloudItemAct show = acts(CloudItemAct::Case::show, {item});
    const BodyParts self = *this;
    if (state.kind == S::done) {
      // The place comes from `places` when it is wired, so the sentence names the folder that was
      // used; Downloads is the wording without it.
      const std::string where = b.places ? b.places(item.id).inWords : std::string("in Downloads");
      return noticeLine(Glyph::check, displayName(item) + " is back on this Mac, " + where + ".", Palette::green, "Show in Finder",
                        [self, show] { self.perform(show); });
    }
    // Any other state has a line only if it carries a failure.
    if (!state.failure) return EmptyView();
    CloudItemAct fix = acts(CloudItemAct::Case::getBackFailure, {item});
    // The failure travels with the act, so whoever runs it knows what went wrong, and the same
    // failure supplies the sentence and the button's title.
    fix.failure = state.failure;
    return noticeLine(Glyph::cloudWarn, state.failure->sentence, Palette::orange, state.failure->actionTitle,
                      [self, fix] { self.perform(fix); });
  }

  View noticeLine(Glyph glyph, const std::string& sentence, PaletteColor tint, const std::string& actionTitle,
                  std::function<void()> action) const {
    CloudLine line{glyph, sentence, tint, std::nullopt};
    // The button appears only with both a title and an action. notice() relies on this by passing
    // an empty title when there is nothing to undo.
    if (!actionTitle.empty() && action) line.action = std::make_pair(actionTitle, std::move(action));
    return View(std::move(line)).frame(FrameSpec{}.maxWidth(kFull));
  }

  // A question drawn in the list itself. Backing out only clears `asking`; `confirm` gets no such
  // help, so each caller clears it before starting its act.
  View askInPlace(const std::string& title, const std::string& sentence, const std::string& yes, std::optional<Glyph> glyph,
                  std::function<void()> confirm) const {
    auto u = ui;
    return CloudAskInPlace{title, sentence, yes, glyph, [u] { u.modify([](CloudScreenUI& s) { s.asking.reset(); }); }, std::move(confirm)};
  }

  // Builds one row as a column: the line with face and buttons, then the delete question if this
  // item is being asked about, then the get-back line if there is a state for it. It runs inside
  // CloudKeptRowView too, so it may read only what leanForRows copies.
  View keptRow(const CloudShelfItem& item) const {
    const CloudScreenUI now = ui.get();
    const bool here = hereOf(item.id);
    std::optional<CloudGetBackCenter::State> state;
    if (auto it = b.gettingBack.find(item.id); it != b.gettingBack.end()) state = it->second;
    const bool going = state && state->kind == CloudGetBackCenter::State::Case::going;
    const bool selecting = now.picked.has_value();
    const std::string name = displayName(item);
    auto u = ui;
    const std::string id = item.id;
    // Decides by the state at the moment of the press, not at drawing. In selection mode it
    // toggles the item; otherwise it opens the info card and drops any open question, whichever
    // row that belongs to.
    auto tap = [u, id] {
      u.modify([&](CloudScreenUI& s) {
        if (s.picked) {
          if (s.picked->contains(id)) s.picked->erase(id);
          else s.picked->insert(id);
          return;
        }
        s.info = id;
        s.asking.reset();
      });
    };
    std::string detail = cloudItemSubLine(item, b.nowMs, b.zone);
    if (going) {
      // The sub-line turns into progress for as long as the download runs, naming the folder it
      // goes to.
      const std::string to = b.places ? b.places(item.id).to : std::string("Downloads");
      detail = "Downloading " + formatBytesOfTotal(state->done, state->total) + " to " + to;
    }
    View icon = View(CloudItemIcon{item.isFolder, 32});
    if (going) {
      // 30 of 120 bytes gives 0.25, a quarter of the ring. A total below 1 gives 0 instead of a
      // division by zero, and a count that runs past the total stays at a full ring.
      const double fraction = std::clamp(state->total < 1 ? 0.0 : double(state->done) / double(state->total), 0.0, 1.0);
      icon = icon.overlay(Shape::circle()
                              .trim(0, fraction)
                              .stroke(Palette::blue, StrokeStyle{2.2, LineCap::round, LineJoin::miter, 10, {}})
                              .rotationEffect(Angle{-M_PI / 2})
                              .frame(38, 38));
    }
    View face = HStack(VAlign::center, 10,
                       {icon,
                        VStack(HAlign::leading, 2,
                               {View(CloudMarkedName{name, now.query, !item.name.has_value()}),
                                styledText(detail, textStyle(11, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)).lineLimit(1)})
                            .layoutPriority(1),
                        Spacer(), View(CloudWhereChip{here})})
                    .frame(FrameSpec{}.maxWidth(kFull).minHeight(48).maxHeight(48))
                    .contentShape(Shape::rect());
    // A row can be dragged only if its item is kept, has a real name and is not downloading, the
    // account is ready and nothing is being selected. `live` must be set, since the drag source is
    // handed it. In every other case the row is a plain button with the same tap.
    const bool draggable = b.dragOut && accountReady() && !selecting && item.state == "kept" && item.name.has_value() && !going && b.live;
    View rowButton = draggable ? View(CloudDragOutSource{item, tap, b.live, face}) : Button(face, tap).buttonStyle(PressStyle{0.94});
    rowButton = rowButton.id("cloud.row." + item.id).accessibilityLabel(name).layoutPriority(1);
    std::vector<View> line{std::move(rowButton)};
    const BodyParts self = *this;
    // In selection mode the pick mark takes the place of all the row's buttons, so a press on the
    // row can only pick.
    if (selecting) {
      line.push_back(View(CloudPick{now.picked->contains(item.id)}));
    } else {
      // A row offers either Show in Finder or Get back, never both. Get back is disabled while
      // this item is downloading, so the row cannot start a second download.
      if (here) {
        const CloudItemAct show = acts(CloudItemAct::Case::show, {item});
        line.push_back(iconButton(Glyph::finder, 15, Palette::inkSecondary, "Show " + name + " in Finder", [self, show] { self.perform(show); }));
      } else {
        const CloudItemAct back = acts(CloudItemAct::Case::getBack, {item});
        line.push_back(iconButton(Glyph::downloadCircle, 15, Palette::inkSecondary, "Get back " + name, [self, back] { self.perform(back); })
                           .disabled(!accountReady() || going));
      }
      // Links are for a single file: folders and items of several files get no button, nor does
      // any item when sharing is not wired.
      if (b.share && item.state == "kept" && !item.isFolder && item.files == 1) {
        auto share = b.share;
        const CloudShelfItem of = item;
        line.push_back(Button(cloudShareLinkLabel(), [share, of] { share(of); })
                           .buttonStyle(PressStyle{0.94})
                           .accessibilityLabel("Share a link to " + name));
      }
      // The row's menu opens where the pointer pressed, laid over the whole body so the
      // list's scrolling never clips it.
      auto rowMenu = openMenu;
      auto placesNow = menuPlaces;
      IconButton more;
      more.glyph = Glyph::more;
      more.label = "More for " + name;
      more.glyphSize = 15;
      more.weight = Font::medium;
      more.ink = Palette::inkSecondary;
      // The place goes in before the menu opens, as with the order button. Setting the string also
      // closes the menu of any other row.
      more.pressedAt = [rowMenu, placesNow, id](const PressLocation& at) {
        if (placesNow) placesNow->pressedAt = at.inWindow;
        rowMenu.set(std::string(kCloudRowMenuPrefix) + id);
      };
      line.push_back(View(more).onFrame([placesNow, id](Rect global) {
        if (placesNow) placesNow->buttons[id] = global;
      }));
    }
    std::vector<View> column{HStack(VAlign::center, 10, std::move(line))};
    if (now.asking == item.id) {
      // Counted from the time of this drawing, as if the item were deleted now; it is a date for
      // the sentence and is not passed to the act.
      const std::string day = formatDayFromEpochMs(b.nowMs + kCloudRecentlyDeletedMilliseconds, b.zone);
      const CloudItemAct trash = acts(CloudItemAct::Case::trash, {item});
      column.push_back(askInPlace("Delete " + name + "?",
                                  "It waits in Recently deleted until " + day +
                                      ", where you can put it back, and counts toward storage until then. " +
                                      (here ? "The copy on this Mac stays where it is." : "It's only in Cloud, so after that it's gone."),
                                  "Delete", std::nullopt, [u, self, trash] {
                                    // The question goes at once, before the act is started, so it
                                    // cannot be confirmed a second time while the act runs.
                                    u.modify([](CloudScreenUI& s) { s.asking.reset(); });
                                    self.perform(trash);
                                  }));
    }
    // Adds nothing visible while the download is going, as getBackLine then returns an empty view.
    if (state) column.push_back(getBackLine(item, *state));
    return VStack(HAlign::center, std::nullopt, std::move(column));
  }

  // The open row menu, placed at the press in the body's space (under its button when the
  // keyboard pressed it): show or get back, Info, Delete….
  std::optional<View> openRowMenu() const {
    const CloudScreenUI now = ui.get();
    const std::string open = openMenu.get();
    if (b.look != CloudScreenBody::Look::list || now.pane != CloudScreenUI::Pane::kept || !open.starts_with(kCloudRowMenuPrefix) ||
        !menuPlaces)
      return std::nullopt;
    const std::string id = open.substr(kCloudRowMenuPrefix.size());
    // Points into the body's items and is used only during this call; the menu's actions capture
    // copies of the item or its id.
    const CloudShelfItem* item = nullptr;
    for (const auto& i : b.items)
      if (i.id == id) item = &i;
    auto at = menuPlaces->buttons.find(id);
    // No menu if the item has left the list, or if its more button has not been laid out yet and
    // there is no place to put it.
    if (!item || at == menuPlaces->buttons.end()) return std::nullopt;
    const bool here = hereOf(id);
    const bool ready = accountReady();
    const BodyParts self = *this;
    auto u = ui;
    std::vector<std::string> titles;
    // Grows in step with `titles`: the index the menu reports picks the action, so each title
    // needs its action pushed at the same position. For an item on this computer with the account
    // ready, 0 shows it, 1 opens Info and 2 asks about deleting.
    std::vector<std::function<void()>> runs;
    if (here) {
      const CloudItemAct show = acts(CloudItemAct::Case::show, {*item});
      titles.push_back("Show in Finder");
      runs.push_back([self, show] { self.perform(show); });
    } else if (ready) {
      // Neither on this computer nor with a ready account, an item's menu holds Info alone.
      const CloudItemAct back = acts(CloudItemAct::Case::getBack, {*item});
      titles.push_back("Get back");
      runs.push_back([self, back] { self.perform(back); });
    }
    titles.push_back("Info");
    runs.push_back([u, id] { u.modify([&](CloudScreenUI& s) { s.info = id; }); });
    // A line parts Delete… from the rest.
    std::vector<bool> separatorAfter(titles.size(), false);
    if (ready) {
      // Marks the entry before Delete…, so there is a line only when Delete… follows it. With
      // three titles the marks are false, true, false, one for each title.
      separatorAfter.back() = true;
      titles.push_back("Delete\u2026");
      separatorAfter.push_back(false);
      // Opens the question in the row; nothing is deleted from the menu itself.
      runs.push_back([u, id] { u.modify([&](CloudScreenUI& s) { s.asking = id; }); });
    }
    PopUpMenuRequest request;
    request.titles = titles;
    request.separatorAfter = separatorAfter;
    // Measured from the request with its separators, so the frame has room for the parting line as
    // well as the titles.
    const Size size = popUpMenuSize(request);
    const Point place = menuPlace(at->second, size, true);
    auto menu = openMenu;
    return View(PopUpMenuView{titles, -1, -1,
                              [menu, runs](int i) {
                                // Closed first, then the action runs, so a menu is not left over
                                // whatever the action opens.
                                menu.set(std::string());
                                if (i >= 0 && std::size_t(i) < runs.size()) runs[std::size_t(i)]();
                              },
                              {}, {}, {}, separatorAfter})
        .frame(size.width, size.height)
        .offset(place.x, place.y);
  }

  View keepRow(const CloudKeepProgress& progress) const {
    // The same 48 points as a kept row, so the list does not shift when the progress row gives way
    // to the item's own.
    return View(CloudKeepRow{progress, b.waiting, 32, 12.5, b.stop}).frame(FrameSpec{}.maxWidth(kFull).minHeight(48).maxHeight(48));
  }

  // Header first, then one of three bodies: the text for a search without results, the text for an
  // empty list, or the scrolling rows.
  View keptList() const {
    const CloudScreenUI now = ui.get();
    // One list the rows share, each row its place in it.
    const auto listed = std::make_shared<const std::vector<CloudShelfItem>>(CloudScreenBody::shownItems(b.items, b.keeping, now, names.get()));
    const std::vector<CloudShelfItem>& shown = *listed;
    const bool searching = CloudScreenBody::isSearching(now.query);
    View header = HStack(VAlign::firstTextBaseline, 8,
                         {cloudScreenBodyWords(CloudScreenBody::listTitle(now), 13, HalvoType::Weight::semibold, Palette::ink),
                          cloudScreenBodyWords(CloudScreenBody::listNote(shown, now, b.failed, b.answeredAt, b.zone), 11.5, HalvoType::Weight::regular,
                                Palette::inkTertiary)
                              .lineLimit(1),
                          Spacer()});
    // The keep to show as a row, if there is one; it is judged against the whole list and not the
    // filtered one.
    const auto keepDue = cloudVisibleKeep(b.keeping, b.items);
    std::vector<View> out{std::move(header)};
    // A search that finds nothing says so even while a keep is running.
    if (shown.empty() && searching) {
      out.push_back(VStack(HAlign::center, 6,
                           {glyphs::view(Glyph::search, 15, Font::medium, 22).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                            cloudScreenBodyWords("Nothing called \u201C" + trimmedOf(now.query, false) + "\u201D", 13, HalvoType::Weight::semibold,
                                  Palette::ink),
                            cloudScreenBodyWords("Search looks at every name you keep, here on this Mac.", 11.5, HalvoType::Weight::regular,
                                  Palette::inkSecondary)})
                        .padding(EdgeInsets{16, 0, 16, 0})
                        .frame(FrameSpec{}.maxWidth(kFull)));
      return VStack(HAlign::leading, 8, std::move(out));
    }
    // A keep under way is content enough: the "Nothing kept yet" text waits until there is neither
    // an item nor a keep.
    if (shown.empty() && !keepDue) {
      out.push_back(emptyKept());
      return VStack(HAlign::leading, 8, std::move(out));
    }
    std::vector<View> rows;
    // The keep row is no search result, so it is left out while a query filters the list.
    if (keepDue && !searching) rows.push_back(keepRow(*keepDue));
    // Each row is built only once the list shows it: a keystroke over thousands of items
    // makes their rows, not their lines and buttons.
    auto lean = leanForRows();
    // The id is made from the item, not from its position, so a row keeps its identity when
    // sorting or filtering moves it.
    for (std::size_t at = 0; at < shown.size(); ++at)
      rows.push_back(View(CloudKeptRowView{lean, ui, openMenu, menuPlaces, listed, at}).id("cloud.kept." + shown[at].id));
    // At 48 points each and 2 apart, five rows take 248 and six take 298, so the list begins to
    // scroll at the sixth.
    out.push_back(ScrollView(ListRows(HAlign::leading, 2, std::move(rows))).frame(FrameSpec{}.maxHeight(288)));
    return VStack(HAlign::leading, 8, std::move(out));
  }

  View notice() const {
    const auto n = ui.get().notice;
    if (!n) return EmptyView();
    std::function<void()> undo;
    if (n->undo) {
      const CloudItemAct again = acts(CloudItemAct::Case::undo, *n->undo);
      const BodyParts self = *this;
      auto u = ui;
      undo = [u, self, again] {
        // Cleared before the act starts, so the sentence the undo itself leaves is not wiped, and
        // the same undo cannot be pressed twice.
        u.modify([](CloudScreenUI& s) { s.notice.reset(); });
        self.perform(again);
      };
    }
    return noticeLine(n->warn ? Glyph::cloudWarn : Glyph::check, n->sentence, n->warn ? Palette::orange : Palette::inkSecondary,
                      n->undo ? "Undo" : "", undo);
  }

  // Two footers in one place: the actions on the selection while items are picked, otherwise the
  // way to Recently deleted with Add files and Download everything.
  View keptBar() const {
    const CloudScreenUI now = ui.get();
    auto u = ui;
    const BodyParts self = *this;
    std::vector<View> row;
    if (now.picked) {
      const std::vector<CloudShelfItem> picked = CloudScreenBody::pickedItems(b.items, now);
      // Get back concerns only the items missing on this computer, while Delete takes all that are
      // picked. With three picked and one already here, it fetches two and the other button reads
      // "Delete 3 items". If all are here, Get back is disabled.
      std::vector<CloudShelfItem> notHere;
      for (const auto& item : picked)
        if (!hereOf(item.id)) notHere.push_back(item);
      row.push_back(styledText(cloudPickedSummary(picked), HalvoType::detail).lineLimit(1));
      row.push_back(Spacer());
      const CloudItemAct back = acts(CloudItemAct::Case::getBack, notHere);
      row.push_back(button("Get back", HalvoButton::Kind::secondary(), Glyph::downloadCircle, [u, self, back] {
                      // Selection mode ends with the press, so the rows are back to show the
                      // downloads' progress.
                      u.modify([](CloudScreenUI& s) { s.picked.reset(); });
                      self.perform(back);
                    }).disabled(!accountReady() || notHere.empty()));
      const CloudItemAct trash = acts(CloudItemAct::Case::trash, picked);
      const std::string title = picked.size() < 2 ? std::string("Delete") : "Delete " + std::to_string(picked.size()) + " items";
      // A single picked item is not deleted by the button: its id goes into `asking` and the
      // question opens in its row, as from the row's menu. Two or more have no one row to ask in
      // and go to the act directly.
      const std::optional<std::string> only = picked.size() == 1 ? std::optional<std::string>(picked.front().id) : std::nullopt;
      row.push_back(button(title, HalvoButton::Kind::primary(), std::nullopt, [u, self, trash, only] {
                      u.modify([&](CloudScreenUI& s) {
                        s.picked.reset();
                        if (only) s.asking = *only;
                      });
                      if (!only) self.perform(trash);
                    }).disabled(picked.empty() || !accountReady()));
    } else {
      View entry = HStack(VAlign::center, 8,
                          {glyphs::view(Glyph::trash, 9.1, Font::medium, 13).foregroundColor(Palette::inkSecondary).accessibilityHidden(true),
                           styledText("Recently deleted", textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::ink)).lineLimit(1).fixedSize(),
                           // The summary gives way before the footer's buttons do.
                           styledText(cloudTrashSummary(b.items), textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)).lineLimit(1)})
                       .contentShape(Shape::rect());
      row.push_back(Button(std::move(entry), [u] {
                      u.modify([](CloudScreenUI& s) {
                        s.pane = CloudScreenUI::Pane::trash;
                        // Both panes show their question by the same `asking` id, but the trash
                        // pane's is about deleting for good. Cleared here, a question from the
                        // kept list cannot turn into that one.
                        s.asking.reset();
                        s.notice.reset();
                      });
                    })
                        .buttonStyle(PressStyle{0.94})
                        .accessibilityLabel("Recently deleted")
                        .layoutPriority(1));
      row.push_back(Spacer());
      // All three are needed to start the task; `keep` may be missing, as addFilesTask checks it.
      if (b.me && b.chooseFiles && b.loop) {
        auto choose = b.chooseFiles;
        auto keep = b.keep;
        auto log = b.log;
        platform::RunLoop* loop = b.loop;
        row.push_back(button("Add files", HalvoButton::Kind::secondary(), Glyph::plus,
                             [choose, keep, log, loop, u] { platform::spawn(*loop, addFilesTask(choose, keep, log, u)); }));
      }
      // Download everything is also offered without an account answer, as long as the list at hand
      // holds a kept item.
      const bool anyKept = std::any_of(b.items.begin(), b.items.end(), [](const CloudShelfItem& i) { return i.state == "kept"; });
      if (b.me || anyKept) {
        auto act = b.act;
        row.push_back(button("Download everything", HalvoButton::Kind::secondary(), Glyph::downloadCircle, [act] {
          // The button shows even when no handler is wired; the press then does nothing.
          if (!act) return;
          CloudBanner::Act everything;
          everything.kind = CloudBanner::Act::Case::account;
          everything.account = CloudLockedDrop::Action::exportAll;
          act(everything);
        }));
      }
    }
    return VStack(HAlign::leading, 8, {hairline(), HStack(VAlign::center, 8, std::move(row))});
  }

  View paneHeader(const std::string& title) const {
    auto u = ui;
    View back = Button(HStack(VAlign::center, 4,
                              {glyphs::view(Glyph::chevronLeft, 10, Font::semibold, 12).accessibilityHidden(true),
                               cloudScreenBodyWords("Cloud", 12, HalvoType::Weight::medium, Palette::inkSecondary)})
                           .contentShape(Shape::rect()),
                       [u] { u.set(u.get().backToKept()); })
                    .buttonStyle(PressStyle{0.94})
                    .accessibilityLabel("Cloud");
    return HStack(VAlign::center, 10, {back, cloudScreenBodyWords(title, 14, HalvoType::Weight::semibold, Palette::ink), Spacer()});
  }

  View trashPane() const {
    const std::vector<CloudShelfItem> trashed = CloudScreenBody::trashOrder(b.items);
    // The sum over all deleted items, shown as what they still take up in storage.
    const std::int64_t total = cloudBytesTotal(trashed);
    const CloudScreenUI now = ui.get();
    auto u = ui;
    const BodyParts self = *this;
    std::vector<View> column;
    column.push_back(HStack(VAlign::top, 8,
                            {glyphs::view(Glyph::clock, 9.8, Font::medium, 14).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                             styledText("Deleted items wait here 30 days and count toward storage until they leave. Delete now removes one for "
                                       "good, and its space frees 30 days after it was kept, at the earliest. Each row says when.", textStyle(11.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))
                                 .fixedSize(false, true)
                                 .layoutPriority(1)})
                         .padding(12)
                         .frame(FrameSpec{}.maxWidth(kFull).alignment(Alignment::leading()))
                         .background(Shape::roundedRect(12).fill(kQuiet)));
    std::vector<View> count{styledText(trashed.empty() ? std::string("Empty") : plural(std::int64_t(trashed.size()), "item"), textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::ink))};
    if (!trashed.empty())
      count.push_back(styledText(formatByteCount(total) + ", counted in your storage", textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)));
    count.push_back(Spacer());
    column.push_back(HStack(VAlign::firstTextBaseline, 8, std::move(count)));
    if (trashed.empty()) {
      column.push_back(VStack(HAlign::center, 6,
                              {glyphs::view(Glyph::trash, 15.4, Font::medium, 22).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                               styledText("Nothing in Recently deleted", textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::ink)),
                               styledText("What you delete waits here 30 days.", textStyle(11.5, HalvoType::Weight::regular))})
                           .padding(EdgeInsets{16, 0, 16, 0})
                           .frame(FrameSpec{}.maxWidth(kFull)));
    } else {
      // These rows are made in full at each drawing, unlike the kept list's, whose contents wait
      // until a row is shown.
      std::vector<View> rows;
      for (const CloudShelfItem& item : trashed) {
        const std::string name = displayName(item);
        const std::string id = item.id;
        const CloudItemAct putBack = acts(CloudItemAct::Case::putBack, {item});
        std::vector<View> line{
            View(CloudItemIcon{item.isFolder, 32}),
            VStack(HAlign::leading, 2,
                   {styledText(name, textStyle(12.5, HalvoType::Weight::semibold, 1.0, 0, item.name ? Palette::ink : Palette::inkTertiary))
                        .lineLimit(1)
                        .truncationMode(TruncationMode::middle),
                    styledText(cloudTrashedSubLine(item, b.zone), textStyle(11, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)).lineLimit(1),
                    styledText(cloudDeleteNowLine(item, b.nowMs, b.zone), textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)).lineLimit(1)})
                .layoutPriority(1),
            Spacer(),
            button("Put back", HalvoButton::Kind::secondary(), Glyph::undo, [self, putBack] { self.perform(putBack); }).disabled(!accountReady()),
            // Its own width whatever the lines beside it hold: the lines truncate, it never wraps.
            View(LinkButton{"Delete now\u2026", std::nullopt, [u, id] { u.modify([&](CloudScreenUI& s) { s.asking = id; }); }})
                .fixedSize(true, false)
                .disabled(!accountReady())};
        std::vector<View> rowColumn{HStack(VAlign::center, 10, std::move(line)).frame(FrameSpec{}.maxWidth(kFull).minHeight(58).maxHeight(58))};
        // The question is about this row alone, and within this pane the deleteNow act starts only
        // from its button. Title and message are worded for this item and the current time, since
        // when the space frees depends on both.
        if (now.asking == item.id) {
          const CloudDeleteConfirm ask = cloudDeleteNowConfirm(item, b.nowMs, b.zone);
          const CloudItemAct gone = acts(CloudItemAct::Case::deleteNow, {item});
          rowColumn.push_back(askInPlace(ask.title, ask.message, "Delete now", Glyph::touchID, [u, self, gone] {
            u.modify([](CloudScreenUI& s) { s.asking.reset(); });
            self.perform(gone);
          }));
        }
        rows.push_back(VStack(HAlign::leading, 4, std::move(rowColumn)).id("cloud.trash." + item.id));
      }
      // Rows are 58 points high and 2 apart: five take 298 and six take 358, so scrolling begins
      // at the sixth.
      column.push_back(ScrollView(ListRows(HAlign::leading, 2, std::move(rows))).frame(FrameSpec{}.maxHeight(348)));
    }
    // The same notice as in the kept list, drawn here too so that the result of Put back or Delete
    // now is seen without leaving the pane.
    column.push_back(notice());
    column.push_back(hairline());
    std::vector<View> footer;
    if (b.me) {
      if (auto storage = cloudStorageSummary(*b.me))
        footer.push_back(HStack(VAlign::center, 6,
                                {glyphs::view(Glyph::cloud, 8.4, Font::medium, 12).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                                 styledText(storage->left + " used", textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary))
                                     .lineLimit(1)
                                     .fixedSize(true, false)}));
    }
    // Holds the button at the right edge whether or not there is a storage figure before it.
    footer.push_back(Spacer());
    footer.push_back(button("Everything you keep", HalvoButton::Kind::secondary(), Glyph::chevronLeft, [u] { u.set(u.get().backToKept()); }));
    column.push_back(HStack(VAlign::center, 8, std::move(footer)));
    return VStack(HAlign::leading, 12, std::move(column));
  }

  View storagePane() const {
    std::optional<CloudScreenRules::Storage> storage;
    if (b.me) storage = cloudStorageSummary(*b.me);
    // Also covers a missing account answer, because the summary is made only from one; past this
    // line `b.me` is set and may be dereferenced.
    if (!storage) return emptyKept();
    const CloudWire::Me& me = *b.me;
    std::vector<View> column;
    std::vector<View> box{View(CloudStorageBar{*storage, CloudMeterStyle::large, 11.5})};
    // The explanation shows only when at least a byte is waiting to be freed.
    if (me.usage.pendingFreeBytes >= 1)
      box.push_back(styledText("Deleted files keep counting for 30 days after you first uploaded them, then the space frees by itself.", textStyle(11.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))
                        .fixedSize(false, true));
    column.push_back(VStack(HAlign::leading, 6, std::move(box))
                         .padding(12)
                         .frame(FrameSpec{}.maxWidth(kFull).alignment(Alignment::leading()))
                         .background(Shape::roundedRect(12).fill(kQuiet))
                         .id("cloud.storage.used"));
    // At least 1, so a plan without a quota does not lead to a division by zero below.
    const std::int64_t divisor = me.ent.quotaBytes < 2 ? 1 : me.ent.quotaBytes;
    // The words are measured before the spacer, which would otherwise take half the row.
    std::vector<View> most{HStack(VAlign::center, 8,
                                  {styledText("Takes the most room", textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::ink))
                                       .layoutPriority(1),
                                   styledText(storage->warn ? "Delete now frees at once what was kept over 30 days ago"
                                                       : "Recently deleted counts until it leaves", textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary))
                                       .lineLimit(1)
                                       .layoutPriority(1),
                                   Spacer()})};
    for (const CloudShelfItem& item : CloudScreenBody::biggestKept(b.items)) {
      // An item's share of the whole plan, not of what is used: 25 GB of a 100 GB plan fills a
      // quarter of the bar. Capped at a full bar for an item larger than the quota.
      const double fraction = std::min(double(item.bytes) / double(divisor), 1.0);
      most.push_back(HStack(VAlign::center, 10,
                            {View(CloudItemIcon{item.isFolder, 28}),
                             VStack(HAlign::leading, 4,
                                    {styledText(displayName(item), textStyle(12, HalvoType::Weight::semibold, 1.0, 0, Palette::ink))
                                         .lineLimit(1)
                                         .truncationMode(TruncationMode::middle),
                                     View(CloudBar{fraction, 0, false, 3, Palette::fill})})
                                 .layoutPriority(1),
                             styledText(formatByteCount(item.bytes), textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkSecondary, true))
                                 .frame(72, std::nullopt, Alignment::trailing())})
                         .id("cloud.big." + item.id));
    }
    column.push_back(VStack(HAlign::leading, 8, std::move(most)));
    if (auto reading = cloudReadAllowanceSummary(me, b.zone)) {
      const std::string explainer = "Each month you can read a quarter of your plan, " + cloudAllowanceText(me.usage.readAllowance) +
                                    " on your plan. Getting your own files back counts, on any Mac, and so does a link: its file's size "
                                    "once, however many people open it. When it's used up, new links wait until " +
                                    formatDayFromEpochMs(me.usage.readResetsAt, b.zone) + "; getting your own files back still works.";
      column.push_back(VStack(HAlign::leading, 6,
                              {View(CloudReadMeter{*reading, CloudMeterStyle::panel}),
                               styledText(explainer, textStyle(11.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary)).fixedSize(false, true)})
                           .padding(12)
                           .frame(FrameSpec{}.maxWidth(kFull).alignment(Alignment::leading()))
                           .background(Shape::roundedRect(12).fill(kQuiet)));
    }
    column.push_back(hairline());
    // The details' own column, inside the one the storage pane gives them.
    return VStack(HAlign::leading, 14, {VStack(HAlign::leading, 8, std::move(column))});
  }

  // The card for one item, laid over the dimmed page by body(). Its actions change the same state
  // as the rows do, so Delete… here ends in the row's own question.
  View infoCard(const CloudShelfItem& item) const {
    const bool onThisMac = hereOf(item.id);
    const CloudScreenUI now = ui.get();
    auto u = ui;
    const BodyParts self = *this;
    const std::string name = displayName(item);
    const std::string id = item.id;
    std::vector<View> card;
    card.push_back(HStack(VAlign::center, 10,
                          {View(CloudItemIcon{item.isFolder, 44}),
                           VStack(HAlign::leading, 2,
                                  {styledText(name, textStyle(14, HalvoType::Weight::semibold, 1.0, 0, Palette::ink)).lineLimit(1).truncationMode(TruncationMode::middle),
                                   styledText(CloudScreenBody::infoKindLine(item), textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary))})
                               .layoutPriority(1),
                           Spacer(),
                           iconButton(Glyph::xmark, 12, Palette::ink, "Close", [u] {
                             u.modify([](CloudScreenUI& s) {
                               s.info.reset();
                               // Forgotten along with the card, so opening the same item again
                               // shows the copy glyph and not the check mark.
                               s.copied.reset();
                             });
                           })}));
    const std::string logId = cloudItemLogTag(item.id);
    // Filled in by hand instead of through acts(), as this act carries the log id and no items.
    CloudItemAct copy;
    copy.kind = CloudItemAct::Case::copyId;
    copy.logId = logId;
    card.push_back(HStack(VAlign::center, 8,
                          {styledText("Log id", textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary)).frame(92, std::nullopt, Alignment::leading()),
                           // Monospaced, so ids line up and 0 and O stay apart.
                           halvoType(Text(logId), mono(textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::ink))).layoutPriority(1),
                           // Measured before the spacer, which would otherwise take half of what is left.
                           styledText("Halvo's log names it by this, never by its name", textStyle(11, HalvoType::Weight::regular, 1.0, 0, Palette::inkTertiary))
                               .lineLimit(1)
                               .layoutPriority(1),
                           Spacer(),
                           iconButton(now.copied == item.id ? Glyph::check : Glyph::copy, 13, Palette::inkSecondary, "Copy the log id",
                                      [u, self, copy, id] {
                                        // The check mark appears with the press and does not wait
                                        // for the act to finish.
                                        u.modify([&](CloudScreenUI& s) { s.copied = id; });
                                        self.perform(copy);
                                      })}));
    std::vector<View> facts;
    for (const auto& [key, value] : CloudScreenBody::infoFacts(item, onThisMac, b.nowMs, b.zone))
      facts.push_back(View(CloudFact{key, value}));
    card.push_back(VStack(HAlign::leading, 0, std::move(facts)));
    card.push_back(HStack(VAlign::center, 6,
                          {glyphs::view(Glyph::lock, 8.7, Font::semibold, 11).foregroundColor(Palette::inkTertiary).accessibilityHidden(true),
                           styledText("Names and contents are encrypted on this Mac. The server sees sizes and dates, never names.", textStyle(11, HalvoType::Weight::regular))
                               .fixedSize(false, true)}));
    std::vector<View> actions;
    if (onThisMac) {
      const CloudItemAct show = acts(CloudItemAct::Case::show, {item});
      actions.push_back(button("Show in Finder", HalvoButton::Kind::secondary(), Glyph::finder, [self, show] { self.perform(show); }));
    } else {
      const CloudItemAct back = acts(CloudItemAct::Case::getBack, {item});
      actions.push_back(button("Get back", HalvoButton::Kind::primary(), Glyph::downloadCircle, [u, self, back] {
                          // The card closes first, since the download's progress shows in the row
                          // that lies dimmed beneath it.
                          u.modify([](CloudScreenUI& s) { s.info.reset(); });
                          self.perform(back);
                        }).disabled(!accountReady()));
    }
    actions.push_back(Spacer());
    actions.push_back(View(LinkButton{"Delete\u2026", std::nullopt, [u, id] {
                                   // One change closes the card and opens the question, so there
                                   // is no drawing in between with neither of them.
                                   u.modify([&](CloudScreenUI& s) {
                                     s.info.reset();
                                     s.asking = id;
                                   });
                                 }})
                          .fixedSize(true, false)
                          .disabled(!accountReady()));
    card.push_back(HStack(VAlign::center, 8, std::move(actions)));
    return VStack(HAlign::leading, 12, std::move(card))
        .padding(16)
        .frame(FrameSpec{}.maxWidth(kFull))
        .background(Shape::roundedRect(20).strokeBorder(Palette::fill, 0.5))
        .background(Shape::roundedRect(20).fill(Palette::surfaceRaised))
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityLabel(name)
        .id("cloud.info." + item.id);
  }

  bool accountReady() const { return b.accountReady(); }

  // What a kept row reads of the body, without the listing itself.
  std::shared_ptr<const CloudScreenBody> leanForRows() const {
    // Made once per drawing and shared by the rows. Every field of the body that keptRow or its
    // helpers read has to be copied here: one left out does not fail to build, the rows just see
    // its default. The items stay out, as each row gets its own from `listed`.
    auto lean = std::make_shared<CloudScreenBody>();
    lean->look = b.look;
    lean->me = b.me;
    lean->failed = b.failed;
    lean->nowMs = b.nowMs;
    lean->zone = b.zone;
    lean->here = b.here;
    lean->gettingBack = b.gettingBack;
    lean->itemAct = b.itemAct;
    lean->share = b.share;
    lean->places = b.places;
    lean->dragOut = b.dragOut;
    lean->log = b.log;
    lean->loop = b.loop;
    lean->live = b.live;
    return lean;
  }

  View content() const {
    const CloudScreenUI now = ui.get();
    std::vector<View> column;
    // The signed-out look has a banner of its own, built here instead of taken from `b.banner`,
    // and only when that look is drawn.
    auto signInBanner = [] {
      CloudBanner banner;
      banner.sentence = "Halvo Cloud keeps files for your Halvo account. Sign in first, then keep files from the notch.";
      banner.actionTitle = "Open Settings";
      // Its one button opens the app's Settings; the host logs the press by the door's name.
      banner.act = CloudBanner::Act{CloudBanner::Act::Case::account, CloudLockedDrop::Action::openCloudSettings};
      banner.log = "Halvo Cloud: the Cloud screen has no account on this Mac (signed out)";
      return banner;
    };
    // The first-open card stands above the kept pane and every account state.
    if (b.intro && b.intro->shown.get() && (b.look != CloudScreenBody::Look::list || now.pane == CloudScreenUI::Pane::kept))
      column.push_back(View(ScreenIntroCard{b.intro}));
    switch (b.look) {
      case CloudScreenBody::Look::signedOut: column.push_back(bannerView(signInBanner())); break;
      case CloudScreenBody::Look::asking: column.push_back(askingLine()); break;
      case CloudScreenBody::Look::unreachable:
        // Without a banner to explain the failure, the asking line stands in, so the page is not
        // left blank.
        column.push_back(b.banner ? bannerView(*b.banner) : askingLine());
        break;
      case CloudScreenBody::Look::list:
        if (now.pane == CloudScreenUI::Pane::kept) {
          // In the kept pane the banner is the first thing after the intro card; the other panes
          // put it below their header, so the way back stays on top.
          if (b.banner) column.push_back(bannerView(*b.banner));
          column.push_back(storageCard());
          column.push_back(toolbar());
          column.push_back(keptList());
          column.push_back(notice());
          column.push_back(keptBar());
        } else if (now.pane == CloudScreenUI::Pane::trash) {
          column.push_back(paneHeader("Recently deleted"));
          if (b.banner) column.push_back(bannerView(*b.banner));
          column.push_back(trashPane());
        } else {
          column.push_back(paneHeader("Storage"));
          if (b.banner) column.push_back(bannerView(*b.banner));
          column.push_back(storagePane());
        }
        break;
    }
    return VStack(HAlign::leading, 12, std::move(column)).frame(FrameSpec{}.maxWidth(kFull).alignment(Alignment::topLeading()));
  }
};

View CloudKeptRowView::body(Ctx&) const {
  // The null index and the empty keyboard are enough here, because keptRow uses neither.
  return BodyParts{*lean, ui, openMenu, menuPlaces, nullptr, CodesKeyboard{}}.keptRow((*listed)[at]);
}

}  // namespace

View CloudScreenBody::body(Ctx& ctx) const {
  // These five are fetched by name from the context, which keeps them between drawings; the
  // initial values count only the first time. Two objects are not State: the places, which layout
  // callbacks write, and the name index, which speeds up the filter.
  State<CloudScreenUI> ui = ctx.state("ui", CloudScreenUI{});
  State<bool> hot = ctx.state("hot", false);
  State<std::string> openMenu = ctx.state("openMenu", std::string());
  auto menuPlaces = ctx.object<CloudMenuPlaces>("menuPlaces", [] { return new CloudMenuPlaces(); });
  auto names = ctx.object<CloudNameIndex>("names", [] { return new CloudNameIndex(); });
  const BodyParts parts{*this, ui, openMenu, menuPlaces, names, ctx.env(codesKeyboard)};
  const CloudScreenUI now = ui.get();
  // A menu belongs to the kept list: leaving it closes the menu rather than keeping it for the way back.
  if (!openMenu.get().empty() && (look != Look::list || now.pane != CloudScreenUI::Pane::kept))
    ctx.post([openMenu] { openMenu.set(std::string()); });
  // Points into this body's items and serves only this drawing; infoCard copies what its actions
  // need.
  const CloudShelfItem* open = nullptr;
  if (now.info) {
    for (const auto& item : items)
      if (item.id == *now.info) {
        open = &item;
        break;
      }
  }
  // An item that left the list takes its card along; the page is dimmed only under a card.
  if (now.info && !open) {
    // Posted, so the state changes after this drawing and not in the middle of it.
    ctx.post([ui] {
      ui.modify([](CloudScreenUI& s) {
        s.info.reset();
        s.copied.reset();
      });
    });
  }
  // The card needs the list look as well as the item. While another look is shown the id stays
  // set, and the card is back when the list is.
  const bool card = look == Look::list && open;
  View column = parts.content();
  // Under the card the page is dimmed and takes no presses, so nothing in it can be changed by a
  // click meant for the card.
  if (card) column = column.opacity(0.3).allowsHitTesting(false);
  std::vector<View> layers{std::move(column)};
  if (card) layers.push_back(parts.infoCard(*open));
  View stack = ZStack(Alignment::bottom(), std::move(layers)).frame(FrameSpec{}.maxWidth(kFull).alignment(Alignment::top()));
  // Laid from the top-left corner, the origin menuPlace counts from; another alignment would shift
  // every menu. The two cannot both show, as one string names the open menu.
  if (auto menu = parts.openRowMenu()) stack = stack.overlay(std::move(*menu), Alignment::topLeading());
  if (auto menu = parts.openOrderMenu()) stack = stack.overlay(std::move(*menu), Alignment::topLeading());
  // Keeps the body's frame current as it moves or resizes; menus placed later are measured against
  // it.
  stack = stack.onFrame([menuPlaces](Rect global) { menuPlaces->body = global; });
  // `hot` is bound to the drop below and draws the outline. It ignores hits, so it cannot come
  // between the pointer and the page.
  if (hot.get()) stack = stack.overlay(Shape::roundedRect(14).stroke(Palette::blue, 1.5).allowsHitTesting(false));
  // Copied so that the drop handler owns its callback and does not reach back into this body.
  auto keepFiles = keep;
  return stack.onDrop({DropType::fileURL}, hot.binding(), [keepFiles](const DropPayload& payload, Point) {
    if (keepFiles) keepFiles(droppedFiles(payload));
    return true;
  });
}

}  // namespace halvo
