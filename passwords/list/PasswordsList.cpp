// The list pane of the passwords page: search, chips, banners, rows, Recently deleted,
// the welcome pane and the foot.

#include <algorithm>
#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "kit/Keyframes.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "platform/Task.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using Filter = PasswordsModel::Filter;

// The nominal size is scaled by the glyph's own factor, so different drawings look equally large
// in the same box. Callers that already know the exact point size use passwordsGlyphAt.
View passwordsGlyph(Glyph g, double nominal, int weight, double box) {
  return passwordsGlyphAt(g, nominal * glyphs::sizeFactor(g), weight, box);
}

View passwordsGlyphAt(Glyph g, double points, int weight, double box) {
  return glyphs::view(g, points, weight, box).frame(box, box).accessibilityHidden();
}

namespace {
// The row's ellipsis: white on a faint wash while the pointer is on it, tertiary ink otherwise.
struct PasswordsMoreFace {
  bool operator==(const PasswordsMoreFace&) const = default;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    const bool lit = hovering.get();
    View face = passwordsGlyph(Glyph::more, 9.8, Font::medium, 14)
                    .foregroundColor(lit ? Palette::ink : Palette::inkTertiary)
                    .frame(28, 28)
                    .background(Shape::roundedRect(8).fill(PaletteColor{1, 1, 1, lit ? 0.11 : 0.0}))
                    .contentShape(Shape::roundedRect(8));
    // Set without animation, so the face changes at once even while the row around it runs a
    // spring or an ease.
    return kitHover(face, true, false, [hovering](bool in) { withoutAnimation([&] { hovering.set(in); }); });
  }
};
}  // namespace

namespace {

// Height caps that PasswordsListPane hands to its scroll lists, in points: the usual one, one that
// is 48 less while the lock banner stands above the rows, and one for the codes shown on a page
// without passwords.
constexpr double kListCap = 302, kLockedListCap = 254, kCodeListCap = 246;
// The delete question's red card: classic, glass, frosted.
constexpr LookColor kAskFill{{1, 69 / 255.0, 58 / 255.0, 0.11}, {1, 69 / 255.0, 58 / 255.0, 0.16}, {1, 69 / 255.0, 58 / 255.0, 0.11}};
constexpr LookColor kAskBorder{{1, 69 / 255.0, 58 / 255.0, 0.32}, {1, 69 / 255.0, 58 / 255.0, 0.42}, {1, 69 / 255.0, 58 / 255.0, 0.32}};
const Animation kQuickEase = TimedCurves::preset(7).animation(false);
const Animation kDimEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.25);

// Reduced motion still animates, but with a shorter spring that does not bounce.
Animation paneSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// Starts a task of the model's on its loop.
void begin(const std::weak_ptr<PasswordsModel>& weak, const std::function<platform::Task<void>(PasswordsModel&)>& make) {
  // The task is made only if the model is still alive. make has to call something that returns a
  // task, as the lambdas here do; a lambda that was itself a coroutine would lose its captures
  // once begin returns and the function object is destroyed.
  if (auto m = weak.lock()) m->start(make(*m));
}

// Every entry in the menu's one ink, "Delete…" too.
View menuItem(const std::string& title, std::optional<Glyph> glyph, std::function<void()> action) {
  const PaletteColor ink = Palette::ink;
  // An entry without a glyph gets a clear box of the same 13 points, so the titles line up down
  // the menu.
  View label = HStack(VAlign::center, 8,
                      {glyph ? passwordsGlyph(*glyph, 0.7 * 13, Font::medium, 13) : View(Palette::clear).frame(13, 13),
                       styledText(title, textStyle(12.5, HalvoType::Weight::medium)).lineLimit(1).fixedSize(), Spacer()})
                   .foregroundColor(ink)
                   .padding(EdgeInsets{6, 10, 6, 10})
                   .frame(FrameSpec{}.minWidth(170))
                   .contentShape(Shape::roundedRect(8));
  return Button(std::move(label), std::move(action));
}

// The title and glyph of a row menu item; "Copy password" has no glyph.
std::pair<std::string, std::optional<Glyph>> menuFace(PasswordsMenuItem::Act act) {
  using A = PasswordsMenuItem::Act;
  // A rule has no face and falls through to the empty pair. Both callers deal with rules before
  // they ask, so no blank entry is drawn.
  switch (act) {
    case A::copyPassword: return {"Copy password", std::nullopt};
    case A::copyUsername: return {"Copy username", Glyph::person};
    case A::copyCode: return {"Copy code", Glyph::copy};
    case A::pin: return {"Pin to the top", Glyph::pin};
    case A::unpin: return {"Unpin", Glyph::pin};
    case A::edit: return {"Edit", Glyph::pencil};
    case A::editNameAndSite: return {"Edit name and site", Glyph::pencil};
    case A::nextCode: return {"Make the next code", Glyph::refresh};
    case A::delete_: return {"Delete\u2026", Glyph::trash};
    case A::rule: break;
  }
  return {"", std::nullopt};
}

// The pop-up menu of one row's actions, answered by the model.
struct PasswordsRowMenu {
  PasswordsRowItem row;
  std::shared_ptr<PasswordsModel> model;
  std::function<void()> close;
  View body(Ctx&) const {
    using A = PasswordsMenuItem::Act;
    std::weak_ptr<PasswordsModel> weak = model;
    std::vector<View> items;
    for (const auto& item : model->menu(row)) {
      if (item.act == A::rule) {
        items.push_back(Shape::rect().fill(Palette::wash12).frame(std::nullopt, 0.5).padding(EdgeInsets{4, 8, 4, 8}));
        continue;
      }
      const auto [title, glyph] = menuFace(item.act);
      auto shut = close;
      auto r = row;
      // The menu closes first and the action starts after it. Closing drops this view, so the
      // entry, the row and the close function are captured as copies rather than reached through
      // the view.
      items.push_back(menuItem(title, glyph, [weak, shut, item, r] {
        if (shut) shut();
        begin(weak, [item, r](PasswordsModel& m) { return m.perform(item, r); });
      }));
    }
    return VStack(HAlign::leading, 0, std::move(items))
        .padding(4)
        .background(Shape::roundedRect(12).fill(Palette::menuGrey44))
        .overlay(Shape::roundedRect(12).strokeBorder(Palette::wash12, 0.5))
        .fixedSize();
  }
};

// The menu's size before it was laid out: its rows, rules and padding as drawn above.
ui::Size rowMenuEstimate(const std::vector<PasswordsMenuItem>& items) {
  // Must follow PasswordsRowMenu's drawing: 8 is its padding of 4 above and below, a rule is half
  // a point with 4 on each side, and the width is the 170 minimum plus 8. Five entries and one
  // rule give 8 + 140 + 8.5 = 156.5. A wrong figure here would show as a jump once the real size
  // is measured.
  double height = 8;
  for (const auto& item : items) height += item.act == PasswordsMenuItem::Act::rule ? 8.5 : 28;
  return {178, height};
}

}  // namespace

