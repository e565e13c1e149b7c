// The codes list pane: search, notices, problem line, the rows and the foot; and one row.
#include <algorithm>
#include <cmath>
#include <map>

#include "codes/parts/CodesLogo.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "kit/Keyframes.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;

namespace {

// The list's height cap, in points; over five rows it scrolls and fades at its ends.
constexpr double kListCap = 302;
constexpr std::size_t kRowsWithoutFade = 5;
// Rows rise in one after another after an unlock, each this much later than the one above.
constexpr double kCascadeStartSeconds = 0.16, kCascadeStepSeconds = 0.045;
// Rows that cascade in: about the list's first view. Rows further down come in plainly;
// their delay, growing with their place, would keep them unseen for seconds when scrolled to.
constexpr int kCascadedRows = 8;

const Animation kQuickEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15);
const Animation kDimEase = TimedCurves::preset(12).animation(false);

std::string trimmedQuery(std::string_view q) { return std::string(platform::trimmed(q)); }

View fade(View content, bool visible, double lift) { return codesCopyFade(std::move(content), visible, lift); }

// The row menu's measures, points: the list places the menu by them.
constexpr double kMenuEntryHeight = 28;
constexpr double kMenuInset = 5;
constexpr double kMenuSpacing = 1;
constexpr double kMenuMinWidth = 188;
// The divider: 0.5 points with 3 above and below.
constexpr double kMenuDividerHeight = 0.5 + 2 * 3;

// One action of a row menu; a danger row reads red until pointed at, then sits on red.
struct CodesMenuRow {
  std::string title;
  Glyph glyph = Glyph::pin;
  double weight = 1.8;
  bool danger = false;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    const bool lit = hovering.get();
    const PaletteColor ink = lit || !danger ? Palette::ink : Palette::codesCoral;
    const PaletteColor fill = !lit ? Palette::whiteClear : danger ? Palette::red : Palette::blue;
    View label = HStack(VAlign::center, 9,
                        {glyphs::view(glyph, 0.7 * 14 * glyphs::sizeFactor(glyph), codesGlyphWeight(weight), 14)
                             .frame(14, 14)
                             .accessibilityHidden(),
                         styledText(title, HalvoType::listLabel).lineLimit(1).fixedSize()})
                     .foregroundColor(ink)
                     .padding(EdgeInsets{0, 9, 0, 9})
                     .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kMenuEntryHeight).alignment(Alignment::leading()))
                     .background(Shape::roundedRect(7).fill(fill))
                     .contentShape(Shape::roundedRect(7));
    return kitHover(Button(std::move(label), action).buttonStyle(NoPressStyle{}), true, false,
                    [hovering](bool in) { withoutAnimation([&] { hovering.set(in); }); });
  }
};

std::size_t rowMenuEntries(const CodesItem& item) { return item.kind == CodesItemKind::hotp ? 4 : 3; }

// The menu's size as it lays out, for placing it inside the pane.
Size rowMenuSize(const CodesItem& item) {
  const double entries = static_cast<double>(rowMenuEntries(item));
  // Entries and the divider, with the stack's spacing between each of them.
  const double height = kMenuEntryHeight * entries + kMenuDividerHeight + kMenuSpacing * entries + 2 * kMenuInset;
  return {kMenuMinWidth, height};
}

// Hidden: faded, at 94 % from the top trailing corner and 4 points up.
struct CodesMenuPose {
  bool gone = false;
  View body(Ctx&, const View& content) const {
    return content.opacity(gone ? 0 : 1).scaleEffect(gone ? 0.94 : 1, UnitPoint::topTrailing()).offset(0, gone ? -4 : 0);
  }
  bool operator==(const CodesMenuPose&) const = default;
};

// The menu opens on the row's spring, coming in from its pose, and goes at once.
Animation rowMenuSpring(bool reduceMotion) {
  return reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
}
// Placed by the list, the menu lies outside the row: its arrival then carries the spring.
Transition rowMenuTransition(std::optional<Animation> spring = std::nullopt) {
  Transition in = Transition::modifier(CodesMenuPose{true}, CodesMenuPose{false});
  if (spring) in = in.animation(spring);
  return Transition::asymmetric(std::move(in), Transition::identity());
}

