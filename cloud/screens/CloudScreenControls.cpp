/*
 * Draws the smaller pieces of the Cloud screen: the search field, the item and progress rows, the
 * storage and reading meters, the inline question, and the banner, line and chip views. The bodies
 * turn the plain values they were given into views, and buttons act by calling the closures handed
 * in with those values. The search field is the one piece with state of its own, because claiming
 * the keyboard takes more than one turn. Both rows build on the same icon tile, and both meters
 * take their fonts, inks and bar from the same helpers.
 */
#include "cloud/screens/CloudScreenControls.hpp"

#include <algorithm>
#include <cmath>

#include "cloud/CloudText.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Used as a maximum width far beyond any real one, so a view framed with it grows to whatever its
// parent offers.
constexpr double kCloudScreenControlsFull = 1e9;
using W = HalvoType::Weight;

// A glyph in a box of side `box`, drawn at 0.7 of the box times its own size factor.
View boxedGlyph(Glyph g, double box, int weight) {
  // A box of 10 gives a glyph of 7 times its size factor, while the frame stays 10 by 10, so
  // glyphs with different factors still line up. It is hidden from accessibility because the words
  // beside it carry the meaning.
  return glyphs::view(g, box * 0.7 * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden(true);
}

}  // namespace

// The callers in this file that hold an optional closure wrap it in a lambda that checks it first,
// so an unset closure makes a press do nothing instead of throwing std::bad_function_call.
View cloudSmallButton(std::string title, HalvoButton::Kind kind, std::optional<Glyph> glyph, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.glyph = glyph;
  b.action = std::move(action);
  // Beside sentences that wrap into the room it leaves.
  return View(b).fixedSize();
}

// ---- Search field ----

CloudSearchField::HandOver CloudSearchField::handOver(bool focusedNow, bool retook, bool panelHasIt) {
  // Losing focus leaves the marker as it was. Claiming the keyboard may itself cost the field its
  // focus, and the marker has to outlast that to recognise the focus that comes back.
  if (!focusedNow) return {false, retook, false};
  if (retook) return {false, false, false};  // the focus the field asked for itself
  // With the keyboard already there, nothing needs claiming and an ordinary focus change ends
  // here.
  if (panelHasIt) return {false, false, false};
  // A focus from the user while the keyboard is elsewhere: claim it, set the marker, and ask for
  // the focus again on a later turn.
  return {true, true, true};
}

