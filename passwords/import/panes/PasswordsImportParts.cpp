/*
 * Builds the small views the password import page is put together from: source tiles, numbered
 * steps, the near-match card, the export file's icon, progress stages and outcome lines. Each body
 * turns the fields of its struct into a view and takes button actions as callbacks from whoever
 * fills the struct. The near-match card is the exception, since it reads the model's recorded
 * choices and sends the user's pick back to it. Text, glyphs and small buttons go through shared
 * helpers, so sizes and colours follow one pattern. Colours that depend on the current look are
 * resolved from the context while the body runs.
 */
#include "passwords/import/panes/PasswordsImportParts.hpp"

#include <algorithm>
#include <cmath>

#include "codes/parts/CodesParts.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

namespace {

// An ink left out is passed on as nullopt instead of a default colour. Rows that tint a glyph and
// its words together with one foregroundColor leave it out for that reason.
View text(const std::string& words, double size, HalvoType::Weight weight, double lineHeight,
          std::optional<PaletteColor> ink = std::nullopt, double tracking = 0) {
  return styledText(words, textStyle(size, weight, lineHeight, tracking, ink));
}

// A glyph in a box of `box` points, drawn at 0.7 of the box.
View boxed(Glyph g, double box, int weight) { return passwordsGlyph(g, 0.7 * box, weight, box); }

// Takes all the width that is left and keeps the content at the leading edge, which pushes
// whatever follows in a row to the trailing end.
View filling(View v) { return v.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())); }

// Returns the button itself and not a View, so a caller can still change its kind or busy state
// before wrapping it, as the fail line does.
HalvoButton small(std::string title, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = HalvoButton::Kind::secondary();
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return b;
}

// Straight blend per channel: t of 0 gives c and 1 gives toward, so a channel of 0.2 mixed toward
// 1.0 at 0.3 becomes 0.44. The result is opaque whatever the alpha of the inputs, and t is not
// clamped, so callers keep it between 0 and 1.
PaletteColor mixed(PaletteColor c, PaletteColor toward, double t) {
  return PaletteColor{c.r + (toward.r - c.r) * t, c.g + (toward.g - c.g) * t, c.b + (toward.b - c.b) * t, 1};
}

}  // namespace

// ---- group, dots, chip, foot ----

View PasswordsImportGroup::body(Ctx&) const {
  std::vector<View> entries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    std::vector<View> entry;
    // The divider belongs to the row below it, so three rows get two lines and none sits above the
    // first. It stays outside the row's padding and therefore runs the full width of the panel.
    if (i > 0) entry.push_back(Shape::rect().fill(ImportLook::groupEdge).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5)));
    View words = VStack(HAlign::leading, 3,
                        {text(r.title, 13, HalvoType::Weight::medium, 1.25),
                         text(r.line, 11.5, HalvoType::Weight::regular, 1.35, Palette::inkSecondary).fixedSize(false, true)});
    // The button keeps its natural size, so when space is short it is the words that wrap.
    entry.push_back(HStack(VAlign::center, 16, {filling(std::move(words)), View(small(r.action, r.run)).fixedSize()})
                        .padding(EdgeInsets{11, 14, 11, 12}));
    // The entry is identified by the row's own id and not by its position, so ids have to be
    // distinct within a group.
    entries.push_back(VStack(HAlign::center, 0, std::move(entry)).id(ViewId(r.id)));
  }
  const Shape panel = Shape::roundedRect(14);
  return VStack(HAlign::center, 0, std::move(entries))
      .background(panel.fill(ImportLook::groupFill))
      .overlay(panel.strokeBorder(ImportLook::groupEdge, 0.5));
}

// Needs only the length, so the password itself never has to reach this view. Zero or a negative
// count gives an empty string, and there is no upper limit: a count of 40 gives 40 bullets.
std::string PasswordsImportDots::bullets(std::int64_t count) {
  std::string out;
  for (std::int64_t i = 0; i < count; ++i) out += "\u2022";
  return out;
}

// The spoken label replaces the bullets, so a screen reader does not read out a run of dots or
// reveal how many there are. The fixed size keeps a long run from being cut, which would show the
// wrong length.
View PasswordsImportDots::body(Ctx&) const {
  return text(bullets(count), 12, HalvoType::Weight::bold, 1.0, Palette::ink, 0.1)
      .lineLimit(1)
      .fixedSize()
      .accessibilityLabel("Password hidden");
}

