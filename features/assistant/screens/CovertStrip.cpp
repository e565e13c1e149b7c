/*
 * Draws the prompter strip as one of two faces, chosen from the presenter's mode each time the
 * body is built. The script face lays out the text, writes the measured heights back to the
 * presenter, and turns drags, wheel turns and buttons into changes of its scroll, speed and
 * running state. The ask face asks zeruzireading which stage the session is at, draws that stage
 * between a header and an input row, and sends questions back to the session. Handlers reach the
 * presenter and session through weak pointers and do nothing once these are gone.
 */
#include "features/assistant/screens/CovertStrip.hpp"

#include <algorithm>
#include <cmath>

#include "features/assistant/SpeechFollower.hpp"
#include "features/assistant/screens/ZeruziField.hpp"
#include "features/assistant/screens/ZeruziViews.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Scrubber.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/FocusIn.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {


View hairline() { return View(Palette::fillSoft).frame(FrameSpec{}.maxWidth(infinity).minHeight(1).maxHeight(1)); }

// The chip's help, with the follower's language note when it hears another language.
std::string followHelp(const PrompterPresenter& presenter) {
  // Builds a plain sentence first and adds the note after a full stop, so the help still reads
  // well when there is no follower, no language choice or no note.
  std::string help = "The script scrolls to where you are speaking";
  // The language note only while following: off, nothing listens.
  if (presenter.follower && presenter.voiceFollow.peek())
    if (const auto& choice = presenter.follower->language.get())
      if (auto note = choice->note(DictationLanguage::Listener::followMyVoice)) {
        help += ". ";
        help += *note;
      }
  return help;
}

