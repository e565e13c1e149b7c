// A login's detail and reveal panes, and the frame that loads and forgets their login.


#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "passwords/detail/PasswordsDetailKit.hpp"
#include "passwords/detail/PasswordsDetailPanes.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using DState = PasswordsDetailState;
using DPhase = PasswordsDetailState::Phase;
using Route = PasswordsModel::Route;

namespace {

// Draws the detail, reveal, history, two-logins and conflict panes of one login. Each pane keeps a
// PasswordsDetailState in its context and hands it, with a function that builds the content, to
// detailFrame. The frame starts the loading, picks the content by the state's phase and clears
// revealed passwords when the app locks or the pane leaves. Buttons change the state directly or
// start its tasks through the model, and the panes are drawn from the result. A login must be open
// before its password is used, so actions offered while locked unlock first, then open, then act.
constexpr LookColor kCellGround{{1, 1, 1, 0.055}, {1, 1, 1, 0.08}, {1, 1, 1, 0.055}};
constexpr LookColor kBigCharsGround{{1, 1, 1, 0.035}, {1, 1, 1, 0.075}, {1, 1, 1, 0.035}};
constexpr LookColor kBigCharsBorder{{1, 1, 1, 0.07}, {1, 1, 1, 0.12}, {1, 1, 1, 0.07}};
const Animation kBigCharsFade = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.2);
const Animation kBigCharsLift = Animation::curve(0.3, 1.35, 0.45, 1.0, 0.3);
const Animation kBigCharsGroundEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15);

// The task is made from a live state, held by the locked pointer for the length of the call, while
// the model is handed just the weak one. A state that is already gone starts nothing.
void begin(const std::shared_ptr<DState>& state, std::function<platform::Task<void>(DState&)> make) {
  std::weak_ptr<DState> weak = state;
  if (auto s = weak.lock()) s->model->start(weak, make(*s));
}

// The pointer is taken by value so that the coroutine owns the state across both waits, even if
// the pane leaves meanwhile. The outcome of unlock is not examined here: open() runs either way,
// and the phase that follows decides what is shown.
platform::Task<void> unlockAndOpen(std::shared_ptr<DState> s) {
  co_await s->model->unlock();
  co_await s->open();
}

platform::Task<void> unlockOpenAndCopy(std::shared_ptr<DState> s, DState::Field field) {
  // Asks for an unlock only when it is needed. The login has to be opened after it and before the
  // copy, since the copy works on what open() loads; when already unlocked, the copy starts at
  // once with no question.
  if (s->model->phase().isLocked()) {
    co_await s->model->unlock();
    co_await s->open();
  }
  co_await s->copyPassword(field);
}

// A wrapper whose by-value pointer keeps the state alive until open() finishes, which calling
// open() directly on the object would leave to the caller.
platform::Task<void> openAfterLockChange(std::shared_ptr<DState> s) { co_await s->open(); }

std::string copiedWords(const PasswordsModel& m) {
  // Without a pasteboard there is nothing that would clear the copy, so the words are those for a
  // copy that stays.
  return passwordsCopiedWords(m.pasteboard ? m.pasteboard->clearChoice() : CodesSecretPasteboard::ClearAfter::never);
}

// The frame of every detail pane: the state's phase picks the content, a waiting area
// or a failure box; a lock forgets the login at once and both directions load again.
View detailFrame(Ctx& ctx, const std::shared_ptr<DState>& state, const std::function<View()>& content) {
  auto& s = *state;
  const auto& m = *s.model;
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> column;
  const auto& phase = s.phase.get();
  // The closures of the frame hold weak pointers and do nothing once their target is gone, so a
  // view that lingers does not prolong the life of the model or the login.
  std::weak_ptr<PasswordsModel> weakModel = s.model;
  std::weak_ptr<DState> weak = state;
  switch (phase.kind) {
    // An empty area of 120 points holds the place while the login loads, so the pane does not
    // collapse to nothing and then jump open.
    case DPhase::Case::opening: column.push_back(View(Palette::clear).frame(std::nullopt, 120)); break;
    case DPhase::Case::locked:
    // Locked and ready share the content: each body decides for itself what to hide while locked,
    // be it a banner, plain dots or a whole locked face.
    case DPhase::Case::ready: column.push_back(content()); break;
    // A missing login cannot be loaded by trying again, so the one way on is back to the list. The
    // failed case below offers a retry instead.
    case DPhase::Case::missing:
      column.push_back(View(PasswordsFailurePane{"That login isn't here anymore: another device may have deleted it.",
                                                 "Back to Passwords", [weakModel] {
                                                   if (auto mm = weakModel.lock()) mm->setRoute(Route::list());
                                                 }}));
      break;
    case DPhase::Case::failed:
      column.push_back(View(PasswordsFailurePane{phase.sentence, "Try again", [weak] {
        if (auto st = weak.lock()) begin(st, [](DState& x) { return x.open(); });
      }}));
      break;
  }
  // The problem line is added under whatever the phase shows, so an action that fails leaves the
  // login on screen.
  if (const auto& p = s.problem.get())
    column.push_back(HStack(VAlign::top, 7,
                            {passwordsGlyph(Glyph::warning, 9.8, Font::medium, 14).padding(EdgeInsets{1, 0, 0, 0}),
                             styledText(*p, textStyle(12, HalvoType::Weight::medium, 1.35)).fixedSize(false, true), Spacer(0)})
                         .foregroundColor(Palette::salmon)
                         .transition(Transition::opacity())
                         .accessibilityElement(AccessibilityChildren::combine));
  // Taken from the model and not from the state: the state's own phase follows later, through the
  // open() that this change sets off below.
  const bool locked = m.phase().isLocked();
  return VStack(HAlign::leading, 10, std::move(column))
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), s.problem.get())
      .task([weak](TaskScope& scope) {
        // The opening belongs to this showing: one still waiting to start when the pane
        // leaves is dropped, and one under way is cancelled.
        auto st = weak.lock();
        if (!st) return;
        // A token for this showing: the number in it is never read, only the pointer's lifetime
        // counts. The cancel closure below keeps a copy, so the token outlives this function and
        // ends when the showing does.
        auto showing = std::make_shared<int>(0);
        std::stop_source stop;
        st->model->start(showing, st->open(), stop);
        // Copies of a stop_source share one stop state, so the copy held here cancels the task
        // that was given the other. The closure is mutable because reset() changes its captured
        // pointer.
        scope.onCancel([showing, stop]() mutable {
          showing.reset();
          stop.request_stop();
        });
      })
      .onChange<bool>(locked, [weak](const bool&, const bool& nowLocked) {
        auto st = weak.lock();
        if (!st) return;
        // The clearing comes before the reload, which runs as a task and takes its time; revealed
        // passwords must be gone at once and not when the reload is done. Unlocking has nothing to
        // clear, but it reloads too, to fetch the login.
        if (nowLocked) st->clearRevealed();
        st->model->start(openAfterLockChange(st));
      })
      .onDisappear([weak] {
        // Cleared here as well, because button closures and running tasks can keep the state alive
        // after its pane has gone.
        if (auto st = weak.lock()) st->clearRevealed();
      });
}