// The member called text hides the helper of the same name inside this struct, so the call has to
// be written as halvo::text.
View PasswordsImportChip::body(Ctx& ctx) const {
  return kitChip(halvo::text(text, 12, HalvoType::Weight::medium, 1.0, Palette::ink).lineLimit(1), style,
                 lookColor(ctx, ImportLook::chip));
}

// The hint takes the spare width and wraps, while the buttons keep their size at the trailing end.
// An empty hint still fills its space, so the buttons do not move.
View passwordsImportFoot(const std::string& hint, std::vector<View> buttons) {
  return HStack(VAlign::center, 10,
                {filling(text(hint, 11.5, HalvoType::Weight::regular, 1.3, Palette::inkTertiary).fixedSize(false, true)),
                 HStack(VAlign::center, 8, std::move(buttons)).fixedSize()});
}

// ---- mark pile ----

PaletteColor PasswordsImportMarkPile::ring(LookStyle::Kind look) {
  // Slightly see-through on the glass look and solid on the others.
  return PaletteColor{20 / 255.0, 20 / 255.0, 22 / 255.0, look == LookStyle::Kind::glass ? 0.9 : 1.0};
}

// The negative spacing makes each mark cover 8 points of the one before, so three marks of 24 take
// 24 + 16 + 16 = 56 points. The plate behind each mark reaches 2 points past it and cuts a visible
// ring into its neighbour. The rising zIndex keeps later marks on top, so the ring falls on the
// earlier one.
View PasswordsImportMarkPile::body(Ctx& ctx) const {
  const auto fill = ring(ctx.env(kitenv::lookStyle).kind);
  std::vector<View> marks;
  for (std::size_t i = 0; i < titles.size(); ++i)
    marks.push_back(View(CodesMark{titles[i], std::nullopt, 24})
                        .background(Shape::roundedRect(8.48).fill(fill).padding(-2))
                        .zIndex(static_cast<double>(i)));
  return HStack(VAlign::center, -8, std::move(marks)).opacity(0.85).accessibilityHidden();
}

// ---- near card ----

View PasswordsImportNearCard::body(Ctx& ctx) const {
  if (!model) return View();
  // No entry under this id means the user has not decided yet. The choice is copied out as an
  // optional, and that one value selects between the two layouts below.
  const auto& choices = model->nearChoices();
  const auto found = choices.find(near.id);
  const std::optional<PasswordsImportScreenModel::NearChoice> choice =
      found == choices.end() ? std::nullopt : std::optional(found->second);
  // Also false while nothing is chosen, so it has meaning only where choice is known to be set.
  const bool mine = choice == PasswordsImportScreenModel::NearChoice::mine;
  View names = VStack(HAlign::leading, 2,
                      {text(near.title, 14, HalvoType::Weight::semibold, 1.2).fixedSize(false, true),
                       text(near.username, 12, HalvoType::Weight::regular, 1.2, Palette::inkSecondary)
                           .lineLimit(1)
                           .truncationMode(TruncationMode::tail)});
  View choiceRow;
  View lower;
  if (!choice) {
    // The button actions hold the model weakly, so a view that outlives it does not keep it alive;
    // a press after the model is gone does nothing.
    std::weak_ptr<PasswordsImportScreenModel> weak = model;
    // Makes one action per button. The id is copied into it because the action runs after this
    // body has returned, when the card may no longer exist.
    auto pick = [weak, id = near.id](bool keepMine) {
      return [weak, id, keepMine] {
        auto m = weak.lock();
        if (!m) return;
        // Kept for Try again after a choice that could not be saved.
        m->lastNearTry[id] = keepMine;
        // Comes after the line that records the answer, so the record is already in place whatever
        // this call does.
        m->chooseNear(id, keepMine);
      };
    };
    // Both buttons are disabled together while the model is busy, so a second answer cannot be
    // started from here during a running operation.
    choiceRow = HStack(VAlign::center, 6, {View(small("Keep mine", pick(true))), View(small("Use the file's", pick(false)))})
                    .fixedSize()
                    .disabled(model->busy());
    // The fixed width of 70 points makes a column, so the dots of the two rows start at the same
    // place and their lengths can be compared by eye.
    auto label = [](const std::string& words) {
      return text(words, 11.5, HalvoType::Weight::medium, 1.0, Palette::inkSecondary)
          .frame(70, std::nullopt, Alignment::leading());
    };
    auto date = [](const std::string& words) {
      return text(words, 11.5, HalvoType::Weight::regular, 1.0, Palette::inkTertiary)
          .lineLimit(1)
          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::trailing()));
    };
    // Captures by reference, which holds only because it is called right here, before the body
    // returns. It must not be stored in a view or an action.
    auto row = [&](const std::string& what, std::int64_t length, const std::string& age) {
      return HStack(VAlign::center, 10, {label(what), View(PasswordsImportDots{length}), date(age)});
    };
    lower = VStack(HAlign::leading, 7,
                   {row("In Halvo", near.mineLength, PasswordsImportWords::dated(near.mineDated)),
                    row("In the file", near.fileLength, "the file has no date")})
                .padding(EdgeInsets{9, 12, 9, 12})
                .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                .background(Shape::roundedRect(11).fill(lookColor(ctx, ImportLook::shade)));
  } else {
    // Once a choice is recorded, the buttons give way to a plain statement of it, and the
    // comparison below gives way to a note on where the other password can be found.
    choiceRow = HStack(VAlign::center, 5,
                       {boxed(Glyph::check, 12, Font::bold),
                        text(mine ? "Kept yours" : "Using the file's", 12, HalvoType::Weight::semibold, 1.0)})
                    .foregroundColor(Palette::mintGreen)
                    .fixedSize();
    lower = text(mine ? "The file's password is in this login's History."
                      : "Yours is in this login's History, so nothing is lost.",
                 12, HalvoType::Weight::regular, 1.35, Palette::inkSecondary)
                .fixedSize(false, true);
  }
  const bool reduce = ctx.env(env::reduceMotion);
  const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  View first = HStack(VAlign::center, 12, {View(CodesMark{near.title, std::nullopt, 30}), filling(std::move(names)), choiceRow});
  // The indent of 42 is the mark's 30 plus the 12 of spacing, which lines the lower part up with
  // the names. The animation is keyed on three distinct numbers, 0 for undecided, 1 for mine and 2
  // for the file's, so a switch between the two answers counts as a change too; a plain
  // chosen-or-not flag would miss it.
  return VStack(HAlign::leading, 10, {first, lower.padding(EdgeInsets{0, 42, 0, 0})})
      .padding(12)
      .background(Shape::roundedRect(16).fill(lookColor(ctx, choice ? ImportLook::greenTint : ImportLook::chip)))
      .animation(spring, static_cast<int>(choice ? (mine ? 1 : 2) : 0));
}

