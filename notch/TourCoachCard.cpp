/*
 * Draws the card that leads through the tour one step at a time, with its texts, progress marks
 * and the small controls that some steps add. Step, pause, sample and opening choice are read from
 * the session on each build, and the buttons call back into the session instead of changing the
 * card. The card's own state is a brief done moment, started by a step change and ended by a timed
 * task, and a counter that makes it rebuild when settings change.
 */
#include "notch/TourCoachCard.hpp"

#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/TourScene.hpp"
#include "notch/TourSession.hpp"
#include "platform/FileURL.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kBeatSeconds = 0.7;  // how long a done step's check stays
constexpr double kStageHeight = 112;  // points

// Fixed in height but not in width: the text wraps to the card's width and then takes all the
// lines it needs instead of being cut short.
View words(const std::string& text, const HalvoType& t) {
  return styledText(text, t).fixedSize(false, true).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}
HalvoButton button(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, std::function<void()> action,
                   bool chosen = false) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  b.isChosen = chosen;
  b.action = std::move(action);
  return b;
}

// Written to follow "up to " in the Shelf step's sentence, so the results start in lower case and
// carry no full stop. The two kinds that break out share the last wording.
std::string shelfPlace(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::notched: return "the notch";
    case DisplayKind::builtInNotchHidden: return "the top middle of the screen";
    case DisplayKind::builtInNoNotch:
    case DisplayKind::external: break;
  }
  return "the top middle of this screen";
}

}  // namespace

std::string_view coachTitle(TourStep step) {
  switch (step) {
    case TourStep::openClose: return "Open and close Halvo";
    case TourStep::pages: return "Turn the pages";
    case TourStep::editWidget: return "Edit a widget";
    case TourStep::shelfDrop: return "Try the Shelf";
    case TourStep::agentCard: return "Answer your agents here";
  }
  return "Tour";
}

// Only some arguments matter to each step: kind and hover for opening, kind and sample for the
// Shelf, the live sample for agents. On a notched display with a sample, the Shelf text reads
// "Drag this sample file up to the notch and let go. It lands on the Shelf."
std::string coachBody(TourStep step, DisplayKind kind, bool opensOnHover, bool hasSample, bool livesSample) {
  switch (step) {
    case TourStep::openClose: return TourSession::openCloseWords(kind, opensOnHover);
    case TourStep::pages: return "Open Halvo and swipe with two fingers to turn to the next page.";
    case TourStep::editWidget: return "On Home, hold a widget, then drag its corner to stretch it. Home goes back after.";
    case TourStep::shelfDrop: {
      std::string s = hasSample ? "Drag this sample file up to " : "Drag any file up to ";
      s += shelfPlace(kind);
      s += hasSample ? " and let go. It lands on the Shelf." : " and let go. It waits on the Shelf.";
      return s;
    }
    case TourStep::agentCard:
      return livesSample ? "Zeruzi Code, Codex and Copilot ask here. Try the sample: nothing reaches a terminal."
                         : "Zeruzi Code, Codex and Copilot ask here. Connect them in Settings > Coding agents.";
  }
  return "";
}

View TourCoachProgress::body(Ctx&) const {
  std::vector<View> marks;
  for (TourStep s : allTourSteps) {
    // The recorded outcome is tested before the current step, so a current step that is already
    // done shows the done color and not the current one. Without a record only the current step
    // stands out.
    const auto o = record ? record->outcome(s) : std::nullopt;
    Color fill = Palette::fill;
    if (o == TourOutcome::done)
      fill = Palette::ink;
    else if (o == TourOutcome::skipped)
      fill = Palette::inkQuaternary;
    else if (s == step)
      fill = Palette::inkSecondary;
    marks.push_back(Shape::capsule().fill(fill).frame(16, 3));
  }
  return HStack(VAlign::center, 10,
                {halvoType(Text(counterText(step)), HalvoType::detail),
                 Spacer(0), HStack(VAlign::center, 4, std::move(marks)).accessibilityHidden(true)})
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityLabel(counterText(step));
}

View TourOpenChoice::body(Ctx&) const {
  // Copied out because the button actions run after this body has returned. An unset callback
  // makes the buttons do nothing.
  auto pick = choose;
  return VStack(HAlign::leading, 8,
                {words("Open by hovering or by clicking?", HalvoType::label),
                 HStack(VAlign::center, 8,
                        {View(button("Hovering", HalvoButton::Kind::secondary(), HalvoButton::Size::small,
                                     [pick] { if (pick) pick(true); }, hover)),
                         View(button("Clicking", HalvoButton::Kind::secondary(), HalvoButton::Size::small,
                                     [pick] { if (pick) pick(false); }, !hover))})
                     .padding(EdgeInsets{0, 3, 0, 0})});
}

