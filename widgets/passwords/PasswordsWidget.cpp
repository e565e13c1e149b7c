/*
 * Draws the passwords card from one snapshot of its model: a reading face until there is a
 * snapshot, an invitation when it holds no logins, and otherwise a layout chosen by size. Each
 * layout turns on whether the snapshot has a front page, showing that page's logins if so and the
 * shelf or the watch counts if not. Rows are built later, inside the fill lists, so what they need
 * is shared or copied into their closures. Presses go back to the model through weak pointers, as
 * copies, unlock requests or doors to open. Showing the face starts a refresh, and hiding it stops
 * that refresh's token.
 */
#include "widgets/passwords/PasswordsWidget.hpp"

#include <set>

#include "codes/parts/CodesParts.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFillList.hpp"

namespace halvo {

using namespace ui;
using Widget = PasswordsWidgetModel;
namespace Ink = PasswordsWidgetInk;

namespace {

// The three styles here are function statics, built on first use and then handed out by reference.
const HalvoType& titleStyle() {
  static const HalvoType t = textStyle(11, HalvoType::Weight::semibold, 1.0, 0, Ink::secondary);
  return t;
}
const HalvoType& pageNoteStyle() {
  static const HalvoType t = textStyle(10.5, HalvoType::Weight::medium, 1.2, 0, Ink::secondary);
  return t;
}
const HalvoType& statusStyle() {
  static const HalvoType t = textStyle(10.5, HalvoType::Weight::medium, 1.2, 0, Ink::tertiary);
  return t;
}

// Hidden from accessibility, so a glyph adds nothing to what the words beside it already say.
View glyphAt(Glyph g, double size, int weight, double box) {
  return glyphs::view(g, size, weight, box).frame(box, box).accessibilityHidden();
}

// Sizes the glyph at 0.7 of its box times the glyph's own factor: a 12-point box gives 8.4 points
// before the factor.
View boxedGlyph(Glyph g, double box, int weight) { return glyphAt(g, box * 0.7 * glyphs::sizeFactor(g), weight, box); }

View ownTap(View v) { return v.modifier(WidgetOwnTap{}); }

// A plain sum of the four counts. Zero is the value the faces test to decide that there is nothing
// to fix.
std::int64_t watchTotal(const PasswordsWatchSummary& w) { return w.breached + w.reused + w.weak + w.old; }

// The model may carry its own clock; the system clock stands in when that seam is empty. The
// last-used texts and the beats of the code rings both read time through here.
PasswordsDate nowOf(const Widget& m) { return m.seams.now ? m.seams.now() : std::chrono::system_clock::now(); }

// "Passwords" with the shield before it (not on the small size), or "Codes" alone.
View widgetTitle(WidgetSize size, std::string text = "Passwords") {
  std::vector<View> parts;
  // Has to come before the next line, which moves the text away.
  if (size != WidgetSize::small && text == "Passwords") parts.push_back(boxedGlyph(Glyph::shieldKey, 12, Font::medium));
  parts.push_back(styledText(std::move(text), titleStyle()).lineLimit(1));
  return HStack(VAlign::center, 5, std::move(parts)).foregroundColor(Ink::secondary).fixedSize();
}

View header(View title, View right, double spacer) {
  // The right part is measured before the spacer takes its share, so the page note is cut
  // only when the row is really too narrow.
  return HStack(VAlign::center, 0, {std::move(title), Spacer(spacer), std::move(right).layoutPriority(1)}).frame(std::nullopt, 18);
}

View pageNote(const PasswordsFrontPage& page) {
  return styledText(passwordsWidgetPageNote(page), pageNoteStyle()).lineLimit(1).truncationMode(TruncationMode::tail);
}

// Serves two cases, no model at all and a model without a snapshot yet. The tile layout draws its
// label without a glyph, as the small title does.
View readingFace(WidgetSize size) {
  SurfaceState state;
  state.kind = SurfaceState::Kind::empty;
  state.glyph = Glyph::shieldKey;
  state.sentence = "Reading your passwords from the keychain";
  if (size == WidgetSize::small) return View(SurfaceStateView{state, SurfaceStateView::Layout::tile, WidgetLabel{"Passwords", std::nullopt}});
  return VStack(HAlign::center, 0,
                {View(WidgetLabel{"Passwords", Glyph::shieldKey}).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 View(SurfaceStateView{state, SurfaceStateView::Layout::compact, std::nullopt})
                     .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))})
      .padding(12);
}

