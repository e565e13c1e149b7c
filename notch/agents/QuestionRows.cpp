/*
 * Turns plain values into the parts of a question card, keeping in view state only what a part
 * needs for itself: a hover flag, a first-appearance flag or the text being edited. A click or
 * keystroke leaves through a callback, and its effect shows once the view is rebuilt with new
 * isPicked, isTyping or typed values, which the springs then animate. The option row and the
 * typed-answer row share one skeleton of key box, words and pick mark, so their columns line up.
 * The pick mark in turn nests the drawing tick inside the popping fill.
 */
#include "notch/agents/QuestionRows.hpp"

#include "features/agents/AnswerDrafts.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/agents/QuestionStage.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The first number is the spring's response in seconds, the second its damping. At 1.0 it settles
// without overshoot, which is what reduced motion gets; 0.84 passes the target slightly.
Animation rowSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }
constexpr Color quietInk = Palette::inkTertiary;
constexpr PaletteColor secondaryInk = Palette::inkSecondary;
constexpr Color pendingInk = Palette::inkQuaternary;
constexpr PaletteColor amber = Palette::orange;
constexpr double rowRadius = 14;  // points

const PaletteColor questionRowsWhite = Palette::ink;
HalvoType bannerType() { return textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, questionRowsWhite); }
HalvoType labelType() { return textStyle(14, HalvoType::Weight::semibold, 1.25, 0, questionRowsWhite); }
HalvoType detailType() { return textStyle(12, HalvoType::Weight::regular, 1.3, 0, secondaryInk); }
HalvoType numberType() { return textStyle(11, HalvoType::Weight::semibold); }
HalvoType typedType(std::optional<PaletteColor> ink) { return textStyle(14, HalvoType::Weight::medium, 1.0, 0, ink); }
HalvoType answerType() { return textStyle(13, HalvoType::Weight::medium, 1.3, 0, questionRowsWhite); }
HalvoType changeType(bool hovering) { return textStyle(12, HalvoType::Weight::medium, 1.0, 0, hovering ? questionRowsWhite : PaletteColor(quietInk)); }

Color tintAt(const Tint& t, double alpha) { return Color{t.value.r, t.value.g, t.value.b, alpha}; }
Color opaque(const Tint& t) { return tintAt(t, 1); }

// Equal minimum and maximum make a column of exactly this width, with its content at the leading
// edge. Rows rely on it to keep their words starting at the same place.
View leadingIn(View v, double width) { return v.frame(FrameSpec{}.minWidth(width).maxWidth(width).alignment(Alignment::leading())); }
// Takes the width the fixed columns leave over, which pushes whatever follows it to the row's
// trailing edge.
View filling(View v) { return v.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())); }

StrokeStyle questionRowsLine(double width, bool rounded) {
  StrokeStyle st;
  st.lineWidth = width;
  if (rounded) {
    st.cap = LineCap::round;
    st.join = LineJoin::round;
  }
  return st;
}

}  // namespace

// The first build trims the path to nothing; appearing sets the flag, and the trim then runs from
// 0 to 1 along the path. The flag lives as long as the view's identity, so a tick that is removed
// and inserted again draws itself anew.
View DrawnTick::body(Ctx& ctx) const {
  auto drawn = ctx.state<bool>("drawn", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // Its own animation scope: the pop around it moves on another spring in the same update.
  const Animation draw = reduce ? rowSpring(true) : rowSpring(false).delayed(0.05);
  return PickTick::shape()
      .trim(0, drawn.get() ? 1 : 0)
      .stroke(Palette::ink, questionRowsLine(lineWidth, true))
      .animation(draw, drawn.get())
      .frame(16, 16)
      .onAppear([drawn] { drawn.set(true); });
}

// Damping of 0.56 carries the scale past 1 before it settles, which makes the pop. With reduced
// motion the content still grows from the start scale, but without the overshoot.
View PopIn::body(Ctx& ctx, View content) const {
  auto arrived = ctx.state<bool>("arrived", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation pop = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56);
  return content.scaleEffect(arrived.get() ? 1 : startScale).animation(pop, arrived.get()).onAppear([arrived] { arrived.set(true); });
}

View PickMark::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const Shape shape = multiSelect ? Shape::roundedRect(6) : Shape::circle();
  // The ring stays in the tree when picked and only its line goes from 1.6 to 0, so under its
  // fixed id the width can animate instead of the ring vanishing.
  std::vector<View> layers{View(shape.strokeBorder(quietInk, questionRowsLine(isPicked ? 0.0 : 1.6, false))).id("pick-ring")};
  // The fill exists only while picked. Each new pick therefore inserts it with fresh state, so the
  // pop and the tick play again, and unpicking fades it out through the transition.
  if (isPicked)
    layers.push_back(ZStack({View(shape.fill(tint)), View(DrawnTick{})})
                         .modifier(PopIn{})
                         .transition(Transition::opacity().animation(rowSpring(reduce)))
                         .id("pick-fill"));
  return ZStack(std::move(layers)).frame(20, 20).animation(rowSpring(reduce), isPicked);
}

