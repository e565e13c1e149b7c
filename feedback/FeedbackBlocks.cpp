/*
 * Builds the views of the feedback form, from the header and kind tiles through the compose card,
 * diagnostics and send bar to the result card, past reports and sign-in doors. The blocks meet in
 * one shared FeedbackModel: their bodies read its values, and their closures call it to change the
 * text, attach a picture, send, stop or retry. Purely visual facts, such as hover, focus, an open
 * disclosure or a copy's mark, stay in each view's own named state. An open gate replaces the
 * sign-in doors with the send bar; while `sending` holds a value the inputs are disabled and the
 * stages show, and once `result` holds one the bar gives way to the result card. Typed text is
 * cleaned and cut on its way into the model, so the model receives it within the limits.
 */
#include "feedback/FeedbackBlocks.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "account/SignInDoors.hpp"
#include "feedback/FeedbackPicture.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/StatusChip.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;
using S = FeedbackStyle;

namespace {

// The text keeps its offered width and takes whatever height its wrapped lines need, then fills
// the row from the leading edge. Without the vertical fixed size a tight column could squeeze the
// text and cut its last lines.
View wrapping(View v) { return v.fixedSize(false, true).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())); }
// Multiplies the size by the glyph's own optical factor before drawing; glyphAt below skips that,
// so a size moved from one helper to the other changes what is drawn. Both hide the glyph from
// accessibility, so the words beside it, or a label on the control, have to carry the meaning.
View glyph(Glyph g, double size, int weight, double box, Color ink) {
  return glyphs::view(g, size * glyphs::sizeFactor(g), weight, box).frame(box, box).foregroundColor(ink).accessibilityHidden();
}
// A glyph at a size already fitted to its box (no optical factor on top).
View glyphAt(Glyph g, double size, int weight, double box, Color ink) {
  return glyphs::view(g, size, weight, box).frame(box, box).foregroundColor(ink).accessibilityHidden();
}
// A raised surface in the panel's look: opaque in classic, a wash with a lit top edge
// over glass.
struct FeedbackRaised {
  double radius = 14;
  bool operator==(const FeedbackRaised&) const = default;
  View body(Ctx& ctx, const View& content) const {
    const bool classic = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic;
    const Shape shape = Shape::roundedRect(radius);
    // The look decides the fill and the edge. In classic the surface is complete at this point and
    // is returned below; over glass a second stroke is added for the light along the top.
    View v = content.background(shape.fill(classic ? S::card : S::groundGlass))
                 .overlay(View(shape.strokeBorder(classic ? S::hairline : S::lightEdge, 0.5)));
    if (classic) return v;
    // The mask for the lit edge: a strip 1.5 points tall, held at the top of a frame as large as
    // the surface. The stroke runs round the whole shape, but through this mask just its top
    // stretch is seen. The overlay takes no hits, so the controls under it still get their
    // presses.
    View band = View(Shape::rect().fill(Palette::ink))
                    .frame(FrameSpec().maxWidth(infinity).minHeight(1.5).maxHeight(1.5))
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()));
    return v.overlay(View(shape.stroke(S::rimGlass, 1)).mask(band).allowsHitTesting(false));
  }
};
View raised(View content, double radius) { return content.modifier(FeedbackRaised{radius}); }
View button(std::string title, std::function<void()> action, HalvoButton::Kind kind = HalvoButton::Kind::secondary(),
            HalvoButton::Size size = HalvoButton::Size::small, std::optional<Glyph> g = std::nullopt) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  b.glyph = g;
  b.action = std::move(action);
  return View(std::move(b));
}
// A text link, with an optional chevron that turns a quarter while open; white under
// the pointer.
struct FeedbackLink {
  std::string title;
  std::optional<Glyph> glyph;
  bool rotated = false;
  Color ink;
  std::function<void()> action;
  // The action is left out, since closures cannot be compared: two links that differ only in what
  // they do count as equal. An action should therefore read changing values through handles when
  // it is clicked, or change together with a field compared here, as "Start over" does when its
  // title turns into "Start over, really?".
  bool operator==(const FeedbackLink& o) const {
    return title == o.title && glyph == o.glyph && rotated == o.rotated && ink == o.ink;
  }
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    // With reduced motion the chevron's turn becomes a short spring with damping 1.0, which does
    // not overshoot. The same pair of cases recurs in the tiles and the diagnostics, so a change
    // of feel has to be made in each.
    const Animation turn = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
    std::vector<View> row;
    if (glyph)
      row.push_back(glyphs::view(*glyph, 7.7 * glyphs::sizeFactor(*glyph), Font::semibold, 11)
                        .frame(11, 11)
                        .accessibilityHidden()
                        .rotationEffect(Angle::degrees(rotated ? 90 : 0))
                        .animation(turn, rotated));
    row.push_back(halvoType(Text(title), HalvoType{12, HalvoType::Weight::medium, 1.0, 0, HalvoType::Face::system, std::nullopt})
                      .lineLimit(1)
                      .fixedSize());
    View label = HStack(VAlign::center, 6, std::move(row))
                     .foregroundColor(hovering.get() ? Palette::ink : ink)
                     .padding(EdgeInsets{6, 4, 6, 4})
                     .contentShape(Shape::rect());
    View button = Button(label, action).buttonStyle(PressStyle{0.94}).accessibilityLabel(title);
    return kitHover(button, true, true, [hovering](bool h) { hovering.set(h); });
  }
};
View link(const std::string& title, std::optional<Glyph> g, bool rotated, Color ink, std::function<void()> action) {
  // A new title is a new link: its size is measured afresh.
  return View(FeedbackLink{title, g, rotated, ink, std::move(action)}).id(ViewId(title));
}
View muteIcon(Glyph g) {
  return glyph(g, 9.8, Font::medium, 14, Color::white(0.86))
      .frame(24, 24)
      .background(Shape::roundedRect(6).fill(S::iconWell));
}
// The picture for a kind, shared by the tiles and the rows of past reports. The switch has no
// default, so a compiler can warn when a new kind is not handled; the return after it serves a
// value outside the enum.
Glyph kindGlyph(FeedbackKind k) {
  switch (k) {
    case FeedbackKind::bug: return Glyph::bug;
    case FeedbackKind::problem: return Glyph::warning;
    case FeedbackKind::suggestion: return Glyph::idea;
    case FeedbackKind::other: return Glyph::otherNote;
  }
  return Glyph::bug;
}
// The details' style: the editor, its hidden sizing copy and its placeholder share it, so
// the lines of all three stand 19.5 points apart.
HalvoType detailsType(Color ink) { return textStyle(13, HalvoType::Weight::regular, 1.5, 0, PaletteColor(ink)); }
// Decimal megabytes, a million bytes each, with one digit after the point: 2,345,678 bytes gives
// "2.3" and 40,000 bytes gives "0.0". The unit is left to the caller. The largest 64-bit count
// needs 14 digits before the point, so 32 characters hold any result.
std::string megabytes(std::uint64_t bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", double(bytes) / 1000000.0);
  return t;
}
// Points under the details' last line while the count shows: its 6 from the edge, its
// 11-point line and a gap. At 14 the descenders of the lines scrolling past run into the
// count's row.
constexpr double kDetailsBottomUnderCount = 24;
// Characters as a person counts them: an emoji of several code points is one.
std::size_t characters(const std::string& s) { return platform::characterCount(s); }
// Cuts by characters as a person counts them, not by bytes, so an emoji made of several code
// points is not split. An empty answer from the cut is taken to mean the text stands as it is.
std::string firstCharacters(const std::string& s, std::size_t limit) {
  return platform::cutAfterCharacters(s, limit).value_or(s);
}
// Line breaks in a subject become spaces: CR LF as one, then LF, then CR.
std::string subjectCleaned(std::string s) {
  // Works byte by byte, which UTF-8 allows because CR and LF bytes do not occur inside a longer
  // character. "a", CR, LF, "b", LF, CR, "c" becomes "a b  c": the CR LF pair gives one space,
  // while LF followed by CR gives two. The cut comes last, so it measures the text as it will be
  // stored.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (s[i] == '\n' || s[i] == '\r') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return firstCharacters(out, kFeedbackSubjectMaxCharacters);
}
// A way out that opens another settings section, or says why it cannot.
void openOrSay(const FeedbackActions& actions, const std::shared_ptr<FeedbackModel>& model, const std::string& title,
               const std::string& section) {
  // True from the callback means the section opened and ends the matter. A missing callback and a
  // false answer are treated alike: one line goes to the log, and if there is no model or no log
  // the press passes without a trace.
  if (actions.openSection && actions.openSection(section)) return;
  std::string line = "Halvo Feedback: ";
  line += title;
  line += " did not open the ";
  line += section;
  line += " settings (no settings window exists yet)";
  if (model && model->env().log) model->env().log(line);
}
// Turns the reason a report waits into what its button does, for both the result card and the past
// reports. Trouble in reaching the server or confirming the report tries the same id again; a rate
// limit or a refused report goes by email; a missing sign-in opens the account settings and does
// not use the id. The model must not be null except in the sign-in case, which checks for it, and
// the sending case, which does nothing.
void wayOut(const FeedbackActions& actions, const std::shared_ptr<FeedbackModel>& model, const FeedbackWaiting& w,
            const std::string& id, const std::string& title) {
  using K = FeedbackWaiting::Kind;
  switch (w.kind) {
    case K::down:
    case K::offline:
    case K::unconfirmed: model->tryAgain(id); return;
    case K::rate:
    case K::invalid: model->emailInstead(id); return;
    case K::signIn: openOrSay(actions, model, title, "account"); return;
    case K::sending: return;
  }
}
View badge(Color tint, std::optional<Glyph> g) {
  // Without a glyph the badge shows the check mark, which is how the received card asks for it.
  // Both marks end up centred in the same 44-point circle, so the card's title stays at one height
  // whichever is drawn.
  View mark = g ? glyph(*g, 14.7, Font::medium, 21, Palette::ink)
                : glyphs::view(Glyph::check, 14.168, Font::bold, 22).frame(22, 22).foregroundColor(Palette::ink);
  return mark.frame(44, 44)
      .background(Shape::circle().fill(tint))
      .shadow(tint.opacity(0.28), 9, 0, 6)
      .accessibilityHidden();
}
// The subject's focus ring, over a field `height` tall: the card's continuous top corners,
// square below (a rounded ring taller than the field, cut at its foot, closed by a line).
View topRoundedRing(double radius, double height, Color ink) {
  // For the 42-point subject with radius 12 the ring is laid out 66 points tall, so its lower
  // corners begin to curve at 54, below the field. The frame of 42 aligned to the top and the clip
  // then leave straight sides, and the one-point foot closes them at the bottom.
  View rounded = View(Shape::roundedRect(radius).strokeBorder(ink, 1))
                     .frame(FrameSpec().maxWidth(infinity).minHeight(height + 2 * radius).maxHeight(height + 2 * radius));
  View foot = View(Shape::rect().fill(ink)).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1));
  return rounded.frame(FrameSpec().maxWidth(infinity).minHeight(height).maxHeight(height).alignment(Alignment::top()))
      .clipped()
      .overlay(foot, Alignment::bottom())
      .allowsHitTesting(false);
}
// Prefers the wall time of the model's own loop, so the dates shown and the names given to dropped
// pictures follow the clock that also runs its timers. The system clock serves a model without a
// loop.
FeedbackTime nowOf(const std::shared_ptr<FeedbackModel>& m) {
  return m->env().loop ? m->env().loop->clock().wallNow() : std::chrono::system_clock::now();
}
View copyRefusedLine() {
  return plainText("Not copied: the clipboard refused it.", 11.5, Font::regular, S::errorInk);
}

}  // namespace