// ---- app mark, tile ----

PaletteColor PasswordsImportAppMark::color(PasswordsImportScreenSource source) {
  // The switch has no default, so a compiler can warn when a new source is added without a colour.
  // The return after it covers a value outside the enum.
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: return Palette::blue;
    case PasswordsImportScreenSource::onePassword: return Palette::indigo;
    case PasswordsImportScreenSource::bitwarden: return Palette::teal;
    case PasswordsImportScreenSource::other: return Palette::gray;
  }
  return Palette::gray;
}

// One colour serves twice: at 0.22 opacity for the plate, and blended 30 percent toward the ink
// for the glyph, so that the glyph stands out from its own plate.
View PasswordsImportAppMark::body(Ctx&) const {
  const auto c = color(source);
  const auto glyph = source == PasswordsImportScreenSource::other ? Glyph::tableCells : Glyph::key;
  return boxed(glyph, 17, Font::medium)
      .foregroundColor(mixed(c, Palette::ink, 0.3))
      .frame(34, 34)
      .background(Shape::roundedRect(10).fill(c.opacity(0.22)));
}

// Only the catch-all source has a title of its own here; the others share the wording used
// elsewhere on the page.
std::string PasswordsImportTile::name(PasswordsImportScreenSource source) {
  return source == PasswordsImportScreenSource::other ? std::string("Another app") : PasswordsImportWords::sourceTitle(source);
}

std::string PasswordsImportTile::line(PasswordsImportScreenSource source) {
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: return "Passwords.csv from the Passwords app";
    case PasswordsImportScreenSource::onePassword: return "A CSV export from 1Password 8";
    case PasswordsImportScreenSource::bitwarden: return "A .csv vault export";
    case PasswordsImportScreenSource::other: return "Any CSV with a website, a username and a password";
  }
  return {};
}