View CloudSearchField::body(Ctx& ctx) const {
  State<bool> focused = ctx.state("focused", false);
  // True from the claim until the field has its focus back. While it is set, the next gain of
  // focus counts as the field's own and does not start a second claim.
  State<bool> retook = ctx.state("retook", false);
  // The field focuses itself again on a later turn, once the keyboard was claimed. Still
  // focused by then, no change of focus comes back to clear the marker: it is cleared here.
  State<bool> refocus = ctx.state("refocus", false);
  if (refocus.get())
    ctx.post([refocus, focused, retook] {
      // The body can be built more than once before a posted call runs, and each build posts its
      // own. The first to run clears the request and the rest stop here.
      if (!refocus.get()) return;
      refocus.set(false);
      // If the claim left the focus alone, the marker goes now, otherwise the user's next click
      // would be taken for the field's own. If the focus was lost, setting it triggers the change
      // handler below, which clears the marker.
      if (focused.get()) retook.set(false);
      else focused.set(true);
    });
  const std::string text = query.get();
  auto q = query;
  HalvoType fieldType = textStyle(12.5, W::regular, 1.0, 0, CloudInk::white);
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  View field = halvoType(TextField(query, "", options), fieldType)
                   .foregroundColor(CloudInk::white)
                   .focused(focused.binding())
                   .accessibilityLabel(placeholder);
  // The placeholder is an overlay because the text field itself is given an empty one. It ignores
  // clicks so they reach the field beneath, and it is hidden from accessibility because the field
  // already carries the same words as its label.
  if (text.empty())
    field = field.overlay(styledText(placeholder, textStyle(12.5, W::regular, 1.0, 0, CloudInk::faint))
                              .lineLimit(1)
                              .allowsHitTesting(false)
                              .accessibilityHidden(true),
                          Alignment::leading());
  // A disabled field takes no clicks and gives its focus up; set before the row holds it.
  if (disabled) {
    field = field.allowsHitTesting(false);
    // Posted so that the state changes on a later turn and not while this body is being built from
    // it.
    if (focused.get()) ctx.post([focused] { focused.set(false); });
  }
  std::vector<View> row{boxedGlyph(Glyph::search, 13, Font::medium).foregroundColor(CloudInk::faint), field.layoutPriority(1)};
  if (!text.empty()) {
    IconButton clear;
    clear.glyph = Glyph::xmark;
    clear.label = "Clear the search";
    clear.size = IconButton::Size::regular;
    clear.glyphSize = 9;
    clear.weight = Font::medium;
    clear.ink = CloudInk::faint;
    // Pressing the button can move the focus away from the field, so it is set again and typing
    // can go on. If the field was not focused before, this goes through the same hand-over as a
    // click.
    clear.action = [q, focused] {
      q.set(std::string());
      focused.set(true);
    };
    row.push_back(View(clear));
  }
  auto hasItNow = hasIt;
  auto takeNow = take;
  return HStack(VAlign::center, 6, std::move(row))
      .padding(EdgeInsets{0, 10, 0, 4})
      .frame(FrameSpec{}.maxWidth(kCloudScreenControlsFull).minHeight(30).maxHeight(30))
      .background(Shape::roundedRect(9).fill(CloudInk::quiet))
      .onKeyPress([q, focused](const KeyEvent& e) {
        // Escape counts only while the field is focused. Any other key, or Escape without focus,
        // answers false and is left unhandled.
        if (e.key != Key::escape || !focused.get()) return false;
        q.set(std::string());
        return true;
      })
      .onChange<bool>(focused.get(), [retook, refocus, hasItNow, takeNow](const bool&, const bool& now) {
        // The panel is asked at the moment the focus changes, not when the body was built. Without
        // a `hasIt` closure it counts as having the keyboard, so no claim is made.
        const HandOver step = handOver(now, retook.get(), !hasItNow || hasItNow());
        // The marker is written before the claim below, so a focus change caused by the claim
        // already finds it set. Writing only a different value avoids a needless state change.
        if (step.retook != retook.get()) retook.set(step.retook);
        if (step.take && takeNow) takeNow();
        // Only a request: the next build of the body sees it and posts the actual refocus.
        if (step.refocus) refocus.set(true);
      })
      .disabled(disabled)
      .opacity(disabled ? 0.5 : 1.0);
}

// ---- Marked name ----