View scriptFace(const std::shared_ptr<PrompterPresenter>& presenter, Ctx& ctx) {
  // The handlers below are kept by the views, and a shared pointer in them would keep the
  // presenter alive as long as the views.
  std::weak_ptr<PrompterPresenter> weak = presenter;
  const bool following = presenter->voiceFollow.get();
  const HalvoType small = HalvoType::tag;
  // Read once per build and copied into the layout closure, so the text is placed with this value
  // until the face is built again.
  const double at = presenter->scroll.get();
  // Where the scroll stood when the current drag began.
  auto scrubStart = ctx.state<std::optional<double>>("scrubStart", std::nullopt);
  // Places the text by moving the whole block: its top starts 35% down the strip and rises by
  // scroll times range. With a height of 200 and a range of 1000, scroll 0 puts it at 70 and
  // scroll 0.5 at 70 - 500 = -430.
  View script = GeometryReader([weak, at](const GeometryProxy& g) -> View {
    auto p = weak.lock();
    if (!p) return EmptyView();
    // Stored during layout because the drag handler needs it, with contentHeight, to turn points
    // into a share of the script.
    p->viewportHeight = g.size.height;
    HalvoType big = textStyle(CovertStrip::kScriptType, HalvoType::Weight::medium, 1.35);
    // fixedSize(false, true) lets the text grow to its full height instead of the strip's, so the
    // height measured below is the whole script's and not just the visible part.
    return halvoType(Text(p->script.empty() ? "Nothing to read." : p->script), big)
        .foregroundColor(Palette::ink)
        .multilineTextAlignment(TextAlignment::center)
        .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::top()))
        .fixedSize(false, true)
        .padding(Edge::horizontal, 28)
        // The block's own laid-out height: any script, wide or narrow letters, wraps as drawn.
        .onFrame([weak](Rect block) {
          if (auto held = weak.lock(); held && held->contentHeight != block.height()) held->contentHeight = block.height();
        })
        .offset(0, 0.35 * g.size.height - at * p->range())
        .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .clipped();
  });
  DragGesture drag;
  drag.minimumDistance = CovertStrip::kDragStart;
  drag.simultaneous = true;
  drag.onChanged = [weak, scrubStart](const DragValue& v) {
    auto p = weak.lock();
    if (!p) return;
    // An empty scrubStart marks the first change of a drag. Only then is the scroll saved and the
    // automatic scrolling paused, so the two do not pull against each other.
    if (!scrubStart.get()) {
      scrubStart.set(p->scroll.peek());
      p->pauseScrolling();
    }
    // The translation is the total since the drag began, so it is applied to the saved start.
    // Applying it to the current scroll would add the same distance again on every event.
    p->scroll.set(scrubbedScroll(*scrubStart.get(), v.translation.height, p->contentHeight - p->viewportHeight));
  };
  // Forgetting the start makes the next drag save a new one and pause again. Nothing here sets the
  // script running again, so it stays paused until the user presses play.
  drag.onEnded = [scrubStart](const DragValue&) { scrubStart.set(std::nullopt); };
  View area = View(script)
                  .contentShape(Shape::rect())
                  .onDrag(drag)
                  .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity))
                  .clipped()
                  .id(ViewId("strip-script"));

  // Serves both the moving and the released slider, so the speed changes during the drag and not
  // just at its end.
  const auto setSpeed = [weak](double f) {
    if (auto p = weak.lock()) p->speed.set(std::clamp(f, 0.0, 1.0));
  };
  Scrubber slider;
  slider.fraction = presenter->speed.get();
  slider.onScrub = setSpeed;
  slider.onCommit = setSpeed;
  std::vector<View> speed{glyphs::box(Glyph::timer, 12, Font::medium).foregroundColor(Color(Palette::inkSecondary)),
                          View(slider).frame(110, std::nullopt).accessibilityLabel("Speed").help("How fast the script scrolls")};
  // While the script follows the voice, the speed slider is dimmed and takes no input.
  View speedControl = HStack(VAlign::center, 8, std::move(speed))
                          .opacity(following ? 0.35 : 1)
                          .disabled(following)
                          .id(ViewId("strip.speed"));
  View follow = Button(kitChip(HStack(VAlign::center, 6,
                                      {glyphs::box(Glyph::mic, 12, Font::medium),
                                       halvoType(Text("Follow my voice"), zeruzilook::chip())})
                                   .foregroundColor(following ? kZeruziAccentInk : Palette::inkSecondary),
                               zeruzilook::pillChip, following ? kZeruziAccentWash : Palette::hairline)
                           .contentShape(Shape::capsule()),
                       [weak] {
                         // Flips the value held at the moment of the press, not the one captured
                         // when the chip was drawn, which may be out of date by then.
                         if (auto p = weak.lock()) p->setVoiceFollow(!p->voiceFollow.peek());
                       })
                    .buttonStyle(PressStyle{0.95})
                    .help(followHelp(*presenter))
                    .fixedSize()
                    .id(ViewId("strip-follow"))
                    .accessibilityAddTraits(following ? AccessibilityTrait::button | AccessibilityTrait::selected
                                                      : AccessibilityTrait::button);
  const bool running = presenter->running.get();
  IconButton play;
  // The button shows what a press will do, not the present state: pause while running, play while
  // stopped.
  play.glyph = running ? Glyph::pause : Glyph::play;
  play.label = running ? "Pause" : "Play";
  play.glyphSize = 14;
  play.weight = Font::medium;
  play.ink = Palette::ink;
  play.action = [weak] {
    if (auto p = weak.lock()) p->toggleRunning();
  };
  // The strip is not hidden from screen shares here: its label says so instead of the reverse.
  IconButton end;
  end.glyph = Glyph::xmark;
  end.label = "End (not hidden from screen shares)";
  end.glyphSize = 13;
  end.weight = Font::medium;
  end.ink = Palette::inkSecondary;
  end.action = [weak] {
    if (auto p = weak.lock()) p->dismiss(true);
  };
  std::vector<View> bar{View(play).id(ViewId("strip.play")),
                        speedControl,
                        follow,
                        Spacer(6),
                        halvoType(Text("Not hidden from screen shares"), small).foregroundColor(Palette::inkTertiary).fixedSize(),
                        View(end).id(ViewId("strip.end"))};
  // The wheel moves the script anywhere over the strip, its control row too.
  return VStack(HAlign::center, 0,
                {area, hairline(), HStack(VAlign::center, 12, std::move(bar)).padding(Edge::horizontal, 12).frame(std::nullopt, 44)})
      .contentShape(Shape::rect())
      .onScrollWheel([weak](const ScrollEvent& e) {
        // The sign is turned because a positive dy moves the script back. A line-based dy of 32 is
        // passed on as -2 notches, while a precise dy of 32 goes through as -32 points.
        auto p = weak.lock();
        if (!p) return false;
        // A notch is 16 points here; the presenter counts line-based wheels in notches.
        p->wheel(e.precise ? -e.dy : -e.dy / 16, e.precise);
        return true;
      });
}