std::vector<std::string> feedbackTextPlaceholders() {
  // The marks that stand in the diagnostics and report text where something was taken out.
  // feedbackPlaceholderRanges starts a match at "[" and compares exactly, case included, so a new
  // mark has to begin with a bracket and be spelled as it is in the text.
  return {"[name]", "[email]", "[user]", "[this Mac]", "[key]", "[token]", "[redacted]", "[code]", "[path]"};
}

// Finds the marks from left to right and returns them as byte offsets, the end excluded, in rising
// order and without overlap. In "Hi [name], ok" the bracket stands at 3 and the mark is 6 bytes
// long, so the result is the pair 3 and 9. Offsets count bytes, not characters, so they are valid
// for this exact string alone.
std::vector<std::pair<std::size_t, std::size_t>> feedbackPlaceholderRanges(const std::string& t) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto marks = feedbackTextPlaceholders();
  for (std::size_t i = 0; i < t.size();) {
    std::size_t found = 0;
    if (t[i] == '[')
      for (const auto& m : marks)
        if (t.compare(i, m.size(), m) == 0) found = m.size();
    // A match is jumped over whole. A bracket that opens no known mark, as in "[note]", moves the
    // scan on by one byte and stays plain text. No two marks can match at the same place, because
    // each one ends at its first closing bracket, so the order of the list does not matter.
    if (found) {
      out.emplace_back(i, i + found);
      i += found;
    } else {
      ++i;
    }
  }
  return out;
}

std::string feedbackSubjectCleaned(std::string subject) { return subjectCleaned(std::move(subject)); }
std::string feedbackDetailsCut(const std::string& details) { return firstCharacters(details, kFeedbackDetailsMaxCharacters); }

// The label for the corner of the details, and whether it is shown as a warning. Nothing comes
// back for 3999 characters or fewer; from 4000 to 4700 the flag is false and the count is faint;
// from 4701 it is true and the compose card paints it orange. The length is counted in the same
// characters as the cut, so the label and the limit agree.
std::optional<std::pair<std::string, bool>> feedbackDetailsCount(const std::string& details) {
  const auto n = characters(details);
  if (n < 4000) return std::nullopt;
  std::string label = FeedbackWords::count(static_cast<long long>(n));
  label += " of ";
  label += FeedbackWords::count(static_cast<long long>(kFeedbackDetailsMaxCharacters));
  return std::pair{label, n >= 4701};
}

// --- header ---

View FeedbackHeaderBlock::body(Ctx& ctx) const {
  auto armed = ctx.state("armed", 0);  // the serial of the arming in force; 0: idle
  View icon = glyph(Glyph::feedback, 13.3, Font::medium, 19, Palette::ink)
                  .frame(40, 40)
                  .background(Shape::roundedRect(10).fill(S::rgb(94, 92, 230)));
  View card =
      HStack(VAlign::center, 12,
             {icon,
              VStack(HAlign::leading, 3,
                     {halvoType(Text("Straight to the developers"), HalvoType::settingsHeading),
                      wrapping(halvoType(Text("They read every report. Tell them what broke, what's in your way, or what you'd change."),
                                         HalvoType::settingsExplanation))})
                  .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})
          .padding(EdgeInsets{14, 16, 14, 14})
          .background(Shape::roundedRect(14).fill(Color::white(0.045)))
          .padding(Edge::top, 4);
  std::vector<View> column{card};
  const auto& saved = model->restoredDraftSavedAt.get();
  // The draft line needs all four: an open gate, no result on screen, nothing being sent, and a
  // saved time. `saved` refers into the model and is read during this build; the click closure
  // holds the model pointer instead, as it runs later.
  if (model->gate.get().kind == FeedbackGateState::Kind::open && !model->result.get() && !model->sending.get() && saved) {
    // A first click arms "Start over"; a second within three seconds clears the draft.
    const bool isArmed = armed.get() != 0;
    std::string message = "Your draft from today at ";
    message += FeedbackWords::time(*saved, {model->env().locale, model->env().zone});
    message += " is here.";
    auto m = model;
    // The counter is kept apart from `armed` because `armed` falls back to 0 while the counter
    // must keep rising. That gives each arming a number of its own to recognise.
    auto serial = ctx.state("armSerial", 0);
    column.push_back(
        HStack(VAlign::center, 9,
               {glyph(Glyph::clock, 9.8, Font::medium, 14, S::faint),
                halvoType(Text(message), HalvoType{12, HalvoType::Weight::regular, 1.3, 0, HalvoType::Face::system,
                                                    Palette::windowInkSecondary})
                    .fixedSize(false, true)
                    .layoutPriority(1),
                Spacer(8),
                link(isArmed ? "Start over, really?" : "Start over", std::nullopt, false,
                     isArmed ? S::badInk : S::rgb(235, 235, 245, 0.62),
                     [armed, serial, isArmed, m] {
                       if (!isArmed) {
                         // Disarms by itself after three seconds unless a newer arming came.
                         const int mine = serial.get() + 1;
                         // Suppose arming 1 is cancelled and arming 2 follows two seconds after
                         // it. At three seconds the first timer finds 2 where it expects 1 and
                         // leaves it alone; the second timer clears it at five. With a plain true
                         // or false the first timer would disarm the second arming after one
                         // second.
                         serial.set(mine);
                         armed.set(mine);
                         // Without a loop nothing disarms the link by itself; it stays armed until
                         // the second click or until the line leaves the screen.
                         if (auto* loop = m->env().loop)
                           (void)loop->after(std::chrono::seconds(3), [armed, mine] {
                             if (armed.get() == mine) armed.set(0);
                           });
                         return;
                       }
                       // The second click disarms first, so the link is idle again if the line
                       // should come back. The stored draft is then cleared in a step of its own
                       // after the model has started over, as far as there is a store.
                       armed.set(0);
                       m->startOver();
                       if (m->env().store) m->env().store->clearDraft();
                       if (m->env().log) m->env().log("Halvo Feedback: draft cleared (Start over)");
                     })
                    .fixedSize()
                    .layoutPriority(1)})
            .padding(EdgeInsets{0, 6, 0, 4})
            .frame(FrameSpec().minHeight(30))
            .padding(Edge::top, 12));
  } else if (armed.get() != 0) {
    // The line left the screen: it comes back idle, and a pending disarm finds nothing to do.
    ctx.post([armed] { armed.set(0); });
  }
  return VStack(HAlign::leading, 0, std::move(column));
}

// --- kind tiles ---

View FeedbackKindTile::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool hover = hovering.get();
  const bool classic = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic;
  const auto& words = FeedbackWords::kind(kind);
  // Chosen comes before hover in the fill and in the glyph's ink, so moving the pointer over the
  // chosen tile changes neither. Each case has a classic and a glass colour; a new state needs
  // both.
  const Color fill = chosen ? (classic ? S::chosenFill : S::chosenFillGlass)
                     : hover ? (classic ? S::tileFillHover : Palette::wash09)
                             : (classic ? S::tileFill : S::groundGlass);
  const Color edge = chosen ? (classic ? S::accent : S::chosenEdgeGlass) : classic ? S::hairline : S::lightEdge;
  const Color glyphInk = chosen ? Palette::ink : hover ? S::primary : S::secondary;
  View label = VStack(HAlign::center, 7,
                      {glyph(kindGlyph(kind), 14, Font::medium, 20, glyphInk),
                       halvoType(Text(words.title), HalvoType{12.5, HalvoType::Weight::semibold, 1.0, 0, HalvoType::Face::system,
                                                              PaletteColor(chosen ? Palette::ink : S::primary)})})
                   .frame(FrameSpec().maxWidth(infinity).minHeight(58).maxHeight(58))
                   .background(Shape::roundedRect(12).fill(fill))
                   .overlay(View(Shape::roundedRect(12).strokeBorder(edge, chosen ? 1.5 : 0.5)))
                   .contentShape(Shape::roundedRect(12));
  View tile = Button(label, action).buttonStyle(PressStyle{0.94}).accessibilityLabel(words.title);
  // The colours alone tell nothing to a screen reader, so the chosen tile also carries the
  // selected trait.
  if (chosen) tile = tile.accessibilityAddTraits(AccessibilityTrait::selected);
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.30, 0.84);
  return kitHover(tile, true, true, [hovering](bool h) { hovering.set(h); })
      .animation(spring, chosen)
      .animation(spring, hover);
}