View iconButton(Glyph g, const std::string& label, bool done, bool enabled, std::function<void()> action) {
  return View(PasswordsDetailIconButton{g, label, done, enabled, std::move(action)});
}

// One row of a detail group: its label column, its value or the copied words, its buttons.
// The finding of Watch over a login: glyph, one wrapping sentence led by its title, and
// the button that goes to fix it; red for a breach, orange otherwise.
struct PasswordsDetailWatch {
  // The caller fills in the wording and the button; this view chooses just the colours, from
  // breached.
  std::string title, sentence;
  bool breached = false;
  HalvoButton fix;
  View body(Ctx& ctx) const {
    static constexpr LookColor kBreachGround{{1, 69 / 255.0, 58 / 255.0, 0.13}, {1, 69 / 255.0, 58 / 255.0, 0.20}, {1, 69 / 255.0, 58 / 255.0, 0.13}};
    static constexpr LookColor kWarnGround{{1, 159 / 255.0, 10 / 255.0, 0.13}, {1, 159 / 255.0, 10 / 255.0, 0.18}, {1, 159 / 255.0, 10 / 255.0, 0.13}};
    const PaletteColor breachInk = Palette::salmon;
    // Title and sentence are one text with two weights, so they wrap together as a single
    // paragraph.
    Text line = Text(title).fontWeight(Font::semibold) + Text(" " + sentence);
    return HStack(VAlign::center, 10,
                  {passwordsGlyph(Glyph::warning, 0.7 * 17, Font::medium, 17)
                       .foregroundColor(breached ? breachInk : Palette::orange)
                       .frame(18, std::nullopt),
                   halvoType(line, textStyle(12.5, HalvoType::Weight::regular, 1.4))
                       .fixedSize(false, true)
                       .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                   View(fix)})
        .padding(EdgeInsets{10, 12, 10, 10})
        .background(Shape::roundedRect(14).fill(lookColor(ctx, breached ? kBreachGround : kWarnGround)));
  }
};

// "N logins" with a small chevron; a faint ground under the pointer reaches past the text
// without moving it.
struct PasswordsDetailTwoLink {
  std::int64_t count = 0;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    // Written in the plural without a test, since the detail body shows this link from two logins
    // upwards.
    const std::string title = std::to_string(count) + " logins";
    // The chip's padding makes room for the ground, and the negative padding after it takes that
    // room back out of the layout, so the line of text keeps its place. When not hovered the
    // ground has alpha 0 and stays in the tree, so nothing is inserted or removed under the
    // pointer.
    View label = kitChip(HStack(VAlign::center, 2,
                                {styledText(title, textStyle(12.5, HalvoType::Weight::medium, 1.0)),
                                 passwordsGlyph(Glyph::chevronRight, 0.7 * 9, Font::semibold, 9).foregroundColor(Palette::inkTertiary)})
                             .foregroundColor(Palette::ink),
                         ChipStyle{std::nullopt, 5, 5, 7, 0, 3}, PaletteColor{1, 1, 1, hovering.get() ? 0.07 : 0.0})
                     .padding(EdgeInsets{-3, -1, -3, 0})
                     .contentShape(Shape::rect());
    View button = Button(std::move(label), action).buttonStyle(NoPressStyle{});
    // The label is set by hand, so the count is what gets read, without the chevron.
    return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); }).accessibilityLabel(title);
  }
};

// "History", lit under the pointer, with the older passwords counted after a dot; no count
// while locked.
struct PasswordsDetailHistoryLink {
  // Empty means the count is not known, as while locked; zero means there are none. Both draw the
  // plain link.
  std::optional<std::int64_t> older;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    const HalvoType type = HalvoType::segment;
    std::vector<View> parts{passwordsGlyph(Glyph::clock, 0.7 * 13, Font::medium, 13)
                                .foregroundColor(hovering.get() ? Palette::ink : Palette::inkTertiary),
                            styledText("History", type).foregroundColor(hovering.get() ? Palette::ink : Palette::inkSecondary)};
    // One gives "1 older password", two or more give "older passwords"; zero and unknown add
    // nothing.
    if (older && *older >= 1)
      parts.push_back(styledText("\u00b7 " + std::to_string(*older) + (*older == 1 ? " older password" : " older passwords"), type)
                          .foregroundColor(Palette::inkTertiary)
                          .padding(EdgeInsets{0, 2, 0, 0}));
    // The content shape makes the whole padded rectangle clickable, the gaps between glyph and
    // words included.
    View label = HStack(VAlign::center, 6, std::move(parts)).padding(EdgeInsets{4, 2, 4, 2}).contentShape(Shape::rect());
    View button = Button(std::move(label), action).buttonStyle(NoPressStyle{});
    return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
  }
};

// The usual row, with the default height and no ground of its own. History rows need both changed
// and fill in PasswordsDetailRow themselves.
View detailRow(const std::string& label, View value, bool copied, const std::string& words, std::vector<View> actions,
               bool ruled) {
  PasswordsDetailRow row;
  row.label = label;
  row.labelType = textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary);
  row.copied = copied;
  row.copiedWords = words;
  row.ruled = ruled;
  row.value = std::move(value);
  row.actions = std::move(actions);
  return View(row);
}

View strengthView(int score) { return View(PasswordsDetailStrength{score, true}); }

// Whose password is current in a conflict.
View fromPill(const std::shared_ptr<DState>& state) {
  const auto& c = state->conflict.get();
  // Without a conflict there is no other device to name, so an empty view takes the pill's place.
  if (!c) return View();
  return View(PasswordsDetailFromPill{state->mineChosen.get(), *c, PasswordsDetailSeams::current(*state->model).calendar});
}

