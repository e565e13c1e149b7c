// The detail panes' kit: group, row, icon button, link, strength, dots, characters,
// conflict note, from pill and confirm box.
#include "passwords/detail/PasswordsDetailKit.hpp"

#include <algorithm>

#include "codes/parts/CodesParts.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using DState = PasswordsDetailState;

namespace {

// Turns plain values, filled in by the panes, into the views a login's detail is made of. Most
// bodies depend on their fields alone; the icon button also keeps a hover flag in the context, and
// the conflict note reads the shared PasswordsDetailState and starts its actions through that
// state's model. Copy feedback arrives as a flag: the caller sets copied or done, and the view
// swaps its content in place. The truth line has its own layout, which measures the text first and
// then sets the glyph against it.
constexpr LookColor kGroupGround{{1, 1, 1, 0.035}, {1, 1, 1, 0.06}, {1, 1, 1, 0.035}};
constexpr LookColor kRule{{1, 1, 1, 0.07}, {1, 1, 1, 0.12}, {1, 1, 1, 0.07}};
constexpr PaletteColor kCopiedGreen = Palette::green;
constexpr LookColor kNoteGround{{1, 1, 1, 0.07}, {1, 1, 1, 0.085}, {1, 1, 1, 0.07}};
constexpr LookColor kClockTile{{1, 1, 1, 0.11}, {1, 1, 1, 0.14}, {1, 1, 1, 0.11}};
// One green in three strengths: only the alpha differs, 0.22, 0.26 and 0.22, so the tile keeps its
// hue whichever entry is used.
constexpr LookColor kCheckTile{{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.22},
                               {48 / 255.0, 209 / 255.0, 88 / 255.0, 0.26},
                               {48 / 255.0, 209 / 255.0, 88 / 255.0, 0.22}};
constexpr LookColor kPillGround{{1, 1, 1, 0.07}, {1, 1, 1, 0.10}, {1, 1, 1, 0.07}};

const Animation kGroundEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15);
// Fade and lift are shared by the value that leaves a row and the copied words that arrive, which
// keeps both halves of the swap on the same timing.
const Animation kFadeEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.2);
const Animation kLift = Animation::curve(0.3, 1.35, 0.45, 1.0, 0.3);

}  // namespace

// The clip comes last and uses the same rounded shape as the fill and the border. Rows paint
// square-cornered grounds, so without the clip a green or highlighted first or last row would
// stick out past the card's corners.
View PasswordsDetailGroup::body(Ctx& ctx) const {
  const Shape card = Shape::roundedRect(14);
  return VStack(HAlign::center, 0, content)
      .background(card.fill(lookColor(ctx, kGroupGround)))
      .overlay(card.strokeBorder(lookColor(ctx, kRule), 0.5))
      .clipShape(card);
}