// The card's inner margins; the larger sizes also fill the card, top leading.
View framed(View content, WidgetSize size) {
  View v = std::move(content).padding(EdgeInsets{13, 12, 11, 12});
  // The small layout keeps its natural size here; the others stretch, with their content held at
  // the top leading corner.
  if (size == WidgetSize::small) return v;
  return v.frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

// Shown when the snapshot counts no logins. The pills are left out entirely while editing, instead
// of being disabled, and the small size drops the second one and shortens the sentence.
View emptyFace(const std::shared_ptr<Widget>& model, WidgetSize size, bool editing) {
  std::weak_ptr<Widget> weak = model;
  const bool small = size == WidgetSize::small;
  std::vector<View> inner{styledText(small ? "No passwords yet" : "No passwords yet. Bring them in from another app, or add one.",
                                    textStyle(small ? 11 : 11.5, HalvoType::Weight::regular, 1.35, 0, Ink::secondary))
                              .fixedSize(false, true)};
  if (!editing) {
    std::vector<View> acts{View(PasswordsWidgetPill{"Import", small ? std::nullopt : std::optional(Glyph::importFile), 24, 11.5, 10,
                                                    PasswordsWidgetPill::Kind::secondary, false, [weak] {
                                                      if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::importPick);
                                                    }})
                               // Measured first, so the stack never squeezes its title at its own width.
                               .layoutPriority(1)};
    if (!small)
      acts.push_back(ownTap(Button(styledText("Add one", textStyle(11.5, HalvoType::Weight::semibold, 1.0, 0, Ink::secondary))
                                       .padding(EdgeInsets{0, 6, 0, 6})
                                       .frame(std::nullopt, 24)
                                       .contentShape(Shape::rect()),
                                   [weak] {
                                     if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::add);
                                   })
                                .buttonStyle(PressStyle{0.94})));
    inner.push_back(HStack(VAlign::center, 4, std::move(acts)));
  }
  View text = VStack(HAlign::leading, 9, std::move(inner));
  // At the large size the text takes just its own height, since the ghost rows stand above it and
  // the spacer added below pushes the column up. At the other sizes it fills the height that is
  // left and is centred in it.
  text = size == WidgetSize::large ? text.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                                   : text.frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()));
  std::vector<View> column{widgetTitle(size).frame(std::nullopt, 18)};
  if (size == WidgetSize::large) column.push_back(View(PasswordsWidgetGhost{}).padding(Edge::top, 12));
  column.push_back(std::move(text));
  if (size == WidgetSize::large) column.push_back(Spacer(0));
  return VStack(HAlign::leading, 0, std::move(column))
      .padding(EdgeInsets{13, 12, 11, 12})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

// Returns an empty view when the model has no problem to tell, so the caller can stack it without
// a test.
View banner(const std::shared_ptr<Widget>& model) {
  const auto& problem = model->problem.get();
  if (!problem) return View();
  std::vector<View> parts{styledText(passwordsWidgetProblemText(*problem), textStyle(10.5, HalvoType::Weight::medium, 1.25, 0, Ink::white))
                              .fixedSize(false, true)};
  if (problem->kind == PasswordsWidgetProblem::Case::fillFailed) {
    // The copy pill needs the login itself, while the problem carries just an id. If the front
    // page has changed and the id is no longer on it, the sentence appears without the pill.
    const auto snap = model->snapshot();
    if (snap && snap->front)
      for (const auto& l : snap->front->logins)
        if (l.id == problem->loginID) {
          std::weak_ptr<Widget> weak = model;
          // Here l refers into the local snapshot, which is gone when the pill is pressed.
          // Capturing it by value copies the whole login into the closure.
          parts.push_back(View(PasswordsWidgetPill{"Copy password", Glyph::copy, 22, 11, 8, PasswordsWidgetPill::Kind::secondary, false,
                                                   [weak, l] {
                                                     passwordsWidgetStart(weak, [l](Widget& m) { return m.copyPassword(l); });
                                                   }}));
          break;
        }
  }
  return VStack(HAlign::leading, 6, std::move(parts))
      .padding(10)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .background(Shape::roundedRect(14).fill(PaletteColor{Ink::orange.r, Ink::orange.g, Ink::orange.b, 0.22}))
      .background(Shape::roundedRect(14).fill(Palette::surface))
      .padding(6)
      .transition(Transition::opacity());
}