View PasswordsImportTile::body(Ctx& ctx) const {
  const auto hovering = ctx.state<bool>("hovering", false);
  const auto look = ctx.env(kitenv::lookStyle);
  const Shape plate = Shape::roundedRect(16);
  View words = VStack(HAlign::leading, 3,
                      {text(name(source), 14, HalvoType::Weight::semibold, 1.2),
                       text(line(source), 11.5, HalvoType::Weight::regular, 1.3, Palette::inkSecondary).fixedSize(false, true)});
  // The tile is at least 66 points high but accepts more, so tiles placed side by side can match
  // the tallest of them.
  View face = HStack(VAlign::center, 12,
                     {View(PasswordsImportAppMark{source}), filling(std::move(words)),
                      boxed(Glyph::chevronRight, 13, Font::semibold).foregroundColor(Palette::inkTertiary).frame(14, std::nullopt)})
                  .foregroundColor(Palette::ink)
                  .padding(EdgeInsets{12, 13, 12, 12})
                  .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(66).maxHeight(INFINITY).alignment(Alignment::leading()))
                  .background(plate.fill(look.resolve(hovering.get() ? ImportLook::tileHover : ImportLook::tile)));
  // Glass gets two strokes: a thin one all round, and a brighter one whose gradient is clear after
  // the first 5 percent of the height. On a tile of 66 points that is about 3.3 points, so just
  // the top edge seems to catch light.
  if (look.kind == LookStyle::Kind::glass) {
    StrokeStyle hair{0.5, LineCap::butt, LineJoin::miter, 10, {}, 0};
    StrokeStyle top{1, LineCap::butt, LineJoin::miter, 10, {}, 0};
    Gradient fade;
    fade.stops = {{Palette::white18, 0}, {Palette::clear, 0.05}};
    const LinearGradient shine{fade, UnitPoint::top(), UnitPoint::bottom()};
    face = face.overlay(plate.strokeBorder(Palette::wash20, hair)).overlay(plate.strokeBorder(Paint(shine), top));
  }
  // In the notch the pointer is the panel's hover bus, not the platform's hover.
  View tile = Button(face.contentShape(plate), action).buttonStyle(PressStyle{0.94});
  // The label replaces the separate texts with one phrase, such as "Another app, Any CSV with a
  // website, a username and a password". The state handle is captured by value because the hover
  // callback runs after the body has returned.
  return kitHover(tile, true, false, [hovering](bool on) { hovering.set(on); })
      .accessibilityLabel(name(source) + ", " + line(source));
}

// ---- steps ----

View PasswordsImportTruth::body(Ctx&) const {
  // The lock's frame is 17.4 high because that is one line of the text, 12 × 1.45. With the row
  // aligned to the top, this centres the lock on the first line however many lines follow. Change
  // the two together.
  return HStack(VAlign::top, 10,
                {boxed(Glyph::lock, 14, Font::medium).foregroundColor(Palette::inkSecondary).frame(18, 17.4, Alignment::leading()),
                 filling(halvo::text(text, 12, HalvoType::Weight::regular, 1.45, Palette::inkSecondary).fixedSize(false, true))});
}

View PasswordsImportMenuChip::body(Ctx& ctx) const {
  // The path is held to one line at its full width, so a menu path is not cut or broken in the
  // middle.
  return kitChip(text(path, 12, HalvoType::Weight::medium, 1.0, Palette::ink).lineLimit(1).fixedSize(), style,
                 lookColor(ctx, ImportLook::menuChip));
}

View PasswordsImportSteps::body(Ctx&) const {
  std::vector<View> rows;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    auto main = [](const std::string& words) { return text(words, 13.5, HalvoType::Weight::medium, 1.25).fixedSize(false, true); };
    View line = main(s.before);
    // With a menu the line becomes a row of words, chip and words. The leading words are pinned to
    // their natural width, so the trailing ones are what wraps, and an empty after adds no stray
    // gap at the end. Without a menu only before is shown.
    if (s.menu) {
      std::vector<View> parts{main(s.before).fixedSize(), View(PasswordsImportMenuChip{*s.menu})};
      if (!s.after.empty()) parts.push_back(main(s.after));
      line = HStack(VAlign::center, 5, std::move(parts));
    }
    // Appended one by one: g++ 12 at -O3 warns falsely on a one-element list grown later.
    std::vector<View> column;
    column.reserve(2);
    // The minimum of 22 matches the number's circle, so a single line sits level with the number
    // although the row is aligned to the top.
    column.push_back(line.frame(FrameSpec{}.minHeight(22).alignment(Alignment::leading())));
    if (s.detail)
      column.push_back(text(*s.detail, 11.5, HalvoType::Weight::regular, 1.4, Palette::inkSecondary).fixedSize(false, true));
    View number = styledText(std::to_string(i + 1), textStyle(11.5, HalvoType::Weight::semibold, 1.0, 0, std::nullopt, true))
                      .frame(22, 22)
                      .background(Shape::circle().fill(Palette::fill));
    // Number, instruction and detail are read out as one element per step.
    rows.push_back(HStack(VAlign::top, 12, {number, filling(VStack(HAlign::leading, 1, std::move(column)))})
                       .accessibilityElement(AccessibilityChildren::combine));
  }
  return VStack(HAlign::leading, 12, std::move(rows));
}

