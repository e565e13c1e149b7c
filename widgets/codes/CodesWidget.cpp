/*
 * Draws the authenticator card in its four sizes. CodesWidget::body fixes the outer frame and
 * passes its settings to CodesWidgetFace, which combines the model's phase with the number of
 * stored items to pick a state, then builds either a message or a set of code tiles. For tiles,
 * fit() first decides how many there is room for, then a clock closure rebuilds the cells from the
 * time it is given, and each cell asks the vault for its reading at that time. Clicks travel back
 * through the model. The sizes are worked out by arithmetic rather than measured, so the
 * constants, the two value tables and frameSize() have to agree.
 */
#include "widgets/codes/CodesWidget.hpp"

#include <algorithm>
#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "kit/views/SurfaceState.hpp"

namespace halvo {

using namespace ui;

namespace {

// Padding on both sides, the header and its gap make 12 + 12 + 15 + 7 = 46, the plain number that
// rows() and fit() subtract from the card height. Their literal 6 equals kSpacing. Changing a
// constant here means changing those literals too.
constexpr double kPadding = 12, kHeader = 15, kHeaderGap = 7, kSpacing = 6, kMoreLine = 22;

// Per-size layout: card height, tiles per row, and the tile height that rows() and fit() count
// with. The height must match what frameSize() returns for the same size.
struct SizeValues {
  double height;
  int columns;
  double tile;
  CodesWidgetCell::Shape shape;
};
SizeValues values(WidgetSize s) {
  switch (s) {
    case WidgetSize::small: return {118, 1, 66, CodesWidgetCell::Shape::small};
    case WidgetSize::medium: return {118, 2, 66, CodesWidgetCell::Shape::medium};
    case WidgetSize::large: return {246, 2, 81, CodesWidgetCell::Shape::large};
    case WidgetSize::wide: return {118, 4, 66, CodesWidgetCell::Shape::medium};
  }
  return {118, 1, 66, CodesWidgetCell::Shape::small};
}

// For medium and large shapes these numbers add up to SizeValues::tile, with 18 for the mark row:
// 9 + 18 + 8 + 21 + 10 = 66, and 14 + 18 + 13 + 21 + 15 = 81. Change a padding, spacing or code
// size and the tile height has to move with it, or fit() will count with the wrong height.
struct ShapeValues {
  EdgeInsets padding;
  double spacing, codeSize, radius;
  bool fillsHeight;
};
ShapeValues values(CodesWidgetCell::Shape s) {
  switch (s) {
    // Six digits at 25 points run past the small tile's insets; at 22 they fit whole.
    case CodesWidgetCell::Shape::small: return {{0, 6, 8, 6}, 4.5, 22, 16, true};
    case CodesWidgetCell::Shape::medium: return {{9, 8, 10, 8}, 8, 21, 14, false};
    case CodesWidgetCell::Shape::large: return {{14, 8, 15, 8}, 13, 21, 14, false};
  }
  // Reached only by a value outside the enumerators; it repeats the medium numbers.
  return {{9, 8, 10, 8}, 8, 21, 14, false};
}

// Sorts a local list, so the vault's own order is untouched. With no vault the list is empty,
// which look() then sees as a count of zero.
std::vector<CodesItem> sortedItems(const CodesModel& m) {
  auto items = m.vault ? m.vault->items() : std::vector<CodesItem>{};
  sortCodesForDisplay(items);
  return items;
}

View label(bool withGlyph) {
  std::vector<View> row;
  // The glyph set already draws `key` mirrored; mirroring again would face it the other way.
  if (withGlyph)
    row.push_back(glyphs::view(Glyph::key, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden());
  row.push_back(styledText("Authenticator", textStyle(11, HalvoType::Weight::semibold)).lineLimit(1));
  return HStack(VAlign::center, 5, std::move(row)).foregroundColor(Palette::inkSecondary).frame(std::nullopt, 12);
}

}  // namespace

// ---- the tile

View CodesWidgetCell::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const auto v = values(shape);
  auto& m = *model;
  // Compared as optionals, so when nothing has been copied no tile matches, not even one with an
  // empty id.
  const bool copied = m.copiedID.get() == std::optional<std::string>(item.id);
  const double tracking = shape == Shape::small ? 0 : 0.015;
  View code;
  // The masked test comes first, so a masked tile never asks the vault for a reading. An absent
  // vault and a vault with no reading for this item both end in the placeholder below, drawn in
  // full ink instead of the paler masked colour.
  const auto reading = masked || !m.vault ? std::nullopt : m.vault->reading(item.id, now);
  if (masked)
    code = View(CodesCodeText{CodesMath::maskedCode(item.digits), v.codeSize, Palette::inkTertiary, shape == Shape::small ? 0 : 0.12});
  else if (!reading)
    code = View(CodesCodeText{CodesMath::maskedCode(item.digits), v.codeSize, Palette::ink, tracking});
  else
    code = captureBlanked(View(CodesRollingCode{CodesMath::groupedCode(reading->current, item.kind), v.codeSize, Palette::ink, tracking}));
  const HalvoType name = textStyle(12, HalvoType::Weight::semibold, 1.1);
  // The confirmation takes the issuer's place on the same line, so the tile keeps its layout while
  // the copied state lasts.
  View nameLine = copied ? HStack(VAlign::center, 4,
                                  {glyphs::view(Glyph::check, 7.084, Font::semibold, 11).frame(11, 11).accessibilityHidden(),
                                   styledText("Copied", name)})
                               .foregroundColor(Palette::green)
                         : styledText(item.issuer, name).lineLimit(1).truncationMode(TruncationMode::tail).foregroundColor(
                               Palette::ink);
  View content = VStack(HAlign::leading, v.spacing,
                        {HStack(VAlign::center, 6, {View(CodesMark{item.issuer, item.mark, 18}), nameLine}).frame(std::nullopt, 18),
                         code})
                     .padding(v.padding);
  // The small tile stretches over the space left on its card and pins its content to the bottom;
  // the other shapes stretch in width only and keep their content's height, which the row
  // arithmetic relies on.
  content = v.fillsHeight ? content.frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::bottomLeading()))
                          : content.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::bottomLeading()));
  // Copied wins over hover. The idle fill is the hover colour at zero opacity, so the fade between
  // the two changes opacity and not hue.
  const PaletteColor fill = copied ? Palette::green15 : (hovering.get() && !masked) ? Palette::hairline : Palette::hairline.opacity(0);
  const auto tileShape = ui::Shape::roundedRect(v.radius);
  const Animation ease = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15);
  View tile = content.background(tileShape.fill(fill).animation(ease, copied).animation(ease, hovering.get()))
                  .contentShape(tileShape);
  const bool active = !masked && !editing && !item.problem;
  // Masked tiles, tiles in edit mode and items with a problem stop here: they get no click, hover
  // tracking, help text or button label.
  if (!active) return tile;
  auto mm = model;
  // The id is copied into the click closure, so the closure does not depend on this cell still
  // existing when the click comes.
  const std::string id = item.id;
  View button = Button(tile, [mm, id] {
                  if (mm) mm->copyCode(id);
                }).buttonStyle(PressStyle{0.94});
  // The notch's pointer is its hover bus; entering a tile plays the kit's hover tick.
  return kitHover(button, true, true, [hovering](bool in) { hovering.set(in); })
      .help("Copy the " + item.issuer + " code")
      .accessibilityLabel("Copy the " + item.issuer + " code");
}