// The pieces a layout places, over one snapshot.
// Row builders run later, inside the fill lists, so they hold a copy of this (the snapshot
// shared, not copied).
struct SizeLayout {
  std::shared_ptr<Widget> model;
  // Owns the snapshot for this layout, for its copies in the row builders and for the lists made
  // by of(). It must be declared before snap, which is initialised from it.
  std::shared_ptr<const Widget::Snapshot> held;
  WidgetSize size;
  bool editing;
  LookStyle::Kind look;
  // A shorthand for the held snapshot. Copying the layout binds the copy's reference to the same
  // object, and the copied held pointer keeps that object alive, so a row builder can go on
  // reading it after the face's body has returned.
  const Widget::Snapshot& snap = *held;
  using Logins = std::shared_ptr<const std::vector<PasswordsLoginSummary>>;
  // Uses the shared pointer's aliasing form: the result points at one list but shares ownership of
  // the whole snapshot, so nothing is copied. The part must lie inside the held snapshot; a list
  // from elsewhere would not be kept alive by this.
  Logins of(const std::vector<PasswordsLoginSummary>& part) const { return Logins(held, &part); }

  std::int64_t total() const { return watchTotal(snap.watch); }

  // Disabled while an unlock request is already pending, so a second press can't start another
  // beside it.
  View touchID() const {
    std::weak_ptr<Widget> weak = model;
    return View(PasswordsTouchIDButton{[weak] { passwordsWidgetAskUnlock(weak); }}).disabled(editing || model->asking.get());
  }
  // The clock closure can outlast the model, and then falls back to the system clock so that the
  // beat still has a time to show.
  View ring() const {
    std::weak_ptr<Widget> weak = model;
    return View(CodesBeat{[weak] {
                            auto m = weak.lock();
                            return m ? nowOf(*m) : std::chrono::system_clock::now();
                          },
                          30, 15, 2, false, 9});
  }
  // The two take the same spot: while locked there is no code to time, so the way to unlock stands
  // there instead.
  View ringOrTouchID() const { return snap.locked ? touchID() : ring(); }
  View chip() const {
    std::weak_ptr<Widget> weak = model;
    return View(PasswordsWatchChip{total(), [weak] {
      if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
    }});
  }
  // An empty text stands for a login with no recorded use.
  std::string used(const PasswordsLoginSummary& l) const {
    if (!l.lastUsed) return {};
    return PasswordsWidgetTexts::used(l.lastUsed->at, nowOf(*model), PasswordsCalendar::current());
  }
  View fillButton(const PasswordsLoginSummary& l, bool primary, double height, bool fills) const {
    return View(PasswordsFillButton{l, model, primary, height, fills});
  }
  View code(const PasswordsLoginSummary& l, bool copies) const {
    return View(PasswordsWidgetCode{l, model, snap.locked, 17, 15, copies});
  }
  // Needs a front page with at least one login. The first login of the page gets the primary fill
  // button, found by id, and the later ones get the plain kind.
  View pageRow(const PasswordsLoginSummary& l) const {
    const bool first = l.id == snap.front->logins.front().id;
    return View(PasswordsWidgetRow{l, model, l.username, used(l), PasswordsWidgetAct::password, editing, false, fillButton(l, first, 25, false)});
  }
  // Names who copies what in a shelf row: the code is shown while the row copies the password, the
  // code is shown and the row copies it, or no code is shown at all.
  enum class Shelf { codeCopiesPassword, codeCopiesCode, noCode };
  // The code view is told to copy by itself just where the row copies the password, so both stay
  // reachable. Where the row already copies the code, the code view is left passive. A login
  // without a code leaves the right side empty under any kind.
  View shelfRow(const PasswordsLoginSummary& l, Shelf kind) const {
    View right;
    if (kind != Shelf::noCode && l.hasCode) right = code(l, kind == Shelf::codeCopiesPassword);
    const auto act = kind == Shelf::codeCopiesCode ? PasswordsWidgetAct::code : PasswordsWidgetAct::password;
    return View(PasswordsWidgetRow{l, model, l.title, l.username, act, editing, true, std::move(right)});
  }

  // Hands the fill list one id per item, in order, and a builder that takes an index into the same
  // list. The builder captures the shared list, which keeps the logins alive for calls made after
  // this returns. The side padding of -6 undoes half of the card's 12-point margin, so rows reach
  // to 6 points from the card's edge.
  View list(std::string name, Logins items, std::function<View(const PasswordsLoginSummary&)> row, double reach, long long fallback,
            std::function<View()> footer = nullptr) const {
    std::vector<std::string> ids;
    ids.reserve(items->size());
    for (const auto& l : *items) ids.push_back(l.id);
    return View(WidgetFillList{std::move(name), std::move(ids), 0, reach, 6, fallback,
                               [items, row](std::size_t i) { return row((*items)[i]); }, std::move(footer)})
        .padding(EdgeInsets{4, -6, 0, -6});
  }
  // The page's logins need no copy, as of() shares the snapshot. The builder captures the layout
  // by value because this object is a local of the face's body.
  View pageList(std::string name, double reach) const {
    return list(std::move(name), of(snap.front->logins), [self = *this](const PasswordsLoginSummary& l) { return self.pageRow(l); },
                reach, 2);
  }

