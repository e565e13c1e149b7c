#pragma once
// The list side of the passwords page: the page's router, the list pane with its search
// field, chips, banners, rows, Recently deleted and foot, and the welcome pane of an
// empty vault. Views only: every value comes from the passwords model and every action
// goes back to it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/ShortcutBook.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesTicker;
struct CodesPageBand;
class CodesSyncModel;
class PasswordsEditorSessions;

struct PopUpMenuRequest;
using PopUpMenuPresenter = std::function<void(PopUpMenuRequest)>;

// The panel the page sits in: handing it the keyboard, holding it open.
struct PasswordsPanel {
  std::function<void()> requestKey;
  // Holds the notch open (true) or lets it close again with the pointer (false).
  std::function<void(bool)> pinOpen;
  // The local files of a drop on the page, as the notch reads the drop's URI list; unset:
  // the drop's file URLs as given.
  std::function<std::vector<std::string>(const ui::DropPayload&)> droppedFiles;
  // Whether the panel receives key events now; unset: it does.
  std::function<bool()> hasKey;
  // The notch's keys ahead of the fields, owned by a pane; answers how to give them back.
  std::function<std::function<void()>(std::function<bool(const KeyRouter::Key&)>)> ownKeys;
  // Where the page's own log lines go; unset: the process log.
  std::function<void(const std::string&)> log;
  // The shortcuts the search field's hint shows; none: the built-in keys.
  std::shared_ptr<ShortcutBook> book;
  // The codes sync screens' model, asked on each draw; unset or none: no sync here.
  std::function<std::shared_ptr<CodesSyncModel>()> sync;
  // Set where the shell draws the band above the page: the page hands it the band of its
  // route and draws none of its own. Unset: the page draws its band.
  std::function<ui::View(ui::View page, const std::optional<CodesPageBand>& band)> shellBand;
  // The page's editors and the operations each new one is handed; none: no editor opens.
  std::shared_ptr<PasswordsEditorSessions> editors;
};

// "Copied", "Copied, clears in 30 s", "… 1 min", "… 2 min".
// A glyph drawn at its nominal size in a square box, hidden from accessibility: the
// passwords screens' icons.
ui::View passwordsGlyph(Glyph g, double nominal, int weight, double box);
// The same at a size already given in drawn points (no size factor on top).
ui::View passwordsGlyphAt(Glyph g, double points, int weight, double box);

std::string passwordsCopiedWords(CodesSecretPasteboard::ClearAfter after);
// The nothing-here or no-match sentence of the list.
std::string passwordsNoneText(PasswordsModel::Filter filter, std::string_view query);
// The search field's placeholder for a filter.
std::string passwordsPlaceholder(PasswordsModel::Filter filter);
// The second line of a row: the username with what the list knows, or the matches.
struct PasswordsRowDetail {
  std::string text;
  std::optional<std::string> note;  // drawn in its own colour after the text
  bool breached = false;
  bool operator==(const PasswordsRowDetail&) const = default;
};
PasswordsRowDetail passwordsRowDetail(const PasswordsRowItem& row, std::string_view query, bool showsChip);
// The first match of the query in a text: (byte offset, byte length), ignoring case and
// diacritics; none without a match or with an empty query.
std::optional<std::pair<std::size_t, std::size_t>> passwordsFirstMatch(std::string_view text, std::string_view query);
// A row's title with a faint white box (white at 0.14) behind the first match of the
// query, and its second line with the match in white semibold; the rest keeps the
// caller's style. Both trim the query of spaces and tabs first.
ui::Text passwordsHighlightedAttributed(const std::string& text, std::string_view query);
ui::Text passwordsHighlightedText(const std::string& text, std::string_view query);
// "Your 1 code", "Your 3 codes".
std::string passwordsYourCodes(std::size_t count);

class PasswordsPairingPrompt;