View TourSampleFile::body(Ctx&) const {
  const std::string file = url.string();
  // A function and not a view, because the row is needed twice, once in each candidate layout
  // below. It captures the path by value, since the drag callback runs later.
  auto row = [file] {
    return kitChip(HStack(VAlign::center, 7,
                          {glyphs::view(Glyph::doc, 9.8, Font::medium, 14).frame(14, 14).foregroundColor(Palette::ink).accessibilityHidden(true),
                           halvoType(Text("Halvo sample.txt"), HalvoType::chip).lineLimit(1).fixedSize()}),
                   ChipStyle{30, 11, 11, std::nullopt}, Palette::fill)
        .contentShape(Shape::capsule())
        .fixedSize()
        .onDragSource([file] {
          DropPayload p;
          // Encoded: the name's space would otherwise split or spoil the receiver's URI list.
          if (auto uri = platform::fileURLOfPath(file)) p.fileURLs.push_back(*uri);
          return p;
        })
        .accessibilityLabel("Halvo sample.txt");
  };
  auto show = [this] {
    return View(button("Show in Finder", HalvoButton::Kind::secondary(), HalvoButton::Size::small, reveal));
  };
  // The first candidate that fits the width is used: chip and button side by side, or else the
  // button under the chip.
  return ViewThatFits({HStack(VAlign::center, 8, {row(), Spacer(0), show()}), VStack(HAlign::leading, 8, {row(), show()})},
                      Axis::horizontal);
}

View TourAgentSample::body(Ctx&) const {
  // The literal "Deny" or "Allow" is what the callback receives, and the coach card passes it on
  // to the session. Changing either string changes more than a label.
  auto say = answer;
  AgentOrb orb;
  orb.agent = Palette::Agent::zeruzi;
  orb.size = 14;
  return VStack(HAlign::leading, 8,
                {HStack(VAlign::center, 7,
                        {View(orb).frame(14, 14).accessibilityHidden(true),
                         halvoType(Text("Zeruzi Code"), HalvoType::rowTitle).lineLimit(1).fixedSize(), Spacer(0),
                         halvoType(Text("A sample question"), HalvoType::captionFaint)
                             .lineLimit(1)
                             .fixedSize()}),
                 words("Run the tests before I commit?", HalvoType::label),
                 HStack(VAlign::center, 6,
                        {Spacer(0),
                         View(button("Deny", HalvoButton::Kind::secondary(), HalvoButton::Size::small,
                                     [say] { if (say) say("Deny"); })),
                         View(button("Allow", HalvoButton::Kind::primary(), HalvoButton::Size::small,
                                     [say] { if (say) say("Allow"); }))})})
      .accessibilityElement(AccessibilityChildren::contain);
}

namespace {
// Gives the settings subscription a home that lasts between builds; a local in the body would be
// dropped as soon as the body returned.
struct CoachSettingsWatch {
  platform::Subscription subscription;
};
}  // namespace