  View statusLine(Glyph glyph, std::string text, View trailing = View()) const {
    // The status lines' glyphs are set at 7.7 points as they are, no size factor on top.
    return halvoType(HStack(VAlign::center, 5,
                            {glyphAt(glyph, 7.7, Font::medium, 11),
                             styledText(std::move(text), statusStyle()).lineLimit(1).truncationMode(TruncationMode::tail).layoutPriority(1),
                             Spacer(4), std::move(trailing)}),
                     statusStyle())
        .foregroundColor(Ink::tertiary)
        .frame(FrameSpec{}.minHeight(16));
  }
  // The locked line returns first, so the unlock time is asked for just when there is one to tell.
  // A missing seam gives no time, and the text function is left to word that.
  View lockLine() const {
    std::weak_ptr<Widget> weak = model;
    if (snap.locked) return statusLine(Glyph::lock, "Locked. Touch ID unlocks and fills.");
    const auto at = model->seams.unlockedAt ? model->seams.unlockedAt() : std::nullopt;
    return statusLine(Glyph::lockOpen, PasswordsWidgetTexts::unlocked(at, PasswordsCalendar::current()),
                      View(PasswordsWidgetLink{"Lock", [weak] {
                        if (auto m = weak.lock()) m->lockNow();
                      }}));
  }

  // Room for a single login: the first of the front page, with its copy row and fill button. The
  // list is read without a check, so a snapshot that has a front page must have a login on it.
  View small() const {
    std::vector<View> column;
    if (snap.front) {
      const auto& first = snap.front->logins.front();
      column.push_back(header(widgetTitle(size), snap.locked ? touchID() : View(), 6));
      column.push_back(View(PasswordsWidgetSmallLogin{first, model, snap.locked, editing}).padding(EdgeInsets{4, -6, 7, -6}));
      column.push_back(fillButton(first, true, 24, true));
    } else {
      // Without a front page the small card turns to the watch counts and shows no login.
      column.push_back(widgetTitle(size).frame(std::nullopt, 18));
      column.push_back(View(PasswordsWidgetSmallWatch{snap.watch, model}).padding(EdgeInsets{4, -6, -6, -6}));
    }
    return VStack(HAlign::leading, 0, std::move(column));
  }

  // The wide layout passes false, because its codes column already offers Touch ID in its own
  // header. The button appears just while the snapshot is locked.
  View pageHeader(bool withTouchID) const {
    return header(widgetTitle(size),
                  HStack(VAlign::center, 3, {pageNote(snap.front->page), withTouchID && snap.locked ? touchID() : View()}), 8);
  }

  View medium() const {
    std::vector<View> column;
    if (!snap.front) {
      // Looks at the first two shelf logins alone, the same number the list below is given as its
      // fallback. If neither has a code, a ring would time nothing, so the header leaves it out.
      bool headerCode = false;
      for (std::size_t i = 0; i < snap.shelf.size() && i < 2; ++i) headerCode = headerCode || snap.shelf[i].hasCode;
      column.push_back(header(widgetTitle(size),
                              HStack(VAlign::center, 7, {total() > 0 ? chip() : View(), headerCode ? ringOrTouchID() : View()}), 6));
      column.push_back(list("M-shelf", of(snap.shelf), [self = *this](const PasswordsLoginSummary& l) { return self.shelfRow(l, Shelf::codeCopiesPassword); },
                            6, 2));
      return VStack(HAlign::leading, 0, std::move(column));
    }
    column.push_back(pageHeader(true));
    const auto& logins = snap.front->logins;
    // A page with one login would leave a row's worth of room, so that login is shown twice: once
    // to copy its password, with the fill button, and once to copy its code. With two logins, or
    // one without a code, the ordinary list is used.
    if (logins.size() == 1 && logins.front().hasCode) {
      const auto& only = logins.front();
      column.push_back(
          VStack(HAlign::leading, 0,
                 {View(PasswordsWidgetRow{only, model, only.username, used(only), PasswordsWidgetAct::password, editing, false,
                                          fillButton(only, true, 25, false)}),
                  View(PasswordsWidgetRow{only, model, only.title, only.username, PasswordsWidgetAct::code, editing, true, code(only, false)})})
              .padding(EdgeInsets{4, -6, 0, -6}));
    } else {
      column.push_back(pageList("M-page", 6));
    }
    return VStack(HAlign::leading, 0, std::move(column));
  }