// The label column has a fixed 96 points and the value area takes the rest, so values line up from
// row to row and the buttons sit at the trailing edge. While copied is set the value stays in the
// stack, invisible and closed to clicks, so the row keeps its size when the words come and go.
View PasswordsDetailRow::body(Ctx& ctx) const {
  // The value lifts away and fades while the copied words rise into its place.
  std::vector<View> area{value.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                             .opacity(copied ? 0 : 1)
                             .animation(kFadeEase, copied)
                             .offset(0, copied ? -4 : 0)
                             .animation(kLift, copied)
                             .allowsHitTesting(!copied)
                             .accessibilityHidden(copied)};
  // The words are a second child that exists only while copied is set. Being inserted and removed
  // is what runs their transition, from 4 points lower and transparent, while the value moves 4
  // points up.
  if (copied)
    area.push_back(HStack(VAlign::center, 5,
                          {passwordsGlyph(Glyph::check, 7.7, Font::semibold, 11),
                           styledText(copiedWords, textStyle(12.5, HalvoType::Weight::medium)).lineLimit(1)})
                       .foregroundColor(kCopiedGreen)
                       .transition(Transition::offset(0, 4).animation(kLift).combined(Transition::opacity().animation(kFadeEase))));
  // Copied outranks the caller's ground: a history row that is both marked for restoring and just
  // copied shows green. Without either the fill is a clear colour rather than no shape, so the
  // ease always has a colour to run from and to.
  const PaletteColor fill = copied ? Palette::green12 : ground ? lookColor(ctx, *ground) : Palette::whiteClear;
  View row = HStack(VAlign::center, 12,
                    {styledText(label, labelType).lineLimit(1).truncationMode(TruncationMode::tail)
                         .frame(FrameSpec{}.minWidth(labelWidth).maxWidth(labelWidth).alignment(Alignment::leading())),
                     ZStack(Alignment::leading(), std::move(area)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                     HStack(VAlign::center, 2, actions)})
                 .padding(EdgeInsets{6, 14, 6, 6})
                 .frame(FrameSpec{}.minHeight(minHeight))
                 .background(View(Shape::rect().fill(fill)).animation(kGroundEase, copied));
  // The rule is laid over the row's top edge instead of standing between rows, so it adds nothing
  // to the height. Callers leave it off for the first row of a group.
  if (ruled) row = row.overlay(View(Shape::rect().fill(lookColor(ctx, kRule))).frame(std::nullopt, 0.5), Alignment::top());
  // The row is a container to assistive technology, so its buttons stay separate elements instead
  // of melting into one.
  return row.accessibilityElement(AccessibilityChildren::contain);
}

View PasswordsDetailIconButton::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  // A button can be off by its own flag or because a surrounding view is disabled. Both must dim
  // it, so the environment is consulted here as well; the disabled modifier below needs just the
  // button's own flag.
  const bool live = enabled && ctx.env(env::isEnabled);
  // The kit's round button at the panes' 24 points; the glyph whitens under the pointer.
  IconButton button{glyph, label, IconButton::Size::regular, 15, Font::medium,
                    done ? kCopiedGreen : hovering.get() ? Palette::ink : Palette::inkSecondary, action};
  button.diameter = 24;
  // The hover handler writes the context's state, not a member: this view is a value that is built
  // anew on each redraw, and a member would lose the flag.
  return kitHover(View(std::move(button)).disabled(!enabled), true, false, [hovering](bool in) { hovering.set(in); })
      .opacity(live ? 1.0 : 0.32);
}

// ---- header and truth lines ----

PasswordsDetailHeader::Size PasswordsDetailHeader::sizeOf(bool small) {
  // The small set is what the reveal pane asks for; the detail, history and two-logins panes use
  // the large one.
  if (small) return {12, 30, HalvoType::headline};
  return {14, 44, HalvoType::title};
}

// The title block stretches to all the width left over, which pushes the right-hand views to the
// edge. Name and sub line are held to one line each, so a long login name is cut at its tail
// rather than making the header taller.
View PasswordsDetailHeader::body(Ctx&) const {
  const Size size = sizeOf(small);
  return HStack(VAlign::center, size.spacing,
                {View(CodesMark{name, mark, size.mark}),
                 VStack(HAlign::leading, 3,
                        {styledText(name, size.name).lineLimit(1).truncationMode(TruncationMode::tail), sub.lineLimit(1)})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 HStack(VAlign::center, 8, {right})});
}