struct CodesRowMenu {
  CodesItem item;
  std::shared_ptr<CodesModel> model;
  std::function<void()> close;
  View body(Ctx&) const {
    auto m = model;
    const std::string id = item.id;
    auto shut = close;
    std::vector<View> items;
    items.push_back(View(CodesMenuRow{item.pinned ? "Unpin" : "Pin to the top", Glyph::pin, 2.0, false, [m, id, shut] {
      if (shut) shut();
      if (m) m->togglePin(id);
    }}));
    items.push_back(View(CodesMenuRow{"Edit name and site", Glyph::pencil, 1.8, false, [m, id, shut] {
      if (shut) shut();
      if (m) m->setRoute(CodesModel::Route::edit(id));
    }}));
    if (item.kind == CodesItemKind::hotp)
      items.push_back(View(CodesMenuRow{"Make the next code", Glyph::refresh, 1.8, false, [m, id, shut] {
        if (shut) shut();
        if (m) m->nextCode(id);
      }}));
    items.push_back(View(Shape::rect().fill(Palette::codesWhite12b))
                        .frame(std::nullopt, 0.5)
                        .padding(EdgeInsets{3, 6, 3, 6})
                        .accessibilityHidden());
    items.push_back(View(CodesMenuRow{"Delete\u2026", Glyph::trash, 2.0, true, [m, id, shut] {
      if (shut) shut();
      if (m) m->askDelete(id);
    }}));
    return VStack(HAlign::leading, kMenuSpacing, std::move(items))
        .padding(kMenuInset)
        .frame(FrameSpec{}.minWidth(kMenuMinWidth))
        .background(Shape::roundedRect(12).fill(Palette::codesGrey44))
        .overlay(Shape::roundedRect(12).strokeBorder(Palette::codesWhite14b, 0.5))
        .shadow(Palette::black55, 18, 0, 16)
        .fixedSize();
  }
};

// The ellipsis that opens a row's menu; it keeps its lit look while the menu is open.
struct CodesMoreButton {
  std::string label;
  bool isOpen = false;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    const auto hovering = ctx.state("hovering", false);
    const bool lit = hovering.get() || isOpen;
    // A 28-point square: the 14-point glyph, 7 points in at each side.
    View dots = kitChip(glyphs::view(Glyph::more, 9.016, Font::medium, 14)
                            .frame(14, 14)
                            .accessibilityHidden()
                            .foregroundColor(lit ? Palette::ink : Palette::inkTertiary),
                        ChipStyle{28, 7, 7, 8}, lit ? Palette::fill : Palette::whiteClear)
                    .contentShape(Shape::roundedRect(8));
    return kitHover(Button(std::move(dots), action).buttonStyle(NoPressStyle{}), true, false,
                    [hovering](bool in) { withoutAnimation([&] { hovering.set(in); }); })
        .accessibilityLabel(label);
  }
};

// Where the rows' more buttons and the pane itself lie on the screen.
struct CodesMenuPlaces {
  std::map<std::string, Rect> buttons;
  Rect pane;
};

// The open menu's top-left corner in the pane's space: under its button, else above it,
// else beside it, always inside the pane (the panel ends with it).
Point rowMenuCorner(Rect button, Rect pane, Size menu) {
  const double gap = 4;
  const double height = pane.height();
  double right = button.maxX() - gap;
  double top = button.maxY() + gap - pane.minY();
  if (top + menu.height > height) {
    const double above = button.minY() - gap - menu.height - pane.minY();
    if (above >= 0) {
      top = above;
    } else {
      right = button.minX() - gap;
      top = std::clamp(button.minY() - pane.minY(), 0.0, std::max(0.0, height - menu.height));
    }
  }
  return {std::max(0.0, right - pane.minX() - menu.width), top};
}

}  // namespace

std::string codesNoMatchLine(std::string_view query) {
  return "No codes match \u201c" + trimmedQuery(query) + "\u201d. Search looks at names and accounts.";
}