// Tries under the button, then over it, then beside it, keeping one gap from the area's edges.
// With a gap of 6, an area from 0 to 400, a button from 340 to 368 and a menu 150 high, the menu
// would end at 524 below, past 394, so it goes above at 340 - 6 - 150 = 184.
ui::Rect passwordsRowMenuPlacement(ui::Rect area, ui::Rect anchor, ui::Size size) {
  const double left = area.minX() + kRowMenuGap, right = area.maxX() - kRowMenuGap;
  const double top = area.minY() + kRowMenuGap, bottom = area.maxY() - kRowMenuGap;
  // std::clamp needs its low bound not to exceed its high one. When the menu is larger than the
  // area the bounds would cross, so high is raised to low and the menu sits at the left or top
  // edge.
  const auto inside = [](double v, double low, double high) { return std::clamp(v, low, std::max(low, high)); };
  const double below = anchor.maxY() + kRowMenuGap, above = anchor.minY() - kRowMenuGap - size.height;
  if (below + size.height <= bottom || above >= top) {
    // Under wins when both places fit. The right edges of menu and button are lined up first, and
    // the clamp then moves the menu sideways only as far as the area demands.
    const double y = below + size.height <= bottom ? below : above;
    return {inside(anchor.maxX() - size.width, left, right - size.width), y, size.width, size.height};
  }
  // No room under or over the button: beside it, on its left, as near its middle as fits.
  const double y = inside(anchor.midY() - size.height / 2, top, bottom - size.height);
  return {inside(anchor.minX() - kRowMenuGap - size.width, left, right - size.width), y, size.width, size.height};
}

PopUpMenuRequest passwordsRowMenuRequest(const std::vector<PasswordsMenuItem>& menu, ui::Rect button,
                                         std::function<void(const PasswordsMenuItem&)> choose) {
  // A rule is the line under the entry before it; each title keeps its item.
  PopUpMenuRequest request;
  // Items, titles, glyphs, separator flags and shortcuts grow together, one entry for each item
  // that is not a rule, because the presenter answers with an index that has to find its item
  // again.
  std::vector<PasswordsMenuItem> items;
  for (const auto& item : menu) {
    if (item.act == PasswordsMenuItem::Act::rule) {
      // Copy, rule, delete becomes two titles with the flags true and false. A rule ahead of the
      // first entry is dropped, and two rules in a row draw a single line.
      if (!request.separatorAfter.empty()) request.separatorAfter.back() = true;
      continue;
    }
    const auto [title, glyph] = menuFace(item.act);
    items.push_back(item);
    request.titles.push_back(title);
    request.glyphs.push_back(glyph);
    request.separatorAfter.push_back(false);
    request.shortcuts.push_back(item.act == PasswordsMenuItem::Act::copyPassword
                                    ? std::optional(PopUpMenuShortcut{'c', Modifier::super})
                                    : std::nullopt);
  }
  // The menu hangs under the button with its right edge on the button's.
  const double width = popUpMenuSize(request).width;
  request.anchor = Rect{button.maxX() - width, button.minY(), width, button.height()};
  // The items are captured by value since the answer can come after this function has returned. An
  // index outside the list, or a request made without a choose function, does nothing.
  request.choose = [items, choose = std::move(choose)](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size() || !choose) return;
    choose(items[static_cast<std::size_t>(index)]);
  };
  return request;
}

void passwordsPopUpRowMenu(const PopUpMenuPresenter& presenter, const MenuAnchor::Ref& anchor,
                           const std::weak_ptr<PasswordsModel>& weak, const PasswordsRowItem& row,
                           std::optional<ui::Point> pressedAt) {
  // The entries are asked of the model at the moment of the press, so they fit the row's state
  // then. The chosen one goes through the weak pointer again, as the model may be gone before the
  // menu is answered.
  auto m = weak.lock();
  if (!m) return;
  // The button's place not recorded: a context menu where the press was, or none at all
  // for a press that has no place.
  if (!anchor.frame && !pressedAt) return;
  // The argument of value_or is built even when the frame is there, so the press point has to be
  // tested for null here as well. A press without a recorded frame gives a rectangle of no size at
  // that point.
  const Rect button = anchor.frame.value_or(Rect{pressedAt ? pressedAt->x : 0, pressedAt ? pressedAt->y : 0, 0, 0});
  auto request = passwordsRowMenuRequest(m->menu(row), button, [weak, row](const PasswordsMenuItem& item) {
    begin(weak, [item, row](PasswordsModel& mm) { return mm.perform(item, row); });
  });
  if (!anchor.frame) request.at = pressedAt;
  presenter(std::move(request));
}

View MenuAnchor::body(Ctx&, View content) const {
  // The button's place is written into a shared object at each layout and read when the button is
  // pressed. The write goes to a plain field, so following the frame does not redraw the row.
  auto held = ref;
  return content.onFrame([held](Rect global) {
    if (held) held->frame = global;
  });
}

namespace {

// The model is taken by value, so the coroutine's own copy keeps it alive until the copy command
// is finished. The command's result is dropped.
platform::Task<void> copySelected(std::shared_ptr<PasswordsModel> m) { (void)co_await m->copyCommand(); }

View keyCap(const std::string& key) {
  constexpr ChipStyle capStyle{17, 4, 4, 4, 0, 0, 17};
  const Shape cap = capStyle.shape();
  // A key's lower lip: a dark line along the bottom, inside the cap's corners.
  return kitChip(styledText(key, textStyle(10, HalvoType::Weight::semibold, 1.0, 0, Palette::ink)).fixedSize(), capStyle,
                 Palette::keyCapWhite12)
      .overlay(View(Palette::keyCapBlack35).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(1).maxHeight(1)), Alignment::bottom())
      .clipShape(cap);
}

View hint(std::vector<std::string> keys, const std::string& words) {
  std::vector<View> caps;
  // Each cap is identified by its key's text, so one hint must not name the same key twice.
  for (auto& k : keys) caps.push_back(keyCap(k).id(ViewId(k)));
  return HStack(VAlign::center, 5,
                {HStack(VAlign::center, 1, std::move(caps)),
                 styledText(words, HalvoType::captionLabel)})
      .fixedSize()
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

// ---- words ----

std::string passwordsCopiedWords(CodesSecretPasteboard::ClearAfter after) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (after) {
    case C::never: return "Copied";
    case C::thirty: return "Copied, clears in 30 s";
    case C::minute: return "Copied, clears in 1 min";
    case C::twoMinutes: return "Copied, clears in 2 min";
  }
  return "Copied";
}