  // Without a front page this is the shelf above the watch result; with one it is the page's
  // logins, a code card and the lock line.
  View large() const {
    std::vector<View> column;
    if (!snap.front) {
      column.push_back(header(widgetTitle(size), ringOrTouchID(), 6));
      column.push_back(list("L-shelf", of(snap.shelf), [self = *this](const PasswordsLoginSummary& l) { return self.shelfRow(l, Shelf::codeCopiesPassword); },
                            0, 4));
      std::weak_ptr<Widget> weak = model;
      // With nothing to fix the line tells how many logins there are; otherwise a strip that opens
      // the watch page takes its place.
      if (total() == 0)
        column.push_back(statusLine(Glyph::shieldCheck, PasswordsWidgetTexts::nothingToFix(snap.counts.logins)));
      else
        column.push_back(View(PasswordsWatchStrip{snap.watch, [weak] {
                           if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
                         }}).padding(EdgeInsets{0, -6, 0, -6}));
      return VStack(HAlign::leading, 0, std::move(column));
    }
    // The chip waits for the unlocked state. While locked the header stays bare and the lock line
    // at the bottom tells how to go on.
    column.push_back(header(widgetTitle(size), !snap.locked && total() > 0 ? chip() : View(), 6));
    column.push_back(pageNote(snap.front->page).padding(Edge::top, 8));
    // Stays empty when no login on the page has a code, and the list then ends without a footer.
    // The loop stops at the first login with one, so a page with several codes still gets a single
    // card.
    std::function<View()> footer;
    for (const auto& l : snap.front->logins)
      if (l.hasCode) {
        // The footer is built later, inside the list, so the closure copies the model pointer, the
        // login and the locked flag instead of holding the layout.
        footer = [m = model, l, locked = snap.locked] {
          return View(PasswordsWidgetCodeCard{l, m, locked}).padding(EdgeInsets{8, 4, 0, 4});
        };
        break;
      }
    column.push_back(list("L-page", of(snap.front->logins), [self = *this](const PasswordsLoginSummary& l) { return self.pageRow(l); }, 0, 2,
                          std::move(footer)));
    column.push_back(lockLine());
    return VStack(HAlign::leading, 0, std::move(column));
  }

  // Two columns, with logins in a fixed 234 points on the left and codes in the width that
  // remains. The left shelf rows carry no code, as the right column lists the codes already.
  View wide() const {
    std::vector<View> left;
    if (snap.front) {
      left.push_back(pageHeader(false));
      left.push_back(pageList("W-page", 6));
    } else {
      left.push_back(header(widgetTitle(size), total() > 0 ? chip() : View(), 6));
      left.push_back(list("W-shelf", of(snap.shelf), [self = *this](const PasswordsLoginSummary& l) { return self.shelfRow(l, Shelf::noCode); }, 6, 2));
    }
    // The line between the columns is fainter in the classic look, 0.08 of white against 0.14.
    const bool classic = look == LookStyle::Kind::classic;
    // The list of code logins is put together here and isn't part of the snapshot, so it gets a
    // shared vector of its own instead of going through of().
    return HStack(VAlign::top, 0,
                  {VStack(HAlign::leading, 0, std::move(left))
                       .frame(234, std::nullopt, Alignment::topLeading())
                       .frame(FrameSpec{}.maxHeight(INFINITY).alignment(Alignment::top())),
                   Shape::rect().fill(Ink::whiteAt(classic ? 0.08 : 0.14)).frame(0.5, std::nullopt).padding(Edge::leading, 14),
                   VStack(HAlign::leading, 0,
                          {header(widgetTitle(size, "Codes"), HStack(VAlign::center, 7, {ringOrTouchID()}), 6),
                           list("W-codes", std::make_shared<const std::vector<PasswordsLoginSummary>>(passwordsWidgetCodeLogins(snap)),
                                [self = *this](const PasswordsLoginSummary& l) { return self.shelfRow(l, Shelf::codeCopiesCode); }, 6, 2)})
                      .padding(Edge::leading, 14)
                      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))});
  }

  // Wide is handled after the switch, which leaves a return on every path.
  View body() const {
    switch (size) {
      case WidgetSize::small: return framed(small(), size);
      case WidgetSize::medium: return framed(medium(), size);
      case WidgetSize::large: return framed(large(), size);
      case WidgetSize::wide: break;
    }
    return framed(wide(), size);
  }
};

constexpr PaletteColor kRed = Ink::red;
constexpr PaletteColor kSoftRed = Ink::softRed;
constexpr PaletteColor kSecondaryText = Ink::secondary;

// Without the pointer over it the fill is the same white at alpha 0, not a missing fill, so the
// background keeps its place and just its alpha changes.
PaletteColor passwordsWidgetHoverFill(bool hovering, bool classic) { return hovering ? Ink::whiteAt(classic ? 0.07 : 0.10) : Ink::whiteAt(0); }