View FeedbackKindTiles::body(Ctx& ctx) const {
  const auto chosen = model->kind.get();
  // The tile with the keyboard focus, by its place in the kinds; -1 while none has it.
  auto focused = ctx.state("focused", -1);
  auto m = model;
  // The one way a tile's choice reaches the model, used by a click, by the arrows and by Space or
  // Return, so each of them is logged alike.
  auto choose = [m](FeedbackKind k) {
    m->setKind(k);
    if (m->env().log) m->env().log(feedbackKindLogLine(k));
  };
  std::vector<View> tiles;
  for (const auto& words : FeedbackWords::kinds()) {
    const FeedbackKind k = words.kind;
    // The kind's enum value doubles as its place in the row. The arrows store int(next) as the
    // focus, and Space reads kFeedbackKinds at the focused number, so the enum's values must run
    // from 0 to 3 in the order of that array; otherwise the keys would choose a different tile
    // from the one outlined.
    const int at = int(k);
    // Each tile is a stop of its own; the row's focus names which one holds it.
    Binding<bool> focus([focused, at] { return focused.get() == at; },
                        [focused, at](bool on) {
                          // A tile that loses the focus clears it only if it is still the holder.
                          // When the focus moves from tile 1 to tile 2 and the gain is reported
                          // first, the late loss of tile 1 finds 2 and leaves it; clearing without
                          // the check would leave no tile outlined.
                          if (on)
                            focused.set(at);
                          else if (focused.get() == at)
                            focused.set(-1);
                        });
    View tile = View(FeedbackKindTile{k, k == chosen, [choose, k] { choose(k); }}).focused(focus);
    if (focused.get() == at) tile = tile.overlay(View(FocusOutline{Shape::roundedRect(12)}));
    tiles.push_back(tile.id(ViewId(words.title)));
  }
  // The arrows move the choice and the focus together, wrapping at the ends.
  auto step = [m, choose, focused](int d) {
    // Steps from the kind the model holds at the moment of the key press, not from the one
    // captured when the row was built. A kind missing from the list gives false, so the key goes
    // on to whoever else wants it.
    const auto* at = std::find(std::begin(kFeedbackKinds), std::end(kFeedbackKinds), m->kind.peek());
    if (at == std::end(kFeedbackKinds)) return false;
    // Adding 4 before the remainder keeps the sum from going below zero, which matters because it
    // is unsigned. Left from the first tile gives (0 + 4 - 1) % 4 = 3, the last one; right from
    // the last gives (3 + 4 + 1) % 4 = 0, the first.
    const FeedbackKind next = kFeedbackKinds[(std::size_t(at - std::begin(kFeedbackKinds)) + std::size_t(4 + d)) % 4];
    choose(next);
    focused.set(int(next));
    return true;
  };
  View row = HStack(VAlign::center, 10, std::move(tiles))
                 .onKeyPress([step, focused, choose, m](const KeyEvent& e) {
                   // The focus may stay on a tile while a report is sent; the keys stop here.
                   if (e.modifiers != 0 || m->sending.peek()) return false;
                   if (e.key == Key::left || e.key == Key::right) return step(e.key == Key::left ? -1 : 1);
                   // Space and Return press the focused tile, as they would a lone button.
                   if ((e.key == Key::space || e.key == Key::returnKey) && focused.get() >= 0 && focused.get() < 4) {
                     // The range check just before this keeps the -1 of an unfocused row from
                     // being used as an index. In that case the key is not taken and falls through
                     // to false.
                     choose(kFeedbackKinds[std::size_t(focused.get())]);
                     return true;
                   }
                   return false;
                 })
                 .accessibilityElement(AccessibilityChildren::contain)
                 .accessibilityLabel("What it is")
                 .padding(Edge::top, 14);
  const HalvoType hintType{11.5, HalvoType::Weight::regular, 1.4, 0, HalvoType::Face::system,
                           Palette::windowInkTertiary};
  View hint = wrapping(halvoType(Text(FeedbackWords::kind(chosen).hint), hintType))
                  .frame(FrameSpec().maxWidth(infinity).minHeight(16).alignment(Alignment::topLeading()))
                  .padding(EdgeInsets{8, 4, 0, 4});
  // Disabling covers the row and its hint for the length of a send. The key handler checks
  // `sending` as well, because a tile can keep the focus during it.
  return VStack(HAlign::leading, 0, {row, hint}).disabled(model->sending.get().has_value());
}

// --- compose card ---

namespace {
// Makes the window's key handler for Ctrl+V. True means a picture was attached and the key is used
// up; false lets it go on to the focused field, where it pastes text. The handler holds the model
// weakly, so a handler still registered does not keep a closed form alive, while it shares
// ownership of the pasteboard because a read may finish later.
std::function<bool(const KeyEvent&)> feedbackPictureCatcher(std::shared_ptr<FeedbackModel> model,
                                                            std::shared_ptr<platform::Pasteboard> pasteboard) {
  // A picture pasted anywhere in the form's window is caught, the focus wherever it is (or
  // nowhere); exactly Ctrl+V, so Caps Lock or another modifier lets the key go on.
  std::weak_ptr<FeedbackModel> weak = model;
  return [weak, pasteboard](const KeyEvent& e) {
    // With Control held the key can arrive as the letter or as 0x16, the ASCII control character
    // for Ctrl+V, so both forms count. The modifiers are compared for equality below, not tested
    // as a mask, so Ctrl+Shift+V is let through.
    const bool v = e.key == Key::character && (e.text == "v" || e.text == "V" || e.text == "\x16");
    if (!v || e.modifiers != Modifier::control || e.capsLock || !pasteboard) return false;
    // Another program's copy may still be coming: a picture is attached when it has come,
    // and the key goes on to the field meanwhile, which pastes a text then.
    auto inCall = std::make_shared<bool>(true);
    bool taken = false;
    // The callback may run inside whenRead or after this handler has returned. Inside, `inCall` is
    // true and the result goes into `taken`, which stops the key. Later, `taken` is a dead stack
    // variable behind a captured reference, and the shared flag, by then false, keeps it from
    // being written. The flag lives on the heap for that reason, and it must be cleared before the
    // return.
    pasteboard->whenRead([inCall, &taken, weak, pasteboard] {
      // A late read can find the model gone, and then nothing is pasted. The locked pointer also
      // keeps the model alive until the paste is done.
      auto m = weak.lock();
      if (!m || !feedbackPasteboardHasPicture(*pasteboard)) return;
      const bool pasted = m->paste(*pasteboard);
      if (*inCall) taken = pasted;  // only touched while the key is handled
    });
    *inCall = false;
    return taken;
  };
}
}  // namespace