// Counts the ask face as one of the session's watchers for as long as it is mounted; its
// window may go without the views hearing of it, so the count goes with the face itself.
struct SessionWatch {
  // Weak, so a mounted face does not keep the session alive. If the session goes first there is no
  // count left to lower.
  std::weak_ptr<ZeruziSession> session;
  // The count rises here and falls once in the destructor. ListeningActivityProvider posts its
  // done activity only when the session has no watchers, so a missed unwatch would keep that
  // activity from showing again.
  explicit SessionWatch(const std::shared_ptr<ZeruziSession>& s) : session(s) {
    if (s) s->watch();
  }
  ~SessionWatch() {
    if (auto s = session.lock()) s->unwatch();
  }
  // A copy would be destroyed too and lower the count twice for a single watch().
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;
};

// Stacks a fixed header, a scrolling reading area and a footer with the field. The watch is taken
// before anything is drawn and kept in ctx under its own key, so rebuilding the face does not
// count it twice.
View askFace(const std::shared_ptr<PrompterPresenter>& presenter, const std::shared_ptr<ZeruziSession>& session,
             const std::shared_ptr<QuickNotesStore>& notes, Ctx& ctx) {
  (void)ctx.object<SessionWatch>("watch", [&] { return new SessionWatch(session); });
  std::weak_ptr<PrompterPresenter> weakPresenter = presenter;
  std::weak_ptr<ZeruziSession> weak = session;
  const auto meta = textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary);
  // A session without a copilot counts as having no files, which hides the count in the header and
  // picks the general invite.
  const std::size_t files = session && session->copilot ? session->copilot->contexts.get().size() : 0;
  std::vector<View> header;
  AgentOrb orb;
  orb.size = 16;
  header.push_back(View(orb));
  header.push_back(halvoType(Text("Zeruzi"), HalvoType::rowTitle));
  if (files) header.push_back(halvoType(Text(CovertStrip::fileCount(files)), meta).id(ViewId("strip-files")));
  header.push_back(Spacer(0));
  if (session && session->voiceMode.get())
    header.push_back(zeruziListeningBadge(session->dictation && zeruzireading::micHot(session->dictation->state.get())));
  // X11 has no way to keep a window out of a screen share: the strip says so.
  header.push_back(HStack(VAlign::center, 5,
                          {glyphs::view(Glyph::eyeSlash, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(true),
                           halvoType(Text("Not hidden from screen shares"), meta)})
                       .foregroundColor(Palette::inkTertiary));
  // Closing always leaves the mic off, before the strip goes.
  header.push_back(zeruziIconButton(Glyph::xmark, "Close the strip (the mic too)", 12, Palette::inkSecondary,
                                    [weakPresenter, weak] {
                                      if (auto s = weak.lock()) s->setVoiceMode(false);
                                      if (auto p = weakPresenter.lock()) p->dismiss(false);
                                    })
                       .id(ViewId("strip-close")));
  View top = HStack(VAlign::center, 8, std::move(header))
                 .padding(EdgeInsets{0, 16, 0, 6})
                 .frame(FrameSpec{}.maxWidth(infinity).minHeight(36).maxHeight(36));
  // Everything below uses session without checking it, so this return must stay ahead of it.
  if (!session) return VStack(HAlign::center, 0, {top, hairline(), Spacer(0)});

  const auto question = session->lastQuestion.get();
  // The strip's question line is peach, thinking or answered, unlike the notch's grey one.
  const HalvoType questionStyle = textStyle(12.5, HalvoType::Weight::semibold, 1.3, 0, kZeruziAccentInk);
  View reading;
  // Worked out once, so the content, its entrance, its identity and the animation all go by the
  // same stage even if the session changes meanwhile.
  const auto showing = zeruzireading::showing(*session);
  switch (showing) {
    case zeruzireading::Showing::invite:
      reading = halvoType(Text(CovertStrip::askInvite(files, session->voiceMode.get())), HalvoType::notice)
                    .fixedSize(false, true)
                    .id(ViewId("strip-invite"));
      break;
    case zeruzireading::Showing::thinking:
      reading = zeruziThinking(question, questionStyle);
      break;
    case zeruzireading::Showing::answer: {
      std::vector<View> parts;
      if (!question.empty())
        parts.push_back(halvoType(Text(question).lineLimit(2), questionStyle));
      // The answer sits in a read-only editor so that it can be selected and copied. The constant
      // binding gives edits nowhere to go.
      TextFieldOptions selectable;
      selectable.readOnly = true;
      parts.push_back(halvoType(TextEditor(Binding<std::string>::constant(session->answer.get()), nullptr, selectable),
                                textStyle(18, HalvoType::Weight::regular, 1.4))
                          .foregroundColor(Palette::ink)
                          .fixedSize(false, true)
                          .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()))
                          .id(ViewId("strip-answer")));
      reading = VStack(HAlign::leading, 8, std::move(parts));
      break;
    }
    case zeruzireading::Showing::failed:
      reading = View(ZeruziFailure{question, session->errorText.get().value_or("")});
      break;
    case zeruzireading::Showing::plan:
      // Only a plain pointer to the notes is passed on. The shared pointer that keeps them alive
      // is held by CovertAskFace, and it may be null.
      reading = zeruziPlan(session, CovertStrip::kAskPlanRows, FocusIn::Change::first, 0, nullptr, notes.get());
      break;
    case zeruzireading::Showing::results:
      reading = zeruziResults(session->actionResults.get().value_or(std::vector<CopilotActionResult>{}),
                              FocusIn::Change::first, 0, [weak] {
        if (auto s = weak.lock()) {
          // Dismissing clears the results together with the typed text, so the face leaves the
          // results stage and the field starts empty.
          s->actionResults.set(std::nullopt);
          s->input.set("");
        }
      });
      break;
  }
  const bool reduce = ctx.env(env::reduceMotion);
  // The invite, thinking, answer and failure make their entrance; the plan and results
  // stagger their own blocks. A replaced view leaves focusing out.
  if (showing == zeruzireading::Showing::invite || showing == zeruzireading::Showing::thinking ||
      showing == zeruzireading::Showing::answer || showing == zeruzireading::Showing::failed)
    reading = focusIn(reading, 0.0);
  // The stage is part of the id, so a new stage is a new view and the old one plays its leaving
  // transition. Updates within a stage, such as a growing answer, keep the same view.
  reading = reading.padding(EdgeInsets{12, 16, 12, 16})
                .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::topLeading()))
                .id(ViewId("strip-showing-" + std::to_string(static_cast<int>(showing))))
                .transition(zeruziLeavesFocusingOut(reduce, Transition::identity()));
  // The animation is tied to the stage number, so changes of stage are animated and text arriving
  // within a stage is not. Reduced motion gets a shorter spring without bounce.
  View area = ScrollView(ZStack({reading}).frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::topLeading())), Axis::vertical)
                  .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity))
                  .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), static_cast<int>(showing));

  const auto send = [weak] {
    auto s = weak.lock();
    // Checked again at the moment of sending, since the field's submit does not pass through the
    // send button and its enabled state. An empty or busy session must be stopped here.
    if (s && zeruzireading::canSend(s->input.peek(), s->running.peek())) s->ask(s->input.peek(), false);
  };
  ZeruziField field;
  field.text = Binding<std::string>([weak] { auto s = weak.lock(); return s ? s->input.get() : std::string(); },
                                    [weak](std::string v) {
                                      if (auto s = weak.lock()) s->input.set(std::move(v));
                                    });
  field.placeholder = session->voiceMode.get() ? "Listening. Ask anything." : "Type it or say it";
  // Made legible on the dark strip before it is faded to a ring.
  field.ring = Palette::legibleTint(kZeruziAccent).opacity(0.5);
  field.focusOnAppear = true;
  field.onSubmit = send;
  std::vector<View> foot;
  if (auto note = zeruzireading::languageNote(*session))
    foot.push_back(halvoType(Text(*note), HalvoType::caption)
                       .fixedSize(false, true)
                       .id(ViewId("strip-language-note")));
  // Aligned at the bottom, so the two buttons stay level with the field's lower edge when it is
  // the tallest of the three. Their own bottom padding then centres them against a single line.
  View fieldRow = HStack(VAlign::bottom, 8,
                       {View(field).id(ViewId("strip-field")),
                        zeruziMicButton(session->voiceMode.get(),
                                        [weak] {
                                          if (auto s = weak.lock()) s->setVoiceMode(!s->voiceMode.peek());
                                        })
                            .padding(Edge::bottom, 6),
                        zeruziSendButton(session->running.get(),
                                         zeruzireading::canSend(session->input.get(), session->running.get()), true, send,
                                         [weak] {
                                           if (auto s = weak.lock()) s->stop();
                                         })
                            .padding(Edge::bottom, 8)
                            .id(ViewId("strip-send"))});
  foot.push_back(std::move(fieldRow));
  View footer = VStack(HAlign::leading, 8, std::move(foot)).padding(EdgeInsets{10, 12, 10, 12});
  return VStack(HAlign::center, 0, {top, hairline(), area, hairline(), footer});
}