// ---- the face

CodesWidgetFace::Look CodesWidgetFace::look(const CodesModel::Phase& phase, std::size_t count) {
  using P = CodesModel::Phase::Kind;
  // Codes and hidden phases both fall back to the empty state at a count of zero, so
  // Look::Kind::codes implies at least one item. The small face relies on this when it takes the
  // first item.
  Look l;
  switch (phase.kind) {
    case P::unavailable:
      l.kind = Look::Kind::failure;
      l.failure = phase.failure;
      break;
    case P::codes: l.kind = count == 0 ? Look::Kind::empty : Look::Kind::codes; break;
    case P::hidden:
      l.kind = count == 0 ? Look::Kind::empty : Look::Kind::codes;
      // Set only when there is something to hide; a hidden phase with no items looks the same as
      // an ordinary empty one.
      l.masked = count > 0;
      break;
    case P::noVault: l.kind = Look::Kind::noVault; break;
    case P::opening: l.kind = Look::Kind::opening; break;
    case P::notSetUp: l.kind = Look::Kind::setUp; break;
  }
  return l;
}

long long CodesWidgetFace::rows(WidgetSize size) {
  const auto v = values(size);
  // n tiles need n * tile + (n - 1) * 6 points, so one extra 6 is added before dividing by tile +
  // 6. Large: (246 - 46 + 6.5) / 87 = 2.37, giving 2 rows. Medium: 78.5 / 72 = 1.09, giving 1. The
  // 0.5 is slack for rounding, and the result is never below one row.
  return std::max<long long>(1, static_cast<long long>(std::floor((v.height - 46 + 6 + 0.5) / (v.tile + 6))));
}