View FeedbackComposeBlock::body(Ctx& ctx) const {
  auto dragging = ctx.state("dragging", false);
  auto subjectFocus = ctx.state("subjectFocus", false);
  auto detailsFocus = ctx.state("detailsFocus", false);
  const auto& words = FeedbackWords::kind(model->kind.get());
  const std::string subject = model->subject.get(), details = model->details.get();
  // A value in `sending` means a report is on its way. The card is dimmed and disabled from it,
  // and the posted step below gives up the focus after this build instead of changing state in the
  // middle of it.
  const bool busy = model->sending.get().has_value();
  // No typing and no focus while a report goes: a field that held the focus when the send
  // began gives it up.
  if (busy && (subjectFocus.get() || detailsFocus.get()))
    ctx.post([subjectFocus, detailsFocus] {
      subjectFocus.set(false);
      detailsFocus.set(false);
    });
  auto m = model;

  TextFieldOptions faint;
  faint.placeholderColor = S::faint;
  // Each edit passes through subjectCleaned before the model sees it, so text pasted with line
  // breaks arrives as one line and within the limit. Return does not add a line here; it hands the
  // focus on to the details.
  View subjectField =
      TextField(Binding<std::string>([m] { return m->subject.peek(); }, [m](std::string s) { m->setSubject(subjectCleaned(std::move(s))); }),
                words.subject, faint)
          .font(Font::system(13.5, Font::medium))
          .foregroundColor(S::primary)
          .focused(subjectFocus.binding())
          .onSubmit([subjectFocus, detailsFocus] {
            subjectFocus.set(false);
            detailsFocus.set(true);
          })
          .accessibilityLabel("Subject")
          .padding(Edge::horizontal, 14)
          .frame(FrameSpec().maxWidth(infinity).minHeight(42).maxHeight(42));
  // The 12 matches the card's corner radius and the 42 the field's height set just above. If
  // either changes and the ring does not, it leaves the edge it is meant to follow.
  if (subjectFocus.get()) subjectField = subjectField.overlay(topRoundedRing(12, 42, S::accent));

  // The editor scrolls inside its own margins once the area stands at its tallest, so its
  // lines stop above the count in the margin below; each edit brings the caret into sight.
  auto scroll = ctx.state<std::shared_ptr<ScrollProxy>>("detailsScroll", std::make_shared<ScrollProxy>());
  // The proxy is kept in state so that rebuilt views share one; the posted scroll below has to
  // reach the same scroll view the person is looking at.
  const auto proxy = scroll.get();
  // While the count stands in the corner the lines stop above it, not under it.
  const auto countText = feedbackDetailsCount(details);
  const bool countShown = countText.has_value();
  // The insets, 11 above, 19 at the sides and 24 or 14 below, are repeated on the hidden sizing
  // copy. They must agree: with other side insets the copy would wrap at other words, and the area
  // would be taller or shorter than the lines it holds.
  View editor =
      ScrollView(halvoType(TextEditor(Binding<std::string>([m] { return m->details.peek(); },
                                                           [m](std::string s) { m->setDetails(feedbackDetailsCut(s)); }),
                                      nullptr, faint),
                           detailsType(S::primary))
                     .focused(detailsFocus.binding())
                     .accessibilityLabel("Details")
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())),
                 Axis::vertical, proxy)
          .padding(EdgeInsets{11, 19, countShown ? kDetailsBottomUnderCount : 14.0, 19});
  // Remembers which text was last scrolled for, as a hash. A rebuild caused by something else,
  // such as focus or a drag, finds the same hash and leaves the scroll position where the person
  // put it. The number sits behind a shared pointer and is written directly, not through the
  // state's set, and the scroll is posted so that it runs after the build that made the edit.
  const auto scrolledFor = ctx.state<std::shared_ptr<std::size_t>>("detailsScrolledFor", std::make_shared<std::size_t>()).get();
  if (const std::size_t edit = std::hash<std::string>{}(details); edit != *scrolledFor)
    ctx.post([proxy, scrolledFor, edit] {
      *scrolledFor = edit;
      proxy->scrollIntoView(editorCaretId());
    });
  // A hidden copy of the text, one line ahead of it, gives the area its height.
  View sizing = wrapping(halvoType(Text(details.empty() ? std::string(" ") : details + "\n"), detailsType(S::primary)))
                    .padding(EdgeInsets{11, 19, countShown ? kDetailsBottomUnderCount : 14.0, 19})
                    .opacity(0)
                    .accessibilityHidden()
                    .allowsHitTesting(false);
  // The prompt for the chosen kind lies over the editor while the details are empty. It takes no
  // hits, so a click on it lands in the editor, and it uses the editor's insets so the first typed
  // letter appears where the prompt began.
  std::vector<View> area{editor};
  if (details.empty())
    area.push_back(wrapping(halvoType(Text(words.body), detailsType(S::faint)))
                       .padding(EdgeInsets{11, 19, 0, 19})
                       .allowsHitTesting(false)
                       .accessibilityHidden());
  // The hidden copy sets the height between 92 and 260 points, and the editor is laid over it.
  // With the count hidden, eleven typed lines and the spare one need 12 × 19.5 + 25 = 259 points,
  // which still fits; a twelfth would need 278.5, so the area stops at 260 and the editor scrolls.
  View detailsArea = sizing.frame(FrameSpec().maxWidth(infinity).minHeight(92).maxHeight(260).alignment(Alignment::topLeading()))
                         .fixedSize(false, true)
                         .overlay(ZStack(Alignment::topLeading(), std::move(area)), Alignment::topLeading())
                         .clipped();
  if (const auto& count = countText)
    detailsArea = detailsArea.overlay(plainText(count->first, 11, Font::medium, count->second ? S::orange : S::faint)
                                          .padding(EdgeInsets{0, 0, 6, 12})
                                          .id(ViewId("detailsCount")),
                                      Alignment::bottomTrailing());
  if (detailsFocus.get()) detailsArea = detailsArea.overlay(View(Shape::rect().strokeBorder(S::accent, 1)).allowsHitTesting(false));

  View rule = View(Shape::rect().fill(S::hairline)).frame(FrameSpec().maxWidth(infinity).minHeight(0.5).maxHeight(0.5));
  View column = VStack(HAlign::leading, 0,
                       {subjectField, rule, detailsArea, rule, View(FeedbackPictureRow{model, actions})});
  // A send under way dims the whole card, its fill and edge too; the drop target and the
  // paste catcher sit outside it and keep working.
  View card = column.clipShape(Shape::roundedRect(12))
                  .background(Shape::roundedRect(12).fill(S::card))
                  .overlay(View(Shape::roundedRect(12).strokeBorder(dragging.get() ? S::accent : S::hairline,
                                                                    dragging.get() ? 1.5 : 0.5)))
                  .opacity(busy ? 0.62 : 1)
                  .disabled(busy);
  // The drop hint covers the whole card but takes no hits. The drop target is attached outside the
  // card, so it does not depend on what lies on top.
  if (dragging.get())
    card = card.overlay(HStack(VAlign::center, 8,
                               {glyph(Glyph::image, 11.2, Font::medium, 16, Palette::ink),
                                plainText("Drop to attach", 13, Font::semibold, Palette::ink)})
                            .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
                            .background(Shape::roundedRect(12).fill(S::accent.opacity(0.14)))
                            .allowsHitTesting(false));
  return card
      .onDrop({DropType::fileURL, DropType::image}, dragging.binding(),
              [m](const DropPayload& p, Point) {
                // A dropped file takes the same road as a pasted one: its address is put on a
                // private in-memory pasteboard and handed to paste, whose answer becomes the
                // drop's. The system clipboard is not touched. When several files are dropped, the
                // first is used and the rest are ignored.
                if (!p.fileURLs.empty()) {
                  const std::string url = p.fileURLs.front();
                  platform::MemoryPasteboard one;
                  one.simulateOtherProgramWrite({platform::PasteboardItem::fileURL(url)});
                  return m->paste(one);
                }
                // Raw picture data is looked at after files, PNG before JPEG, so a drop offering
                // several forms attaches one picture. True here says that the drop was taken;
                // whether the model accepted the data is not checked at this point.
                if (!p.imagePNG.empty()) {
                  m->attachData(p.imagePNG, feedbackPictureFileName(false, nowOf(m), m->env().zone));
                  return true;
                }
                if (!p.imageJPEG.empty()) {
                  std::string name = feedbackPictureFileName(false, nowOf(m), m->env().zone);
                  // Swaps the last three characters for "jpg", so the generated name must end in a
                  // three-letter extension. A name of another shape would lose part of itself.
                  name.replace(name.size() - 3, 3, "jpg");
                  m->attachData(p.imageJPEG, name);
                  return true;
                }
                return false;
              })
      .onKeyPressInWindow(feedbackPictureCatcher(model, ctx.envObjectPtr<platform::Pasteboard>()))
      .padding(Edge::top, 12);
}

// --- picture row ---

namespace {

// The attached picture, filling a 48 × 31 frame; bytes that do not decode show black.
// The picture's thumbnail bitmap: a PNG as it is, a JPEG through a PNG of it. The last one
// made is kept, so a body built again does not decode it again.
static std::shared_ptr<const ImageBitmap> feedbackThumbBitmap(const FeedbackPreparedPicture& pic) {
  // A cache of one picture for the whole program, keyed by the full bytes. The two statics are
  // changed together and have no lock, so calls have to stay on one thread. The last picture's
  // bytes stay in memory after it has been removed from the form.
  static platform::Bytes lastData;
  static std::shared_ptr<const ImageBitmap> lastImage;
  // Needs an image as well as equal bytes, so a picture that failed to decode is tried again on
  // the next build. Two different pictures drawn in turn would push each other out and decode each
  // time.
  if (lastImage && lastData == pic.data) return lastImage;
  std::shared_ptr<const ImageBitmap> image;
  if (pic.type == "png") {
    image = ImageBitmap::fromPNGBytes(pic.data);
  } else if (auto png = platform::reencodedPicture(platform::view(pic.data), platform::PictureFormat::png)) {
    image = ImageBitmap::fromPNGBytes(*png);
  }
  // The bytes are stored even when no image came out; the check at the top then sees the null
  // image and does not treat them as a hit.
  lastData = pic.data;
  lastImage = image;
  return image;
}

View feedbackThumb(const FeedbackPreparedPicture& pic) {
  const std::shared_ptr<const ImageBitmap> image = feedbackThumbBitmap(pic);
  const Shape corner = Shape::roundedRect(6);
  View face = image ? Image(image, true, ContentMode::fill) : View(S::black);
  return face.frame(48, 31)
      .clipShape(corner)
      .overlay(View(corner.strokeBorder(Palette::wash22, 0.5)))
      .shadow(S::thumbShade, 3, 0, 2)
      .accessibilityLabel("The screenshot");
}

// "Add" or "Replace" with its chevron, on a rounded ground that brightens under the pointer.
struct FeedbackAddMenuButton {
  std::string title;
  std::function<void()> open;
  std::function<void(Rect)> placed;
  // Compares the title alone; the two closures are left out. The button therefore counts as
  // changed when "Add" becomes "Replace", not because the row built new closures around the same
  // handles.
  bool operator==(const FeedbackAddMenuButton& o) const { return title == o.title; }
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    static constexpr ChipStyle style{26, 10, 10, 7};
    View label = kitChip(HStack(VAlign::center, 6,
                                {halvoType(Text(title), HalvoType{12.5, HalvoType::Weight::medium, 1.0, 0, HalvoType::Face::system, std::nullopt}),
                                 glyphAt(Glyph::chevronDown, 7.238, Font::medium, 11, Palette::ink)})
                             .foregroundColor(Palette::ink),
                         style, hovering.get() ? Palette::fillStrong : Palette::fillSoft)
                     .contentShape(style.shape());
    // The button reports its frame whenever it is laid out, and the row keeps it as the place to
    // hang the pop-up menu. The closure takes a copy of `placed`, because it runs after this body
    // has returned.
    auto where = placed;
    View button = Button(label, open).buttonStyle(PressStyle{0.94}).onFrame([where](Rect r) {
      if (where) where(r);
    });
    return kitHover(button, true, true, [hovering](bool h) { hovering.set(h); }).accessibilityLabel(title);
  }
};

}  // namespace