View TourCoachCard::body(Ctx& ctx) const {
  // Keeping the step's number and not just a flag matters when two steps are done in quick
  // succession: going from 0 to 1 is a change, so the timed task restarts and the second check
  // gets its full time.
  auto beat = ctx.state<int>("beat", -1);  // the step whose done moment shows, -1 none
  auto settingsTick = ctx.state("settingsTick", 0);
  ctx.object<CoachSettingsWatch>("settingsWatch", [&] {
    auto* w = new CoachSettingsWatch;
    // The signal may be absent, and then the card only follows the session. The counter's value
    // means nothing; raising it makes the body run again and read the opening setting afresh.
    if (settingsWillChange)
      w->subscription = settingsWillChange->connect([settingsTick] { settingsTick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)settingsTick.get();
  const bool reduce = ctx.env(env::reduceMotion);
  const auto& record = session->record();
  (void)session->revision();
  const bool live = session->isRunning() && session->startedThisRun() && record;
  // Everything below reads the record without checking it again, so this return has to stay ahead
  // of it. The empty view keeps the card's width.
  if (!live)
    return VStack(HAlign::leading, 0.0, {}).frame(kWidth, std::nullopt).accessibilityLabel("Tour");
  const TourStep step = record->step;
  const bool paused = session->paused();
  const bool hover = session->seams().opensOnHover();
  const DisplayKind kind = session->kind();
  const auto sample = session->sample();
  const bool lives = session->livesSample();
  auto tour = session;

  View stage;
  // The done moment comes first, even over a pause. The live sample shows only on the agent step
  // while not paused, so it cannot be answered during a pause; otherwise the scene shows, dimmed
  // and not playing when paused. The differing ids make each swap a new view, which lets the
  // opacity transition run.
  if (beat.get() >= 0) {
    stage = View(TourDoneBeat{}).id("beat");
  } else if (step == TourStep::agentCard && lives && !paused) {
    stage = View(TourStage{[tour] {
              return View(TourAgentSample{[tour](const std::string& a) { tour->answerSample(a); }}).padding(12);
            }}).id("sample");
  } else {
    stage = View(TourScene{step, hover, !paused}).opacity(paused ? 0.55 : 1.0).id(std::string(toString(step)));
  }
  // Every kind of stage gets the same height, so the rows beneath do not jump when it changes.
  stage = stage.transition(Transition::opacity()).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kStageHeight).maxHeight(kStageHeight));

  HalvoType titleType = textStyle(15, HalvoType::Weight::semibold, 1.25);
  titleType.tracking = -0.005;
  const HalvoType bodyType = HalvoType::body;
  // These rows already describe the new step while the stage may still show the check for the step
  // just finished.
  std::vector<View> rows{stage, View(TourCoachProgress{step, record}).padding(EdgeInsets{14, 0, 0, 0})};
  if (paused) {
    rows.push_back(VStack(HAlign::leading, 4,
                          {words("Paused", titleType),
                           words("An agent is asking. Answer it on the notch, and the tour carries on after.", bodyType)})
                       .padding(EdgeInsets{10, 0, 0, 0}));
  } else {
    rows.push_back(VStack(HAlign::leading, 4,
                          {words(std::string(coachTitle(step)), titleType),
                           words(coachBody(step, kind, hover, sample.has_value(), lives), bodyType)})
                       .padding(EdgeInsets{10, 0, 0, 0}));
    // The opening choice is offered only on a new Mac, and the sample file only if the session has
    // one; the step's text above is chosen by the same sample check.
    if (step == TourStep::openClose && session->isNewMac())
      rows.push_back(View(TourOpenChoice{hover, [tour](bool h) { tour->chooseOpening(h); }}).padding(EdgeInsets{12, 0, 0, 0}));
    else if (step == TourStep::shelfDrop && sample)
      rows.push_back(View(TourSampleFile{*sample, [tour] {
                       // The sample is looked up again at the press, because it may be gone since
                       // this row was built.
                       if (const auto& s = tour->sample()) tour->seams().revealSample(*s);
                     }}).padding(EdgeInsets{12, 0, 0, 0}));
  }
  std::vector<View> footer{View(LinkButton{"Skip tour", std::nullopt, [tour] { tour->leave("the coach card"); }})
                               .padding(EdgeInsets{0, -4, 0, 0}),
                           Spacer(8)};
  // A pause takes away the button that moves on, but leaving stays possible through both the link
  // and the close button.
  if (!paused) {
    footer.push_back(View(button(step == TourStep::agentCard ? "Finish" : "Next", HalvoButton::Kind::primary(),
                                 HalvoButton::Size::regular, [tour] { tour->next(); })));
  }
  rows.push_back(HStack(VAlign::center, 8, std::move(footer)).padding(EdgeInsets{16, 0, 0, 0}));

  IconButton close;
  close.glyph = Glyph::xmark;
  close.label = "Leave the tour";
  close.glyphSize = 13;
  close.weight = Font::semibold;
  close.ink = PaletteColor(Palette::inkSecondary);
  close.action = [tour] { tour->leave("the coach card"); };
  const auto shape = Shape::roundedRect(22);
  // With reduced motion both directions use the same short spring. Otherwise the check arrives
  // faster, at 0.3, than it leaves, at 0.46.
  const auto in = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  const auto out = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  const int liveStep = static_cast<int>(step);
  return VStack(HAlign::leading, 0.0, std::move(rows))
      .padding(18)
      .frame(FrameSpec{}.minWidth(kWidth).maxWidth(kWidth).alignment(Alignment::topLeading()))
      .background(ZStack({shape.fill(Palette::surface), shape.strokeBorder(Palette::fillSoft, 0.5)}))
      .overlay(View(close).padding(10), Alignment::topTrailing())
      .foregroundColor(Palette::ink)
      .onChange(liveStep, std::function<void(const int&, const int&)>([tour, beat, in](const int& old, const int&) mutable {
                  // The record is asked about the step just left, so its outcome must be written
                  // by the time the step changes. Going from step 0 to 1 with step 0 done sets the
                  // beat to 0; if step 0 was skipped, nothing shows.
                  const auto& r = tour->record();
                  if (old < 0 || !r || r->outcome(static_cast<TourStep>(old)) != TourOutcome::done) return;
                  withAnimation(in, [&] { beat.set(old); });
                }))
      .task(beat.get(), [beat, out](TaskScope& scope) mutable {
        // Clearing the beat changes the task's key as well, so the task runs once more with -1 and
        // stops here instead of waiting again.
        if (beat.get() < 0) return;
        // A beat replaced or a card gone cancels the scope, and its wait with it.
        scope.after(kBeatSeconds, [beat, out]() mutable { withAnimation(out, [&] { beat.set(-1); }); });
      })
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(std::string(coachTitle(step)));
}

}  // namespace halvo