namespace {

// Used both to draw the glyph and to centre it in the layout. The two must agree, or the glyph
// sits off its line.
constexpr double kTruthGlyphBox = 14;  // points

// The glyph column beside the text: level with the first line's baseline, or centred.
struct DetailTruthLayout {
  double column = 16, spacing = 8;
  bool centred = false;
  // Tops are measured from the layout's own top edge; size is the whole area, glyph column
  // included.
  struct Placed {
    double textWidth, textTop, glyphTop;
    ui::Size size;
  };
  // Works out the geometry for measuring and for placing alike, so the two cannot drift apart. The
  // subviews come in a fixed order: 0 is the glyph, 1 the text. With a baseline at 12 the glyph's
  // centre is at 8 and its top at 1. With a baseline at 9 the top would be -2, so everything moves
  // down by 2: the glyph starts at 0 and the text at 2.
  Placed plan(ProposedSize p, const LayoutSubviews& s) const {
    const auto ideal = s[1].sizeThatFits(ProposedSize{std::nullopt, std::nullopt});
    // A missing or infinite width means the parent wants the natural size, so the text's unwrapped
    // width plus the glyph column is used.
    const double offered = p.width && std::isfinite(*p.width) ? *p.width : column + spacing + ideal.width;
    // Clamped at zero: 20 points offered against a column of 16 and a spacing of 8 would otherwise
    // give the text -4.
    const double textWidth = std::max(0.0, offered - column - spacing);
    // Measured a second time at the real width, because wrapping changes the height that
    // everything below depends on.
    const auto text = s[1].sizeThatFits(ProposedSize{textWidth, std::nullopt});
    double centre = text.height / 2;
    // Text that reports no baseline keeps the centred position computed above.
    if (!centred)
      if (auto baseline = s[1].firstBaseline(text)) centre = *baseline - PasswordsDetailTruth::glyphAboveBaseline;
    const double glyphTop = centre - kTruthGlyphBox / 2;
    const double shift = std::max(0.0, -glyphTop);
    // The taller of the two decides: a single short line still leaves room for the whole 14-point
    // glyph box.
    const double height = std::max(text.height + shift, glyphTop + shift + kTruthGlyphBox);
    return {textWidth, shift, glyphTop + shift, {offered, height}};
  }
  ui::Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const { return plan(p, s).size; }
  void placeSubviews(Rect b, ProposedSize p, const LayoutSubviews& s) const {
    // Planned again from the final bounds, since the parent may grant another width than it
    // proposed and the wrapping must follow the granted one.
    const auto at = plan(ProposedSize{b.width(), p.height}, s);
    s[0].place({b.minX(), b.minY() + at.glyphTop}, UnitPoint::topLeading(), ProposedSize{column, kTruthGlyphBox});
    s[1].place({b.minX() + column + spacing, b.minY() + at.textTop}, UnitPoint::topLeading(),
               ProposedSize{at.textWidth, std::nullopt});
  }
};

}  // namespace

View PasswordsDetailTruth::body(Ctx&) const {
  View mark = passwordsGlyph(glyph, 9.8, Font::medium, kTruthGlyphBox)
                  .foregroundColor(glyphInk)
                  .frame(FrameSpec{}.minWidth(column).maxWidth(column).alignment(Alignment::leading()));
  // Fixed in height but not in width: the words wrap in the width they get and are never cut short
  // vertically.
  View words = styledText(text, textStyle(12, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary)).fixedSize(false, true);
  // The order of this list is what DetailTruthLayout indexes by, glyph first and words second.
  // Combining the children makes the line read as one statement.
  return Layout(DetailTruthLayout{column, spacing, centred}, {std::move(mark), std::move(words)})
      .accessibilityElement(AccessibilityChildren::combine);
}

// ---- strength, dots and characters ----