// ---- the export file ----

PasswordsImportDocIcon::Fit PasswordsImportDocIcon::fit(double width, double height) {
  // The icon is drawn in a space of 192 by 240, scaled by the tighter side and centred in the
  // other. A 30 by 38 icon gets min(0.15625, 0.1583) = 0.15625, which leaves x at 0 and y at (38 -
  // 37.5) / 2 = 0.25. A 36 by 45 icon fits exactly, at 0.1875.
  const double s = std::min(width / 192, height / 240);
  return {s, (width - 192 * s) / 2, (height - 240 * s) / 2};
}

View PasswordsImportDocIcon::body(Ctx&) const {
  const auto f = fit(width, height);
  // Maps a point of the 192 by 240 drawing to the icon's own points. It holds the fit by value,
  // since the canvas closures that use it draw later than this body runs.
  auto at = [f](double x, double y) { return Point{f.x + x * f.scale, f.y + y * f.scale}; };
  // The shadow falls from every draw after it is set, each part's own: the ear, the bars,
  // the band and the word cast theirs onto the page as the page casts its onto what is under.
  const PaletteColor shade = Palette::black25;
  // Blur and offset scale with the icon, so the shadow keeps its proportions at every size.
  auto cast = [&](View v) { return v.shadow(shade, 5 * f.scale, 0, 3 * f.scale); };
  auto drawn = [&](std::function<Path()> shape, Color colour) {
    return cast(Canvas([shape = std::move(shape), colour](GraphicsContext& g, Size) { g.fill(shape(), colour); }));
  };
  // Order is depth here: page, ear, bars, band, word. The band has to come after the bars because
  // it lies over the last three of them.
  std::vector<View> layers;
  layers.push_back(drawn(
      [at] {
        // The page spans 26 to 168 across and 12 to 228 down, with the top right corner cut off
        // from (132, 12) to (168, 48).
        Path outline;
        outline.move(at(26, 12));
        for (auto [x, y] : {std::pair{132.0, 12.0}, {168.0, 48.0}, {168.0, 228.0}, {26.0, 228.0}}) outline.line(at(x, y));
        outline.close();
        return outline;
      },
      Color(mixed(Palette::ink, Palette::black, 0.03))));
  layers.push_back(drawn(
      [at] {
        // The folded corner: a triangle whose long side is exactly the cut in the page, so its
        // points must move with the outline's.
        Path ear;
        ear.move(at(132, 12));
        ear.line(at(132, 48));
        ear.line(at(168, 48));
        ear.close();
        return ear;
      },
      Color(mixed(Palette::ink, Palette::black, 0.13))));
  layers.push_back(drawn(
      [at, f] {
        // Nine bars, 15 apart, from y = 66 to y = 186. Every third one, at i = 2, 5 and 8, is 70
        // wide and not 104, like the short last line of a paragraph.
        Path bars;
        for (int i = 0; i < 9; ++i) {
          const auto o = at(44, 66 + 15.0 * i);
          bars.addRoundedRect(Rect{o.x, o.y, (i % 3 == 2 ? 70 : 104) * f.scale, 6 * f.scale}, 3 * f.scale);
        }
        return bars;
      },
      Color(mixed(Palette::ink, Palette::black, 0.21))));
  layers.push_back(drawn(
      [at, f] {
        Path band;
        const auto b = at(26, 150);
        band.addRect(Rect{b.x, b.y, 142 * f.scale, 46 * f.scale});
        return band;
      },
      Color(ImportLook::docGreen)));
  // The word sits centred on the label band.
  const auto b = at(26, 150);
  // The frame has the band's size and the offset its corner, which is what centres the word. This
  // relies on the stack below being aligned to its top leading corner.
  layers.push_back(cast(text("CSV", 28 * f.scale, HalvoType::Weight::bold, 1.0, Palette::ink)
                            .lineLimit(1)
                            .fixedSize()
                            .frame(142 * f.scale, 46 * f.scale)
                            .offset(b.x, b.y)));
  return ZStack(Alignment::topLeading(), std::move(layers)).frame(width, height, Alignment::topLeading()).accessibilityHidden();
}