namespace {

// Line breaks and tabs as spaces; the embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) dropped.
std::string oneLineShown(const std::string& text) {
  // The result is never longer than the input, since each byte is copied, replaced by one space or
  // dropped, so a single reserve is enough.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
      continue;
    }
    // In UTF-8 these marks are three bytes: U+202A is E2 80 AA and U+2069 is E2 81 A9. The length
    // test keeps the reads inside the string, and a sequence cut short at the end is copied as it
    // stands.
    if (c == 0xE2 && i + 2 < text.size()) {
      const auto b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
      if ((b == 0x80 && d >= 0xAA && d <= 0xAE) || (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
        // Skips two bytes here and the third through the loop's own step. Left in, such marks
        // could reorder the name on screen or spill into the text around it.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// The query is matched against the raw name, and each run is cleaned only afterwards for display.
// A matched run is blue even in a locked name; the rest is faint when locked and white otherwise.
std::vector<CloudMarkedName::Span> CloudMarkedName::spans() const {
  std::vector<Span> out;
  for (const CloudNameRun& run : cloudNameRuns(name, query))
    out.push_back({oneLineShown(run.text), run.matched ? CloudInk::blue : (locked ? CloudInk::faint : CloudInk::white)});
  return out;
}

View CloudMarkedName::body(Ctx&) const {
  const HalvoType type = textStyle(size, W::semibold);
  std::optional<Text> joined;
  for (const Span& span : spans()) {
    Text t = type.textRun(span.text).foregroundColor(span.ink);
    joined = joined ? *joined + t : t;
  }
  // With no spans there is nothing to join, and the empty run keeps the dereference below valid.
  if (!joined) joined = type.textRun(std::string());
  // Cutting in the middle keeps both the start of a long name and its end, where the extension
  // stands.
  return halvoType(*joined, type).lineLimit(1).truncationMode(TruncationMode::middle);
}

// ---- Item tile, share label, keep row ----

View CloudItemIcon::body(Ctx&) const {
  // A tile of 40 gets a corner radius of 10 and a glyph box of 18.4, so the proportions hold at
  // any size.
  const double b = size * 0.46;
  return ZStack(Alignment::center(),
                {Shape::roundedRect(size * 0.25).fill(CloudInk::tile).frame(size, size),
                 boxedGlyph(isFolder ? Glyph::finder : Glyph::doc, b, Font::medium).foregroundColor(CloudInk::soft)})
      .frame(size, size)
      .accessibilityHidden(true);
}

View cloudShareLinkLabel() {
  return kitChip(styledText("Share a link\u2026", textStyle(11, W::medium, 1.0, 0, CloudInk::soft)).lineLimit(1).fixedSize(),
                 ChipStyle{22, 8, 8, std::nullopt}, CloudInk::quiet);
}

std::string CloudKeepRow::statusLine(const CloudKeepProgress& p, int waiting) {
  using S = CloudKeepProgress::Stage;
  std::string line;
  switch (p.stage) {
    // Returns at once, so a finished item never shows the count of waiting ones.
    case S::kept: return cloudUploadedLine(p);
    // Compressing is measured against the item's real size, encrypting and uploading against the
    // upload size, so the total can change between stages. Only compressing and uploading show
    // "Paused".
    case S::compress: line = std::string(p.paused ? "Paused" : "Compressing") + " " + formatBytesOfTotal(p.done, p.realBytes); break;
    case S::encrypt: line = "Encrypting " + formatBytesOfTotal(p.done, p.uploadBytes); break;
    case S::upload: line = std::string(p.paused ? "Paused" : "Uploading") + " " + formatBytesOfTotal(p.done, p.uploadBytes); break;
    // In this stage `done` counts parts, not bytes. With done 3, parts 8 and two items waiting,
    // the line reads "Checking 3 of 8 parts · 2 waiting".
    case S::check: line = "Checking " + formatCount(p.done) + " of " + formatCount(p.parts) + " parts"; break;
  }
  if (waiting > 0) line += " \u00B7 " + std::to_string(waiting) + " waiting";
  return line;
}

View CloudKeepRow::body(Ctx&) const {
  const bool kept = progress.stage == CloudKeepProgress::Stage::kept;
  View icon = View(CloudItemIcon{progress.isFolder, iconSize});
  if (!kept) {
    // Keeps the arc within one full circle even if the reported progress runs outside 0 to 1. At
    // 0.25 it covers a quarter, and the rotation below starts it at the top.
    const double fraction = std::clamp(progress.fraction(), 0.0, 1.0);
    // Laid over the icon, so the row's name stands where a kept row's does.
    icon = icon.overlay(Shape::circle()
                            .trim(0, fraction)
                            .stroke(CloudInk::blue, StrokeStyle{2.2, LineCap::round, LineJoin::miter, 10, {}})
                            .rotationEffect(Angle{-M_PI / 2})
                            .frame(iconSize + 6, iconSize + 6),
                        Alignment::center());
  }
  std::vector<View> row{
      icon,
      VStack(HAlign::leading, 2,
             {styledText(progress.name, textStyle(nameSize, W::semibold)).lineLimit(1).truncationMode(TruncationMode::middle),
              styledText(statusLine(progress, waiting), textStyle(nameSize - 1.5, W::regular, 1.0, 0, kept ? CloudInk::green : CloudInk::soft))
                  .lineLimit(1)})
          .layoutPriority(1),
      Spacer(0)};
  // The stop button needs both a closure and an unfinished item; once kept, there is nothing left
  // to stop.
  if (stop && !kept) {
    IconButton button;
    button.glyph = Glyph::stop;
    button.label = "Stop keeping " + progress.name;
    button.glyphSize = 11;
    button.weight = Font::medium;
    button.ink = CloudInk::soft;
    button.action = stop;
    row.push_back(View(button));
  }
  return HStack(VAlign::center, 10, std::move(row)).accessibilityElement(AccessibilityChildren::combine);
}

View CloudItemRow::body(Ctx&) const {
  // An item without a name shows its fallback, and the same test marks it locked below, which
  // draws it faint.
  const std::string name = item.name.value_or(cloudItemFallbackName(item));
  std::vector<View> row{View(CloudItemIcon{item.isFolder, iconSize}),
                        VStack(HAlign::leading, 2,
                               {View(CloudMarkedName{name, "", !item.name.has_value(), nameSize}),
                                styledText(sub, textStyle(nameSize - 1.5, W::regular, 1.0, 0, CloudInk::soft)).lineLimit(1)})
                            .layoutPriority(1),
                        Spacer(0)};
  // An empty `share` closure means no link is offered, so the chip is left out altogether.
  if (share) row.push_back(Button(cloudShareLinkLabel(), share).help("Share a link to " + name));
  return HStack(VAlign::center, 10, std::move(row)).accessibilityElement(AccessibilityChildren::combine);
}

// ---- Meters ----

std::pair<double, double> CloudBar::widths(double width) const {
  // Kept is clamped first and trash gets at most what remains, so the two never exceed the width.
  // With kept 0.7, trash 0.5 and a width of 200, the segments are 140 and 60. It also keeps the
  // second clamp's upper bound from falling below zero.
  const double k = std::clamp(kept, 0.0, 1.0);
  const double t = std::clamp(trash, 0.0, 1.0 - k);
  return {width * k, width * t};
}

View CloudBar::body(Ctx&) const {
  // Copied by value because the reader's closure may run after this body has returned.
  const CloudBar self = *this;
  return GeometryReader([self](const GeometryProxy& g) {
           const auto [keptWidth, trashWidth] = self.widths(g.size.width);
           return HStack(VAlign::center, 0,
                         {Shape::rect().fill(self.warn ? CloudInk::orange : CloudInk::white).frame(keptWidth, self.height),
                          Shape::rect().fill(self.warn ? CloudInk::orange.opacity(0.45) : CloudInk::faint).frame(trashWidth, self.height),
                          Spacer(0)})
               .frame(g.size.width, self.height)
               .background(Color(self.track))
               .clipShape(Shape::capsule());
         })
      .frame(FrameSpec{}.maxWidth(kCloudScreenControlsFull).minHeight(height).maxHeight(height));
}

namespace {

struct MeterTypes {
  HalvoType headline, amount, small;
};

// A warning recolours the amount alone; headline and small print keep their inks. `panelSize`
// matters only to the panel style, the other two have fixed sizes.
MeterTypes meterTypes(CloudMeterStyle style, double panelSize, bool warn) {
  const PaletteColor amountInk = warn ? CloudInk::orange : (style == CloudMeterStyle::settings ? CloudInk::settingsInk : CloudInk::faint);
  switch (style) {
    case CloudMeterStyle::panel:
      return {textStyle(panelSize, W::semibold, 1.0, 0, std::nullopt, true), textStyle(panelSize, W::regular, 1.0, 0, amountInk, true),
              textStyle(10.5, W::regular, 1.0, 0, CloudInk::faint, true)};
    case CloudMeterStyle::large:
      return {textStyle(13, W::semibold, 1.0, 0, std::nullopt, true), textStyle(12, W::regular, 1.0, 0, amountInk, true),
              textStyle(10.5, W::regular, 1.0, 0, CloudInk::faint, true)};
    case CloudMeterStyle::settings:
      return {textStyle(13, W::medium, 1.25, 0, CloudInk::settingsTitle, true), textStyle(11.5, W::regular, 1.3, 0, amountInk, true),
              textStyle(11.5, W::regular, 1.3, 0, CloudInk::settingsInk, true)};
  }
  // Reached only by a value outside the three cases. The nested call takes the panel case and
  // returns there, so it goes one level deep.
  return meterTypes(CloudMeterStyle::panel, panelSize, warn);
}

View line(const HalvoType& type, std::string text) { return halvoType(Text(std::move(text)), type).lineLimit(1); }

PaletteColor trackFor(CloudMeterStyle style) {
  return style == CloudMeterStyle::settings ? CloudInk::settingsTrack : CloudInk::track;
}

}  // namespace

View CloudStorageBar::body(Ctx&) const {
  const MeterTypes types = meterTypes(style, type, storage.warn);
  const bool panel = style == CloudMeterStyle::panel;
  std::vector<View> column{
      // The texts are measured before the spacer: an equal share with it would cut them beside free room.
      HStack(VAlign::center, 6,
             {line(types.headline, storage.left).layoutPriority(1), Spacer(6), line(types.amount, storage.right).layoutPriority(1)}),
      View(CloudBar{storage.keptFraction, storage.trashFraction, storage.warn, panel ? 5.0 : 8.0, trackFor(style)})};
  if (!panel) {
    std::vector<View> legend;
    // The id is built from the entry's text, so the entries of one legend need to differ from each
    // other.
    for (const std::string& entry : storage.legend) legend.push_back(line(types.small, entry).id("legend." + entry));
    column.push_back(HStack(VAlign::center, 14, std::move(legend)));
  }
  return VStack(HAlign::leading, panel ? 5 : 6, std::move(column)).accessibilityElement(AccessibilityChildren::combine);
}

View CloudReadMeter::body(Ctx&) const {
  // The 11.5 is the panel size here, whereas the storage bar passes its own `type`. The bar below
  // gets a trash share of 0, so it shows a single segment.
  const MeterTypes types = meterTypes(style, 11.5, reading.warn);
  const bool panel = style == CloudMeterStyle::panel;
  return VStack(HAlign::leading, 5,
                {HStack(VAlign::center, 6, {line(types.headline, "Read this month"), Spacer(6), line(types.amount, reading.value)}),
                 View(CloudBar{reading.fraction, 0, reading.warn, panel ? 3.0 : 4.0, trackFor(style)}),
                 // The resets line is words with a date: proportional digits, unlike the amounts.
                 line([&] {
                   HalvoType small = types.small;
                   small.numerals = HalvoType::Numerals::proportional;
                   return small;
                 }(), reading.resets)})
      .accessibilityElement(AccessibilityChildren::combine);
}

// ---- Ask in place, banner ----

View CloudAskInPlace::body(Ctx&) const {
  // Both closures are copied so the buttons do not depend on this view still existing when they
  // are pressed.
  auto cancel = no;
  auto confirm = ok;
  return VStack(HAlign::leading, 8,
                {styledText(title, HalvoType::faceTitle),
                 styledText(sentence, textStyle(11.5, W::regular, 1.4, 0, CloudInk::soft)).fixedSize(false, true),
                 HStack(VAlign::center, 8,
                        {Spacer(), cloudSmallButton("Cancel", HalvoButton::Kind::secondary(), std::nullopt, [cancel] { if (cancel) cancel(); }),
                         cloudSmallButton(yes, HalvoButton::Kind::primary(), glyph, [confirm] { if (confirm) confirm(); })})})
      .padding(12)
      .frame(FrameSpec{}.maxWidth(kCloudScreenControlsFull).alignment(Alignment::leading()))
      .background(Shape::roundedRect(12).fill(CloudInk::quiet))
      .padding(EdgeInsets{0, 0, 6, 0});
}

View CloudBannerView::body(Ctx&) const {
  const CloudBanner shown = banner;
  auto press = act;
  std::vector<View> row{
      boxedGlyph(shown.warn ? Glyph::cloudWarn : Glyph::cloud, 15, Font::medium)
          .foregroundColor(shown.warn ? CloudInk::orange : CloudInk::soft)
          .frame(20, std::nullopt),
      styledText(shown.sentence, textStyle(compact ? 11 : 12, W::regular, 1.35, 0, CloudInk::white))
          .fixedSize(false, true)
          .frame(FrameSpec{}.maxWidth(kCloudScreenControlsFull).alignment(Alignment::leading()))
          .layoutPriority(1)};
  if (shown.act) {
    // The act is copied out of the optional, so the button reports the act it was drawn with. A
    // warning banner gets the primary button, any other the secondary.
    const CloudBanner::Act what = *shown.act;
    row.push_back(cloudSmallButton(shown.actionTitle, shown.warn ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary(),
                              std::nullopt, [press, what] {
                                if (press) press(what);
                              }));
  }
  auto write = log;
  return HStack(VAlign::center, 10, std::move(row))
      .padding(EdgeInsets{10, 12, 10, 10})
      .background(Shape::roundedRect(12).fill(CloudInk::quiet))
      .onChange<std::string>(shown.log, true, [write](const std::string& before, const std::string& now) {
        // The first call carries the same text twice: that is the banner being shown.
        (void)before;
        // The text is written when the banner appears and again whenever it changes while shown.
        // An empty text means there is nothing to log.
        if (write && !now.empty()) write(now);
      });
}

// ---- Lines, facts, picks, where chips ----

View CloudLine::body(Ctx&) const {
  std::vector<View> row{boxedGlyph(glyph, 14, Font::medium).foregroundColor(tint).frame(18, std::nullopt),
                        styledText(sentence, textStyle(11.5, W::regular, 1.35, 0, CloudInk::white))
                            .fixedSize(false, true)
                            .frame(FrameSpec{}.maxWidth(kCloudScreenControlsFull).alignment(Alignment::leading()))
                            .layoutPriority(1)};
  // The pair holds the button's title and what it runs; without it the sentence takes the whole
  // row.
  if (action) {
    auto run = action->second;
    row.push_back(cloudSmallButton(action->first, HalvoButton::Kind::secondary(), std::nullopt, [run] {
      if (run) run();
    }));
  }
  return HStack(VAlign::center, 10, std::move(row))
      .padding(EdgeInsets{8, 10, 8, 8})
      .background(Shape::roundedRect(10).fill(CloudInk::quiet))
      .padding(EdgeInsets{0, 0, 6, 0});
}

View CloudFact::body(Ctx&) const {
  // The key column is a fixed 92 wide, so values line up from one fact to the next. Long keys and
  // values wrap, and the row grows from its minimum height of 30.
  return HStack(VAlign::firstTextBaseline, 8,
                {styledText(key, textStyle(11.5, W::regular, 1.0, 0, CloudInk::faint)).fixedSize(false, true).frame(92, std::nullopt, Alignment::leading()),
                 styledText(value, textStyle(12, W::regular)).fixedSize(false, true).layoutPriority(1), Spacer(0)})
      .frame(FrameSpec{}.minHeight(30));
}

View CloudPick::body(Ctx&) const {
  std::vector<View> layers{Shape::circle().fill(on ? CloudInk::blue : CloudInk::quiet)};
  if (on) {
    layers.push_back(glyphs::view(Glyph::check, 9 * 0.7 * glyphs::sizeFactor(Glyph::check), Font::bold, 9)
                         .frame(9, 9)
                         .foregroundColor(CloudInk::white)
                         .accessibilityHidden(true));
  } else {
    // The ring is stroked inside the circle's edge, so picked and unpicked marks have the same
    // outer size and the row does not shift when one is toggled.
    layers.push_back(Shape::circle().strokeBorder(CloudInk::faint, 1));
  }
  return ZStack(Alignment::center(), std::move(layers))
      .frame(20, 20)
      .padding(EdgeInsets{0, 6, 0, 6})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(on ? "Picked" : "Not picked");
}

View CloudWhereChip::body(Ctx&) const {
  // The glyph and the words follow the same `here` flag, so they cannot disagree.
  View label = HStack(VAlign::center, 4,
                      {boxedGlyph(here ? Glyph::laptop : Glyph::cloud, 10, Font::medium),
                       styledText(here ? "On this Mac too" : "Only in Cloud", textStyle(10.5, W::medium, 1.0, 0, CloudInk::soft)).lineLimit(1)})
                   .foregroundColor(CloudInk::soft);
  return kitChip(std::move(label), style, CloudInk::quiet).fixedSize();
}

}  // namespace halvo