std::string codesCopiedLine(CodesSecretPasteboard::ClearAfter after) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (after) {
    case C::never: return "Copied";
    case C::thirty: return "Copied, clears in 30 s";
    case C::minute: return "Copied, clears in 1 min";
    case C::twoMinutes: return "Copied, clears in 2 min";
  }
  return "Copied, clears in 1 min";
}

long long codesWaitSeconds(CodesTime now, CodesTime until) {
  const double s = std::chrono::duration<double>(until - now).count();
  return std::max<long long>(1, static_cast<long long>(std::floor(s)));
}

std::string codesRowLabel(const std::string& issuer, const std::optional<CodesMath::Countdown>& countdown) {
  std::string label = "Copy the " + issuer + " code";
  if (countdown)
    label += ", " + (countdown->secondsLeft == 1 ? std::string("1 second") : std::to_string(countdown->secondsLeft) + " seconds") +
             " left";
  return label;
}

// ---- the row

namespace {
struct CodesRowReading {
  CodesItem item;
  std::uint64_t turn = 0;
  CodesTime readAt;
  std::optional<CodesReading> reading;
};
}  // namespace

namespace {
// The name, the account line and what takes its place: the copied line or the wait.
struct CodesRowTextColumn {
  std::string issuer, account;
  bool pinned = false, copied = false, waits = false;
  long long waitSeconds = 0;
  CodesSecretPasteboard::ClearAfter clearAfter = CodesSecretPasteboard::ClearAfter::minute;
  bool operator==(const CodesRowTextColumn&) const = default;
  View body(Ctx&) const {
  std::vector<View> title{styledText(issuer, textStyle(14, HalvoType::Weight::semibold, 1.2))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)};
  if (pinned)
    title.push_back(glyphs::view(Glyph::pin, 0.7 * 10 * glyphs::sizeFactor(Glyph::pin), Font::semibold, 10)
                        .frame(10, 10)
                        .foregroundColor(Palette::orange)
                        .padding(EdgeInsets{0, 6, 0, 0})
                        .offset(0, -1)
                        .accessibilityLabel("Pinned"));
  const HalvoType line = textStyle(12, HalvoType::Weight::regular, 1.2);
  std::vector<View> status{fade(styledText(account.empty() ? " " : account, line)
                                    .foregroundColor(Palette::inkSecondary)
                                    .lineLimit(1)
                                    .truncationMode(TruncationMode::tail),
                                !copied && !waits, -4)};
  const Transition rise = codesCopyLift(4);
  if (copied) {
    status.push_back(HStack(VAlign::center, 4,
                            {glyphs::view(Glyph::check, 0.7 * 11 * glyphs::sizeFactor(Glyph::check), Font::semibold, 11)
                                 .frame(11, 11)
                                 .accessibilityHidden(),
                             styledText(codesCopiedLine(clearAfter), line)
                                 .lineLimit(1)})
                         .foregroundColor(Palette::green)
                         .transition(rise));
  } else if (waits) {
    Text sentence = Text("Copying the new code in ") + Text(std::to_string(waitSeconds)).bold() + Text(" s");
    status.push_back(HStack(VAlign::center, 4,
                            {View(CodesSpinner{11, 1.6, Palette::codesWhite30, true}), halvoType(sentence, line).lineLimit(1)})
                         .foregroundColor(Palette::ink)
                         .transition(rise));
  }
  return VStack(HAlign::leading, 3,
                           {HStack(VAlign::center, 0, std::move(title)),
                            ZStack(Alignment::leading(), std::move(status)).frame(std::nullopt, 15, Alignment::leading())})
                        .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));

  }
};