// Turns a stroke width into the font weight used for the glyph. Each limit belongs to the heavier
// side: 1.65 gives regular and 1.66 gives medium.
int PasswordsImportFileChip::weight(double stroke) {
  if (stroke < 1.44) return Font::light;
  if (stroke < 1.66) return Font::regular;
  if (stroke < 2.15) return Font::medium;
  if (stroke < 2.75) return Font::semibold;
  return Font::bold;
}

View PasswordsImportFileChip::body(Ctx& ctx) const {
  View label = HStack(VAlign::center, 5, {boxed(glyph, 11, weight(stroke)), halvo::text(text, 11.5, HalvoType::Weight::medium, 1.0)})
                   .foregroundColor(Palette::inkSecondary)
                   .lineLimit(1)
                   .fixedSize();
  return kitChip(std::move(label), style, lookColor(ctx, ImportLook::chip));
}

// Names are cut in the middle, so both the beginning and the file extension stay readable.
View PasswordsImportFileHead::body(Ctx&) const {
  View words = VStack(HAlign::leading, 3,
                      {text(name, 14, HalvoType::Weight::semibold, 1.2).lineLimit(1).truncationMode(TruncationMode::middle),
                       text(line, 12, HalvoType::Weight::regular, 1.2, Palette::inkSecondary)
                           .lineLimit(1)
                           .truncationMode(TruncationMode::middle)});
  return HStack(VAlign::center, 12, {View(PasswordsImportDocIcon{30, 38}), filling(std::move(words)), chip});
}

// ---- outcomes ----

View passwordsImportDoneMark() {
  return passwordsGlyph(Glyph::check, 11.2, Font::bold, 16)
      .foregroundColor(Palette::ink)
      .frame(30, 30)
      .background(Shape::circle().fill(Palette::green));
}

// The hero form only enlarges the title and the gaps; mark and line stay the same. The children
// remain separate for accessibility, so a control passed in as trailing can still be reached.
View PasswordsImportAnswer::body(Ctx&) const {
  View words = VStack(HAlign::leading, hero ? 3 : 2,
                      {hero ? text(title, 20, HalvoType::Weight::semibold, 1.2, std::nullopt, -0.015)
                            : text(title, 17, HalvoType::Weight::semibold, 1.2, std::nullopt, -0.01),
                       text(line, 12.5, HalvoType::Weight::regular, 1.35, Palette::inkSecondary).fixedSize(false, true)});
  return HStack(VAlign::center, hero ? 14 : 12, {passwordsImportDoneMark(), filling(std::move(words)), trailing})
      .accessibilityElement(AccessibilityChildren::contain);
}

View PasswordsImportFailLine::body(Ctx&) const {
  const bool warn = tone == Tone::warning;
  View tile = passwordsGlyph(glyph, 12.6, Font::medium, 18)
                  .foregroundColor(warn ? Palette::orange : Palette::coral)
                  .accessibilityHidden()
                  .frame(36, 36)
                  .background(Shape::roundedRect(11).fill((warn ? Palette::orange : Palette::red).opacity(0.2)));
  std::vector<View> column;
  column.reserve(3);
  column.push_back(text(sentence, 14, HalvoType::Weight::semibold, 1.3).fixedSize(false, true));
  if (detail)
    column.push_back(halvoType(Text(detail->runs), textStyle(12.5, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary))
                         .fixedSize(false, true)
                         .padding(EdgeInsets{3, 0, 0, 0}));
  std::vector<View> buttons;
  // The busy state goes to this first button only. The second one stays secondary and is never
  // shown as busy.
  if (action) {
    auto b = small(action->title, action->run);
    if (action->primary) b.kind = HalvoButton::Kind::primary();
    b.isBusy = busy;
    buttons.push_back(View(std::move(b)));
  }
  if (also) buttons.push_back(View(small(also->title, also->run)));
  // Added only when there is a button, because the row brings 12 points of top padding that would
  // otherwise leave a gap under the text.
  if (!buttons.empty()) column.push_back(HStack(VAlign::center, 8, std::move(buttons)).padding(EdgeInsets{12, 0, 0, 0}));
  return HStack(VAlign::top, 12, {tile, filling(VStack(HAlign::leading, 0, std::move(column)))});
}

}  // namespace halvo