std::string_view PasswordsDetailStrength::levelWord(int score) {
  static constexpr std::string_view words[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
  // Scores outside the range fall to the nearest end: -1 reads "Very weak" and 7 reads "Very
  // strong". The returned view points at a literal, so it stays valid for the life of the program.
  return words[std::clamp(score, 0, 4)];
}

// The lower bound is 1, not 0, so even the worst score lights a segment. Scores 0 and 1 both light
// one and differ in their word alone; 2, 3 and 4 light as many as they say.
int PasswordsDetailStrength::litCount(int score) { return std::clamp(score, 1, 4); }

// Needs no clamp: anything up to 1 is red, 2 is orange, and everything above is green.
PaletteColor PasswordsDetailStrength::litColor(int score) {
  if (score <= 1) return Palette::red;
  if (score == 2) return Palette::orange;
  return kCopiedGreen;
}

View PasswordsDetailStrength::body(Ctx&) const {
  std::vector<View> parts;
  // All four segments are drawn whatever the score, so the meter's width is constant. A score of 2
  // gives two orange segments and two in the neutral fill.
  for (int position = 1; position <= 4; ++position)
    parts.push_back(View(Shape::roundedRect(2).fill(position <= litCount(score) ? litColor(score) : Palette::fill)).frame(18, 4));
  const std::string level(levelWord(score));
  if (word)
    parts.push_back(styledText(level, textStyle(12, HalvoType::Weight::medium, 1.0, 0, score < 2 ? Palette::salmon : Palette::inkSecondary))
                        .lineLimit(1)
                        .fixedSize()
                        .padding(EdgeInsets{0, 3, 0, 0}));
  // The coloured bars mean nothing when read aloud, so the children are ignored and the level is
  // spoken instead, also when the visible word is switched off.
  return HStack(VAlign::center, 3, std::move(parts))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel("Strength: " + level);
}

View PasswordsDetailDots::body(Ctx&) const {
  // Each bullet on its own with the tracking as spacing: the text layer cuts a tracked
  // line laid out in exactly its own width.
  constexpr double size = 15, tracking = 0.14;
  std::vector<View> bullets;
  // The count comes from a fixed string of dots, not from the password, so the row gives no hint
  // of the real length.
  for (std::size_t i = 0; i < platform::codePointCount(DState::dots); ++i)
    bullets.push_back(styledText("\u2022", textStyle(size, HalvoType::Weight::bold, 1.0)).fixedSize());
  // The spacing is 15 times 0.14, that is 2.1 points between bullets.
  return HStack(VAlign::center, size * tracking, std::move(bullets))
      .fixedSize()
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel("Password hidden");
}

namespace {

// A character's class colour.
PaletteColor classInk(std::string_view character) {
  switch (DState::characterClass(character)) {
    case DState::CharacterClass::digit: return Palette::blueLight;
    case DState::CharacterClass::letter: return Palette::ink;
    case DState::CharacterClass::symbol: break;
  }
  return Palette::orangeLight;
}

}  // namespace

std::vector<std::pair<std::string, PaletteColor>> PasswordsDetailInlineChars::runs(const std::string& password) {
  std::vector<std::pair<std::string, PaletteColor>> out;
  for (auto& one : PasswordsDetailState::characters(password)) {
    // The colour is taken before the string is moved out on the next line; after the move there
    // would be nothing left to classify. A space is therefore coloured by its own class and not by
    // that of the sign that stands in for it.
    const PaletteColor ink = classInk(one);
    out.emplace_back(one == " " ? std::string("\u2423") : std::move(one), ink);
  }
  return out;
}

// Differs from runs in leaving a space as it is: an editor needs the real text back, while runs is
// for display and may substitute a visible sign.
std::vector<std::pair<std::string, PaletteColor>> PasswordsDetailInlineChars::characterRuns(const std::string& password) {
  std::vector<std::pair<std::string, PaletteColor>> out;
  for (auto& one : PasswordsDetailState::characters(password)) {
    const PaletteColor ink = classInk(one);
    out.emplace_back(std::move(one), ink);
  }
  return out;
}

View PasswordsDetailInlineChars::body(Ctx&) const {
  Text joined("");
  // Everything is joined into one Text instead of a stack of small ones, so a long password is cut
  // once, at its tail, and not piece by piece.
  for (const auto& [shown, ink] : runs(password)) joined = joined + Text(shown).foregroundColor(ink);
  HalvoType t = textStyle(size, HalvoType::Weight::medium, 1.35);
  t.face = HalvoType::Face::mono;
  // Wrapped in captureBlanked like the large characters and the notes; any new view that shows
  // secret text belongs in it too.
  return captureBlanked(halvoType(joined, t).lineLimit(1).truncationMode(TruncationMode::tail));
}

// ---- conflict note and from pill ----

View PasswordsConflictNote::body(Ctx& ctx) const {
  auto& s = *state;
  const bool reduce = ctx.env(env::reduceMotion);
  const bool mine = s.mineChosen.get();
  const auto seams = PasswordsDetailSeams::current(*s.model);
  const std::string device = DState::shortDeviceName(conflict.device);
  View tile = mine ? passwordsGlyph(Glyph::check, 9.8, Font::bold, 14).foregroundColor(kCopiedGreen)
                   : passwordsGlyph(Glyph::clock, 0.7 * 17, Font::medium, 17).foregroundColor(Palette::ink);
  tile = tile.frame(36, 36).background(Shape::roundedRect(11).fill(lookColor(ctx, mine ? kCheckTile : kClockTile)));
  std::vector<View> column{styledText(mine ? std::string("Now using this Mac's password.") : DState::conflictSentence(conflict, seams.calendar),
                                     textStyle(13, HalvoType::Weight::semibold, 1.4))
                               .fixedSize(false, true)};
  if (mine)
    column.push_back(styledText("The " + device + "'s is in History, so nothing is lost either way.",
                               textStyle(12, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))
                         .fixedSize(false, true));
  // The button closures hold this copy of the shared pointer, so the state they act on lives as
  // long as they do.
  auto st = state;
  std::vector<View> acts;
  // The choice and its undo take turns in the same place, so just one of them is on offer at a
  // time; Show History stays in both cases.
  if (!mine) {
    HalvoButton use;
    use.title = "Use this Mac's";
    use.kind = HalvoButton::Kind::secondary();
    use.size = HalvoButton::Size::small;
    use.glyph = Glyph::laptop;
    use.action = [st] { st->model->start(st, st->chooseMine()); };
    // Disabled while the state is busy, so a second press cannot start the choice twice.
    acts.push_back(View(use).disabled(s.busy.get()));
  } else {
    PasswordsDetailLink undo{"Undo", std::nullopt, 1.8, true, EdgeInsets{5, 6, 5, 6}, [st] { st->model->start(st, st->undoChoice()); }};
    acts.push_back(View(undo));
  }
  PasswordsDetailLink history{"Show History", std::nullopt, 1.8, false, EdgeInsets{5, 6, 5, 6},
                              [st] { st->model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::history, st->id)); }};
  acts.push_back(View(history));
  column.push_back(HStack(VAlign::center, 8, std::move(acts)).padding(EdgeInsets{8, 0, 0, 0}));
  return HStack(VAlign::top, 12,
                {std::move(tile), VStack(HAlign::leading, 3, std::move(column)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))})
      .padding(EdgeInsets{12, 12, 12, 14})
      .background(Shape::roundedRect(14).fill(lookColor(ctx, kNoteGround)))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56), mine)
      .accessibilityElement(AccessibilityChildren::contain);
}