View header(const std::string& name, std::optional<int> mark, View sub, View right, bool small) {
  return View(PasswordsDetailHeader{name, mark, small, std::move(sub), std::move(right)});
}

View truth(Glyph glyph, const std::string& text, double column, double spacing, PaletteColor ink, bool centred) {
  return View(PasswordsDetailTruth{glyph, text, column, spacing, ink, centred});
}

PaletteColor classColor(std::string_view character) {
  // The same mapping as classInk in the kit. The two must change together, or a password would
  // change its colours between the history and the large characters.
  switch (DState::characterClass(character)) {
    case DState::CharacterClass::digit: return Palette::blueLight;
    case DState::CharacterClass::letter: return Palette::ink;
    case DState::CharacterClass::symbol: break;
  }
  return Palette::orangeLight;
}

}  // namespace

std::string passwordsUnlockedLine(const std::optional<std::string>& at) {
  // The time is optional: when nobody can tell it, the line ends after "Touch ID".
  return at ? "Unlocked with Touch ID at " + *at : std::string("Unlocked with Touch ID");
}

// ---- big characters ----

View PasswordsDetailBigChars::body(Ctx& ctx) const {
  // Cells hold user-perceived characters: a letter with its marks or an emoji sequence is one.
  const auto rows = DState::largeTypeRows(password);
  // Counts the cells over all rows, that is characters as the user sees them, not bytes. The total
  // picks the cell size and is what gets read aloud.
  std::size_t n = 0;
  for (const auto& r : rows) n += r.size();
  // Up to 32 characters get the large cells of 54 by 70 points; from the 33rd on all of them
  // shrink to 38 by 50, so a long password takes less height. The size is chosen once for the
  // whole password and never mixed.
  const bool long_ = n > 32;
  const double w = long_ ? 38 : 54, h = long_ ? 50 : 70, size = long_ ? 24 : 36;
  const PaletteColor cellGround = lookColor(ctx, kCellGround);
  std::vector<View> lines;
  int rowAt = 0;
  for (const auto& r : rows) {
    std::vector<View> cells;
    // Positions count from zero, while people count from one: the cell at position 0 is labelled
    // 1.
    for (const auto& [at, ch] : r) {
      const std::string shown = ch == " " ? "\u2423" : ch;
      // Coloured by the real character, not by the sign shown for it, so a space keeps the colour
      // of its own class.
      HalvoType glyphType = textStyle(size, HalvoType::Weight::medium, 1.0, 0, classColor(ch));
      glyphType.face = HalvoType::Face::mono;
      cells.push_back(VStack(HAlign::center, long_ ? 5 : 8,
                             {styledText(shown, glyphType).fixedSize(),
                              styledText(std::to_string(at + 1), textStyle(10, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary, true))
                                  .fixedSize()})
                          .frame(w, h)
                          .background(Shape::roundedRect(12).fill(cellGround))
                          .id(ViewId(std::to_string(at))));
    }
    // Row ids carry a prefix, which keeps them apart from the cells' ids, which are bare numbers.
    lines.push_back(HStack(VAlign::center, 6, std::move(cells)).id(ViewId("row-" + std::to_string(rowAt++))));
  }
  const auto [letters, digits, symbols] = DState::characterCounts(password);
  // The summary: total and letters in the summary ink, digits in the digit blue, symbols in the
  // other characters' orange.
  const auto parts = DState::characterSummary(letters, digits, symbols);
  // Builds one coloured piece of the summary. The pieces go into a single text, so the line is
  // laid out as a whole.
  auto run = [](std::string text, PaletteColor ink) {
    TextSpan s(std::move(text));
    s.color = ink;
    return s;
  };
  std::vector<TextSpan> spans{run(parts[0] + parts[1] + ", ", Palette::inkSecondary),
                              run(parts[2], Palette::blueLight), run(", ", Palette::inkSecondary),
                              run(parts[3], Palette::orangeLight)};
  // As in a detail row, the summary stays in place, faded and lifted, while the copied words show
  // over it. The fixed ids let the two be told apart when the second one comes or goes.
  std::vector<View> summary{halvoType(Text(std::move(spans)), textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary))
                                .opacity(copied ? 0 : 1)
                                .animation(kBigCharsFade, copied)
                                .offset(0, copied ? -4 : 0)
                                .animation(kBigCharsLift, copied)
                                .accessibilityHidden(copied)
                                .id("summary")};
  if (copied)
    summary.push_back(HStack(VAlign::center, 5,
                             {passwordsGlyphAt(Glyph::check, 7.084, Font::semibold, 11),
                              styledText(copiedWords, textStyle(12.5, HalvoType::Weight::medium, 1.0))})
                          .foregroundColor(Palette::green)
                          .transition(Transition::offset(0, 4).animation(kBigCharsLift).combined(
                              Transition::opacity().animation(kBigCharsFade)))
                          .id("copied"));
  const Shape card = Shape::roundedRect(14);
  // The children are ignored for accessibility and replaced by a count: a password of 12
  // characters is announced as "Password, 12 characters" and is not read out.
  return VStack(HAlign::center, 14,
                {captureBlanked(VStack(HAlign::center, 8, std::move(lines))), ZStack(Alignment::center(), std::move(summary))})
      .frame(FrameSpec{}.maxWidth(INFINITY))
      .padding(EdgeInsets{20, 12, 14, 12})
      .background(card.fill(copied ? Palette::green12 : lookColor(ctx, kBigCharsGround)).animation(kBigCharsGroundEase, copied))
      .overlay(card.strokeBorder(lookColor(ctx, kBigCharsBorder), 0.5))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel("Password, " + std::to_string(n) + " characters");
}

// ---- the detail body ----