// The page: a browser's pairing request over everything; without a model the no-vault
// state; else the pane of the model's phase and route under the route's band, taking
// dropped files for the import.
struct PasswordsScreen {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  std::shared_ptr<PasswordsPairingPrompt> pairing;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsListPane {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

// The search field's small clear button, shown while a query is typed.
struct PasswordsClearButton {
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsSearchField {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

// The page's model for the views under it (none outside the page); the lists read it
// only for its clock.
inline const ui::EnvKey<std::shared_ptr<PasswordsModel>> passwordsModelKey{"passwordsModel", nullptr};
// The list's clock: its code chips change on the whole second and only their rings on
// every tick, so the rows themselves are not rebuilt four times a second.
inline const ui::EnvKey<std::shared_ptr<CodesTicker>> passwordsTickerKey{"passwordsTicker", nullptr};

// The row menu open in the pane: drawn over the whole list pane rather than inside its
// row, so the scroller's and the pane's edges never cut it. It opens under its button,
// above it when there is no room below, and moves in from an edge it would cross.
struct PasswordsRowMenuHost {
  struct Open {
    PasswordsRowItem row;
    ui::Rect anchor;  // the row's menu button, window coordinates
  };
  std::optional<Open> open;
  std::optional<ui::Size> measured;  // the open menu's size once it was laid out
  ui::Rect area;                     // the pane, window coordinates
  platform::Published<int> changes{0};
  void changed() { changes.set(changes.peek() + 1); }
};
inline const ui::EnvKey<std::shared_ptr<PasswordsRowMenuHost>> passwordsRowMenuKey{"passwordsRowMenu", nullptr};
// Points kept between the menu and its button, and between the menu and the pane's edge.
inline constexpr double kRowMenuGap = 4;
// Where a menu of `size` opens for a button at `anchor` inside `area` (window coordinates,
// y down): right-aligned with the button, below it, else above it; with room for neither,
// left of it. Always inside the area, as far as it is large enough.
ui::Rect passwordsRowMenuPlacement(ui::Rect area, ui::Rect anchor, ui::Size size);

struct PasswordsChips {
  std::shared_ptr<PasswordsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

// One filter chip; the chosen one draws the row's pill, matched from chip to chip.
struct PasswordsChip {
  static constexpr ChipStyle style{28, 11, 11, std::nullopt};
  PasswordsModel::Filter filter = PasswordsModel::Filter::all;
  std::optional<std::int64_t> count;
  bool on = false;
  ui::Namespace pill;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};
// "All, 12"; the bare title without a count.
std::string passwordsChipLabel(PasswordsModel::Filter filter, std::optional<std::int64_t> count);

// The scroller of the page's lists.
struct PasswordsScrollList {
  static constexpr std::size_t fadeThreshold = 5;   // rows; more fade the lower edge
  static constexpr double fadeLength = 34;          // points of the cap's lower end
  static constexpr double bottomInset = 2;          // points under the last row
  static constexpr double outset = 8;               // points beyond the pane on each side
  double cap = 0;  // points
  std::optional<std::string> picked;
  std::function<std::vector<ui::View>(PasswordsDate)> rows;
  ui::View body(ui::Ctx& ctx) const;
};

// A login or code row of a list, or its delete question while that is asked.
struct PasswordsListRow {
  std::shared_ptr<PasswordsModel> model;
  PasswordsRowItem row;
  PasswordsDate now;
  bool picked = false;
  bool copiesCode = false;
  ui::View body(ui::Ctx& ctx) const;
};
// The rows of the main list, of the welcome pane's codes and of Recently deleted, each
// identified (and scrolled to) by its id.
std::vector<ui::View> passwordsMainRows(const std::shared_ptr<PasswordsModel>& model, PasswordsDate now);
std::vector<ui::View> passwordsCodeListRows(const std::shared_ptr<PasswordsModel>& model, PasswordsDate now);
std::vector<ui::View> passwordsTrashRows(const std::shared_ptr<PasswordsModel>& model);

// Where a control is, for a menu opened from it: the control's frame in its window,
// stored whenever it is laid out.
struct MenuAnchor {
  struct Ref {
    std::optional<ui::Rect> frame;
  };
  std::shared_ptr<Ref> ref;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};
// A row's menu as the window's menu presenter shows it: the model's entries with their
// glyphs, a line where the model puts a rule, the copy key on "Copy password", every entry
// in the menu's own ink, hung under `button` with its right edge on the button's; `choose`
// gets the entry.
PopUpMenuRequest passwordsRowMenuRequest(const std::vector<PasswordsMenuItem>& menu, ui::Rect button,
                                         std::function<void(const PasswordsMenuItem&)> choose);
// Opens a row's menu through the window's menu presenter, under the anchored control; with
// no place recorded for it, at `pressedAt` (the press in the window), and not at all when
// the press has no place either.
void passwordsPopUpRowMenu(const PopUpMenuPresenter& presenter, const MenuAnchor::Ref& anchor,
                           const std::weak_ptr<PasswordsModel>& weak, const PasswordsRowItem& row,
                           std::optional<ui::Point> pressedAt);

struct PasswordsRow {
  PasswordsRowItem row;
  std::shared_ptr<PasswordsModel> model;
  PasswordsDate now;
  bool picked = false;
  bool asking = false;
  bool copiesCode = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The live code of a row: rolling digits, the next code in the last five seconds and
// the ring; dots and the Touch ID glyph while locked.
struct PasswordsCodeChip {
  std::shared_ptr<PasswordsModel> model;
  PasswordsRowItem row;
  PasswordsDate now;
  ui::View body(ui::Ctx& ctx) const;
};

// The chip in a button that copies the code; `quiet` (the still preview of a delete
// question) disables it.
struct PasswordsCodeButton {
  std::shared_ptr<PasswordsModel> model;
  PasswordsRowItem row;
  PasswordsDate now;
  bool quiet = false;
  ui::View body(ui::Ctx& ctx) const;
};

// A detail pane's live code: rolling digits and the ring, drawn anew four times a second
// while on screen with the page's loops running (once an hour otherwise); dots while
// locked, one orange line when the code cannot be read. Never dims, never shows the next.
struct PasswordsDetailCode {
  static constexpr double tick = 0.25;       // seconds between drawings while seen
  static constexpr double idleTick = 3600;   // seconds between drawings while not
  static constexpr double tickPhase = 0.05;  // seconds after each quarter the ticks fall
  std::shared_ptr<PasswordsModel> model;
  std::string codeID;
  double size = 20;  // points: the digits
  // Seconds from `at` to the next tick on the 0.05 s-shifted quarter-second grid.
  static double untilNextTick(PasswordsDate at);
  ui::View body(ui::Ctx& ctx) const;
};

// How the next code enters and leaves: the codes list's own opening and fade.
ui::Transition passwordsNextCodeOpen();
// The reading ends within five seconds of `now` (exactly five counts; now or past does not).
bool passwordsCodeEnding(const CodesReading& reading, PasswordsDate now);

struct PasswordsTrashRow {
  PasswordsTrashedSummary item;
  std::shared_ptr<PasswordsModel> model;
  bool asking = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The inline delete question of a row, with the row's still preview.
struct PasswordsAskBox {
  PasswordsRowItem::Kind kind = PasswordsRowItem::Kind::login;
  bool hasCode = false;
  bool forGood = false;
  std::function<void()> cancel, confirm;
  ui::View row;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsListFoot {
  std::shared_ptr<PasswordsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsProblemLine {
  std::string sentence;
  std::function<void()> dismiss;
  ui::View body(ui::Ctx& ctx) const;
};

// A failure box: a sentence and one button.
struct PasswordsFailurePane {
  std::string sentence;
  std::string action;
  std::function<void()> perform;
  ui::View body(ui::Ctx& ctx) const;
};

// A square glyph tile: orange on an orange wash, or white on a white one.
struct PasswordsTile {
  Glyph glyph = Glyph::lock;
  double size = 36, radius = 11, glyphSize = 19, stroke = 1.8;  // points; the stroke maps to a weight
  bool orange = false;
  ui::View body(ui::Ctx& ctx) const;
};

// A banner of the list: a tile, a title over a sentence, and an action at the trailing edge.
struct PasswordsBanner {
  Glyph glyph = Glyph::lock;
  bool orange = false;
  std::string title;
  std::string sentence;
  std::function<ui::View()> act;
  ui::View body(ui::Ctx& ctx) const;
};

// Locked with the lid closed: Touch ID cannot be offered, the Mac's password is.
struct PasswordsLidClosedBanner {
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The banner of a locked vault: the lid-closed one, or Touch ID's with its button.
ui::View passwordsLockBanner(bool lidClosed, std::function<void()> unlock);

}  // namespace halvo