std::string PasswordsDetailFromPill::text(bool mine, const PasswordsDetailConflict& conflict, const PasswordsCalendar& calendar) {
  // The time of this Mac's own change may be unknown, and then the pill names the Mac alone. The
  // other device's time is always there.
  if (mine) return conflict.mineAt ? "this Mac's, " + DState::clockTime(*conflict.mineAt, calendar) : std::string("this Mac's");
  return conflict.device + ", " + DState::clockTime(conflict.theirsAt, calendar);
}

View PasswordsDetailFromPill::body(Ctx& ctx) const {
  View label = HStack(VAlign::center, 5,
                      {passwordsGlyph(mine ? Glyph::laptop : Glyph::display, 0.7 * 12, Font::medium, 12),
                       styledText(text(mine, conflict, calendar), textStyle(11.5, HalvoType::Weight::medium)).lineLimit(1)})
                   .foregroundColor(Palette::inkSecondary);
  // The fixed size keeps the pill at its natural width. The password row relies on this: it lets
  // the row notice that dots and pill no longer fit side by side.
  return kitChip(std::move(label), style, lookColor(ctx, kPillGround)).fixedSize();
}

// ---- the confirm box ----

View PasswordsDetailConfirm::body(Ctx&) const {
  std::vector<View> titleLine;
  if (done) titleLine.push_back(passwordsGlyph(Glyph::done, 10.5, Font::medium, 15).foregroundColor(kCopiedGreen));
  titleLine.push_back(styledText(title, textStyle(13, HalvoType::Weight::semibold, 1.25)).fixedSize(false, true));
  // The text column gives way and wraps, while the buttons keep their natural width, so a long
  // sentence never squeezes their titles.
  return HStack(VAlign::center, 16,
                {VStack(HAlign::leading, 2,
                        {HStack(VAlign::center, 6, std::move(titleLine)),
                         styledText(sentence, textStyle(11.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary)).fixedSize(false, true)})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 HStack(VAlign::center, 8, acts).fixedSize()})
      .padding(EdgeInsets{12, 14, 12, 12})
      .background(Shape::roundedRect(14).fill(red ? Palette::red.opacity(0.12) : Color(Palette::hairline)))
      .overlay(red ? View(Shape::roundedRect(14).strokeBorder(Palette::red.opacity(0.30), 0.5)) : View(EmptyView()));
}

}  // namespace halvo