View PasswordsDetailBody::body(Ctx&) const {
  // Serves the detail pane and the conflict pane alike; s.screen tells them apart. The conflict
  // screen adds the note and the pill and leaves out the Watch finding and the strength meter.
  auto& s = *state;
  auto& m = *s.model;
  // The row may be missing, so each use below tests it first. Without one the login counts as an
  // ordinary one, with no mark, no Watch finding and no code.
  const auto row = s.row();
  // An entry that is just a code has no password, so the password, the notes and the history link
  // are all left out for it, and its name is called an account.
  const bool codeOnly = row && row->kind == PasswordsRowItem::Kind::codeOnly;
  // The state's phase is used here, so the body matches what has actually been loaded or
  // forgotten.
  const bool locked = s.phase.get().kind == DPhase::Case::locked;
  const auto copied = s.copied.get();
  // True for the one field whose copy is being confirmed, so a single row shows the copied words
  // at a time.
  auto is = [&](DState::Field::Case c) { return copied && copied->kind == c; };
  const std::string words = copiedWords(m);
  auto st = state;
  std::vector<View> column;

  HalvoButton edit;
  edit.title = "Edit";
  edit.size = HalvoButton::Size::small;
  edit.glyph = Glyph::pencil;
  edit.action = [st] { st->edit(); };
  std::vector<View> sub{styledText(s.website(), textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))};
  // One login needs no chooser; from two on, the link leads to the pane that compares them.
  if (s.siblings.get().size() >= 2) {
    sub.push_back(styledText(" \u00b7", textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary)));
    sub.push_back(View(PasswordsDetailTwoLink{static_cast<std::int64_t>(s.siblings.get().size()),
                                        [st] { st->model->setRoute(Route::of(Route::Case::twoLogins, st->id)); }}));
  }
  // Needs all three: the conflict screen, an unlocked state and a conflict that is still there.
  // The note gets its own copy of the conflict.
  if (s.screen == DState::Screen::conflict && !locked)
    if (const auto& c = s.conflict.get()) column.push_back(View(PasswordsConflictNote{state, *c}));
  column.push_back(header(s.title(), row ? row->mark : std::nullopt, HStack(VAlign::center, 0, std::move(sub)), View(edit), false));

  if (s.screen != DState::Screen::conflict && !locked && row && row->watch) {
    const auto advice = DState::watchAdvice(*row->watch, s.website());
    // Decides the colours alone; the words come from watchAdvice, which sees the kind of finding
    // as well.
    const bool breached = row->watch->kind == PasswordsWatchNote::Case::breached;
    HalvoButton fix;
    fix.title = advice.action;
    fix.size = HalvoButton::Size::small;
    fix.action = [st] { st->openWatch(); };
    column.push_back(View(PasswordsDetailWatch{advice.title, advice.detail, breached, fix}));
  }

  const HalvoType value = textStyle(13.5, HalvoType::Weight::medium, 1.3);
  std::vector<View> rows;
  rows.push_back(detailRow(codeOnly ? "Account" : "Username",
                           styledText(s.username(), value).lineLimit(1).truncationMode(TruncationMode::middle),
                           is(DState::Field::Case::username), words,
                           {iconButton(Glyph::copy, codeOnly ? "Copy account" : "Copy username", is(DState::Field::Case::username), true,
                                       [st] { st->copy(st->username(), DState::Field::of(DState::Field::Case::username), "a username"); })},
                           false));
  if (!codeOnly) {
    View dots = View(PasswordsDetailDots{});
    if (s.screen == DState::Screen::conflict && s.conflict.get()) {
      // Dots and pill side by side where both fit; on a narrower pane the dots give way,
      // so a long device name keeps the row inside the pane.
      dots = ViewThatFits({HStack(VAlign::center, 12, {dots, fromPill(state)}), fromPill(state), dots}, Axis::horizontal);
    } else if (!locked) {
      // Until a login is held the meter shows the score 0. While locked this branch is not taken
      // and the dots stand alone, since a strength would tell something about the hidden password.
      const auto& held = s.login.get();
      dots = HStack(VAlign::center, 12, {std::move(dots), strengthView(held ? DState::strength(held->password) : 0)});
    }
    rows.push_back(detailRow(
        "Password", std::move(dots), is(DState::Field::Case::password), words,
        {iconButton(Glyph::eye, "Show password", false, true,
                    [st, locked] {
                      // Decided by the lock as it was when this row was drawn. When locked, the
                      // press unlocks and loads the login and stays on this pane; when unlocked,
                      // it goes to the reveal pane. The copy button beside it needs no such
                      // choice, because its task unlocks by itself when it has to.
                      if (locked) st->model->start(unlockAndOpen(st));
                      else st->model->setRoute(Route::of(Route::Case::reveal, st->id));
                    }),
         iconButton(Glyph::copy, "Copy password", is(DState::Field::Case::password), true,
                    [st] { st->model->start(unlockOpenAndCopy(st, DState::Field::of(DState::Field::Case::password))); })},
        true));
  }
  // The code's copy button is disabled while locked, unlike the password's: copyCode() is called
  // directly, with no unlock in front of it.
  if (row && row->codeID) {
    rows.push_back(detailRow("Code", View(PasswordsDetailCode{s.model, *row->codeID, 20}),
                             is(DState::Field::Case::code), words,
                             {iconButton(Glyph::copy, "Copy code", is(DState::Field::Case::code), !locked, [st] { st->copyCode(); })},
                             true));
  }
  if (!codeOnly && !locked) {
    const auto& held = s.login.get();
    View notes;
    // Empty notes and a login not yet held look the same and offer "Add a note", which opens the
    // editor. Written notes wrap to their full height and are wrapped in captureBlanked like the
    // passwords.
    if (held && !held->notes.empty()) {
      notes = captureBlanked(styledText(held->notes, value).fixedSize(false, true));
    } else {
      CodesLink add;
      add.title = "Add a note";
      add.glyph = Glyph::plus;
      add.glyphWeight = 2.4;
      add.padding = EdgeInsets{4, 0, 4, 6};
      add.action = [st] { st->edit(); };
      notes = View(add);
    }
    rows.push_back(detailRow("Notes", std::move(notes), false, "", {}, true));
  }
  column.push_back(View(PasswordsDetailGroup{std::move(rows)}).padding(EdgeInsets{4, 0, 0, 0}));

  // The banner takes the place of the facts, which describe a login that is not open at this
  // point.
  if (locked) {
    column.push_back(View(PasswordsDetailLockedLine{[st] { st->model->start(unlockAndOpen(st)); }}));
  } else {
    std::vector<View> facts;
    auto fact = [&](Glyph g, const std::string& text) {
      // The id is the number of facts so far, taken before this one is added, so the first gets 0
      // and the second 1.
      facts.push_back(truth(g, text, 16, 8, Palette::inkTertiary, true).id(ViewId(static_cast<int>(facts.size()))));
    };
    if (auto used = s.usedLine()) fact(Glyph::globe, *used);
    if (auto origin = s.originText()) {
      // The login is read here without a test of its own, so originText() may give a text only
      // while a login is held.
      const auto kind = s.login.get()->source.kind;
      // Two origins have a glyph of their own; every other kind falls to the plus sign.
      fact(kind == PasswordsSource::Case::savedInBrowser ? Glyph::globe
           : kind == PasswordsSource::Case::imported     ? Glyph::importFile
                                                         : Glyph::plus,
           *origin);
    }
    // With no facts the stack is left out altogether, since even an empty one would cost the
    // column a 10-point gap.
    if (!facts.empty()) column.push_back(VStack(HAlign::leading, 5, std::move(facts)).padding(EdgeInsets{2, 2, 0, 2}));
  }

  // The question replaces the footer, so the link that asked it is gone until it is answered.
  // Cancel lowers the flag and brings the footer back.
  if (s.askingDelete.get()) {
    PasswordsDetailDeleteAsk ask;
    ask.row = row;
    ask.cancel = [st] { st->askingDelete = false; };
    // Removal is started here and nowhere else in this body; the footer's Delete link merely asks.
    ask.remove = [st] { begin(st, [](DState& x) { return x.remove(); }); };
    column.push_back(View(ask).transition(Transition::opacity()));
  } else {
    std::vector<View> foot;
    if (!codeOnly) {
      const auto& held = s.login.get();
      std::optional<std::int64_t> older;
      // Left empty while locked, because the number is then unknown. Unlocked but without a login
      // it is 0. The link shows no count in either case.
      if (!locked) older = static_cast<std::int64_t>(held ? DState::olderPasswords(*held).size() : 0);
      foot.push_back(View(PasswordsDetailHistoryLink{older, [st] { st->model->setRoute(Route::of(Route::Case::history, st->id)); }}));
    }
    foot.push_back(Spacer());
    CodesLink remove;
    remove.title = "Delete\u2026";
    remove.glyph = Glyph::trash;
    remove.glyphWeight = 2;
    remove.padding = EdgeInsets{4, 2, 4, 2};
    remove.action = [st] { st->askDelete(); };
    foot.push_back(View(remove));
    column.push_back(HStack(VAlign::center, 10, std::move(foot)).frame(FrameSpec{}.minHeight(26)).padding(EdgeInsets{2, 0, 0, 0}));
  }
  return VStack(HAlign::leading, 10, std::move(column));
}