bool classicLook(Ctx& ctx) { return ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic; }

// Spoken label shared by the strip and the small watch face, so both name the same action.
std::string toFixLabel(std::int64_t total) {
  std::string s = PasswordsWidgetTexts::groupedCount(total);
  s += " to fix: open Watch";
  return s;
}

// The state handle is captured by value, and the hover callback writes to it after the calling
// body has returned.
View hovered(const View& content, State<bool> hovering) {
  return kitHover(content, true, true, [hovering](bool on) { hovering.set(on); });
}

// A 13-point line of `text` that the green copied words cover while `copied`.
View copiedLine(std::string text, std::string copiedWords, bool copied) {
  // Ratio of line height to size: 10.5 times 13 / 10.5 is 13 points, the height the frame below is
  // fixed to. The swap between the two texts therefore doesn't move what lies under them.
  const auto type = textStyle(10.5, HalvoType::Weight::regular, 13 / 10.5, 0, kSecondaryText);
  // The covered text goes to opacity 0 but stays in the stack, so the line is laid out the same
  // before, during and after the copied state.
  std::vector<View> layers{styledText(std::move(text), type).lineLimit(1).truncationMode(TruncationMode::tail).opacity(copied ? 0 : 1)};
  if (copied)
    layers.push_back(HStack(VAlign::center, 3,
                            {boxedGlyph(Glyph::check, 11, Font::semibold),
                             styledText(std::move(copiedWords), textStyle(10.5, HalvoType::Weight::regular, 13 / 10.5)).lineLimit(1)})
                         .foregroundColor(Ink::green));
  return ZStack(Alignment::leading(), std::move(layers))
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(13).maxHeight(13).alignment(Alignment::leading()));
}

}  // namespace

// Gathers the logins with a code, those of the front page first and then the shelf's, with repeats
// dropped by id. If the page has A and B and the shelf has B and C, all with codes, the result is
// A, B, C. Without a front page it is the shelf's alone, and it may be empty.
std::vector<PasswordsLoginSummary> passwordsWidgetCodeLogins(const Widget::Snapshot& snap) {
  std::vector<PasswordsLoginSummary> out;
  std::set<std::string> seen;
  auto take = [&](const std::vector<PasswordsLoginSummary>& from) {
    for (const auto& l : from)
      if (l.hasCode && seen.insert(l.id).second) out.push_back(l);
  };
  if (snap.front) take(snap.front->logins);
  take(snap.shelf);
  return out;
}

// The whole strip is one button that runs the action it was given. It has no zero case of its own;
// the large layout builds it just for a total above zero.
View PasswordsWatchStrip::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto total = watchTotal(watch);
  const auto [headline, detail] = PasswordsWidgetTexts::watchSummary(watch);
  // Two spans in one text, so the headline and the detail share a line and are cut together at the
  // end, each with its own colour.
  TextSpan red(headline), rest(", " + detail);
  red.color = kSoftRed;
  rest.color = kSecondaryText;
  View icon = boxedGlyph(Glyph::shieldWarn, 15, Font::medium)
                  .foregroundColor(Ink::amber)
                  .frame(26, 26)
                  .background(Shape::roundedRect(7).fill(PaletteColor{Ink::orange.r, Ink::orange.g, Ink::orange.b, classic ? 0.16 : 0.22}));
  std::string toFix = PasswordsWidgetTexts::groupedCount(total);
  toFix += " to fix";
  View texts = VStack(HAlign::leading, 2,
                      {styledText(toFix, textStyle(12, HalvoType::Weight::semibold, 1.2, 0, Ink::amber)),
                       halvoType(Text(std::vector<TextSpan>{red, rest}), textStyle(10.5, HalvoType::Weight::regular, 1.25))
                           .lineLimit(1)
                           .truncationMode(TruncationMode::tail)});
  const Shape tile = Shape::roundedRect(11);
  View face = HStack(VAlign::center, 9, {std::move(icon), std::move(texts), Spacer(0)})
                  .padding(EdgeInsets{5, 6, 5, 6})
                  .background(tile.fill(passwordsWidgetHoverFill(hovering.get(), classic)))
                  .contentShape(tile);
  View button = Button(std::move(face), action).buttonStyle(PressStyle{0.94});
  return ownTap(hovered(button, hovering).accessibilityLabel(toFixLabel(total)));
}