namespace halvo {

namespace {

using Status = PasswordsImportScreenStage::Status;

View ringMark(PaletteColor ink) { return Shape::circle().strokeBorder(ink, 1.6).frame(20, 20); }

// Like the bare ring, the result is framed at 20 by 20, so a stage can change status without its
// title moving.
View glyphOn(View ground, Glyph g, double size, int weight, double box, PaletteColor ink) {
  return ZStack({std::move(ground), passwordsGlyph(g, size, weight, box).foregroundColor(ink).accessibilityHidden()}).frame(20, 20);
}

// The bar's fill: the track's width times the fraction, kept within the track.
double barFill(double fraction, double width) {
  // Clamping does not help against NaN, which would pass through and become a frame width, so
  // anything that is not finite gives an empty bar. On a track of 200, a fraction of 0.25 gives
  // 50, 1.7 gives 200 and -0.2 gives 0.
  if (!std::isfinite(fraction)) return 0;
  return width * std::clamp(fraction, 0.0, 1.0);
}

}  // namespace

// The plain text of the styled runs, joined with nothing in between, so the runs must carry their
// own spaces.
std::string PasswordsImportFailLine::Detail::string() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

View PasswordsImportWell::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const PaletteColor white = Palette::ink;
  // Two springs react to the same flag: a looser one for the icon's tilt and growth, and a tighter
  // one for the light and the edge. Reduce motion gives both the same short spring.
  const auto tilt = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56);
  const auto light = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  auto doc = View(PasswordsImportDocIcon{36, 45})
                 .scaleEffect(hot ? 1.12 : 1.0)
                 .rotationEffect(Angle::degrees(hot ? -4.0 : 0.0))
                 .animation(tilt, hot);
  std::vector<View> words{text(title, 13.5, HalvoType::Weight::semibold, 1.25, Palette::ink),
                          text("Halvo reads it on this Mac. Nothing leaves until it's encrypted.", 11.5,
                               HalvoType::Weight::regular, 1.35, Palette::inkSecondary)
                              .fixedSize(false, true)};
  StrokeStyle edge;
  edge.lineWidth = 1.5;
  // Dashed at rest and solid while hot, so the change does not depend on colour alone.
  if (!hot) edge.dash = {5, 4};
  auto row = HStack(VAlign::center, 14,
                    {doc, filling(VStack(HAlign::leading, 3, std::move(words))), View(small("Choose file…", choose)).fixedSize()})
                 .padding(EdgeInsets{13, 16, 13, 14})
                 .background(Shape::roundedRect(18).fill(lookColor(ctx, hot ? ImportLook::wellHot : ImportLook::well)))
                 .overlay(Shape::roundedRect(18).strokeBorder(hot ? white.opacity(0.88) : lookColor(ctx, ImportLook::wellEdge), edge))
                 .accessibilityElement(AccessibilityChildren::contain);
  // The glow is always there and only fades, so a hovering file keeps the same views and
  // the page's tilt can spring rather than jump.
  return row
      .background(Shape::roundedRect(22).fill(white.opacity(0.07)).padding(-4).shadow(white.opacity(0.07), 15).opacity(hot ? 1 : 0))
      .animation(light, hot);
}

View PasswordsImportStageMark::body(Ctx&) const {
  switch (status) {
    case Status::todo: return ringMark(Palette::inkQuaternary);
    case Status::now: return View(CodesSpinner{16, 2, Palette::ink.opacity(0.22), true}).frame(20, 20);
    case Status::done: return glyphOn(Shape::circle().fill(Palette::green), Glyph::check, 8.4, Font::bold, 12, Palette::ink);
    case Status::fail: return glyphOn(Shape::circle().fill(Palette::red), Glyph::xmark, 7.7, Font::bold, 11, Palette::ink);
    case Status::wait: return glyphOn(ringMark(Palette::orange), Glyph::pause, 6.3, Font::medium, 9, Palette::orange);
    case Status::skipped:
      return glyphOn(ringMark(Palette::inkQuaternary), Glyph::minus, 7, Font::semibold, 10, Palette::inkTertiary);
  }
  return ringMark(Palette::inkQuaternary);
}

// The spoken form of the progress, in whole percent: 0.125 becomes 12.5 and is read as "13
// percent". The buffer of 48 has room for the longest 64-bit number together with the word.
std::string PasswordsImportBar::label(double fraction) {
  const double percent = std::round(fraction * 100);  // halves away from zero
  char words[48];
  std::snprintf(words, sizeof words, "%lld percent", static_cast<long long>(percent));
  return words;
}