std::string passwordsNoneText(Filter filter, std::string_view query) {
  // A query that is not blank outranks the filter's own sentence. noneView repeats the two search
  // sentences with the query set in bold, so a change of wording here has to be made there as
  // well.
  const std::string q = PasswordsModel::trimmed(query);
  if (!q.empty())
    return filter == Filter::codes ? "No codes match \u201c" + q + "\u201d. Search looks at names and accounts."
                                   : "No passwords match \u201c" + q + "\u201d. Search looks at names, usernames and websites.";
  switch (filter) {
    case Filter::all:
    case Filter::watch: return "No passwords yet.";
    case Filter::codes: return "No codes yet.";
    case Filter::shared: return "Nothing shared right now.";
    case Filter::deleted: return "Nothing in Recently deleted.";
  }
  return "No passwords yet.";
}

std::string passwordsPlaceholder(Filter filter) {
  if (filter == Filter::codes) return "Search codes";
  if (filter == Filter::deleted) return "Search Recently deleted";
  return "Search passwords";
}

std::string passwordsYourCodes(std::size_t count) {
  return count == 1 ? "Your 1 code" : "Your " + std::to_string(count) + " codes";
}

// The query without space separators (the no-break space among them) or tabs at its ends;
// line breaks stay. The rows and the search field read the query this way; the model's
// own trim takes only spaces and tabs.
std::optional<std::pair<std::size_t, std::size_t>> passwordsFirstMatch(std::string_view text, std::string_view query) {
  // The result is a byte offset and a byte length in the original text, although the comparison
  // runs on folded forms, whose lengths may differ from it.
  const std::string q = platform::searchFolded(platform::trimmedOfSpaces(query));
  // A query of nothing but spaces matches nowhere, and the callers then draw the text plain.
  if (q.empty()) return std::nullopt;
  // Walk the starts of the text's characters as a person sees them, so a mark stored
  // after its letter stays with it; the folded prefix up to each one maps a folded
  // offset back to the text.
  std::vector<std::size_t> starts;
  for (const auto character : platform::characters(text))
    starts.push_back(static_cast<std::size_t>(character.data() - text.data()));
  // The end of the text is added as a last start, so a piece may reach the final character. An
  // empty text leaves this single entry, and the loop below does not run.
  starts.push_back(text.size());
  // Grows a piece from each start until it equals the query or leaves its path. For "hub" in
  // "github", the pieces from g, i and t fail at their first letter; from the fourth character "h"
  // and "hu" are beginnings of the query, and "hub" equals it, giving offset 3 and length 3.
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    for (std::size_t e = s + 1; e < starts.size(); ++e) {
      const std::string piece = platform::searchFolded(text.substr(starts[s], starts[e] - starts[s]));
      if (piece.size() < q.size() && q.starts_with(piece)) continue;
      // The second test is for a single character that folds to more than the query holds: if "ß"
      // folds to "ss", a query of "s" marks the whole character, since half of it cannot be
      // highlighted.
      if (piece == q || (piece.starts_with(q) && e == s + 1)) return std::pair(starts[s], starts[e] - starts[s]);
      break;
    }
  }
  return std::nullopt;
}

namespace {
// White at 0.14, made once: the box behind a title's match.
const Color kMatchBox = [] {
  Color white = Palette::ink;
  white.a = 0.14;
  return white;
}();
}  // namespace

// Used for titles: the match gets a box behind it and the letters keep their weight. The cuts fall
// on the character boundaries from passwordsFirstMatch, so no UTF-8 sequence is split.
Text passwordsHighlightedAttributed(const std::string& text, std::string_view query) {
  auto match = passwordsFirstMatch(text, query);
  if (!match) return Text(text);
  const auto [at, length] = *match;
  return Text(text.substr(0, at)) + Text(text.substr(at, length)).backgroundColor(kMatchBox) + Text(text.substr(at + length));
}

// Used for the second line: the match turns semibold in full ink, which sets it off from the
// secondary ink that callers put on the rest.
Text passwordsHighlightedText(const std::string& text, std::string_view query) {
  auto match = passwordsFirstMatch(text, query);
  if (!match) return Text(text);
  const auto [at, length] = *match;
  return Text(text.substr(0, at)) +
         Text(text.substr(at, length)).fontWeight(Font::semibold).foregroundColor(Palette::ink) +
         Text(text.substr(at + length));
}

PasswordsRowDetail passwordsRowDetail(const PasswordsRowItem& row, std::string_view query, bool showsChip) {
  // The first case that applies wins: a shown code leaves just the username, a search shows
  // username and website, then comes a watch note, then the share. A shared row with a watch note
  // therefore shows the note and not the share. In two of the cases a single space stands in for
  // an empty username, so the line is not left without text.
  const std::string_view q = platform::trimmedOfSpaces(query);
  if (showsChip) return {row.username.empty() ? " " : row.username, std::nullopt, false};
  if (!q.empty()) return {row.username + " \u00b7 " + row.website, std::nullopt, false};
  if (row.watch)
    return {row.username + " \u00b7 ", row.watch->text(), row.watch->kind == PasswordsWatchNote::Case::breached};
  if (row.sharedWith) return {row.username + " \u00b7 shared with " + *row.sharedWith, std::nullopt, false};
  return {row.username.empty() ? " " : row.username, std::nullopt, false};
}

// ---- one row ----