View FeedbackPictureRow::body(Ctx& ctx) const {
  auto menuOpen = ctx.state("menuOpen", false);
  const auto& pic = model->picture.get();
  const auto& problem = model->pictureProblem.get();
  auto m = model;
  const HalvoType firstLine{13, HalvoType::Weight::medium, 1.25, 0, HalvoType::Face::system, std::nullopt};
  const HalvoType secondLine{11.5, HalvoType::Weight::regular, 1.3, 0, HalvoType::Face::system, std::nullopt};
  View lead;
  std::vector<View> lines;
  if (pic) {
    lead = feedbackThumb(*pic);
    lines.push_back(halvoType(Text(pic->name), firstLine).foregroundColor(S::primary).lineLimit(1).truncationMode(TruncationMode::middle));
    // The second line gives the size and warns that the picture is not altered before it goes, so
    // the person is asked to look it over. The name above it is cut in the middle, which keeps its
    // beginning and its extension readable.
    std::string second = pic->megabytesText();
    second += " MB \u00B7 sent as it is, so check it shows nothing private";
    lines.push_back(wrapping(halvoType(Text(second), secondLine).foregroundColor(S::secondary)));
  } else {
    lead = muteIcon(Glyph::image);
    lines.push_back(halvoType(Text("Screenshot"), firstLine).foregroundColor(S::primary));
    lines.push_back(wrapping(halvoType(Text("Optional. You can paste one, or drop it here."), secondLine).foregroundColor(S::secondary)));
  }
  // A copy of the actions with the three picture handlers filled in where the owner gave none. The
  // pop-up menu, the menu in the row and the problem line all use this copy, so they act alike
  // whether or not the owner supplied a handler.
  FeedbackActions acts = actions;
  if (!acts.choosePicture) acts.choosePicture = [m] { m->choosePicture(); };
  // Without a notch to capture the item says so instead of doing nothing.
  if (!acts.captureNotch)
    acts.captureNotch = [m] {
      if (m->env().log) m->env().log("Halvo Feedback: notch capture not started (no notch to capture)");
    };
  if (!acts.captureArea) acts.captureArea = [m] { m->captureArea(); };
  // The window's own pop-up menu opens under the button, over whatever lies below it;
  // without one (offscreen) the items open in the row.
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto anchor = ctx.state("addFrame", Rect{});
  auto openMenu = [menuOpen, presenter, anchor, acts] {
    // Both a null presenter and an empty function mean there is no menu window. The button then
    // toggles the menu drawn in the row, so a second press closes it.
    if (!presenter || !*presenter) return menuOpen.set(!menuOpen.get());
    PopUpMenuRequest request;
    // The lists below run in parallel: entry n of each describes item n, so adding an item means
    // adding to all of them and to `pick`. The fourth item is disabled because it just reminds of
    // the key, which the compose card's window handler catches.
    request.titles = {"Capture the notch in 5 seconds", "Capture an area or a window", "Choose a picture\u2026",
                      "Paste with Ctrl+V"};
    request.enabled = {true, true, true, false};
    request.glyphs = {Glyph::screenshot, Glyph::areaCapture, Glyph::image, std::nullopt};
    request.separatorAfter = {false, false, true, false};
    request.shortcuts = {std::nullopt, std::nullopt, PopUpMenuShortcut{'o', Modifier::shift | Modifier::control}, std::nullopt};
    request.anchor = anchor.get();  // the menu window hangs 4 points under it
    request.choose = [acts](int index) {
      // The order follows the titles: 0 captures the notch, 1 an area, 2 opens the chooser. The
      // bounds check drops the disabled item 3 and a negative index before the array is read.
      const std::function<void()> pick[] = {acts.captureNotch, acts.captureArea, acts.choosePicture};
      if (index >= 0 && index < 3 && pick[index]) pick[index]();
    };
    (*presenter)(std::move(request));
  };
  std::vector<View> controls{View(FeedbackAddMenuButton{pic ? "Replace" : "Add", openMenu, [anchor](Rect r) { anchor.set(r); }})};
  if (pic) {
    // A square glyph button: white under the pointer.
    GlyphButton remove{Glyph::xmark, "Remove the screenshot", 13, Font::medium, S::secondary, Palette::ink};
    remove.action = [m] { m->removePicture(); };
    controls.push_back(View(std::move(remove)));
  }
  std::vector<View> column{HStack(VAlign::center, 14,
                                  {HStack(VAlign::center, 10, {lead, VStack(HAlign::leading, 1, std::move(lines))}).layoutPriority(1),
                                   Spacer(8), HStack(VAlign::center, 4, std::move(controls)).fixedSize()})
                               .padding(EdgeInsets{8, 14, 8, 14})
                               .frame(FrameSpec().minHeight(52))};
  // The same four items drawn inside the row, for when no menu window exists. Their order and
  // wording repeat the pop-up request above, so the two have to be changed together.
  if (menuOpen.get()) {
    auto item = [menuOpen](const std::string& title, Glyph g, std::function<void()> act, bool enabled = true) {
      return Button(HStack(VAlign::center, 8,
                           {glyph(g, 11, Font::medium, 14, enabled ? S::primary : S::faint),
                            plainText(title, 12.5, Font::regular, enabled ? S::primary : S::faint), Spacer()})
                        .padding(EdgeInsets{5, 10, 5, 10})
                        .contentShape(Shape::rect()),
                    [menuOpen, act] {
                      // The menu closes before the action runs, so it is already shut when a
                      // capture or a chooser begins. The disabled paste item has no action, hence
                      // the check.
                      menuOpen.set(false);
                      if (act) act();
                    })
          .buttonStyle(NoPressStyle{})
          .disabled(!enabled);
    };
    column.push_back(VStack(HAlign::leading, 0,
                            {item("Capture the notch in 5 seconds", Glyph::screenshot, acts.captureNotch),
                             item("Capture an area or a window", Glyph::areaCapture, acts.captureArea),
                             item("Choose a picture\u2026", Glyph::image, acts.choosePicture),
                             item("Paste with Ctrl+V", Glyph::copy, nullptr, false)})
                         .padding(4)
                         .background(Shape::roundedRect(8).fill(S::rgb(52, 52, 56)))
                         .padding(EdgeInsets{0, 14, 10, 14}));
  }
  // A press on "Open System Settings" that opened nothing says so in the line itself.
  auto unopened = ctx.state("recordingSettingsUnopened", false);
  if (problem) {
    // The words are taken by value, so `line` can be replaced below without changing the table
    // they come from.
    auto [line, action] = FeedbackWords::picture(*problem);
    const bool settings = problem->kind == FeedbackPictureProblem::Kind::noRecording;
    if (settings && unopened.get())
      line = "Nothing opened: this computer has no Screen Recording settings. Choose a picture or paste one instead.";
    const HalvoType problemType{11.5, HalvoType::Weight::regular, 1.35, 0, HalvoType::Face::system, std::nullopt};
    column.push_back(HStack(VAlign::top, 10,
                            {wrapping(halvoType(Text(line), problemType).foregroundColor(S::errorInk))
                                 .padding(Edge::top, 4)
                                 .layoutPriority(1),  // the spacer gives way first
                             Spacer(0),
                             button(action,
                                    [acts, settings, m, unopened] {
                                      // Problems other than a missing recording permission are
                                      // answered by choosing another picture, so their button does
                                      // that whatever its label. The permission case opens the
                                      // system settings instead.
                                      if (!settings) {
                                        if (acts.choosePicture) acts.choosePicture();
                                        return;
                                      }
                                      // Stores whether the settings failed to open. A failed press
                                      // swaps the line for one that says so, and a later press
                                      // that succeeds brings the ordinary words back.
                                      unopened.set(!m->openRecordingSettings());
                                    })
                                 .fixedSize()})
                         .padding(EdgeInsets{0, 48, 11, 14})
                         .accessibilityElement(AccessibilityChildren::combine)
                         .accessibilityAddTraits(AccessibilityTrait::staticText));
  }
  return VStack(HAlign::leading, 0, std::move(column));
}

// --- text well ---

View FeedbackTextWell::body(Ctx& ctx) const {
  // Read-only lines that wrap and select; the placeholders take their green ink.
  static const HalvoType wellType{11, HalvoType::Weight::medium, 1.55, 0, HalvoType::Face::mono, PaletteColor(S::wellInk)};
  TextFieldOptions options;
  options.readOnly = true;
  // The ranges are found again in the very text the editor passes in, so the byte offsets fit what
  // is drawn. The decoration changes ink alone; selecting and copying still give the text as it
  // is.
  options.decor = [](const std::string& t) {
    EditorDecor d;
    for (const auto& [from, to] : feedbackPlaceholderRanges(t)) d.inks.push_back({from, to, S::placeholderInk});
    return d;
  };
  View lines = halvoType(TextEditor(Binding<std::string>::constant(text), nullptr, std::move(options)), wellType)
                   .fixedSize(false, true);
  // The well is as tall as its lines until it reaches maxHeight, then it scrolls. A line is 11 ×
  // 1.55 = 17.05 points and the insets add 20, so with the usual limit of 236 twelve lines need
  // 224.6 and fit, while a thirteenth brings 241.65 and starts the scrolling.
  View content = std::move(lines)
                     .padding(EdgeInsets{10, 12, 10, 12})
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()));
  const bool classic = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic;
  // The system's automatic knob: shown while the text is longer than the well.
  return ScrollView(content, Axis::vertical, nullptr, ScrollIndicator{})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(maxHeight))
      .fixedSize(false, true)
      .background(Shape::roundedRect(9).fill(classic ? S::wellFill : S::wellFillGlass))
      .overlay(View(Shape::roundedRect(9).strokeBorder(S::wellEdge, 0.5)))
      .clipShape(Shape::roundedRect(9));
}

// --- diagnostics ---