View PasswordsImportBar::body(Ctx&) const {
  const double f = fraction;
  // The fill needs the track's real width in points, which is known only at layout, hence the
  // reader. The fraction is copied in because the closure runs after the body. At zero width the
  // fill is also made invisible, and the outer frame holds the height at 4 so the reader does not
  // claim more.
  return GeometryReader([f](const GeometryProxy& g) -> View {
           const double w = barFill(f, g.size.width);
           return ZStack(Alignment::leading(),
                         {View(Shape::capsule().fill(Palette::fill)),
                          View(Shape::capsule().fill(Palette::ink)).frame(w, 4).opacity(w > 0 ? 1 : 0)})
               .frame(g.size.width, 4)
               // The same linear beat with reduce motion: the fill only grows, it does not bounce.
               .animation(Animation::linear(0.3), w);
         })
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(4).maxHeight(4))
      .padding(EdgeInsets{0, 34, 0, 0})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(label(fraction));
}

View PasswordsImportStageList::body(Ctx&) const {
  std::vector<View> rows;
  for (const auto& stage : stages) {
    // Stages that have not started or will not run get a dimmed title, which leaves the active and
    // settled ones to stand out.
    const bool quiet = stage.status == Status::todo || stage.status == Status::skipped;
    std::vector<View> row{View(PasswordsImportStageMark{stage.status}),
                          // The title keeps its line before the detail does; the detail keeps to one
                          // line at the right end and is cut first, and both are measured before the
                          // spacer, which takes only what is left.
                          text(stage.title, 13, HalvoType::Weight::medium, 1.25, quiet ? Palette::inkTertiary : Palette::ink)
                              .fixedSize(false, true)
                              .layoutPriority(2),
                          Spacer(6)};
    if (!stage.detail.empty())
      row.push_back(styledText(stage.detail, textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary, true))
                        .lineLimit(1)
                        .layoutPriority(1));
    std::vector<View> entry{HStack(VAlign::center, 12, std::move(row))
                                .padding(EdgeInsets{3, 2, 3, 2})
                                .frame(FrameSpec{}.minHeight(31))
                                .accessibilityElement(AccessibilityChildren::combine)};
    // The bar sits outside the row's combined element, so its percentage is read out on its own.
    // Its leading padding of 34 is the row's 2 plus the mark's 20 plus the spacing of 12, which
    // starts it under the title.
    if (stage.bar) entry.push_back(View(PasswordsImportBar{*stage.bar}).padding(EdgeInsets{1, 0, 7, 0}));
    rows.push_back(VStack(HAlign::leading, 0, std::move(entry)).id(ViewId(stage.id)));
  }
  return VStack(HAlign::leading, 1, std::move(rows));
}

View PasswordsImportRunBlock::body(Ctx& ctx) const {
  const auto rule = lookColor(ctx, ImportLook::hairline);
  // The order of the modifiers places the rule: the first padding leaves 8 points between it and
  // the list, the overlay then draws it at the top of that, and the last padding keeps 12 points
  // clear above it.
  return View(PasswordsImportStageList{stages})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .padding(EdgeInsets{8, 0, 0, 0})
      .overlay(Shape::rect().fill(rule).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5)), Alignment::top())
      .padding(EdgeInsets{12, 0, 0, 0});
}

View PasswordsImportConfirm::body(Ctx&) const {
  const bool warn = tone == Tone::warn;
  std::vector<View> head;
  if (checked) head.push_back(passwordsGlyph(Glyph::check, 8.4, Font::bold, 12).foregroundColor(Palette::green).accessibilityHidden());
  head.push_back(text(title, 13, HalvoType::Weight::semibold, 1.25).fixedSize(false, true));
  std::vector<View> row{filling(VStack(HAlign::leading, 2,
                                       {HStack(VAlign::firstTextBaseline, 4, std::move(head)),
                                        text(line, 11.5, HalvoType::Weight::regular, 1.35, Palette::inkSecondary).fixedSize(false, true)}))};
  // Without actions the row holds the words alone, so no spacing is kept for an empty group of
  // buttons.
  if (!actions.empty()) row.push_back(HStack(VAlign::center, 8, actions).fixedSize());
  const Shape panel = Shape::roundedRect(14);
  View out = HStack(VAlign::center, 16, std::move(row))
                 .padding(EdgeInsets{12, 14, 12, 12})
                 .background(panel.fill(warn ? Palette::orange.opacity(0.12) : Palette::hairline));
  // Only the warning form has a border; the plain form relies on its fill.
  if (warn) out = out.overlay(panel.strokeBorder(Palette::orange.opacity(0.32), 0.5));
  return out;
}

}  // namespace halvo