View PasswordsRow::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const auto host = ctx.env(passwordsRowMenuKey);
  // The host's open entry is plain data, so this read is what makes the row redraw when a menu
  // opens or closes.
  if (host) host->changes.get();
  // An open menu counts like a pointer on the row: the ellipsis and the ground stay while the
  // pointer is away on the menu.
  const bool menuHere = host && host->open && host->open->row.id == row.id;
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  const auto& copiedNow = m.copied.get();
  const bool copiedHere = copiedNow && copiedNow->id == row.id;
  const bool flashHere = m.flashed.get() == std::optional<std::string>(row.id);
  // Decides the row's whole layout: with the chip shown, the second line is the username alone and
  // the code stands as a plain chip; otherwise the code becomes a button of its own.
  const bool showsChip = copiesCode || m.filter() == Filter::codes || row.kind == PasswordsRowItem::Kind::codeOnly;
  const std::string query(platform::trimmedOfSpaces(m.query()));

  std::vector<View> title{halvoType(passwordsHighlightedAttributed(row.name, query), textStyle(14, HalvoType::Weight::semibold, 1.2))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)};
  if (row.pinned)
    title.push_back(passwordsGlyph(Glyph::pin, 7, Font::semibold, 10)
                        .foregroundColor(Palette::orange)
                        .padding(EdgeInsets{0, 6, 0, 0})
                        .offset(0, -1)
                        .accessibilityLabel("Pinned"));
  const HalvoType line = textStyle(12, HalvoType::Weight::regular, 1.2);
  const auto detail = passwordsRowDetail(row, query, showsChip);
  // While searching, the words are built again rather than taken from detail, because the username
  // and the website are each matched and marked on their own. Their form has to stay that of
  // passwordsRowDetail.
  Text detailText = query.empty() || showsChip ? Text(detail.text)
                                               : passwordsHighlightedText(row.username, query) + Text(" \u00b7 ") +
                                                     passwordsHighlightedText(row.website, query);
  if (showsChip && !query.empty()) detailText = passwordsHighlightedText(detail.text, query);
  // Notes come with neither a chip nor a search, since passwordsRowDetail returns earlier in both
  // cases; the note therefore follows the plain text it was made for.
  if (detail.note) detailText = detailText + Text(*detail.note).foregroundColor(detail.breached ? Palette::salmon : Palette::orange);
  // The detail fades rather than leaves, and the copied words rise over it in the same stack,
  // which is held at 15 points high. The row keeps its height through a copy.
  std::vector<View> second{codesCopyFade(halvoType(detailText, line)
                                             .foregroundColor(Palette::inkSecondary)
                                             .lineLimit(1)
                                             .truncationMode(TruncationMode::tail),
                                         !copiedHere, -4)};
  if (copiedHere)
    second.push_back(HStack(VAlign::center, 4,
                            {passwordsGlyph(Glyph::check, 7.7, Font::semibold, 11),
                             styledText(passwordsCopiedWords(m.pasteboard ? m.pasteboard->clearChoice()
                                                                         : CodesSecretPasteboard::ClearAfter::never),
                                       line)
                                 .lineLimit(1)})
                         .foregroundColor(Palette::green)
                         .transition(codesCopyLift(4)));
  // The text column takes all the spare width, which pushes the code and the ellipsis to the right
  // edge and makes long names shorten instead of moving them.
  View textColumn = VStack(HAlign::leading, 3,
                           {HStack(VAlign::center, 0, std::move(title)),
                            ZStack(Alignment::leading(), std::move(second)).frame(std::nullopt, 15, Alignment::leading())})
                        .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));

  std::weak_ptr<PasswordsModel> weak = model;
  const PasswordsRowItem item = row;
  std::vector<View> columns{View(CodesMark{row.name, row.mark, 30}), std::move(textColumn)};
  // A row without a code gets no column here. Inside a delete question asking makes the button
  // quiet, so the preview cannot copy.
  if (row.codeID) {
    if (showsChip) columns.push_back(View(PasswordsCodeChip{model, row, now}));
    else columns.push_back(View(PasswordsCodeButton{model, row, now, asking}));
  }
  // A clear box as large as the ellipsis holds its place, so the text does not shift when the
  // pointer brings the button in.
  std::vector<View> trailing{View(Palette::clear).frame(28, 28)};
  if ((hovering.get() || menuHere) && !asking) {
    View more = View(PasswordsMoreFace{});
    // A window with a menu presenter opens the menu as its own panel at the button;
    // without one the pane draws it over itself, placed from the button.
    auto anchor = ctx.object<MenuAnchor::Ref>("anchor", [] { return std::make_shared<MenuAnchor::Ref>(); });
    const auto presenter = ctx.env(popUpMenuPresenter);
    trailing.push_back(Button(View(std::move(more)).modifier(MenuAnchor{anchor}),
                              [host, presenter, anchor, weak, item](const PressLocation& press) {
                                // With a presenter the host is left alone and the menu is a panel
                                // of its own. Without one, a press on the row whose menu is open
                                // closes it, and a press on another row replaces it.
                                if (presenter && *presenter) {
                                  passwordsPopUpRowMenu(*presenter, *anchor, weak, item, press.inWindow);
                                  return;
                                }
                                if (!host) return;
                                if (host->open && host->open->row.id == item.id) host->open.reset();
                                else host->open = PasswordsRowMenuHost::Open{item, anchor->frame.value_or(Rect{})};
                                // The size belonged to the menu that was open before; kept, it
                                // would place the new one wrongly. changed comes last, so whoever
                                // redraws on it finds the finished state.
                                host->measured.reset();
                                host->changed();
                              })
                           .buttonStyle(NoPressStyle{})
                           .accessibilityLabel("More for " + row.name)
                           .transition(Transition::opacity().animation(kQuickEase)));
  }
  View trailingColumn = ZStack(std::move(trailing));
  trailingColumn = trailingColumn.animation(paneSpring(reduce), menuHere);
  columns.push_back(std::move(trailingColumn));

  // The order is the priority: a copy shows green even on the picked or hovered row, and the
  // picked ground beats the hover one. A row in a delete question stays clear, because
  // PasswordsAskBox draws the red card behind it.
  const PaletteColor fill = asking       ? Palette::whiteClear
                            : copiedHere ? Palette::green12
                            : picked     ? Palette::fillSoft
                            : (hovering.get() || menuHere) ? Palette::hairline
                                                             : Palette::whiteClear;
  const auto shape = Shape::roundedRect(14);
  // The ground eases on two changes, a copy and the pointer. The z index lifts the row whose menu
  // is open over its neighbours, and a row in a delete question ignores taps.
  View face = HStack(VAlign::center, 12, std::move(columns))
      .padding(EdgeInsets{9, 10, 9, 10})
      .background(shape.fill(fill).animation(kQuickEase, copiedHere).animation(kQuickEase, hovering.get()))
      .modifier(CodesRowBack{flashHere ? 1 : 0, 14})
      .contentShape(shape)
      .onTapGesture([weak, item, quiet = asking] {
        if (!quiet) begin(weak, [item](PasswordsModel& mm) { return mm.open(item); });
      })
      .zIndex(menuHere ? 1 : 0);
  // The preview inside a delete question still follows the pointer but never ticks.
  return kitHover(face, !asking, true, [hovering](bool in) { hovering.set(in); })
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(passwordsRowLabel(row.name, row.username))
      .accessibilityAddTraits(AccessibilityTrait::button);
}

// ---- Recently deleted rows and the delete question ----