View FeedbackDiagnosticsBlock::body(Ctx& ctx) const {
  auto open = ctx.state("open", false);
  auto copied = ctx.state("copied", 0);  // 0 none, 1 copied, 2 refused
  // Filled the first time the disclosure opens and kept in the block's state, so closing and
  // opening again shows the same text without gathering it anew. An empty optional means not yet
  // gathered, which differs from a text that is empty.
  auto shown = ctx.state<std::optional<std::string>>("text", std::nullopt);
  auto m = model;
  // The switch decides three things at once: the caption, the dimming of the facts, and whether
  // the disclosure row exists. `open` and the gathered text are not reset when it goes off, so
  // switching it on again brings back an opened well.
  const bool on = model->includeDiagnostics.get();
  // The summary comes with the first gathering (the disclosure's opening, a copy or a send);
  // until then the band stands empty.
  const auto& summary = model->diagnosticsSummary.get();
  const HalvoType titleType = textStyle(13, HalvoType::Weight::medium, 1.25, 0, S::primary),
                  captionType = textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, S::secondary),
                  labelType = textStyle(12, HalvoType::Weight::semibold, 1.4, 0, S::faint),
                  valueType = textStyle(12, HalvoType::Weight::regular, 1.4, 0, S::secondary);
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.30, 0.84);
  const Animation turn = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  auto hairlineOnTop = [](View v) {
    return v.overlay(View(Shape::rect().fill(S::hairline)).frame(FrameSpec().maxWidth(infinity).minHeight(0.5).maxHeight(0.5)),
                     Alignment::top());
  };

  View header =
      HStack(VAlign::center, 14,
             {HStack(VAlign::center, 10,
                     {muteIcon(Glyph::document),
                      VStack(HAlign::leading, 1,
                             {halvoType(Text("Include diagnostics"), titleType),
                              wrapping(halvoType(Text(on ? "What Halvo saw, so the developers can find the cause."
                                                         : "Left out. The developers may write back to ask for them."),
                                                 captionType))})})
                  .layoutPriority(1),
              Spacer(),
              View(HalvoSwitch{Binding<bool>([m] { return m->includeDiagnostics.peek(); },
                                             [m](bool v) { m->setIncludeDiagnostics(v); }),
                               "Include diagnostics", HalvoSwitch::Look::settings})})
          .padding(EdgeInsets{8, 14, 8, 14})
          .frame(FrameSpec().maxWidth(infinity).minHeight(44));
  std::vector<View> column{header};
  std::vector<View> facts;
  if (summary) {
    // The table points at the summary's strings instead of copying them. That holds because the
    // views are made from it within this body; the pointers must not be carried into a closure.
    const std::pair<const char*, const std::string*> rows[] = {
        {"Halvo", &summary->halvo}, {"This Mac", &summary->thisMac}, {"Checks", &summary->checks}, {"Recent log", &summary->recentLog}};
    for (const auto& [name, value] : rows)
      facts.push_back(HStack(VAlign::firstTextBaseline, 10,
                             {halvoType(Text(name), labelType).frame(FrameSpec().minWidth(82).maxWidth(82).alignment(Alignment::leading())),
                              wrapping(halvoType(Text(*value), valueType))}));
  }
  // The band stays (empty before the summary is made) so the switch fades it in place.
  column.push_back(hairlineOnTop(VStack(HAlign::leading, 4, std::move(facts))
                                     .padding(EdgeInsets{9, 48, 11, 14})
                                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())))
                       .accessibilityElement(AccessibilityChildren::combine)
                       .opacity(on ? 1 : 0.38)
                       .animation(spring, on));
  if (on) {
    const bool isOpen = open.get();
    View disclosure =
        Button(HStack(VAlign::center, 10,
                      {glyphAt(Glyph::chevronRight, 8.4, Font::semibold, 12, S::faint)
                           .rotationEffect(Angle::degrees(isOpen ? 90 : 0))
                           .animation(turn, isOpen)
                           .frame(FrameSpec().minWidth(24).maxWidth(24)),
                       halvoType(Text(isOpen ? "Hide what's sent" : "See exactly what's sent"), titleType), Spacer(0)})
                   .contentShape(Shape::rect()),
               [open, shown, m] {
                 // Worked out before the state changes, because the gathering below must happen on
                 // opening and not on closing.
                 const bool opening = !open.get();
                 open.set(opening);
                 // The well stays empty until the text is gathered; a block gone by then drops it.
                 if (opening && !shown.get()) m->diagnosticsText([shown](const std::string& text) { shown.set(text); });
               })
            .buttonStyle(NoPressStyle{})
            .accessibilityAddTraits(AccessibilityTrait::button)
            .accessibilityValue(isOpen ? "expanded" : "collapsed")
            .frame(FrameSpec().maxWidth(infinity));
    // The copy button joins the row while the disclosure is open. Its mark is set from the answer
    // of the copy, which arrives through a callback: 1 turns the title to "Copied", 2 adds the
    // refusal line under the row.
    std::vector<View> row{disclosure};
    // The mark says "Copied" only when the clipboard took the text.
    if (isOpen) row.push_back(button(copied.get() == 1 ? "Copied" : "Copy", [copied, m] { m->copyDiagnostics([copied](bool ok) { copied.set(ok ? 1 : 2); }); }));
    column.push_back(hairlineOnTop(HStack(VAlign::center, 14, std::move(row))
                                       .padding(Edge::horizontal, 14)
                                       .frame(FrameSpec().maxWidth(infinity).minHeight(40))));
    if (isOpen && copied.get() == 2) column.push_back(copyRefusedLine().padding(EdgeInsets{0, 14, 8, 14}));
    if (isOpen)
      column.push_back(View(FeedbackTextWell{shown.get().value_or(std::string()), 236})
                           .accessibilityLabel("The diagnostics, exactly as sent")
                           .padding(EdgeInsets{0, 12, 12, 12}));
  }
  // The footer tells the person what the diagnostics leave out, so whatever is added to them has
  // to keep these words true. The whole group is disabled during a send, which also keeps the
  // switch from being turned under a report on its way.
  return View(SettingsGroup{"Diagnostics",
                            "Never in it: notes, codes, passwords, the clipboard, or the names of your files, friends and "
                            "folders. Email addresses and keys are taken out too.",
                            false,
                            {VStack(HAlign::leading, 0, std::move(column))}})
      .disabled(model->sending.get().has_value());
}

// --- stages and send bar ---

std::string FeedbackStagesView::diagnosticsLine(const FeedbackSendStages& s) {
  // Each state returns its own words. The empty string after the switch is reached by a value
  // outside the enum.
  switch (s.diagnostics) {
    case FeedbackStageState::waiting: return "Diagnostics";
    case FeedbackStageState::underWay: return "Reading Halvo's recent log";
    case FeedbackStageState::done: {
      std::string t = "Diagnostics ready, ";
      t += std::to_string(s.diagnosticsLines);
      t += " log lines";
      return t;
    }
    case FeedbackStageState::skipped: return "Diagnostics left out";
  }
  return {};
}

// Three of the states share the " MB" added at the end, so they break out of the switch, while a
// skipped picture returns at once to avoid it. With 1,300,000 of 3,400,000 bytes sent the line
// reads "Uploading the screenshot, 1.3 of 3.4 MB".
std::string FeedbackStagesView::pictureLine(const FeedbackSendStages& s) {
  std::string t;
  switch (s.picture) {
    case FeedbackStageState::waiting:
      t = "The screenshot, ";
      t += megabytes(s.pictureTotal);
      break;
    case FeedbackStageState::underWay:
      t = "Uploading the screenshot, ";
      t += megabytes(s.pictureSent);
      t += " of ";
      t += megabytes(s.pictureTotal);
      break;
    case FeedbackStageState::done:
      t = "Screenshot uploaded, ";
      t += megabytes(s.pictureTotal);
      break;
    case FeedbackStageState::skipped: return "No screenshot";
  }
  t += " MB";
  return t;
}

std::string FeedbackStagesView::reportLine(const FeedbackSendStages& s) {
  // The report has no words of its own for skipped, so that state falls in with waiting under the
  // default.
  switch (s.report) {
    case FeedbackStageState::underWay: return "Sending your report";
    case FeedbackStageState::done: return "Report received";
    default: return "Your report";
  }
}

View FeedbackStagesView::body(Ctx& ctx) const {
  (void)ctx;
  // Every mark is set in a box of 16 by 16 points, whatever it draws, so the words beside it do
  // not move as a stage goes from waiting to done.
  auto mark = [](FeedbackStageState st, std::optional<double> fraction) -> View {
    switch (st) {
      case FeedbackStageState::waiting:
        return View(Shape::circle().strokeBorder(Color::white(0.34), 1.5)).frame(9, 9).frame(16, 16);
      case FeedbackStageState::underWay:
        // A known fraction gives a ring that fills; without one the spinner just shows that work
        // goes on. The picture line is the one that passes a fraction.
        if (fraction) return View(ProgressRing{*fraction, 15, 2.2, Palette::ink, PaletteColor(Palette::white18)}).frame(16, 16);
        return View(BusySpinner{PaletteColor(Palette::ink), 14, true}).frame(16, 16);
      case FeedbackStageState::done:
        return glyphs::view(Glyph::check, 6.44, Font::bold, 10)
            .frame(10, 10)
            .foregroundColor(Palette::ink)
            .accessibilityHidden()
            .frame(16, 16)
            .background(Shape::circle().fill(S::green));
      case FeedbackStageState::skipped:
        return View(Shape::roundedRect(1).fill(Palette::wash30)).frame(9, 1.5).frame(16, 16);
    }
    return EmptyView();
  };
  std::optional<double> fraction;
  // A total of zero leaves the fraction unset, which avoids dividing by zero and lets the spinner
  // stand in. 1,300,000 of 3,400,000 bytes gives about 0.38. The value is not clamped, so the sent
  // count is expected to stay within the total.
  if (stages.pictureTotal >= 1) fraction = double(stages.pictureSent) / double(stages.pictureTotal);
  auto line = [&](FeedbackStageState st, std::optional<double> f, const std::string& words, const char* id) {
    const Color ink = st == FeedbackStageState::underWay ? S::primary : st == FeedbackStageState::done ? S::secondary : S::faint;
    return HStack(VAlign::center, 9,
                  {mark(st, f), halvoType(Text(words).foregroundColor(ink),
                                          HalvoType{12.5, HalvoType::Weight::medium, 1.2, 0, HalvoType::Face::system, std::nullopt})
                                    .lineLimit(1)})
        .accessibilityElement(AccessibilityChildren::combine)
        .id(ViewId(id));
  };
  return VStack(HAlign::leading, 6,
                {line(stages.diagnostics, std::nullopt, diagnosticsLine(stages), "stageDiagnostics"),
                 line(stages.picture, fraction, pictureLine(stages), "stagePicture"),
                 line(stages.report, std::nullopt, reportLine(stages), "stageReport")});
}

View FeedbackSendBar::body(Ctx& ctx) const {
  const auto& gate = model->gate.get();
  // The bar belongs to the form alone: without an open gate the doors take its place, and with a
  // result on screen the result card carries the buttons.
  if (gate.kind != FeedbackGateState::Kind::open || model->result.get()) return EmptyView();
  auto m = model;
  const auto& st = model->sending.get();
  const auto line = [](double size) { return HalvoType{size, HalvoType::Weight::regular, 1.2, 0, HalvoType::Face::system, std::nullopt}; };
  View row = EmptyView();
  // Nothing is being sent: the row names the address the report comes from and offers the button.
  // Otherwise it shows the stages, with Stop while the send can still be stopped.
  if (!st) {
    const bool can = model->canSend();
    TextSpan from("Sent from ");
    from.color = S::secondary;
    TextSpan email(gate.email);
    email.weight = Font::semibold;
    email.color = S::primary;
    std::vector<View> lines{halvoType(Text(std::vector<TextSpan>{from, email}), line(12.5))
                                .lineLimit(1)
                                .truncationMode(TruncationMode::middle)};
    // Explains the disabled button, using the same canSend answer that disables it.
    if (!can) lines.push_back(halvoType(Text("Add a subject and a few words to send").foregroundColor(S::faint), line(11.5)));
    HalvoButton send;
    send.title = "Send report";
    send.kind = HalvoButton::Kind::primary();
    // A label and nothing more; the key itself is handled in feedbackSectionKeys, so a different
    // key has to be changed in both places.
    send.keyHint = "Ctrl+\u21A9";
    send.action = [m] { m->send(); };
    View avatar = glyph(Glyph::person, 9.8, Font::medium, 14, S::secondary).frame(26, 26).background(Shape::circle().fill(Palette::fillSoft));
    // The address sits 10 points from the avatar; the row's other parts 14 apart.
    row = HStack(VAlign::center, 14,
                 {HStack(VAlign::center, 10, {avatar, VStack(HAlign::leading, 3, std::move(lines))}).layoutPriority(1), Spacer(8),
                  View(std::move(send)).disabled(!can)});
  } else {
    std::vector<View> trailing;
    if (st->canStop) trailing.push_back(button("Stop", [m] { m->stop(); }, HalvoButton::Kind::secondary(), HalvoButton::Size::small, Glyph::stop));
    // The report's number appears under Stop as soon as the model has one. Before that the column
    // simply has no such line.
    if (const auto& ref = model->sendingRef.get()) {
      std::string r = "Report ";
      r += *ref;
      trailing.push_back(plainText(r, 11, Font::medium, S::faint));
    }
    row = HStack(VAlign::center, 14, {View(FeedbackStagesView{*st}).layoutPriority(1), Spacer(8), VStack(HAlign::trailing, 6, std::move(trailing))});
  }
  const auto look = ctx.env(kitenv::lookStyle).kind;
  const bool classic = look == LookStyle::Kind::classic;
  View bar = row.padding(EdgeInsets{10, classic ? 22.0 : 16.0, 10, classic ? 18.0 : 12.0})
                 .frame(FrameSpec().maxWidth(infinity).minHeight(58));
  // Classic draws a bar across the full width with a light line on top. The other looks fall
  // through to a rounded bar that stands 8 points clear of the edges.
  if (classic)
    return bar.background(Shape::rect().fill(S::rgb(30, 30, 32)))
        .overlay(View(Shape::rect().fill(S::lightEdge)).frame(FrameSpec().maxWidth(infinity).minHeight(0.5).maxHeight(0.5)),
                 Alignment::top());
  // No live glass here: the glass look falls back to its opaque ground, without edge or
  // shadow; the frosted look keeps its edge.
  const Shape shape = Shape::roundedRect(14);
  bar = bar.background(shape.fill(Palette::feedbackGrey46));
  if (look == LookStyle::Kind::frosted) bar = bar.overlay(View(shape.strokeBorder(Palette::white18, 0.5)));
  return bar.padding(8);
}