View PasswordsWidgetSmallWatch::body(Ctx& ctx) const {
  const auto total = watchTotal(watch);
  const auto fill = FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY);
  // Nothing to fix gives a plain view instead of a button, so there is no hover fill and nothing
  // to open.
  if (total == 0)
    return VStack(HAlign::leading, 3,
                  {boxedGlyph(Glyph::shieldCheck, 26, Font::medium), styledText("Nothing to fix", textStyle(10.5, HalvoType::Weight::medium, 1.2))})
        .foregroundColor(Ink::green)
        .padding(6)
        .frame(fill.alignment(Alignment::leading()));
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto [headline, detail] = PasswordsWidgetTexts::watchSummary(watch);
  std::vector<View> rows{HStack(VAlign::firstTextBaseline, 5,
                                {styledText(PasswordsWidgetTexts::groupedCount(total),
                                           textStyle(30, HalvoType::Weight::regular, 1.0, -0.02, Ink::white)),
                                 styledText("to fix", textStyle(12, HalvoType::Weight::semibold, 1.0, 0, kSecondaryText))})};
  // Breaches get a line of their own with a red dot, and are then taken out of the remainder below
  // so they aren't told twice.
  if (watch.breached >= 1)
    rows.push_back(HStack(VAlign::center, 5,
                          {Shape::circle().fill(kRed).frame(6, 6),
                           styledText(headline, textStyle(10.5, HalvoType::Weight::semibold, 1.2, 0, kSoftRed))})
                       .padding(EdgeInsets{3, 0, 0, 0}));
  // With 2 breached, 3 reused and 1 weak the total is 6 and others is 4, so the line reads "and 4
  // more". With none breached there is nothing for "more" to follow, and the summary's detail
  // stands there instead.
  const auto others = total - watch.breached;
  if (others >= 1) {
    std::string more = "and ";
    more += std::to_string(others);
    more += " more";
    rows.push_back(styledText(watch.breached == 0 ? detail : more, textStyle(10.5, HalvoType::Weight::medium, 1.2, 0, kSecondaryText))
                       .lineLimit(2));
  }
  const Shape tile = Shape::roundedRect(12);
  View face = VStack(HAlign::leading, 3, std::move(rows))
                  .padding(6)
                  .frame(fill.alignment(Alignment::bottomLeading()))
                  .background(tile.fill(passwordsWidgetHoverFill(hovering.get(), classic)))
                  .contentShape(tile);
  // The door is opened through a weak pointer, so the button doesn't keep the model alive.
  std::weak_ptr<Widget> weak = model;
  View button = Button(std::move(face), [weak] {
                  if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
                }).buttonStyle(PressStyle{0.94});
  return ownTap(hovered(button, hovering).accessibilityLabel(toFixLabel(total)));
}

// The face is one button that copies the login's password; the fill button under it is placed by
// the small layout.
View PasswordsWidgetSmallLogin::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto& c = model->copied.get();
  // Compares the id alone, so copying anything of this login shows the copied state here. The code
  // card below also checks what was copied.
  const bool copied = c && c->id == login.id;
  const Shape tile = Shape::roundedRect(12);
  // The copied fill wins over hovering, since the pointer is usually still on the row just after
  // the click.
  const PaletteColor fill = copied ? Ink::copiedFill : passwordsWidgetHoverFill(hovering.get(), classic);
  View face = VStack(HAlign::leading, 5,
                     {HStack(VAlign::center, 6,
                             {View(PasswordsSiteMark{login.title, 18}),
                              styledText(login.title, textStyle(12, HalvoType::Weight::semibold, 1.1, 0, Ink::white))
                                  .lineLimit(1)
                                  .truncationMode(TruncationMode::tail)}),
                      copiedLine(login.username, "Copied", copied)})
                  .padding(Edge::leading, 6)
                  .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()))
                  .background(tile.fill(fill))
                  .contentShape(tile);
  std::weak_ptr<Widget> weak = model;
  // A copy for the closure, which may run after this view value is gone.
  const auto summary = login;
  View button = Button(std::move(face), [weak, summary] {
                  passwordsWidgetStart(weak, [summary](Widget& m) { return m.copyPassword(summary); });
                })
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing);
  std::string name = "Copy the password for ";
  name += login.username;
  return ownTap(hovered(button, hovering).accessibilityLabel(name));
}