// A Recently deleted row keeps no state: no hover ground, only its two controls.
View PasswordsTrashRow::body(Ctx&) const {
  auto& m = *model;
  // The days are counted from the model's own clock when it has one and from the system's
  // otherwise, at the time the row is drawn.
  const auto days = item.daysLeft(m.seams.now ? m.seams.now() : std::chrono::system_clock::now());
  std::weak_ptr<PasswordsModel> weak = model;
  const auto entry = item;
  CodesLink remove;
  remove.title = "Delete now";
  remove.padding = EdgeInsets{6, 6, 6, 6};
  const std::string id = item.summary.id;
  // Goes through the model's question and carries just the id; the deletion itself is not started
  // here. Restore, in contrast, starts its task at once with a copy of the whole entry.
  remove.action = [weak, id] {
    if (auto mm = weak.lock()) mm->askDelete(id);
  };
  HalvoButton restore;
  restore.title = "Restore";
  restore.size = HalvoButton::Size::small;
  restore.glyph = Glyph::undo;
  restore.action = [weak, entry] { begin(weak, [entry](PasswordsModel& mm) { return mm.restore(entry); }); };
  const std::string query = PasswordsModel::trimmed(m.query());
  // Title over username, an empty username too, so every row of the list stands as tall.
  std::vector<View> lines{halvoType(passwordsHighlightedAttributed(item.summary.title, query), textStyle(14, HalvoType::Weight::semibold, 1.2))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail),
                          halvoType(passwordsHighlightedText(item.summary.username, query), textStyle(12, HalvoType::Weight::regular, 1.2))
                              .foregroundColor(Palette::inkSecondary)
                              .lineLimit(1)};
  View text = VStack(HAlign::leading, 3, std::move(lines)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  // The days and both controls keep their natural width, so a long title is what gives way. While
  // a question is open both controls are disabled but stay in place, so the row does not change
  // shape.
  View right = HStack(VAlign::center, 8,
                      {styledText(passwordsDaysLeftText(days), textStyle(11.5, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary, true))
                           .lineLimit(1)
                           .padding(EdgeInsets{0, 0, 0, 4}),
                       View(remove).disabled(asking), View(restore).disabled(asking).help("Restore")})
                   .fixedSize();
  return HStack(VAlign::center, 12,
                {View(CodesMark{item.summary.title, std::nullopt, 30}), std::move(text), std::move(right)})
      .padding(EdgeInsets{9, 10, 9, 10})
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(item.summary.username.empty() ? item.summary.title : item.summary.title + ", " + item.summary.username);
}