View feedbackSectionKeys(View content, std::shared_ptr<FeedbackModel> model) {
  // Takes exactly Ctrl+Return, so a plain Return still reaches the field. canSend is asked again
  // at the key press, because a key does not pass through the button's disabled state; when it
  // says no, the key goes on. This closure owns a share of the model, so the model lives as long
  // as the handler does.
  return content.onKeyPressFirst([model](const KeyEvent& e) {
    if (e.key != Key::returnKey || e.modifiers != Modifier::control || !model->canSend()) return false;
    model->send();
    return true;
  });
}

// --- status chip ---

Color FeedbackStatusChip::tint(const FeedbackReportRow::Status& s) {
  using K = FeedbackReportRow::Status::Kind;
  // The first match wins: received is green, read takes the accent, and a waiting report counts as
  // bad only when it was refused as invalid. Sending and the other reasons to wait end in orange.
  if (s.kind == K::received) return S::green;
  if (s.kind == K::read) return S::accent;
  if (s.kind == K::waiting && s.reason.kind == FeedbackWaiting::Kind::invalid) return S::red;
  return S::orange;
}

View FeedbackStatusChip::body(Ctx& ctx) const {
  (void)ctx;
  using K = FeedbackReportRow::Status::Kind;
  Color ink = S::secondary;
  // The words follow the dot: a refused report gets the bad ink, sending and the other waits the
  // wait ink. Received and read keep the quiet secondary ink, leaving the dot to tell them apart.
  if (status.kind == K::sending || status.kind == K::waiting)
    ink = status.kind == K::waiting && status.reason.kind == FeedbackWaiting::Kind::invalid ? S::badInk : S::waitInk;
  return kitStatusChip(plainText(FeedbackWords::status(status), 12, Font::medium, ink).lineLimit(1), tint(status), StatusChipStyle{7, 6});
}

// --- result card ---

View FeedbackResultCard::body(Ctx& ctx) const {
  auto open = ctx.state("open", false);
  auto copied = ctx.state("copied", 0);
  const auto& r = model->result.get();
  if (!r) return EmptyView();
  auto m = model;
  // A copy, so the card is built from one consistent report. The pointer `w` taken from it below
  // is valid within this body only, which is why the button's closure copies the reason.
  const FeedbackSentReport report = *r;
  const std::string kindTitle = FeedbackWords::kind(report.kind).title;
  std::vector<View> column;
  // Captures by reference, which holds because it is called during this build alone. The action it
  // gives the link takes the `open` handle by value, as that runs at a later click.
  auto seeLink = [&](const char* closedTitle) {
    return link(open.get() ? "Hide it" : closedTitle, Glyph::chevronRight, open.get(), S::rgb(235, 235, 245, 0.62),
                [open] { open.set(!open.get()); })
        .accessibilityValue(open.get() ? "expanded" : "collapsed");
  };
  // The card's three styles; the title takes the surrounding ink and, but while sending,
  // a touch of negative tracking.
  auto title = [](std::string t, double tracking) {
    return styledText(std::move(t), textStyle(17, HalvoType::Weight::bold, 1.25, tracking));
  };
  auto cardLine = [](std::string t) {
    return wrapping(styledText(std::move(t), textStyle(13, HalvoType::Weight::regular, 1.45, 0, Palette::windowInkSecondary)))
        .frame(FrameSpec().maxWidth(440).alignment(Alignment::leading()));
  };
  auto metaLine = [](std::string t) {
    return styledText(std::move(t), textStyle(11.5, HalvoType::Weight::medium, 1.3, 0, Palette::windowInkTertiary));
  };
  std::string meta = kindTitle;
  if (report.outcome.received()) {
    meta += " \u00B7 received today at ";
    // The time can be read from the outcome because received() was checked first. An outcome that
    // waits holds a reason in its place, and this get would throw.
    meta += FeedbackWords::time(std::get<FeedbackTime>(report.outcome.value), {model->env().locale, model->env().zone});
    meta += " \u00B7 report ";
    meta += report.ref;
    std::string line = "If they need more from you, or have something to try, they'll write to ";
    line += report.email;
    line += ".";
    column = {badge(S::green, std::nullopt), title("Thanks, the developers have it", -0.01).padding(Edge::top, 4),
              cardLine(line), metaLine(meta),
              HStack(VAlign::center, 8, {button("Write another", [m] { m->startAnother(); }), seeLink("See what you sent")})
                  .padding(Edge::top, 4)};
  } else if (const auto* w = report.outcome.waiting(); w && w->kind == FeedbackWaiting::Kind::sending) {
    std::string heading = "Sending report ";
    heading += report.ref;
    meta += " \u00B7 report ";
    meta += report.ref;
    meta += " \u00B7 kept on this Mac";
    column = {badge(S::orange, Glyph::sendUp), title(heading, 0).padding(Edge::top, 4)};
    // The stages come from the live send and may be absent. The badge, the title and the last line
    // still stand then, so the card does not go blank between two states.
    if (const auto& st = model->sending.get()) {
      column.push_back(View(FeedbackStagesView{*st}));
      if (st->canStop)
        column.push_back(button("Stop", [m] { m->stop(); }, HalvoButton::Kind::secondary(), HalvoButton::Size::small, Glyph::stop)
                             .padding(Edge::top, 2));
    }
    column.push_back(metaLine(meta));
  } else if (w) {
    // A reason may have no words; the title, the line and the action then fall back to empty
    // strings. The tone picks red or orange for the badge, and the action's text serves both as
    // the button's title and as the name in wayOut's log line.
    const auto words = FeedbackWords::failure(*w, report.email, {model->env().locale, model->env().zone});
    meta += " \u00B7 report ";
    meta += report.ref;
    meta += " \u00B7 kept on this Mac";
    const bool bad = words && words->tone == FeedbackWords::Tone::bad;
    FeedbackActions acts = actions;
    const FeedbackWaiting reason = *w;
    const std::string action = words ? words->action : std::string();
    column = {badge(bad ? S::red : S::orange, words ? std::optional(words->glyph) : std::nullopt),
              title(words ? words->title : std::string(), -0.01).padding(Edge::top, 4),
              cardLine(words ? words->line : std::string()), metaLine(meta),
              HStack(VAlign::center, 8,
                     {button(action,
                             [acts, m, reason, action] {
                               // The report is read again at the click: one gone meanwhile is left alone.
                               std::string id;
                               // Signing in concerns the account and not one report, so it goes
                               // ahead with an empty id even when the result has left the screen.
                               // The other ways out need the id and stop if there is no result any
                               // more.
                               if (reason.kind != FeedbackWaiting::Kind::signIn) {
                                 const auto& now = m->result.peek();
                                 if (!now) return;
                                 id = now->id;
                               }
                               wayOut(acts, m, reason, id, action);
                             }),
                      seeLink("See what will be sent"),
                      link("Write another", std::nullopt, false, S::rgb(235, 235, 245, 0.62), [m] { m->startAnother(); })})
                  .padding(Edge::top, 4)};
  }
  if (open.get()) {
    column.push_back(View(FeedbackTextWell{report.text, 236}).padding(Edge::top, 2));
    // This copy answers at once, unlike the one in the diagnostics block, so the mark is set from
    // its return value: 1 for copied, 2 for refused.
    column.push_back(button(copied.get() == 1 ? "Copied" : "Copy", [copied, m] { copied.set(m->copySentText() ? 1 : 2); }));
    if (copied.get() == 2) column.push_back(copyRefusedLine());
  }
  return raised(VStack(HAlign::leading, 10, std::move(column))
                    .padding(EdgeInsets{22, 22, 18, 22})
                    .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                14)
      .accessibilityElement(AccessibilityChildren::contain)
      .padding(Edge::top, 16);
}

// --- past reports ---