// The ring and the code, or why there is none.
struct CodesRowCodeColumn {
  std::optional<CodesItem::Problem> problem;
  CodesItemKind kind = CodesItemKind::totp;
  std::optional<std::int64_t> period;
  std::optional<CodesReading> reading;
  bool endsSoon = false;
  std::shared_ptr<CodesTicker> ticker;
  std::optional<CodesMath::Countdown> countdown;  // drawn still when there is no ticker
  bool reduceMotion = false;
  bool operator==(const CodesRowCodeColumn&) const = default;
  View body(Ctx&) const {
  View codeColumn;
  const HalvoType problemType = HalvoType::segment;
  auto problemText = [&](const char* s) {
    return styledText(s, problemType).foregroundColor(Palette::orange).lineLimit(1).fixedSize();
  };
  if (problem == CodesItem::Problem::damaged)
    codeColumn = problemText("Can't open this code");
  else if (problem == CodesItem::Problem::newerSchema)
    codeColumn = problemText("Update Halvo to read this code");
  else if (!reading)
    codeColumn = problemText("Can't open this code");
  else {
    std::vector<View> top;
    if (ticker) {
      top.push_back(View(CodesLiveRowRing{ticker, period}));
    } else if (countdown) {
      top.push_back(View(CodesRowRing{countdown->period, countdown->secondsLeft, countdown->step, countdown->fraction,
                                      countdown->isLate, reduceMotion}));
    }
    // A notch captured for feedback never shows a code.
    top.push_back(captureBlanked(View(CodesRollingCode{CodesMath::groupedCode(reading->current, kind), 20, Palette::ink, 0.015}))
                      .opacity(endsSoon ? 0.42 : 1.0)
                      .animation(kDimEase, endsSoon));
    std::vector<View> under{View(Palette::clear).frame(0, 0)};
    if (endsSoon && reading->next) {
      Text next = Text("next ") + Text(CodesMath::groupedCode(*reading->next, kind))
                                      .foregroundColor(Palette::ink)
                                      .fontWeight(Font::semibold)
                                      .tracking(0.22);
      under.push_back(captureBlanked(halvoType(next, HalvoType::timecode)
                                         .fixedSize())
                          .transition(codesNextOpenTransition()));
    }
    codeColumn = VStack(HAlign::trailing, 3,
                        {HStack(VAlign::center, 8, std::move(top)), ZStack(Alignment::topTrailing(), std::move(under))})
                     .fixedSize();
  }

    return codeColumn;
  }
};
}  // namespace

namespace {
// What the list hands a row that is no value, kept where the row's face finds the latest
// when it is used.
struct CodesRowHands {
  Binding<bool> menuOpen;
  std::function<void(Rect)> moreAt;
};

// The row as drawn. A value of its own, equal from one second to the next while its code,
// its copy and its wait stay: the second's tick gives the row a new label and nothing else,
// so the row is neither built nor measured again.
struct CodesRowFace {
  CodesItem item;
  std::shared_ptr<CodesModel> model;
  std::optional<CodesReading> reading;
  bool endsSoon = false, waits = false;
  long long waitSeconds = 0;
  std::shared_ptr<CodesTicker> ticker;
  std::optional<CodesMath::Countdown> countdown;  // drawn still when there is no ticker
  std::shared_ptr<CodesRowHands> hands;
  // Whether the list keeps the menu and places it; the list's binding and callback for one
  // row do the same from one list to the next, so only these two count as a change.
  bool listMenu = false, listPlacesMenu = false;
  bool operator==(const CodesRowFace&) const = default;
  View body(Ctx& ctx) const;
};

View CodesRowFace::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const auto ownMenu = ctx.state("menu", false);
  const Binding<bool> menu = hands->menuOpen ? hands->menuOpen : ownMenu.binding();
  const auto& moreAt = hands->moreAt;
  const bool reduce = ctx.env(env::reduceMotion);
  auto& m = *model;
  const bool copied = m.copiedID.get() == std::optional<std::string>(item.id);
  const int flash = m.flashed.get() && m.flashed.get()->id == item.id ? m.flashed.get()->turn : 0;