View PasswordsDetailLockedLine::body(Ctx&) const {
  CodesBanner banner;
  banner.glyph = Glyph::touchID;
  banner.tint = Palette::ink;
  banner.text = "Passwords and codes are hidden";
  banner.action = "Show with Touch ID";
  banner.perform = unlock;
  return View(banner);
}

View PasswordsDetailDeleteAsk::body(Ctx&) const {
  std::string what = "this login";
  // The kind is tested before the code, since a code-only entry may well have a code ID too and
  // should read "this code", not "this login and its code". Without a row the wording stays "this
  // login".
  if (row && row->kind == PasswordsRowItem::Kind::codeOnly) what = "this code";
  else if (row && row->codeID) what = "this login and its code";
  HalvoButton no;
  no.title = "Cancel";
  no.kind = HalvoButton::Kind::secondary();
  no.size = HalvoButton::Size::small;
  no.action = cancel;
  HalvoButton yes;
  yes.title = "Delete";
  yes.kind = HalvoButton::Kind::destructive();
  yes.size = HalvoButton::Size::small;
  yes.action = remove;
  const Shape card = Shape::roundedRect(14);
  return HStack(VAlign::center, 16,
                {VStack(HAlign::leading, 2,
                        {styledText("Delete " + what + "?", textStyle(13, HalvoType::Weight::semibold, 1.25)),
                         styledText("Moves to Recently deleted for 30 days.",
                                   textStyle(11.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 HStack(VAlign::center, 8, {View(no).fixedSize(), View(yes).fixedSize()})})
      .padding(EdgeInsets{12, 12, 12, 14})
      .background(card.fill(Palette::red.opacity(0.12)))
      .overlay(card.strokeBorder(Palette::red.opacity(0.30), 0.5));
}

// ---- the reveal body ----

View PasswordsRevealBody::body(Ctx&) const {
  auto& s = *state;
  auto& m = *s.model;
  auto st = state;
  const auto& held = s.login.get();
  // A login not yet held gets the same face as a locked one. Everything after this return can use
  // held without testing it again.
  if (s.phase.get().kind == DPhase::Case::locked || !held) {
    HalvoButton show;
    show.title = "Show with Touch ID";
    show.kind = HalvoButton::Kind::primary();
    show.action = [st] { st->model->start(unlockAndOpen(st)); };
    CodesLockedBody b;
    b.glyph = Glyph::touchID;
    b.glyphSize = 26;
    b.glyphWeight = 1.7;
    b.title = "Passwords and codes are hidden";
    b.acts = {View(show)};
    return View(b);
  }
  const auto row = s.row();
  const auto seams = PasswordsDetailSeams::current(m);
  std::optional<std::string> at;
  // Two things may be missing: the function itself and the time it returns. Either leaves the time
  // empty, and the line below is then written without it.
  if (seams.unlockedAt)
    if (auto when = seams.unlockedAt()) at = DState::clockTime(*when, seams.calendar);
  HalvoButton hide;
  hide.title = "Hide";
  // Hiding means leaving for the detail pane; the frame clears the revealed passwords as this one
  // disappears.
  hide.action = [st] { st->model->setRoute(Route::detail(st->id)); };
  HalvoButton copy;
  copy.title = "Copy";
  copy.kind = HalvoButton::Kind::primary();
  copy.glyph = Glyph::copy;
  copy.keyHint = KeyNames::textNamed("C", shortcut_masks::command);
  // Copies without unlocking first, as this button exists only in the branch where the login is
  // open.
  copy.action = [st] { st->model->start(st->copyPassword(DState::Field::of(DState::Field::Case::reveal))); };
  // The copy made here has its own field kind, so copying from the detail row does not light the
  // large characters.
  const bool copiedReveal = s.copied.get() && s.copied.get()->kind == DState::Field::Case::reveal;
  // Spaced as the frame's own stack spaces what it holds.
  return VStack(HAlign::leading, 10,
                {header(s.title(), row ? row->mark : std::nullopt,
                        styledText(s.username(), textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary)).lineLimit(1),
                        strengthView(DState::strength(held->password)), true),
                 View(PasswordsDetailBigChars{held->password, copiedReveal, copiedWords(m)}),
                 HStack(VAlign::center, 10,
                        {HStack(VAlign::center, 6,
                                {passwordsGlyphAt(Glyph::lock, 10.283, Font::medium, 13),
                                 styledText(passwordsUnlockedLine(at), textStyle(11.5, HalvoType::Weight::medium, 1.35))})
                             .foregroundColor(Palette::inkTertiary)
                             .layoutPriority(1),  // the line reads whole before the spacer takes the rest
                         Spacer(0), View(hide), View(copy)})
                     .padding(EdgeInsets{2, 0, 0, 0})})
      // Super+C copies wherever the focus is in the window (a pressed button takes none).
      .onKeyPressInWindow([st](const KeyEvent& e) {
        // Both letter cases count, so Caps Lock does not break the shortcut. Super only has to be
        // among the modifiers held. Returning true claims the key; everything else goes on to
        // other handlers.
        if (e.key == Key::character && (e.text == "c" || e.text == "C") && (e.modifiers & Modifier::super) != 0) {
          st->model->start(st->copyPassword(DState::Field::of(DState::Field::Case::reveal)));
          return true;
        }
        return false;
      });
}

// ---- the panes ----

View PasswordsDetailPane::body(Ctx& ctx) const {
  // The model and the id are copied for the factory, so it does not depend on how long this view
  // value lives.
  auto m = model;
  const auto loginID = id;
  auto state = ctx.object<DState>("state", [m, loginID] { return DState::make(m, loginID, DState::Screen::detail); });
  // The content is handed over as a function: the frame calls it just in the phases that show a
  // login, and nothing is built while loading or after a failure.
  return detailFrame(ctx, state, [state] { return View(PasswordsDetailBody{state}); });
}

View PasswordsRevealPane::body(Ctx& ctx) const {
  auto m = model;
  const auto loginID = id;
  auto state = ctx.object<DState>("state", [m, loginID] { return DState::make(m, loginID, DState::Screen::reveal); });
  View pane = detailFrame(ctx, state, [state] { return View(PasswordsRevealBody{state}); });
  // Without a way to claim keys the pane works the same, apart from Escape, which then keeps its
  // usual meaning.
  if (!ownKeys) return pane;
  // Escape reaches the notch before any view: the pane claims it while it shows, to hide
  // the password rather than leave the page.
  const auto giveBack = ctx.state<std::shared_ptr<std::function<void()>>>("revealEscape", std::make_shared<std::function<void()>>());
  // Appearing and disappearing share this holder: the first stores the function that gives the key
  // back, the second calls it. It lives in the context, so redraws in between find the same one.
  const auto release = giveBack.get();
  std::weak_ptr<DState> weak = state;
  // A clear view of no size carries the two callbacks, so the claim follows the pane's time on
  // screen without touching its layout.
  return pane.background(View(Palette::clear)
                             .frame(0, 0)
                             .onAppear([own = ownKeys, weak, release] {
                               *release = own([weak](const KeyRouter::Key& k) {
                                 auto st = weak.lock();
                                 // False hands the key on. That covers a state already gone and
                                 // any key other than Escape.
                                 if (!st || !std::holds_alternative<KeyRouter::Escape>(k)) return false;
                                 // Only the shown password hides; elsewhere Escape stays the notch's.
                                 if (st->phase.peek().kind != DPhase::Case::ready || !st->login.peek()) return false;
                                 st->model->setRoute(Route::detail(st->id));
                                 return true;
                               });
                             })
                             .onDisappear([release] {
                               // Called only if a claim was made, and emptied afterwards, so a
                               // second disappearance does not give the key back twice.
                               if (*release) (*release)();
                               *release = nullptr;
                             }));
}

namespace {

// The same face as the reveal body builds for itself; a change of wording or size belongs in both.
View lockedFace(const std::shared_ptr<DState>& st) {
  HalvoButton show;
  show.title = "Show with Touch ID";
  show.kind = HalvoButton::Kind::primary();
  show.action = [st] { st->model->start(unlockAndOpen(st)); };
  CodesLockedBody b;
  b.glyph = Glyph::touchID;
  b.glyphSize = 26;
  b.glyphWeight = 1.7;
  b.title = "Passwords and codes are hidden";
  b.acts = {View(show)};
  return View(b);
}

// Leaves red at its default, so these boxes have the neutral ground: a restore can be undone,
// while the delete question draws its own red box.
View confirmBox(const std::string& title, const std::string& sentence, bool done, std::vector<View> acts) {
  return View(PasswordsDetailConfirm{title, done, sentence, std::move(acts)});
}

// More than the usual 44 points, because a history row stacks the password over a caption.
constexpr double kHistoryRowHeight = 58;  // points

// A 0.5-point line in a look's colour, as wide as it is given.
struct PasswordsHairline {
  LookColor ink;
  View body(Ctx& ctx) const {
    // Minimum and maximum height are both 0.5, so the line neither vanishes nor grows, whatever
    // room it is offered.
    return View(Shape::rect().fill(lookColor(ctx, ink))).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5));
  }
};
constexpr LookColor kAskedGround{{1, 1, 1, 0.07}, {1, 1, 1, 0.10}, {1, 1, 1, 0.07}};
constexpr LookColor kEmptyRule{{1, 1, 1, 0.07}, {1, 1, 1, 0.12}, {1, 1, 1, 0.07}};

View classColoured(const std::string& password) { return View(PasswordsDetailInlineChars{password, 13.5}); }

View historyRow(const std::shared_ptr<DState>& st, const DState::HistoryID& hid, const std::string& label,
                const std::string& line, const std::string& words, bool ruled) {
  auto& s = *st;
  const bool shownHere = s.shown.get().contains(hid);
  const auto pw = s.password(hid);
  // A row marked as shown whose password cannot be found falls back to dots. The minimum height of
  // 18 points is the same for dots and characters, so the row does not jump when it is toggled.
  View value = (shownHere && pw ? classColoured(*pw) : View(PasswordsDetailDots{}))
                   .frame(FrameSpec{}.minHeight(18).alignment(Alignment::leading()));
  DState::Field field = DState::Field::of(DState::Field::Case::history);
  field.history = hid;
  // Compares the whole field, history ID included, so among several history rows just the one that
  // was copied confirms it.
  const bool copiedHere = s.copied.get() == std::optional<DState::Field>(field);
  std::vector<View> actions{
      iconButton(shownHere ? Glyph::eyeSlash : Glyph::eye, shownHere ? "Hide this password" : "Show this password", false, true,
                 [st, hid] { st->toggleShown(hid); }),
      iconButton(Glyph::copy, "Copy this password", copiedHere, true, [st, hid] { st->model->start(st->copyPassword(hid)); })};
  // The password in use cannot be restored, so its row has no Restore link.
  if (!hid.isNow) {
    CodesLink restore;
    restore.title = "Restore";
    restore.padding = EdgeInsets{6, 8, 6, 8};
    const int index = hid.index;
    // Asks first: the click raises the question below the list, and the change is made by the
    // button there.
    restore.action = [st, index] { st->askRestore(index); };
    actions.push_back(View(restore).padding(EdgeInsets{0, 4, 0, 0}));
  }
  PasswordsDetailRow row;
  row.label = label;
  // Now stands out in white; the older days line up in tabular figures.
  row.labelType = hid.isNow ? textStyle(12, HalvoType::Weight::semibold, 1.2, 0, Palette::ink)
                            : textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary, true);
  row.copied = copiedHere;
  row.copiedWords = words;
  row.minHeight = kHistoryRowHeight;
  // Marks the row the open question is about. The row for now is excluded before the indexes are
  // compared, so its own index can never match by accident.
  if (!hid.isNow && s.askingRestore.get() == std::optional<int>(hid.index)) row.ground = kAskedGround;
  row.ruled = ruled;
  row.value = VStack(HAlign::leading, 5,
                     {std::move(value),
                      styledText(line, textStyle(12, HalvoType::Weight::regular, 1.25, 0, Palette::inkSecondary))
                          .lineLimit(1)
                          .truncationMode(TruncationMode::tail)});
  row.actions = std::move(actions);
  return View(row);
}

}  // namespace