View FeedbackReportsBlock::body(Ctx& ctx) const {
  // Holds the id of the open row, or an empty string when none is open. As there is one value for
  // the whole list, opening a row closes the one that was open.
  auto openRow = ctx.state("openRow", std::string());
  auto styled = [](std::string t, double size, HalvoType::Weight weight, double lineHeight, PaletteColor ink) {
    return styledText(std::move(t), textStyle(size, weight, lineHeight, 0, ink));
  };
  auto m = model;
  const auto& rows = model->reports.get();
  const bool failed = model->reportsFailed.get();
  const bool empty = rows.empty();
  // The account's list is asked for afresh each time the block comes on screen with nothing
  // to list (a failed load is tried again so); nothing to list draws nothing, in no room.
  auto refresh = [m] { m->loadReports(); };
  // The rectangle without height is there to carry onAppear; with no view in place nothing would
  // ask for the reports. A failed load does not stop here, since it has a line and a button to
  // show.
  if (empty && !failed) return View(Shape::rect().fill(Palette::clear)).frame(std::nullopt, 0).onAppear(refresh);
  std::vector<View> content;
  // The failure line stands above whatever rows are already known; they are not hidden by a failed
  // refresh.
  if (failed)
    content.push_back(HStack(VAlign::center, 12,
                             {styled("Halvo couldn't load your past reports.", 12, HalvoType::Weight::regular, 1.35, S::errorInk), Spacer(8),
                              button("Try again", refresh)})
                          .padding(EdgeInsets{8, 14, 8, 14})
                          .frame(FrameSpec().minHeight(44)));
  // Read once before the loop, so all rows are dated against the same moment.
  const auto now = nowOf(model);
  FeedbackActions acts = actions;
  for (const auto& row : rows) {
    // The rule goes before an item, not after it, so none is left at the end. When the failure
    // line is present, it also separates that line from the first row.
    if (!content.empty()) content.push_back(View(SettingsRule{}));
    const bool isOpen = openRow.get() == row.id;
    // A copy of the id, because the closures made below are called long after the loop has moved
    // on. They look at openRow at the click, so a second press on the same row closes it.
    const std::string id = row.id;
    std::string line = FeedbackWords::kind(row.kind).title;
    line += " \u00B7 ";
    line += FeedbackWords::when(row.date, now, {model->env().locale, model->env().zone});
    View label = HStack(VAlign::center, 14,
                        {HStack(VAlign::center, 10,
                                {muteIcon(kindGlyph(row.kind)),
                                 VStack(HAlign::leading, 1,
                                        {styled(row.subject, 13, HalvoType::Weight::medium, 1.25, S::primary).lineLimit(1),
                                         styled(line, 11.5, HalvoType::Weight::regular, 1.3, S::secondary).lineLimit(1)})})
                             .layoutPriority(1),
                         // The status reads whole ("Trying again at 6:48"); the subject gives way.
                         Spacer(8), View(FeedbackStatusChip{row.status}).layoutPriority(2)})
                     .padding(EdgeInsets{8, 14, 8, 14})
                     .frame(FrameSpec().maxWidth(infinity).minHeight(44))
                     .contentShape(Shape::rect());
    std::vector<View> item{Button(label, [openRow, id] { openRow.set(openRow.get() == id ? std::string() : id); })
                               .buttonStyle(NoPressStyle{})
                               .accessibilityValue(isOpen ? "expanded" : "collapsed")};
    if (isOpen) {
      // The open row's detail: under a hairline, the text as sent when this computer kept
      // it, then its actions.
      const auto sent = model->sentText(row.id);
      std::vector<View> detail;
      if (sent) detail.push_back(View(FeedbackTextWell{*sent, 236}).padding(Edge::horizontal, 12));
      std::vector<View> buttons;
      if (sent) {
        // The button keeps its own copy of the text, so it does not matter what becomes of the
        // model's list while the row is open.
        const std::string t = *sent;
        // A past report's copy shows nothing and says nothing, whether or not it was taken.
        buttons.push_back(button("Copy", [t, m] {
          if (m->env().copy) (void)m->env().copy(t);
        }));
      }
      // A waiting report gets the same button as the result card would give it, here with the
      // row's own id. When the reason has no words, no button is added.
      if (row.status.kind == FeedbackReportRow::Status::Kind::waiting)
        if (auto words = FeedbackWords::failure(row.status.reason, email.value_or(""), {model->env().locale, model->env().zone})) {
          const auto reason = row.status.reason;
          const std::string action = words->action;
          buttons.push_back(button(action, [acts, m, reason, id, action] { wayOut(acts, m, reason, id, action); }));
        }
      // Without buttons the row is left out altogether, padding included. A report whose text was
      // not kept and that is not waiting thus opens to the hairline alone.
      if (!buttons.empty()) detail.push_back(HStack(VAlign::center, 8, std::move(buttons)).padding(EdgeInsets{0, 48, 12, 14}));
      View hairline = View(Shape::rect().fill(S::hairline)).frame(FrameSpec().maxWidth(infinity).minHeight(0.5).maxHeight(0.5));
      item.push_back(VStack(HAlign::leading, 10, std::move(detail))
                         .padding(Edge::top, 10)
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                         .overlay(hairline, Alignment::top()));
    }
    // The report's id identifies the row, so a row stays the same view when new reports shift its
    // place in the list.
    content.push_back(VStack(HAlign::leading, 0, std::move(item)).id(ViewId(row.id)));
  }
  std::string footer = "The developers answer by email, at ";
  footer += email.value_or("your account's email");
  footer += ".";
  // `empty` is the state at this build. With rows at hand, appearing does not ask the server
  // again; after a failed load with nothing to list it does.
  return View(SettingsGroup{"Your reports", footer, false, std::move(content)})
      .onAppear([m, empty] {
        if (empty) m->loadReports();
      });
}

// --- sign-in doors ---

namespace {
}  // namespace

View FeedbackDoorButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  std::vector<View> face;
  // A door shows a glyph, a letter or neither before its title. The letter serves the Google door,
  // which passes no glyph.
  if (glyph)
    face.push_back(glyphs::view(*glyph, 9.8 * glyphs::sizeFactor(*glyph), Font::medium, 14).frame(14, 14).accessibilityHidden());
  if (letter) face.push_back(halvoType(Text(*letter), textStyle(13, HalvoType::Weight::bold)));
  face.push_back(halvoType(Text(title), HalvoType::faceTitle).lineLimit(1));
  const bool hover = hovering.get();
  // The first door is the prominent one: a light ground with black words, where the others have a
  // faint ground with light words. Each of the two has its own hover colour.
  const Color fill = first ? (hover ? S::doorHover : Palette::ink) : (hover ? Palette::fillStrong : Palette::fill);
  // The door fills its cell's width; its words sit centred in it.
  static constexpr ChipStyle style{32, 0, 0, std::nullopt};
  View label = kitChip(HStack(VAlign::center, 8, std::move(face))
                           .foregroundColor(first ? S::black : Palette::ink)
                           .frame(FrameSpec().maxWidth(infinity)),
                       style, fill)
                   .contentShape(style.shape());
  View button = Button(label, action).buttonStyle(PressStyle{0.94}).help(tooltip).accessibilityLabel(title);
  return kitHover(button, true, true, [hovering](bool h) { hovering.set(h); });
}

View FeedbackDoorBlock::body(Ctx& ctx) const {
  (void)ctx;
  // With an open gate there is nothing to sign in to and the block draws nothing. Without a model
  // the gate cannot be asked, and the doors are shown.
  if (model && model->gate.get().kind == FeedbackGateState::Kind::open) return EmptyView();
  auto f = flow;
  FeedbackActions acts = actions;
  auto say = log;
  std::string hint = "Opens ";
  hint += siteHost;
  hint += ". If your browser is signed in there already, one click signs Halvo in.";
  View doors = EmptyView();
  // While a sign-in runs the doors are replaced, so a second one cannot be started from them.
  // Without a flow the doors are drawn all the same, but the three that need it do nothing when
  // pressed.
  if (f && f->isBusy()) {
    // The shared view follows a waiting or confirming sign-in until it ends.
    SettingsSignInDoors shared;
    shared.flow = f;
    shared.onStart = [] {};
    shared.loop = loop;
    shared.siteName = siteHost;
    doors = View(std::move(shared));
  } else {
    auto door = [](std::string title, std::optional<Glyph> g, std::optional<std::string> letter, bool first,
                   std::string tooltip, std::function<void()> act) {
      return View(FeedbackDoorButton{std::move(title), g, std::move(letter), first, std::move(tooltip), std::move(act)});
    };
    const std::string useEmailTitle = "Use email";
    // The email door goes to the account settings instead of the flow. It logs a line when no
    // callback is given or the section did not open, and it has its own copy of the log function
    // because this block may have no model.
    auto useEmail = [acts, say, useEmailTitle] {
      if (acts.openSection && acts.openSection("account")) return;
      if (say)
        say("Halvo Feedback: " + useEmailTitle +
            " did not open the account settings (no settings window exists yet)");
    };
    // Two rows of two doors. Each door fills its cell, and the grid stops at 440 points, the same
    // limit as the explanation above it, so the two line up.
    View grid = VStack(HAlign::center, 8,
                       {HStack(VAlign::center, 8,
                               {door("Continue in browser", Glyph::globe, std::nullopt, true, hint,
                                     [f] {
                                       if (f) (void)f->beginInBrowser();
                                     }),
                                door("Continue with Google", std::nullopt, std::string("G"), false, "Continue with Google",
                                     [f] {
                                       if (f) (void)f->begin(quorvo::signin::Provider::google);
                                     })}),
                        HStack(VAlign::center, 8,
                               {door("Continue with Apple", Glyph::appleLogo, std::nullopt, false, "Continue with Apple",
                                     [f] {
                                       if (f) (void)f->begin(quorvo::signin::Provider::apple);
                                     }),
                                door(useEmailTitle, Glyph::mail, std::nullopt, false, useEmailTitle, useEmail)})})
                    .frame(FrameSpec().maxWidth(440));
    doors = VStack(HAlign::leading, 12,
                   {grid, wrapping(halvoType(Text(hint), textStyle(11.5, HalvoType::Weight::regular, 1.35)).foregroundColor(S::faint))});
  }
  View column =
      VStack(HAlign::leading, 12,
             {halvoType(Text("Sign in to send feedback"), textStyle(15, HalvoType::Weight::bold, 1.25)).foregroundColor(S::primary),
              wrapping(halvoType(Text("Each report comes from your account's email, so the developers can write back."),
                                 textStyle(12.5, HalvoType::Weight::regular, 1.45))
                           .foregroundColor(S::secondary))
                  .frame(FrameSpec().maxWidth(440).alignment(Alignment::leading())),
              std::move(doors)});
  return raised(column.padding(EdgeInsets{20, 20, 18, 20}).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())), 14)
      .padding(Edge::top, 16);
}

}  // namespace halvo