  // The columns are values of their own: equal from one rebuild to the next, they are not
  // built again.
  View textColumn(CodesRowTextColumn{item.issuer, item.account, item.pinned, copied, waits, waitSeconds,
                                     m.pasteboard ? m.pasteboard->clearChoice() : CodesSecretPasteboard::ClearAfter::minute});
  View codeColumn(CodesRowCodeColumn{item.problem, item.kind, item.period, reading, endsSoon, ticker, countdown, reduce});
  // Trailing column: the more button's place is always kept.
  std::vector<View> trailing{View(Palette::clear).frame(28, 28)};
  if (hovering.get() || menu.get()) {
    View button = View(CodesMoreButton{"More for " + item.issuer, menu.get(), [menu] { menu.set(!menu.get()); }})
                      .transition(Transition::opacity().animation(Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15)));
    if (moreAt) button = button.onFrame(moreAt);
    trailing.push_back(std::move(button));
  }
  View trailingColumn = ZStack(std::move(trailing));
  if (menu.get() && !moreAt)
    trailingColumn = trailingColumn.overlay(View(CodesRowMenu{item, model, [menu] { menu.set(false); }})
                                                .offset(-4, 32)
                                                .zIndex(2)
                                                .transition(rowMenuTransition()),
                                            Alignment::topTrailing());
  trailingColumn = trailingColumn.animation(rowMenuSpring(reduce), menu.get());

  const PaletteColor fill = copied ? Palette::green12 : waits ? Palette::hairline : (hovering.get() || menu.get()) ? Palette::hairline : Palette::whiteClear;
  const auto rowShape = Shape::roundedRect(14);
  auto mm = model;
  const std::string id = item.id;
  const bool clickable = !item.problem;
  View face = HStack(VAlign::center, 12,
                {View(CodesMark{item.issuer, item.mark, 30}), std::move(textColumn), std::move(codeColumn),
                 std::move(trailingColumn)})
      .padding(EdgeInsets{9, 10, 9, 10})
      .background(rowShape.fill(fill)
                      .animation(kQuickEase, copied)
                      .animation(kQuickEase, waits)
                      .animation(kQuickEase, hovering.get() || menu.get()))
      .modifier(CodesRowBack{flash, 14})
      .contentShape(rowShape)
      .onTapGesture([mm, id, clickable] {
        if (clickable && mm) mm->copyCode(id);
      })
      .zIndex(menu.get() ? 1 : 0);
  return kitHover(face, true, true, [hovering](bool in) { hovering.set(in); });
}
}  // namespace

View CodesRow::body(Ctx& ctx) const {
  auto& m = *model;
  // With a ticker the row follows the whole second; only its ring follows every tick.
  const CodesTime at = ticker ? ((void)ticker->second.get(), ticker->now.peek()) : this->now;
  const auto& waitingNow = m.waiting.get();
  const bool waits = waitingNow && waitingNow->id == item.id;
  // A code is read once per time step: the reading stands until its code ends, the row or
  // the vault tells of a change, or the clock goes back.
  const auto kept = ctx.object<CodesRowReading>("reading", [] { return new CodesRowReading(); });
  const bool stands = kept->reading && kept->item == item && kept->turn == m.outsideTurn() && at >= kept->readAt &&
                      kept->reading->validUntil && at < *kept->reading->validUntil;
  if (!stands) {
    kept->reading = m.vault ? m.vault->reading(item.id, at) : std::nullopt;
    kept->item = item;
    kept->turn = m.outsideTurn();
    kept->readAt = at;
  }
  const std::optional<CodesReading> reading = kept->reading;
  const bool endsSoon = [&] {
    if (!reading || !reading->validUntil) return false;
    const double left = std::chrono::duration<double>(*reading->validUntil - at).count();
    return left > 0 && left <= 5;
  }();
  const auto countdown = !item.problem && reading ? CodesMath::countdown(item.period, at) : std::nullopt;
  const long long waitSeconds = waits ? codesWaitSeconds(at, waitingNow->until) : 0;
  const auto hands = ctx.object<CodesRowHands>("hands", [] { return new CodesRowHands(); });
  hands->menuOpen = menuOpen;
  hands->moreAt = moreAt;
  return View(CodesRowFace{item, model, reading, endsSoon, waits, waitSeconds, ticker, ticker ? std::nullopt : countdown,
                           hands, static_cast<bool>(menuOpen), static_cast<bool>(moreAt)})
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityLabel(codesRowLabel(item.issuer, countdown))
      .accessibilityAddTraits(AccessibilityTrait::button);
}

// ---- the list pane

namespace {
constexpr double kSearchFocusDelay = 0.04;  // seconds after the pane comes on screen
}  // namespace