// Its own view, so that its watch goes when the strip turns to a script.
struct CovertAskFace {
  std::shared_ptr<PrompterPresenter> presenter;
  std::shared_ptr<ZeruziSession> session;
  std::shared_ptr<QuickNotesStore> notes;
  View body(Ctx& ctx) const { return askFace(presenter, session, notes, ctx); }
};

}  // namespace

// With start 0.5 and range 1000, a drag of 100 points up gives 0.6, and one of 600 down gives
// -0.1, held at 0. The floor of 1 avoids dividing by zero or turning the direction round when the
// script is shorter than the strip.
double scrubbedScroll(double start, double dy, double range) {
  return std::clamp(start - dy / std::max(range, 1.0), 0.0, 1.0);
}

std::string CovertStrip::fileCount(std::size_t count) {
  if (count == 0) return "";
  return count == 1 ? "\u00b7 1 file" : "\u00b7 " + std::to_string(count) + " files";
}

// Voice mode is tested first, so its invite wins even when there are files.
std::string CovertStrip::askInvite(std::size_t files, bool voiceMode) {
  // No promise of hiding: nothing keeps the strip out of a screen share here.
  if (voiceMode) return "Just talk. Zeruzi answers each question it hears, here.";
  if (files) return "Ask about your files below, typed or by voice.";
  return "Type a question below, or turn on the mic and just talk. Zeruzi answers here.";
}

View CovertStrip::body(Ctx& ctx) const {
  if (!presenter) return EmptyView();
  const bool ask = presenter->mode.get() == PrompterPresenter::Mode::ask;
  const Shape frame = Shape::roundedRect(kCornerRadius);
  // The ask face is a view of its own with its own Ctx, while the script face is built straight
  // into this one, so the script's scrubStart is kept with the strip itself.
  return (ask ? View(CovertAskFace{presenter, session, notes}) : scriptFace(presenter, ctx))
      .foregroundColor(Palette::ink)
      .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .background(frame.fill(Palette::black))
      .overlay(frame.strokeBorder(Palette::fillSoft, 1))
      .clipShape(frame);
}

}  // namespace halvo