View PasswordsAskBox::body(Ctx& ctx) const {
  HalvoButton keep;
  keep.title = "Cancel";
  keep.size = HalvoButton::Size::small;
  keep.action = cancel;
  HalvoButton go;
  go.title = forGood ? "Delete now" : "Delete";
  go.kind = HalvoButton::Kind::tinted(Tint::of(Palette::red));
  go.size = HalvoButton::Size::small;
  go.glyph = Glyph::trash;
  go.action = confirm;
  // The row's kind and the wording's kind are two different enums; anything that is not code-only
  // is worded as a login.
  const PasswordsRowKind k = kind == PasswordsRowItem::Kind::codeOnly ? PasswordsRowKind::codeOnly : PasswordsRowKind::login;
  const std::string title = passwordsDeleteAsk(k, hasCode, forGood);
  // The left inset of 52 is the row's padding of 10, its mark of 30 and the spacing of 12, so the
  // question starts under the row's title. A change to those numbers in PasswordsRow moves them
  // apart.
  View question =
      HStack(VAlign::center, 12,
             {VStack(HAlign::leading, 2,
                     {styledText(title, textStyle(13, HalvoType::Weight::semibold, 1.25, 0, Palette::ink)).fixedSize(false, true),
                      styledText(forGood ? "Gone for good, on all your devices." : "Moves to Recently deleted for 30 days.",
                                textStyle(11.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                          .fixedSize(false, true)})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
              HStack(VAlign::center, 8, {View(keep), View(go)}).fixedSize()})
          .padding(EdgeInsets{0, 52, 11, 10})
          .accessibilityElement(AccessibilityChildren::contain)
          .accessibilityLabel(title);
  // The row and its question share one card, which is why the row inside draws no ground of its
  // own.
  return VStack(HAlign::leading, 0, {row, std::move(question)})
      .background(Shape::roundedRect(14).fill(lookColor(ctx, kAskFill)))
      .overlay(Shape::roundedRect(14).strokeBorder(lookColor(ctx, kAskBorder), 0.5));
}

// ---- banners, problem line, failure box ----

View PasswordsTile::body(Ctx&) const {
  const PaletteColor ink = orange ? Palette::orange : Palette::ink;
  const PaletteColor wash = orange ? Palette::orange.opacity(0.2) : Palette::fill;
  // The drawn size is 0.7 of the box before the glyph's own factor: a box of 19 gives 13.3 points.
  // The box is then centred in the larger tile, whose corner radius is passed in on its own.
  return glyphs::view(glyph, glyphSize * 0.7 * glyphs::sizeFactor(glyph), codesGlyphWeight(stroke), glyphSize)
      .frame(glyphSize, glyphSize)
      .foregroundColor(ink)
      .accessibilityHidden()
      .frame(size, size)
      .background(Shape::roundedRect(radius).fill(wash))
      .accessibilityHidden();
}

View PasswordsBanner::body(Ctx&) const {
  View texts = VStack(HAlign::leading, 2,
                      {styledText(title, textStyle(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
                       styledText(sentence, textStyle(11.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))})
                   .fixedSize(false, true)
                   .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  // The button comes from a function that runs at each drawing; a banner without one gets an empty
  // view in its place.
  return HStack(VAlign::center, 12, {View(PasswordsTile{glyph, 36, 11, 19, 1.8, orange}), std::move(texts), act ? act() : View()})
      .padding(EdgeInsets{11, 12, 11, 12})
      .background(Shape::roundedRect(14).fill(Palette::hairline))
      .accessibilityElement(AccessibilityChildren::contain);
}

View PasswordsLidClosedBanner::body(Ctx&) const {
  HalvoButton button;
  button.title = "Use password";
  button.kind = HalvoButton::Kind::primary();
  button.size = HalvoButton::Size::small;
  button.action = action;
  View texts =
      VStack(HAlign::leading, 0,
             {styledText("Touch ID isn't available with the lid closed. Use your Mac's password.",
                        textStyle(14, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
              styledText("Usernames still show. Passwords and codes wait until then.",
                        textStyle(12.5, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary))
                  .padding(EdgeInsets{3, 0, 0, 0}),
              View(button).fixedSize().padding(EdgeInsets{10, 0, 0, 0})})
          .fixedSize(false, true)
          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  return HStack(VAlign::top, 12, {View(PasswordsTile{Glyph::touchID, 36, 11, 18, 2, true}), std::move(texts)})
      .padding(12)
      .background(Shape::roundedRect(14).fill(Palette::hairline))
      .accessibilityElement(AccessibilityChildren::contain);
}

View passwordsLockBanner(bool lidClosed, std::function<void()> unlock) {
  // Both banners run the same unlock action; the lid changes the words and the button. Each fades,
  // so going from one to the other has no slide.
  if (lidClosed) return View(PasswordsLidClosedBanner{std::move(unlock)}).transition(Transition::opacity());
  return View(PasswordsBanner{Glyph::touchID, false, "Passwords and codes are hidden",
                              "Touch ID shows them until your Mac locks or sleeps, or you're away for 30 minutes. On a "
                              "Mac without Touch ID, your password does.",
                              [unlock] {
                                HalvoButton button;
                                button.title = "Show with Touch ID";
                                button.kind = HalvoButton::Kind::primary();
                                button.size = HalvoButton::Size::small;
                                button.glyph = Glyph::touchID;
                                button.glyphSize = 14;
                                button.action = unlock;
                                return View(button).fixedSize();
                              }})
      .transition(Transition::opacity());
}

View PasswordsProblemLine::body(Ctx&) const {
  HalvoButton ok;
  ok.title = "OK";
  ok.kind = HalvoButton::Kind::primary();
  ok.size = HalvoButton::Size::small;
  ok.action = dismiss;
  return HStack(VAlign::center, 10,
                {passwordsGlyph(Glyph::warning, 10.5, Font::medium, 15).foregroundColor(Palette::orange),
                 styledText(sentence, textStyle(12.5, HalvoType::Weight::regular, 1.35))
                     .foregroundColor(Palette::ink)
                     .fixedSize(false, true)
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 View(ok).fixedSize()})
      .padding(EdgeInsets{9, 12, 9, 10})
      .background(Shape::roundedRect(12).fill(Palette::hairline));
}

View PasswordsFailurePane::body(Ctx&) const {
  HalvoButton button;
  button.title = action;
  button.size = HalvoButton::Size::small;
  button.action = perform;
  // Borrows the body of the locked codes page, with a warning glyph and the caller's sentence and
  // action, so a failure sits on the page as the lock does.
  CodesLockedBody b;
  b.glyph = Glyph::warning;
  b.glyphSize = 24;
  b.title = sentence;
  b.acts = {View(button)};
  return View(b);
}

// ---- the search field ----

View PasswordsClearButton::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const PaletteColor ink = hovering.get() ? Palette::ink : Palette::inkTertiary;
  View label = ZStack({View(Shape::circle().strokeBorder(ink, 1.4)).frame(14, 14),
                       passwordsGlyph(Glyph::xmark, 4.55, Font::semibold, 6.5).foregroundColor(ink)})
                   .frame(22, 22)
                   .contentShape(Shape::circle());
  View button = Button(std::move(label), action).buttonStyle(NoPressStyle{});
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); })
      .help("Clear")
      .accessibilityLabel("Clear the search");
}

namespace {
constexpr double kPasswordsSearchFocusDelay = 0.04;  // seconds after the field comes on screen
}  // namespace

View PasswordsSearchField::body(Ctx& ctx) const {
  auto& m = *model;
  std::weak_ptr<PasswordsModel> weak = model;
  const Filter filter = m.filter();
  // Reads and writes go through the weak pointer: with the model gone the field shows an empty
  // text and typing is dropped.
  Binding<std::string> text([weak] {
                              auto s = weak.lock();
                              return s ? s->query() : std::string();
                            },
                            [weak](std::string v) {
                              if (auto s = weak.lock()) s->setQuery(std::move(v));
                            },
                            model.get());
  // The shortcut that opens this page (or the codes page) from anywhere, as bound now.
  std::vector<std::string> keys;
  // The caps show only while the field is empty. They are read from the shortcut book at each
  // drawing; without a book the default binding stands in.
  if (m.query().empty()) {
    const auto opens = filter == Filter::codes ? ShortcutBook::Hotkey::codes : ShortcutBook::Hotkey::passwords;
    keys = KeyNames::caps(panel.book ? panel.book->binding(opens) : ShortcutBinding::defaultBinding(opens));
  }
  // A focus gained while the panel lacks the keyboard claims it once and keeps the focus.
  const auto focused = ctx.state("focused", false);
  const auto retook = ctx.state("retook", false);
  CodesKeyboard kb = ctx.env(codesKeyboard);
  // What the panel supplies replaces the environment's functions one by one, so a panel may give
  // just one of the two.
  if (panel.hasKey) kb.hasIt = panel.hasKey;
  if (panel.requestKey) kb.take = panel.requestKey;
  // Setting the value it already has returns early, so a repeated report does not ask for the
  // keyboard again. The callback passed on writes the state directly instead of coming back
  // through this setter, and retook is what limits the claim to one.
  Binding<bool> focus([focused] { return focused.get(); },
                      [focused, retook, kb](bool on) {
                        if (on == focused.get()) return;
                        focused.set(on);
                        fireOnceWhenReady(on, retook.binding(), [focused] { focused.set(true); }, kb.hasIt, kb.take);
                      });
  HalvoSearchField field{passwordsPlaceholder(filter), text, keys,
                         filter == Filter::codes ? "Open codes from anywhere" : "Open passwords from anywhere", focus};
  field.glyphSize = 10.5;
  field.glyphBox = 15;
  field.trailingInset = 8;
  // The text field and the clear button are each an element of their own.
  field.oneElement = false;
  // Clearing puts the focus back into the field, so that typing can go on after a click on the
  // button.
  if (!m.query().empty())
    field.trailing = View(PasswordsClearButton{[weak, focused] {
      if (auto s = weak.lock()) s->setQuery("");
      focused.set(true);
    }});
  View out = View(field);
  // The focus ring: a line on the field's edge and a faint halo 3 points out, over the field.
  if (focused.get())
    out = out.overlay(ZStack({View(Shape::roundedRect(12.5).strokeBorder(Palette::wash06, 3)).padding(-3),
                              View(Shape::roundedRect(10).strokeBorder(Palette::wash20, 1)).padding(-0.5)})
                          .allowsHitTesting(false)
                          .id("focus-ring"));
  out = out.onSubmit([weak] { begin(weak, [](PasswordsModel& mm) { return mm.fillFromSearch(); }); })
                 .onKeyPressFirst([weak](const KeyEvent& e) {
                   // True means the key is used up and the field does not get it; false lets the
                   // field treat it as usual. With the model gone everything goes to the field.
                   auto s = weak.lock();
                   if (!s) return false;
                   // The arrows move the selection only when there is a search outside Recently
                   // deleted. Otherwise they stay the field's own keys for moving the caret.
                   const bool usable = s->filter() != Filter::deleted && !platform::trimmedOfSpaces(s->query()).empty();
                   switch (e.key) {
                     case Key::escape: s->escapeSearch(); return true;
                     case Key::down:
                       if (!usable) return false;
                       s->moveSelection(1);
                       return true;
                     case Key::up:
                       if (!usable) return false;
                       s->moveSelection(-1);
                       return true;
                     case Key::character: {
                       // Command (the Super key) copies the chosen row; Control+C stays
                       // the field's, which copies its own selection.
                       const bool command = (e.modifiers & Modifier::super) != 0;
                       // Both letter forms are accepted, since Shift or Caps Lock gives a capital
                       // C.
                       if (!command || (e.text != "c" && e.text != "C")) return false;
                       // A held key copies once. Its repeats are kept from the field too,
                       // which would type them as letters.
                       if (e.isRepeat) return true;
                       // Without a chosen row, or with text selected in the field, the key is
                       // passed on, so the usual copy of the field's own selection still works.
                       if (s->filter() == Filter::deleted || !s->selectedRow()) return false;
                       if (s->seams.fieldHasSelection && s->seams.fieldHasSelection()) return false;
                       s->start(copySelected(s));
                       return true;
                     }
                     default: return false;
                   }
                 })
            .task([focus](TaskScope& scope) { scope.after(kPasswordsSearchFocusDelay, [focus] { focus.set(true); }); });
  return out;
}

// ---- the foot ----

View PasswordsListFoot::body(Ctx& ctx) const {
  auto& m = *model;
  std::weak_ptr<PasswordsModel> weak = model;
  const auto& offer = m.undo.get();
  // Search hints come first and return at once, so an undo offer waits out of sight until the
  // search ends or has no matches. After that the order is undo, Recently deleted, the sync line
  // and last this Mac.
  if (m.searchHasMatches()) {
    const bool codes = m.filter() == Filter::codes;
    std::vector<View> groups;
    // A code has one action on Return. A password has two, filling in and copying, so the copy
    // shortcut is named beside it.
    if (codes) groups.push_back(hint({"\u21a9"}, "Copy code"));
    else {
      groups.push_back(hint({"\u21a9"}, "Fill in"));
      groups.push_back(hint(KeyNames::partsNamed("C", shortcut_masks::command), "Copy password"));
    }
    return HStack(VAlign::center, 10, {HStack(VAlign::center, 14, std::move(groups)), Spacer(0), hint({"esc"}, "Clear")})
        .frame(FrameSpec{}.minHeight(26));
  }
  // The empty page has its own way to add, and a locked page or Recently deleted offers none. In
  // those cases addPart stays an empty view, which the branches below can pass on without a test.
  const bool canAdd = !m.phase().isLocked() && m.filter() != Filter::deleted && !m.isEmpty();
  View addPart;
  if (canAdd) {
    HalvoButton add;
    add.title = "Add";
    add.kind = HalvoButton::Kind::primary();
    add.size = HalvoButton::Size::small;
    add.glyph = Glyph::plus;
    add.glyphWeight = Font::semibold;
    add.action = [weak] {
      if (auto s = weak.lock()) s->add();
    };
    addPart = View(add).help("Add");
  }
  CodesFoot foot;
  foot.glyphSize = 12;
  foot.glyphWeight = 2;
  if (offer) {
    foot.glyph = Glyph::trash;
    foot.text = offer->name + " moved to Recently deleted";
    foot.link = "Undo";
    foot.linkAction = [weak] { begin(weak, [](PasswordsModel& mm) { return mm.performUndo(); }); };
    foot.right = addPart;
  } else if (m.filter() == Filter::deleted) {
    foot.glyph = Glyph::trash;
    // A message about something just gone takes the place of the standing sentence while the model
    // holds one.
    foot.text = m.gone.get().value_or("Kept for 30 days, then gone for good.");
  } else {
    // Where the passwords live: the codes sync's line when there is sync, else this Mac.
    const auto& sync = ctx.env(codesSync);
    // A missing sync and a sync without a line both fall through to the local sentence below.
    if (const auto line = sync ? sync->line() : std::nullopt) return View(CodesSyncFoot{*line, sync, addPart});
    foot.glyph = Glyph::lock;
    foot.text = "On this Mac only";
    foot.right = addPart;
  }
  return View(foot);
}

// ---- the panes ----

namespace {

View noneView(const PasswordsModel& m) {
  const std::string q = PasswordsModel::trimmed(m.query());
  const HalvoType type = textStyle(12.5, HalvoType::Weight::medium, 1.4, 0, Palette::inkTertiary);
  View sentence;
  // The query is a run of its own so that it can be bold between the quotes; apart from that the
  // words are those of passwordsNoneText, which serves the case without a query.
  if (!q.empty()) {
    const bool codes = m.filter() == Filter::codes;
    Text t = Text(codes ? "No codes match \u201c" : "No passwords match \u201c") +
             Text(q).fontWeight(Font::semibold).foregroundColor(Palette::inkSecondary) +
             Text(codes ? "\u201d. Search looks at names and accounts." : "\u201d. Search looks at names, usernames and websites.");
    sentence = halvoType(t, type);
  } else {
    sentence = styledText(passwordsNoneText(m.filter(), m.query()), type);
  }
  return sentence.fixedSize(false, true)
      .padding(EdgeInsets{16, 10, 12, 10})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{0, -8, 0, -8});
}

// The pane with the open row menu over it; its rows find the menu's host in the environment.
View withRowMenu(Ctx& ctx, const std::shared_ptr<PasswordsModel>& model, View pane) {
  // Kept as an object of the context so that the open menu survives redraws of the pane. The rows
  // find it through the environment, and the pane records its own frame in it for the placement.
  auto host = ctx.object<PasswordsRowMenuHost>("rowMenu", [] { return std::make_shared<PasswordsRowMenuHost>(); });
  host->changes.get();
  pane = pane.env(passwordsRowMenuKey, host).onFrame([host](Rect global) { host->area = global; });
  if (!host->open) return pane;
  const auto& open = *host->open;
  // The first drawing uses the estimate. The menu then reports its real frame, which is stored and
  // causes a second drawing at the right place.
  const auto size = host->measured.value_or(rowMenuEstimate(model->menu(open.row)));
  // The placement works in global coordinates but the overlay starts at the pane's top left
  // corner, so the pane's origin is taken off: a pane at (100, 50) and a menu at (140, 90) give an
  // offset of (40, 40).
  const auto at = passwordsRowMenuPlacement(host->area, open.anchor, size);
  View menu = View(PasswordsRowMenu{open.row, model,
                                    [host] {
                                      host->open.reset();
                                      host->measured.reset();
                                      host->changed();
                                    }})
                  .onFrame([host](Rect global) {
                    // Placed again once its real size is known (a change of half a point or less is none).
                    const auto had = host->measured;
                    if (had && std::abs(had->width - global.width()) <= 0.5 && std::abs(had->height - global.height()) <= 0.5)
                      return;
                    host->measured = global.size;
                    host->changed();
                  })
                  .offset(at.minX() - host->area.minX(), at.minY() - host->area.minY())
                  .transition(Transition::opacity());
  return pane.overlay(std::move(menu), Alignment::topLeading());
}

// The line comes and goes with its sentence, at once: the pane animates only its delete
// question and the lock.
View problemOf(const std::shared_ptr<PasswordsModel>& model) {
  const auto& p = model->problem.get();
  if (!p) return View();
  std::weak_ptr<PasswordsModel> weak = model;
  // A plain fade under whatever animation the page runs, as an inserted view has by default:
  // without it the line shows at once while the page's spring is still sliding the rows down.
  return View(PasswordsProblemLine{*p, [weak] {
    if (auto s = weak.lock()) s->problem = std::nullopt;
  }}).transition(Transition::opacity());
}

}  // namespace

// Draws one of two pages. With no passwords it shows the welcome, any codes and the foot, and
// returns. Otherwise it stacks the search, the chips, the lock banner, a problem line, one list or
// its empty sentence, and the foot. Both end in withRowMenu, so row menus work on either page.
View PasswordsListPane::body(Ctx& ctx) const {
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  std::weak_ptr<PasswordsModel> weak = model;
  std::vector<View> column;
  if (m.isEmpty()) {
    CodesLink add;
    add.title = "Add one yourself";
    add.glyph = Glyph::plus;
    add.glyphWeight = 2.4;
    add.padding = EdgeInsets{6, 0, 6, 4};
    add.action = [weak] {
      if (auto s = weak.lock()) s->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
    };
    HalvoButton import;
    import.title = "Import passwords";
    import.kind = HalvoButton::Kind::primary();
    import.glyph = Glyph::importFile;
    import.action = [weak] {
      // Does nothing when the model is gone or when nobody supplied a way to open the import.
      if (auto s = weak.lock(); s && s->seams.openImport) s->seams.openImport();
    };
    column.push_back(
        VStack(HAlign::leading, 6,
               {View(PasswordsTile{Glyph::key, 30, 9, 17, 2, false}).padding(EdgeInsets{0, 0, 6, 0}),
                styledText("No passwords yet", HalvoType::headline),
                styledText("Bring them in from Apple Passwords, 1Password or Bitwarden. Halvo shows you how to export them, "
                          "then reads the file on this Mac.",
                          HalvoType::body)
                    .fixedSize(false, true)
                    .frame(FrameSpec{}.maxWidth(440).alignment(Alignment::leading())),
                HStack(VAlign::center, 10, {View(add), Spacer(0), View(import)}).padding(EdgeInsets{8, 0, 0, 0})})
            .padding(EdgeInsets{2, 0, 4, 0}));
    const auto codes = m.codeRows();
    if (!codes.empty()) {
      column.push_back(HStack(VAlign::firstTextBaseline, 10,
                              {styledText(passwordsYourCodes(codes.size()), HalvoType::rowTitle)
                                   .foregroundColor(Palette::ink),
                               styledText("Already here. A password for the same site joins its code.",
                                         textStyle(11.5, HalvoType::Weight::regular, 1, 0, Palette::inkTertiary))
                                   .lineLimit(1)})
                           .padding(EdgeInsets{8, 0, 0, 0}));
      // The list's row maker holds the model strongly, since it is called after this body has
      // returned, with the time the rows are to be drawn for.
      auto mm = model;
      column.push_back(View(PasswordsScrollList{kCodeListCap, std::nullopt,
                                                [mm](PasswordsDate now) { return passwordsCodeListRows(mm, now); }}));
    }
    column.push_back(problemOf(model));
    column.push_back(View(PasswordsListFoot{model}));
    return withRowMenu(ctx, model, VStack(HAlign::leading, 10, std::move(column)));
  }

  column.push_back(View(PasswordsSearchField{model, panel}));
  column.push_back(View(PasswordsChips{model}));
  const auto& phase = m.phase();
  if (phase.isLocked())
    column.push_back(passwordsLockBanner(phase.lidClosed, [weak] {
      begin(weak, [](PasswordsModel& mm) { return mm.unlock(); });
    }));
  column.push_back(problemOf(model));
  const double cap = phase.isLocked() ? kLockedListCap : kListCap;
  auto mm = model;
  // Trash rows ignore the time they are handed and have no picked row, so this list is given
  // neither; the main list gets both.
  if (m.filter() == Filter::deleted) {
    const auto trash = m.visibleTrash();
    if (trash.empty()) column.push_back(noneView(m));
    else
      column.push_back(View(PasswordsScrollList{cap, std::nullopt,
                                                [mm](PasswordsDate) { return passwordsTrashRows(mm); }}));
  } else {
    const auto& visible = m.visibleRows();
    if (visible.empty()) {
      column.push_back(noneView(m));
    } else {
      // The picked row's id goes to the list, or nothing when no row is selected.
      const auto picked = m.selectedRow();
      column.push_back(View(PasswordsScrollList{cap, picked ? std::optional(picked->id) : std::nullopt,
                                                [mm](PasswordsDate now) { return passwordsMainRows(mm, now); }}));
    }
  }
  column.push_back(View(PasswordsListFoot{model}));
  // Escape is the pane's while it has something to undo, before the notch's own Escape:
  // an open delete question is cancelled first, then a query is cleared.
  View escapeClaim;
  // The claim view below exists only while there is a question to cancel or a query to clear, so
  // its appearing and disappearing mark when Escape belongs to the pane.
  const bool escapable = m.askingDelete.get().has_value() || !m.query().empty();
  if (escapable && panel.ownKeys) {
    // The function that gives Escape back has to last from appearing to disappearing, across the
    // redraws between. It therefore sits in a shared holder kept in state; the new one made at
    // each drawing is just the initial value.
    const auto giveBack = ctx.state<std::shared_ptr<std::function<void()>>>("askEscape", std::make_shared<std::function<void()>>());
    const auto release = giveBack.get();
    escapeClaim = View(Palette::clear)
                      .frame(0, 0)
                      .onAppear([own = panel.ownKeys, weak, release] {
                        *release = own([weak](const KeyRouter::Key& k) {
                          auto s = weak.lock();
                          // Other keys are let through, and so is Escape when there is nothing
                          // left to undo. The state is looked at again here because it may have
                          // changed since the last drawing; it is peeked, as a key handler has no
                          // view to redraw.
                          if (!s || !std::holds_alternative<KeyRouter::Escape>(k)) return false;
                          if (!s->askingDelete.peek() && s->query().empty()) return false;
                          s->escapeSearch();
                          return true;
                        });
                      })
                      .onDisappear([release] {
                        // Called if a claim was made, then emptied, so the same claim is not given
                        // back twice.
                        if (*release) (*release)();
                        *release = nullptr;
                      });
  }
  // The claim is a background of no size, so it takes no room in the column. The springs follow
  // two values, the delete question and the lock, so changes in the rows alone do not start them.
  return withRowMenu(ctx, model, VStack(HAlign::leading, 10, std::move(column))
                                     .background(escapeClaim)
                                     .animation(paneSpring(reduce), m.askingDelete.get())
                                     .animation(paneSpring(reduce), phase.isLocked()));
}

}  // namespace halvo