View CodesListPane::body(Ctx& ctx) const {
  auto& m = *model;
  (void)m.phase();
  const auto items = m.vault ? m.vault->items() : std::vector<CodesItem>{};
  const auto trashed = m.vault ? m.vault->trashedItems() : std::vector<CodesItem>{};
  const std::string query = m.query.get();
  const auto matches = CodesMath::matching(items, query);
  std::weak_ptr<CodesModel> weak = model;
  auto mm = model;

  const auto menuFor = ctx.state<std::string>("menuFor", "");
  const auto places = ctx.object<CodesMenuPlaces>("menuPlaces", [] { return new CodesMenuPlaces(); });
  std::vector<View> column;
  // The search field.
  Binding<std::string> text([weak] {
                              auto s = weak.lock();
                              return s ? s->query.get() : std::string();
                            },
                            [weak](std::string v) {
                              if (auto s = weak.lock()) s->query = std::move(v);
                            },
                            model.get());
  // The codes shortcut as bound now; the book is observed, so a rebinding shows at once.
  const auto codesKeys =
      book ? book->binding(ShortcutBook::Hotkey::codes) : ShortcutBinding::defaultBinding(ShortcutBook::Hotkey::codes);
  // A focus gained while the panel lacks the keyboard claims it once and keeps the focus.
  const auto searchFocused = ctx.state<bool>("searchFocused", false);
  const auto retook = ctx.state<bool>("searchRetook", false);
  const CodesKeyboard kb = ctx.env(codesKeyboard);
  Binding<bool> searchFocus([searchFocused] { return searchFocused.get(); },
                            [searchFocused, retook, kb](bool on) {
                              if (on == searchFocused.get()) return;
                              searchFocused.set(on);
                              fireOnceWhenReady(on, retook.binding(), [searchFocused] { searchFocused.set(true); },
                                                kb.hasIt, kb.take);
                            });
  HalvoSearchField search{"Search codes", text, KeyNames::caps(codesKeys), {},
                          searchFocus};
  search.glyphSize = 10.5;
  search.glyphBox = 15;
  search.trailingInset = 8;
  const auto first = matches.empty() ? std::optional<std::string>() : std::optional<std::string>(matches.front().id);
  column.push_back(View(search)
                       .onSubmit([mm, first] {
                         if (mm && first) mm->copyCode(*first);
                       })
                       .onKeyPress([weak](const KeyEvent& e) {
                         if (e.key != Key::escape) return false;
                         if (auto s = weak.lock()) s->query = std::string();
                         return true;
                       }));
  // The vault's notices stand above the sync banners. Each only when it shows something:
  // an empty slot would still take the column's spacing.
  if (CodesVaultNotices::any(m)) column.push_back(View(CodesVaultNotices{model}));
  if (const auto& sync = ctx.env(codesSync); sync && !sync->banners().empty())
    column.push_back(View(CodesSyncBanners{sync}));
  column.push_back(codesProblem(model));

  if (matches.empty()) {
    column.push_back(styledText(codesNoMatchLine(query), HalvoType::stateBody)
                         .padding(EdgeInsets{18, 8, 10, 8})
                         .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  } else {
    const auto ticker = ctx.object<CodesTicker>("ticker", [] { return new CodesTicker(); });
    std::function<CodesTime()> source = [weak] {
      auto s = weak.lock();
      return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
    };
    if (ticker->second.peek() == 0) ticker->set(source());
    // Decided once, when the pane is made: only the first list after an unlock cascades.
    const bool cascade = ctx.state("cascades", cascades).get() && !ctx.env(env::reduceMotion);
    std::vector<View> rows;
    int index = 0;
    for (const auto& it : matches) {
      const std::string id = it.id;
      Binding<bool> open([menuFor, id] { return menuFor.get() == id; },
                         [menuFor, id](bool on) {
                           if (on)
                             menuFor.set(id);
                           else if (menuFor.get() == id)
                             menuFor.set("");
                         });
      std::function<void(Rect)> at = [places, id](Rect global) { places->buttons[id] = global; };
      View row = View(CodesRow{it, model, ticker->now.peek(), open, ticker, std::move(at)}).id(ViewId(it.id));
      row = row.transition(cascade && index < kCascadedRows ? Transition::offset(0, 10).combined(Transition::opacity()).animation(
                                         Animation::spring(0.46, 0.84, kCascadeStartSeconds + kCascadeStepSeconds * index))
                                   : Transition::identity());
      rows.push_back(std::move(row));
      ++index;
    }
    // A long list builds, lays out and ticks only the rows in view.
    View clock = ListRows(HAlign::center, 0, std::move(rows))
                     .padding(EdgeInsets{0, 0, 2, 0})
                     .background(View(CodesTickerDriver{ticker, source}));
    View list = View(clock);
    if (matches.size() > kRowsWithoutFade)
      list = ScrollView(list)
                 .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kListCap).maxHeight(kListCap))
                 .mask(Shape::rect().fill(LinearGradient{Gradient{{{Palette::codesClear, 0},
                                                                  {Palette::codesBlack, 10 / kListCap},
                                                                  {Palette::codesBlack, 268 / kListCap},
                                                                  {Palette::codesClear, 1}}},
                                                        UnitPoint::top(), UnitPoint::bottom()}));
    column.push_back(list.padding(EdgeInsets{0, -8, 0, -8}));
  }

  // The foot.
  const auto& offer = m.undo.get();
  CodesFoot foot;
  foot.glyphSize = 13;
  foot.glyphWeight = 2;
  if (offer) {
    foot.glyph = Glyph::trash;
    foot.text = offer->name + " moved to Recently deleted";
    foot.link = "Undo";
    foot.linkAction = [weak] {
      auto s = weak.lock();
      if (!s) return;
      const auto o = s->undo.peek();
      if (!o) return;
      if (s->vault && !s->perform([&] { return s->vault->restore(o->id); })) return;
      s->undo = std::nullopt;
      s->flash(o->id);
      s->listTurn = s->listTurn.peek() + 1;
    };
  } else {
    foot.glyph = Glyph::lock;
    foot.text = "On this Mac only";
  }
  const auto& sync = ctx.env(codesSync);
  const auto syncLine = !offer && sync ? sync->line() : std::nullopt;
  std::vector<View> right;
  if (!offer && !trashed.empty()) {
    CodesLink link;
    link.title = "Recently deleted";
    link.padding = EdgeInsets{4, 2, 4, 2};
    link.action = [weak] {
      if (auto s = weak.lock()) s->setRoute(CodesModel::Route::trash());
    };
    right.push_back(View(link));
  }
  HalvoButton add;
  add.title = "Add a code";
  add.kind = HalvoButton::Kind::secondary();
  add.size = HalvoButton::Size::small;
  add.glyph = Glyph::plus;
  add.glyphWeight = Font::semibold;
  add.action = [weak] {
    if (auto s = weak.lock()) s->startAdding();
  };
  right.push_back(View(add).help("Add a code"));
  foot.right = HStack(VAlign::center, 8, std::move(right));
  if (syncLine)
    column.push_back(View(CodesSyncFoot{*syncLine, sync, foot.right}));
  else
    column.push_back(View(foot));

  View pane = VStack(HAlign::leading, 10, std::move(column));
  // The open row menu lies over the whole pane: the list's scrolling never clips it, the
  // foot never covers it, and it stays inside the panel.
  const std::string open = menuFor.get();
  const auto shown = std::find_if(matches.begin(), matches.end(), [&](const CodesItem& i) { return i.id == open; });
  const auto button = places->buttons.find(open);
  if (shown != matches.end() && button != places->buttons.end()) {
    const Size size = rowMenuSize(*shown);
    const Point corner = rowMenuCorner(button->second, places->pane, size);
    View menu = View(CodesRowMenu{*shown, model, [menuFor] { menuFor.set(""); }})
                    .offset(corner.x, corner.y)
                    .transition(rowMenuTransition(rowMenuSpring(ctx.env(env::reduceMotion))));
    pane = pane.overlay(std::move(menu), Alignment::topLeading());
  }
  // The search takes the keyboard as soon as the list shows.
  return pane.onFrame([places](Rect global) { places->pane = global; }).task([searchFocus](TaskScope& scope) {
    scope.after(kSearchFocusDelay, [searchFocus] { searchFocus.set(true); });
  });
}

}  // namespace halvo