// The card has two uses in one button: locked, a press asks for Touch ID; unlocked, it copies the
// code. The caption, the spoken label and the action all switch on the same flag.
View PasswordsWidgetCodeCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const auto& c = model->copied.get();
  // The kind is checked as well as the id, because copying this login's password must not make the
  // code card say that its code was copied.
  const bool copied = c && c->id == login.id && c->what == Widget::Copied::What::code;
  // How long the clipboard keeps the secret, used here just to word the copied line. One minute is
  // assumed when the model has no such seam.
  const auto choice = model->seams.clearChoice ? model->seams.clearChoice() : CodesSecretPasteboard::ClearAfter::minute;
  std::weak_ptr<Widget> weak = model;
  std::vector<View> codeRow{View(PasswordsWidgetCode{login, model, locked, 24, 20, false}), Spacer(6)};
  // The beat appears beside an unlocked code alone; a locked card shows nothing that could run
  // out.
  if (!locked)
    codeRow.push_back(View(CodesBeat{[weak] {
                                       auto m = weak.lock();
                                       return m ? nowOf(*m) : std::chrono::system_clock::now();
                                     },
                                     30, 22, 2.1, true, 9}));
  // Copied comes before hovering, and hovering before rest. Even at rest the card has a faint
  // fill, unlike the rows, so it reads as a card of its own.
  const PaletteColor fill = copied           ? Ink::copiedFill
                            : hovering.get() ? Ink::whiteAt(classic ? 0.11 : 0.10)
                                             : Ink::whiteAt(classic ? 0.07 : 0.075);
  const Shape tile = Shape::roundedRect(14);
  std::string caption = "Code for ";
  caption += login.username;
  View face = VStack(HAlign::leading, 4,
                     {copiedLine(locked ? "Show with Touch ID" : caption, PasswordsWidgetRow::copiedText(choice), copied),
                      HStack(VAlign::center, 8, std::move(codeRow))})
                  .padding(EdgeInsets{9, 11, 10, 11})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                  .background(tile.fill(fill))
                  .contentShape(tile);
  const auto summary = login;
  // Fixed when the card is drawn, so a press does what the caption on screen promised.
  const bool wasLocked = locked;
  View button = Button(std::move(face), [weak, summary, wasLocked] {
                  if (wasLocked) passwordsWidgetAskUnlock(weak);
                  else passwordsWidgetStart(weak, [summary](Widget& m) { return m.copyCode(summary); });
                })
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing);
  return ownTap(hovered(button, hovering).accessibilityLabel(locked ? "Show the code with Touch ID" : "Copy the code"));
}

// A failed fill has its own sentence; any other kind gets the clipboard one, so a new kind of
// problem would need its own case here.
std::string passwordsWidgetProblemText(const PasswordsWidgetProblem& problem) {
  if (problem.kind == PasswordsWidgetProblem::Case::fillFailed)
    return "Halvo couldn't find the password field on this page. Copy the password instead.";
  return "The clipboard didn't take it, so nothing was copied. Click the row again.";
}

// Reads as the site, then "in", then the browser's name. The site comes from the model's own
// shortening of the address, not the whole address.
std::string passwordsWidgetPageNote(const PasswordsFrontPage& page) {
  std::string note = Widget::pageSite(page.url);
  note += " in ";
  note += page.browserName;
  return note;
}

View PasswordsWidgetFace::body(Ctx& ctx) const {
  // Without a model there is nothing to refresh, so this return also leaves out the task that the
  // other faces get.
  if (!model) return readingFace(size);
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const auto look = ctx.env(kitenv::lookStyle).kind;
  std::weak_ptr<Widget> weak = model;
  auto snap = model->snapshot();
  View content;
  // The reading and empty faces also carry the task below, so a first showing can bring in the
  // snapshot that replaces them.
  if (!snap) content = readingFace(size);
  else if (snap->counts.logins == 0) content = emptyFace(model, size, editing);
  else {
    // The snapshot is moved out of the optional into shared ownership, so snap must not be read
    // after this line.
    const SizeLayout layout{model, std::make_shared<const Widget::Snapshot>(std::move(*snap)), size, editing, look};
    // The banner lies over the lower edge of the layout, so a problem appears without pushing the
    // rows about.
    content = ZStack(Alignment::bottom(), {layout.body(), banner(model)});
  }
  // A fresh read each time the face comes on screen, cancelled when the face leaves it; the
  // model still lands what its reads gave, so the next showing starts from it.
  return content.task([weak](TaskScope& scope) {
    auto m = weak.lock();
    if (!m) return;
    // Copies of a stop source share one stop state, so the copy kept by the cancel handler stops
    // the very work that was started with this one. A new source for each showing keeps an earlier
    // cancel from touching a later refresh.
    std::stop_source showing;
    m->begin(m->refresh(), showing);
    scope.onCancel([showing]() mutable { showing.request_stop(); });
  });
}

// The model comes from the environment; until one is put there the card says that it is reading.
View PasswordsWidget::body(Ctx& ctx) const {
  auto model = ctx.env(PasswordsWidgetModelKey);
  if (!model) return readingFace(size);
  return View(PasswordsWidgetFace{size, std::move(model)});
}

}  // namespace halvo