View PasswordsHistoryPane::body(Ctx& ctx) const {
  auto m = model;
  const auto loginID = id;
  auto state = ctx.object<DState>("state", [m, loginID] { return DState::make(m, loginID, DState::Screen::history); });
  const bool reduce = ctx.env(env::reduceMotion);
  return detailFrame(ctx, state, [state, reduce] {
    auto& s = *state;
    // Covers the lock and a login not yet loaded; below this line the login is known to be there.
    if (s.phase.get().kind == DPhase::Case::locked || !s.login.get()) return lockedFace(state);
    // A copy, so the list of older passwords and the rows built from it describe one and the same
    // login throughout this drawing.
    const auto held = *s.login.get();
    const auto older = DState::olderPasswords(held);
    const auto row = s.row();
    const std::string words = copiedWords(*s.model);
    std::vector<View> column;
    column.push_back(header(s.title(), row ? row->mark : std::nullopt,
                            styledText(DState::historyHeader(static_cast<std::int64_t>(older.size())),
                                      textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary)),
                            View(), false));
    // Keyed by place in the history, so a restore moves each row rather than relabelling rows in place.
    std::vector<View> rows{historyRow(state, DState::HistoryID::now(), "Now", s.currentCaption(), words, false).id(ViewId("now"))};
    // The loop runs over indexes into the history, not over passwords. The same index names the
    // row, its date, its caption and what Restore acts on.
    for (int i : older)
      rows.push_back(historyRow(state, DState::HistoryID::older(i), s.historyDate(i), s.historyCaption(i), words, true)
                         .id(ViewId(std::to_string(i))));
    if (older.empty())
      rows.push_back(styledText("No older passwords yet. When this one changes, the old one stays here, with the date and where it changed.",
                               textStyle(12, HalvoType::Weight::regular, 1.45, 0, Palette::inkTertiary))
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                         .padding(14)
                         .overlay(View(PasswordsHairline{kEmptyRule}), Alignment::top()));
    // A restore or its undo moves the rows rather than cutting them.
    column.push_back(View(PasswordsDetailGroup{std::move(rows)})
                         .padding(EdgeInsets{4, 0, 0, 0})
                         .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), older));
    auto st = state;
    // The open question goes before the notice of a finished restore, so one box at most is under
    // the list. The index is copied, as the text below is built from it.
    if (const auto asked = s.askingRestore.get()) {
      HalvoButton cancel;
      cancel.title = "Cancel";
      cancel.size = HalvoButton::Size::small;
      cancel.action = [st] { st->askingRestore = std::nullopt; };
      HalvoButton go;
      go.title = "Restore";
      go.kind = HalvoButton::Kind::primary();
      go.size = HalvoButton::Size::small;
      // The index is not passed on: restore() takes the one the state is asking about, so the
      // question must still be open when this runs.
      go.action = [st] { st->model->start(st->restore()); };
      column.push_back(confirmBox("Use the " + s.historyDate(*asked) + " password again?",
                                  "It becomes " + s.title() + "'s password in Halvo and the current one moves to History. Do this when " +
                                      s.website() + " still takes it.",
                                  false, {View(cancel), View(go)})
                           .transition(Transition::opacity()));
    } else if (s.restored.get()) {
      HalvoButton undo;
      undo.title = "Undo";
      undo.size = HalvoButton::Size::small;
      undo.action = [st] { st->model->start(st->undoRestore()); };
      column.push_back(confirmBox("Restored", "The one it replaced is right under Now, if you need it back.", true, {View(undo)})
                           .transition(Transition::opacity()));
    }
    column.push_back(truth(Glyph::lock,
                           "Old passwords stay with the login, encrypted and synced like the rest, so a change on any device never loses one.",
                           18, 10, Palette::inkTertiary, false)
                         .padding(EdgeInsets{0, 2, 0, 2}));
    return VStack(HAlign::leading, 10, std::move(column));
  });
}