// The sentence may wrap and grow downwards while the button keeps its natural width. The order of
// the modifiers matters: the first padding lies inside the amber fill, the last one outside it as
// the banner's margin.
View CardBanner::body(Ctx&) const {
  HalvoButton button;
  button.title = action;
  button.kind = HalvoButton::Kind::secondary();
  button.size = HalvoButton::Size::small;
  button.action = perform;
  return HStack(VAlign::center, 10,
                {glyphs::view(glyph, 9.8 * glyphs::sizeFactor(glyph), Font::medium, 14)
                     .frame(14, 14)
                     .foregroundColor(amber)
                     .accessibilityHidden(),
                 filling(halvoType(Text(sentence), bannerType()).fixedSize(false, true)),
                 View(button).fixedSize()})
      .padding(EdgeInsets{9, 12, 9, 12})
      .background(Shape::roundedRect(12).fill(Color{amber.r, amber.g, amber.b, 0.14}))
      .padding(EdgeInsets{8, 20, 0, 20});
}

// The index just past the last question is the review step. With three questions, index 0 gives
// "Question 1 of 3", index 2 gives "Question 3 of 3" and index 3 gives "Review".
std::string StepDots::accessibilityText(int dotCount, int currentIndex) {
  if (currentIndex >= dotCount) return "Review";
  return "Question " + std::to_string(currentIndex + 1) + " of " + std::to_string(dotCount);
}

View StepDots::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> dots;
  for (int i = 0; i < count; ++i) {
    const bool here = i == current;
    // A step already passed looks the same as an answered one, even if it is not in the set. With
    // count 4, current 1 and answered {2}, dots 0 and 2 are secondary, dot 1 is the long one and
    // dot 3 is pending.
    const Color fill = here ? Color(Palette::ink) : (i < current || answered.count(i)) ? Color(secondaryInk) : pendingInk;
    // The id follows the index, so a dot keeps its identity when the step changes and its width
    // animates between 6 and 20.
    dots.push_back(View(Shape::capsule().fill(fill)).frame(here ? 20.0 : 6.0, 6.0).id("dot-" + std::to_string(i)));
  }
  const bool review = current >= count;
  dots.push_back((review ? View(Shape::capsule().fill(opaque(tint))) : View(Shape::capsule().strokeBorder(pendingInk, [] {
                   StrokeStyle st;
                   st.lineWidth = 1.5;
                   return st;
                 }())))
                     .frame(review ? 20.0 : 6.0, 6.0)
                     .id("dot-review"));
  // The capsules are hidden from accessibility and replaced by one spoken position.
  return HStack(VAlign::center, 5, std::move(dots))
      .animation(rowSpring(reduce), current)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(accessibilityText(count, current));
}

View KeyBox::body(Ctx&) const {
  // An explicit ink wins even when picked. The typed-answer row uses this to keep its pencil in
  // the secondary ink on a filled box, while an option's number turns white.
  const Color inkColor = ink ? Color(*ink) : isPicked ? Color(Palette::ink) : Color(secondaryInk);
  return content.foregroundColor(inkColor)
      .frame(22, 22)
      .background(Shape::roundedRect(7).fill(isPicked ? opaque(tint) : Color(Palette::fill)));
}

View OptionRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> words{halvoType(Text(label), labelType()).fixedSize(false, true)};
  // An empty detail adds no line, so the label alone is centred against the key box and the mark.
  if (!detail.empty()) words.push_back(halvoType(Text(detail), detailType()).fixedSize(false, true));
  // Being picked outranks hovering, so the pointer does not change the fill of a chosen row.
  const Color fill = isPicked ? tintAt(tint, 0.16) : hovering.get() ? Color(Palette::hairline) : Color(Palette::whiteClear);
  // The content shape covers the whole rounded row, so the gaps between the columns take clicks
  // too.
  View content = HStack(VAlign::center, 12,
                        {leadingIn(View(KeyBox{tint, isPicked, std::nullopt, halvoType(Text(std::to_string(number)), numberType())}), 24),
                         filling(VStack(HAlign::leading, 2, std::move(words))),
                         leadingIn(View(PickMark{multiSelect, Color(tint), isPicked}), 22)})
                     .padding(EdgeInsets{9, 10, 9, 10})
                     .background(Shape::roundedRect(rowRadius).fill(fill))
                     .contentShape(Shape::roundedRect(rowRadius));
  View button = Button(std::move(content), action).buttonStyle(NoPressStyle{});
  // Hover and pick each have an animation keyed to their own value, so a change of one does not
  // depend on the other to animate.
  return kitHover(button, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(rowSpring(reduce), hovering.get())
      .animation(rowSpring(reduce), isPicked)
      .accessibilityLabel(std::to_string(number) + ". " + label)
      .accessibilityValue(detail)
      .accessibilityAddTraits(isPicked ? AccessibilityTrait::selected : 0u);
}

View OtherRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  // The text under edit is held here, apart from the kept answer in typed; the two are brought
  // together when typing starts.
  auto field = ctx.state<std::string>("field", std::string());
  const bool reduce = ctx.env(env::reduceMotion);
  View text;
  // The closed row shows its fixed label even when an answer is kept. That answer is exposed only
  // as the accessibility value, and only while the row is picked.
  if (!isTyping) {
    text = halvoType(Text("Something else"), labelType()).lineLimit(1);
  } else {
    auto type = onType;
    auto kept = typed;
    Binding<std::string> edited([field] { return field.get(); },
                                [field, type, kept](std::string next) {
                                  // The field keeps only what may be typed: one line, 120 characters.
                                  const auto clean = AnswerDraft::cleanedText(next);
                                  field.set(clean);
                                  // Reports an edit only if the cleaned text differs from the
                                  // answer this view was built with. An edit that cleans down to
                                  // the kept answer updates the field and calls nothing.
                                  if (clean != kept && type) type(clean);
                                },
                                nullptr);
    TextFieldOptions options;
    options.caretColor = Palette::ink;
    auto escape = onEscape;
    View input = halvoType(TextField(edited, "", options), typedType(questionRowsWhite))
                     .onSubmit(onSubmit)
                     .onKeyPress([escape](const KeyEvent& k) {
                       // Only Escape with a callback set is claimed; for other keys, or without a
                       // callback, the handler returns false to say it did not use the press.
                       if (k.key != Key::escape || !escape) return false;
                       escape();
                       return true;
                     })
                     .id("other-field");
    if (focus) input = input.focused(*focus);
    std::vector<View> layers{input};
    // The hint is a layer of its own over the field, present only while the field is empty. It
    // takes no hits, so a click on it reaches the field beneath.
    if (field.get().empty())
      layers.push_back(halvoType(Text(placeholder), typedType(PaletteColor(quietInk))).lineLimit(1).allowsHitTesting(false));
    text = ZStack(Alignment::leading(), std::move(layers));
  }
  // Typing comes first, then picked, then hover. An open row is thus neutral inside its tinted
  // border even when its answer is already picked.
  const Color fill = isTyping ? Color(Palette::hairline) : isPicked ? tintAt(tint, 0.16) : hovering.get() ? Color(Palette::hairline) : Color(Palette::whiteClear);
  std::vector<View> back{View(Shape::roundedRect(rowRadius).fill(fill))};
  if (isTyping) back.push_back(View(Shape::roundedRect(rowRadius).strokeBorder(tintAt(tint, 0.6), [] {
                  StrokeStyle st;
                  st.lineWidth = 1.5;
                  return st;
                }())));
  const Glyph pencil = Glyph::pencil;
  View content = HStack(VAlign::center, 12,
                        {leadingIn(View(KeyBox{tint, isPicked, secondaryInk,
                                               glyphs::view(pencil, 12 * glyphs::sizeFactor(pencil), Font::medium, 12).accessibilityHidden()}),
                                   24),
                         filling(std::move(text)), leadingIn(View(PickMark{false, Color(tint), isPicked}), 22)})
                     .padding(EdgeInsets{9, 10, 9, 10})
                     .background(ZStack(std::move(back)))
                     .contentShape(Shape::roundedRect(rowRadius));
  auto open = onOpen;
  const bool typing = isTyping;
  const std::string kept = typed;
  // The button stays in place while the field is open, but its action then does nothing, so a
  // click on the row cannot open it a second time.
  View button = Button(std::move(content),
                       [open, typing] {
                         if (!typing && open) open();
                       })
                    .buttonStyle(NoPressStyle{});
  return kitHover(button, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(rowSpring(reduce), hovering.get())
      .animation(rowSpring(reduce), isTyping)
      // Typing starts from the kept answer.
      .onAppear([field, typing, kept] {
        // Covers a row that is already open when it first appears, for which isTyping never
        // changes and the handler below would not run.
        if (typing && field.get() != kept) field.set(kept);
      })
      .onChange<bool>(isTyping,
                      [field, kept](const bool&, const bool& now) {
                        // Copies the kept answer only at the moment the row opens. A typed value
                        // that changes while the row stays open is not copied into the field, and
                        // closing leaves the field's text until the next opening.
                        if (now && field.get() != kept) field.set(kept);
                      })
      .accessibilityLabel("Something else")
      .accessibilityValue(isPicked ? typed : std::string());
}

// The chip and "Change" keep their natural width, so a long answer gives way: it gets the space
// between them and at most two lines. Hovering brightens both the fill and the word "Change",
// while the whole row is the button.
View ReviewRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  View content = HStack(VAlign::center, 12,
                        {View(TagChip{header, tint}).fixedSize(), filling(halvoType(Text(answer), answerType()).lineLimit(2)),
                         halvoType(Text("Change"), changeType(hovering.get())).fixedSize()})
                     .padding(EdgeInsets{10, 12, 10, 12})
                     .background(Shape::roundedRect(rowRadius).fill(hovering.get() ? Palette::fill : Palette::hairline))
                     .contentShape(Shape::roundedRect(rowRadius));
  View button = Button(std::move(content), action).buttonStyle(PressStyle{0.98});
  return kitHover(button, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(rowSpring(reduce), hovering.get())
      .accessibilityLabel(header + ": " + answer)
      .accessibilityHint("Change");
}

}  // namespace halvo