CodesWidgetFace::Fit CodesWidgetFace::fit(WidgetSize size, long long count) {
  const long long c = std::max<long long>(count, 0);
  // The small card shows one code and reports no remainder, however many others exist.
  if (size == WidgetSize::small) return {c > 0 ? 1 : 0, 0, false};
  const auto v = values(size);
  const long long r = rows(size);
  const long long capacity = v.columns * r;
  if (c <= capacity) return {c, 0, false};
  // Checks whether the "more" line fits under the full grid. Large does: 81 * 2 + 6 + 22 = 190
  // against 200.5, so 7 codes give 4 tiles and "more" 3 below. Medium and wide do not: 66 + 22 =
  // 88 against 72.5.
  if (v.tile * static_cast<double>(r) + static_cast<double>(r - 1) * kSpacing + kMoreLine <= v.height - 46 + 0.5)
    return {capacity, c - capacity, false};
  // The last slot is given up to the "more" line, so the code it displaces joins the remainder.
  // Wide with 6 codes shows 3 tiles and counts 3 more; medium with 3 shows 1 and counts 2.
  return {capacity - 1, c - capacity + 1, true};
}

View CodesWidgetFace::body(Ctx&) const {
  if (!model) return View();
  auto& m = *model;
  const auto phase = m.phase();
  const auto items = sortedItems(m);
  const Look l = look(phase, items.size());
  const bool small = size == WidgetSize::small;
  // The closures below outlive this call, so they hold the model weakly and lock it on each use; a
  // face left on screen does not keep the model alive through them.
  std::weak_ptr<CodesModel> weak = model;
  auto open = openScreen;
  // Shows the codes page first, then acts there; without a notch nothing runs.
  auto thenOnScreen = [weak, open](std::function<void(CodesModel&)> act) {
    return [weak, open, act] {
      auto s = weak.lock();
      if (!s) return;
      // Three outcomes: true means the page is showing, false that no notch is on a screen, and no
      // value that there is no notch yet or no opener was supplied. Only true lets the action run.
      const std::optional<bool> shown = open ? open() : std::nullopt;
      if (shown == true) {
        // Cleared before the action, so an old notice goes away while one set by the action itself
        // stays.
        s->notice = std::nullopt;
        act(*s);
        return;
      }
      s->notice = std::string("Open the notch first, then try again.");
      if (s->seams.log)
        s->seams.log(std::string("Halvo Codes: the codes screen could not open (") +
                     (shown ? "no notch on a screen" : "no notch yet") + "); nothing ran");
    };
  };
  View face;
  // Captures by reference, which is fine because it is called only within this body. The small
  // layout hands its title to the state view; the others place the header above it.
  auto stateFace = [&](SurfaceState state) {
    if (small) return View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::tile, WidgetLabel{"Authenticator", std::nullopt}});
    return VStack(HAlign::center, 0,
                  {label(true).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                   View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::compact, std::nullopt})
                       .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))})
        .padding(kPadding);
  };
  switch (l.kind) {
    case Look::Kind::failure: {
      const CodesFailure f = l.failure.value_or(CodesFailure::of(CodesFailure::Kind::noVault));
      SurfaceState s{SurfaceState::Kind::failed, Glyph::failed, f.message(), std::nullopt};
      using K = CodesFailure::Kind;
      // Only these kinds get a button, and only if the failure also supplies an action. Other
      // failures show their message alone.
      const bool offered = f.kind == K::storeUnreadable || f.kind == K::otherAccount || f.kind == K::newerSchema ||
                           f.kind == K::notSignedForKeychain || f.kind == K::keysMissing || f.kind == K::notSignedIn;
      if (const auto fix = f.action(); fix && offered) {
        const auto action = *fix;
        s.action = SurfaceState::Action{std::string(title(action)),
                                        thenOnScreen([action, f](CodesModel& mm) { mm.perform(action, f); })};
      }
      face = stateFace(std::move(s));
      break;
    }
    case Look::Kind::noVault: {
      const CodesFailure f = CodesFailure::of(CodesFailure::Kind::noVault);
      SurfaceState s{SurfaceState::Kind::failed, Glyph::failed, f.message(), std::nullopt};
      // Unlike the failure case, this action runs directly on the model without opening the codes
      // screen first.
      if (const auto fix = f.action())
        s.action = SurfaceState::Action{"Open the download page", [weak, fix, f] {
                                          if (auto mm = weak.lock()) mm->perform(*fix, f);
                                        }};
      face = stateFace(std::move(s));
      break;
    }
    case Look::Kind::opening:
      face = stateFace({SurfaceState::Kind::empty, Glyph::key, "Reading your codes from the keychain", std::nullopt});
      break;
    case Look::Kind::setUp: face = stateFace({SurfaceState::Kind::empty, Glyph::key, "Set up Authenticator", std::nullopt}); break;
    case Look::Kind::empty: {
      std::vector<View> bottom;
      const HalvoType hint = textStyle(11.5, HalvoType::Weight::medium, 1.3, 0, Palette::inkTertiary);
      if (small) {
        bottom.push_back(glyphs::view(Glyph::plus, 13.608, Font::medium, 18).frame(18, 18).accessibilityHidden().foregroundColor(Palette::inkTertiary));
        bottom.push_back(styledText("Add your first code", hint));
      } else {
        bottom.push_back(styledText("No codes yet. Add the QR code a site shows when you turn on two-factor.", hint).fixedSize(false, true));
        if (!editing) {
          HalvoButton add;
          add.title = "Add a code";
          add.kind = HalvoButton::Kind::secondary();
          add.size = HalvoButton::Size::small;
          add.glyph = Glyph::plus;
          add.action = thenOnScreen([](CodesModel& mm) { mm.startAdding(); });
          bottom.push_back(View(add).padding(EdgeInsets{0, 0, 1.5, 0}));
        }
      }
      face = ZStack(Alignment::topLeading(),
                    {label(!small).padding(EdgeInsets{kPadding + (small ? 0 : 1), kPadding, kPadding, kPadding}),
                     VStack(HAlign::leading, 8, std::move(bottom))
                         .padding(kPadding)
                         .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::bottomLeading()))});
      break;
    }
    case Look::Kind::codes: {
      const Fit f = fit(size, static_cast<long long>(items.size()));
      // The list is a snapshot taken by this body: a clock tick refreshes the readings but does
      // not pick up added or removed items.
      std::vector<CodesItem> shown(items.begin(), items.begin() + std::min<std::size_t>(items.size(), static_cast<std::size_t>(f.shown)));
      const bool masked = l.masked;
      std::vector<View> right;
      if (masked)
        right.push_back(glyphs::view(Glyph::touchID, 10.5, Font::medium, 15).frame(15, 15).accessibilityHidden().foregroundColor(Palette::inkTertiary));
      else
        right.push_back(View(CodesBeat{[weak] {
                                          auto s = weak.lock();
                                          return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
                                        },
                                        30, 15, 2, false, 9}));
      // The ring keeps its place inside the padding; a title with no room left shortens.
      View header = HStack(VAlign::center, 0, {label(!small), Spacer(6), HStack(std::move(right))}).frame(std::nullopt, kHeader);
      CodesClock clock;
      // Uses the same time source as the beat in the header, the model's own clock if it has one
      // and the system clock otherwise, so ring and codes follow one time.
      clock.now = [weak] {
        auto s = weak.lock();
        return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
      };
      const bool edit = editing;
      const auto sv = values(size);
      const WidgetSize sz = size;
      if (small) {
        clock.content = [weak, shown, masked, edit](CodesTime now) {
          return View(CodesWidgetCell{shown.front(), weak.lock(), masked, edit, now, CodesWidgetCell::Shape::small})
              .padding(EdgeInsets{30, 6, 6, 6});
        };
        // The header within the card's own width: the code's tile may run a little wider.
        face = ZStack(Alignment::topLeading(),
                      {header.padding(kPadding).frame(FrameSpec{}.maxWidth(CodesWidget::frameSize(size).width)), View(clock)});
      } else {
        // The "more" line appears in one place at most: as a slot of the grid when this is above
        // zero, or under the grid further down.
        const long long slotMore = f.moreInSlot ? f.more : 0;
        clock.content = [weak, shown, masked, edit, sv, sz, slotMore](CodesTime now) {
          std::vector<View> slots;
          for (const auto& it : shown)
            slots.push_back(View(CodesWidgetCell{it, weak.lock(), masked, edit, now, sv.shape}).id(ViewId(it.id)));
          if (slotMore > 0)
            slots.push_back(View(WidgetMoreLine{slotMore, 8})
                                .padding(EdgeInsets{0, 0, 10, 0})
                                .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::bottomLeading()))
                                .id(ViewId("halvo.codes.more")));
          std::vector<View> rowsOut;
          // Cuts the slots into rows of sv.columns; the last row may be short.
          for (std::size_t i = 0; i < slots.size(); i += static_cast<std::size_t>(sv.columns)) {
            std::vector<View> row;
            for (std::size_t j = i; j < std::min(slots.size(), i + static_cast<std::size_t>(sv.columns)); ++j) row.push_back(slots[j]);
            // Three codes on a large card leave one tile alone in the second row. A clear filler
            // takes the other column, so that tile keeps its column width instead of stretching
            // across.
            if (sz == WidgetSize::large)
              while (row.size() < static_cast<std::size_t>(sv.columns))
                row.push_back(View(Palette::clear).frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(1)));
            rowsOut.push_back(HStack(VAlign::top, kSpacing, std::move(row)).fixedSize(false, true));
          }
          return VStack(HAlign::leading, kSpacing, std::move(rowsOut));
        };
        // The -6 insets let the grid reach 6 points into the 12-point padding on each side. On a
        // medium card that leaves 246 - 24 + 12 = 234 points, or 114 per tile in two columns with
        // a 6-point gap.
        std::vector<View> column{header, View(clock).padding(EdgeInsets{kHeaderGap, -6, 0, -6})};
        if (!f.moreInSlot && f.more >= 1) column.push_back(View(WidgetMoreLine{f.more, 2}).padding(EdgeInsets{8, 0, 0, 0}));
        face = VStack(HAlign::leading, 0, std::move(column))
                   .padding(kPadding)
                   .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
      }
      break;
    }
  }
  // Applies to whichever face was built, messages included, so the lock is told about a failure or
  // empty card appearing as well as about codes.
  return face.onAppear([weak] {
    if (auto s = weak.lock(); s && s->lock) s->lock->noteSeen();
  });
}

// Sizes follow a 118-point unit with 10-point gaps: 2 * 118 + 10 = 246 and 4 * 118 + 3 * 10 = 502.
// The small header also uses this width as its limit.
Size CodesWidget::frameSize(WidgetSize size) {
  switch (size) {
    case WidgetSize::small: return {118, 118};
    case WidgetSize::medium: return {246, 118};
    case WidgetSize::large: return {246, 246};
    case WidgetSize::wide: return {502, 118};
  }
  return {118, 118};
}

View CodesWidget::body(Ctx&) const {
  const Size s = frameSize(size);
  return View(CodesWidgetFace{size, model, editing, openScreen}).frame(s.width, s.height, Alignment::topLeading());
}

}  // namespace halvo