namespace {
// One login of the site: its ground greens while its code is the copy on show, lightens
// under the pointer, and a click anywhere outside the code button opens the login.
struct PasswordsTwoLoginsRow {
  std::vector<View> parts;
  bool copied = false;
  std::function<void()> open;
  std::string label;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    // Green outranks the hover ground, so the confirmation stays visible while the pointer is
    // still over the row, as it is right after a click on its code.
    const PaletteColor fill = copied           ? Palette::green12
                              : hovering.get() ? Palette::hairline
                                               : Palette::whiteClear;
    const auto shape = Shape::roundedRect(14);
    // The content shape makes the gaps between the parts clickable too, not just the text and the
    // mark.
    View row = HStack(VAlign::center, 12, parts)
                   .padding(EdgeInsets{9, 10, 9, 10})
                   .background(shape.fill(fill).animation(Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15), hovering.get()))
                   .contentShape(shape)
                   .onTapGesture(open);
    // The parts are read as one button named by user and site, which suits a row that acts as a
    // whole.
    return kitHover(row, true, true, [hovering](bool in) { hovering.set(in); })
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(label)
        .accessibilityAddTraits(AccessibilityTrait::button);
  }
};
}  // namespace

View PasswordsTwoLoginsPane::body(Ctx& ctx) const {
  auto m = model;
  const auto loginID = id;
  auto state = ctx.object<DState>("state", [m, loginID] { return DState::make(m, loginID, DState::Screen::twoLogins); });
  return detailFrame(ctx, state, [state] {
    auto& s = *state;
    auto& mm = *s.model;
    const auto& siblings = s.siblings.get();
    const std::string site = s.website();
    const auto row = s.row();
    const auto seams = PasswordsDetailSeams::current(mm);
    // The model's clock comes first, so the "last used" lines follow it when one is set; otherwise
    // the system's time is used.
    const auto now = mm.seams.now ? mm.seams.now() : std::chrono::system_clock::now();
    std::vector<View> column;
    column.push_back(header(s.title(), row ? row->mark : std::nullopt,
                            styledText(DState::siblingsHeader(static_cast<std::int64_t>(siblings.size()), site),
                                      textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary)),
                            View(), false));
    std::vector<View> rows;
    // Gathered ahead of the rows for the sentence further down that tells which of the logins have
    // a code.
    std::vector<std::string> withCode;
    for (const auto& sib : siblings)
      if (sib.hasCode) withCode.push_back(sib.username);
    const bool locked = mm.phase().isLocked();
    const auto& copied = s.copied.get();
    // The first entry is labelled "offered first", so the siblings must arrive in the order in
    // which the notch offers them.
    bool first = true;
    for (const auto& sib : siblings) {
      // The summary has neither mark nor code ID, so the matching list row is looked up by ID. If
      // none is found the login is still shown, without its mark and its code button.
      std::optional<PasswordsRowItem> sibRow;
      for (const auto& r : mm.rows())
        if (r.id == sib.id) {
          sibRow = r;
          break;
        }
      const HalvoType useType = textStyle(12, HalvoType::Weight::regular, 1.2, 0, Palette::inkSecondary);
      Text use = Text(sib.lastUsed ? DState::useLine(*sib.lastUsed, now, seams.calendar) : std::string("Not used yet"));
      if (first)
        use = use + Text(" \u00b7 ") + Text("offered first").foregroundColor(Palette::ink).fontWeight(Font::medium);
      std::vector<View> parts{View(CodesMark{sib.title, sibRow ? sibRow->mark : std::nullopt, 30}),
                              VStack(HAlign::leading, 3,
                                     {styledText(sib.username, textStyle(14, HalvoType::Weight::semibold, 1.2))
                                          .lineLimit(1)
                                          .truncationMode(TruncationMode::tail),
                                      halvoType(use, useType).lineLimit(1)})
                                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
      auto st = state;
      // Copied for the button's closure: the loop variable refers into the state's list, which may
      // be replaced before anyone clicks.
      const PasswordsLoginSummary summary = sib;
      if (sibRow && sibRow->codeID) {
        const std::string codeID = *sibRow->codeID;
        parts.push_back(Button(View(PasswordsDetailCode{s.model, codeID, 20}), [st, codeID, summary] { st->copyCode(codeID, summary); })
                            .buttonStyle(NoPressStyle{})
                            .disabled(locked)
                            .help("Copy the code")
                            .accessibilityLabel("Copy the code"));
      }
      // An empty square of 28 points closes the row whether or not there is a code, so the codes
      // keep the same distance from the edge.
      parts.push_back(View(Palette::clear).frame(28, 28));
      // The kind alone would light every row with a code; the login's ID narrows it to the one
      // whose code was copied.
      const bool green = copied && copied->kind == DState::Field::Case::codeOf && copied->loginID == sib.id;
      rows.push_back(View(PasswordsTwoLoginsRow{std::move(parts), green, [st, sid = sib.id] { st->model->setRoute(Route::detail(sid)); },
                                                sib.username + " on " + sib.title})
                         .id(ViewId(sib.id)));
      // Lowered at the end of each round, so just the first row carries the label.
      first = false;
    }
    // The negative sides let the hover ground reach 8 points past the column. With the rows' own
    // padding of 10, their contents end up 2 points in.
    column.push_back(VStack(HAlign::center, 0, std::move(rows)).padding(EdgeInsets{0, -8, 2, -8}));
    column.push_back(HStack(VAlign::firstTextBaseline, 10,
                            {styledText("How the notch picks", HalvoType::rowTitle), Spacer(),
                             styledText("on " + site, textStyle(11.5, HalvoType::Weight::regular, 1, 0, Palette::inkTertiary)).lineLimit(1)})
                         .padding(EdgeInsets{6, 0, 0, 0}));
    std::vector<View> lines;
    auto line = [&](Glyph g, const std::string& t) { lines.push_back(truth(g, t, 18, 10, Palette::inkSecondary, false)); };
    line(Glyph::clock, "The notch offers both, the one you used last on top.");
    line(Glyph::check, "Pick one and Halvo remembers your pick for " + site + ", so next time it offers just that one.");
    // The sentence depends on how many of the logins have a code, and is left out when
    // codeSentence gives none.
    if (auto note = DState::codeSentence(withCode, static_cast<std::int64_t>(siblings.size()))) line(Glyph::key, *note);
    line(Glyph::shieldCheck, "Only on " + site + " itself: a look-alike page never gets an offer.");
    column.push_back(VStack(HAlign::leading, 8, std::move(lines)).padding(EdgeInsets{0, 2, 0, 2}));
    auto st = state;
    HalvoButton offer;
    offer.title = "See the offer in the notch";
    offer.size = HalvoButton::Size::small;
    offer.glyph = Glyph::notch;
    offer.action = [st] { st->previewOffer(); };
    column.push_back(HStack(VAlign::center, 0, {Spacer(), View(offer)}).padding(EdgeInsets{2, 0, 0, 0}));
    return VStack(HAlign::leading, 10, std::move(column));
  });
}

View PasswordsConflictPane::body(Ctx& ctx) const {
  auto m = model;
  const auto loginID = id;
  auto state = ctx.object<DState>("state", [m, loginID] { return DState::make(m, loginID, DState::Screen::conflict); });
  // The detail body again: the screen given to the state is what turns on the conflict note and
  // the pill.
  return detailFrame(ctx, state, [state] { return View(PasswordsDetailBody{state}); });
}

}  // namespace halvo
