// The prompter strip drawn offscreen into $HALVO_ARTIFACT_DIR/assistant/: the script as it
// scrolls, its controls, the wheel and a drag that pause it, "Follow my voice", End, and
// the ask mode over the shared session, and its mic.
#include "features/assistant/screens/CovertStrip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "features/assistant/screens/ZeruziField.hpp"
#include "features/assistant/screens/tests/AssistantArtifacts.hpp"
#include "features/tests/SpeechFakes.hpp"
#include "kit/Glyph.hpp"
#include "kit/views/WrappingText.hpp"
#include "platform/Clock.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// A click on the speed slider at `fraction` of its width.
void clickSpeed(test::Harness& strip, double fraction) {
  const Rect bar = strip.get(test::byLabel("Speed")).frame();
  strip.tapAt({bar.minX() + fraction * bar.width(), bar.midY()});
}

TEST(CovertStrip, TheScriptScrollsUntilTheWheelPausesItAndEndCloses) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int hidden = 0;
  auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [&] { ++hidden; }});
  std::string script;
  for (int i = 1; i <= 40; ++i) script += "Line " + std::to_string(i) + " of what I want to say on this call.\n";
  presenter->present(script);
  test::Harness strip(View(CovertStrip{presenter, nullptr, nullptr}), {640, 260});
  strip.advance(0.1);
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-script.png")));
  EXPECT_GT(presenter->range(), 100) << "the script is taller than its area";
  EXPECT_TRUE(strip.exists(test::byText("Not hidden from screen shares")));
  // Play and End are icon buttons 12 points in from the strip's rounded ends, clear of the curve.
  const Rect play = strip.get(test::byId(ViewId("strip.play"))).frame(), end = strip.get(test::byId(ViewId("strip.end"))).frame();
  EXPECT_FALSE(strip.exists(test::byText("End")));
  EXPECT_NEAR(play.minX(), 12, 0.5);
  EXPECT_NEAR(640 - end.maxX(), 12, 0.5);
  EXPECT_NEAR(play.width(), 30, 0.5);
  // The rounded corner (radius 22) at the button's lower edge is still a few points away.
  const double below = 260 - play.maxY(), curve = below >= 22 ? 0 : 22 - std::sqrt(22 * 22 - (22 - below) * (22 - below));
  EXPECT_GE(play.minX() - curve, 5) << "the play button sits clear of the rounded corner";
  clickSpeed(strip, 0.8);
  const double speed = presenter->speed.peek();
  EXPECT_NEAR(speed, 0.8, 0.05) << "the slider sets the speed where it is clicked";
  const double before = presenter->scroll.peek();
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  EXPECT_NEAR((presenter->scroll.peek() - before) * presenter->range(), 2 * (10 + 110 * speed), 3);
  strip.advance(0.1);
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-scrolled.png")));
  strip.scroll(test::byTextContaining("Line 1 "), 0, 16);
  EXPECT_FALSE(presenter->running.peek()) << "the wheel pauses";
  EXPECT_TRUE(strip.exists(test::byLabel("Play")));
  // Over the control row the wheel still moves the script.
  const double atRow = presenter->scroll.peek();
  strip.scroll(test::byText("Not hidden from screen shares"), 0, -16);
  EXPECT_LT(presenter->scroll.peek(), atRow) << "a wheel over the control row moves the script back";
  strip.tap(test::byLabel("End (not hidden from screen shares)"));
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(presenter->isPresenting.peek());
}

TEST(CovertStrip, ADragScrubsThroughTheScriptHeldBetweenItsEnds) {
  struct Case {
    double start, dy, range, scroll;
  };
  for (const auto& c : {Case{0.5, -100, 400, 0.75}, Case{0.5, 100, 400, 0.25}, Case{0.1, 1000, 400, 0},
                        Case{0.9, -1000, 400, 1}, Case{0.5, -0.5, 0, 1}})
    EXPECT_DOUBLE_EQ(scrubbedScroll(c.start, c.dy, c.range), c.scroll) << c.start << " " << c.dy << " " << c.range;

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [] {}});
  std::string script;
  for (int i = 1; i <= 40; ++i) script += "Line " + std::to_string(i) + " of the talk.\n";
  presenter->present(script);
  test::Harness strip(View(CovertStrip{presenter, nullptr, nullptr}), {640, 260});
  strip.advance(0.1);
  strip.drag(test::byId(ViewId("strip-script")), 0, -2, 2);
  EXPECT_TRUE(presenter->running.peek()) << "a drag under four points does nothing";
  const double at = presenter->scroll.peek();
  strip.drag(test::byId(ViewId("strip-script")), 0, -60);
  EXPECT_FALSE(presenter->running.peek()) << "a drag pauses";
  EXPECT_GT(presenter->scroll.peek(), at) << "dragging up moves forward";
  strip.advance(1);
  EXPECT_FALSE(presenter->running.peek()) << "letting go does not start it again";
}

// The script's height is the one its lines take as drawn, whatever their letters: wide
// ones wrap sooner, CJK ones are three bytes each. Scrolled to the end, the script has
// risen by exactly its range, and its last lines show.
TEST(CovertStrip, TheScriptsHeightIsMeasuredSoTheEndScrollsIntoView) {
  std::string japanese;
  for (int i = 0; i < 312; ++i) japanese += "\u3042";
  std::string ascii;
  for (int i = 1; i <= 40; ++i) ascii += "Line " + std::to_string(i) + " of the talk.\n";
  const struct {
    const char* name;
    std::string script;
  } cases[] = {{"312 Japanese characters", japanese}, {"160 W", std::string(160, 'W')}, {"40 short lines", ascii}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [] {}});
    presenter->present(c.script);
    test::Harness strip(View(CovertStrip{presenter, nullptr, nullptr}), {640, 260});
    strip.advance(0.1);
    const Rect text = strip.get(test::byText(c.script)).frame();
    // The block is the text with its line spacing: at most a line's leading more.
    EXPECT_GE(presenter->contentHeight, text.height() - 0.5) << "the height is not the one drawn";
    EXPECT_LE(presenter->contentHeight, text.height() + CovertStrip::kScriptType * 0.35) << "the height is not the one drawn";
    EXPECT_GT(presenter->range(), 1) << "a script taller than its area cannot scroll";
    presenter->running.set(false);
    presenter->scroll.set(1);
    strip.advance(0.1);
    const Rect area = strip.get(test::byId(ViewId("strip-script"))).frame();
    const Rect end = strip.get(test::byText(c.script)).frame();
    // At the end the block has risen by all of its range: its foot stands where a
    // block exactly as tall as the area would stand at the start.
    EXPECT_NEAR(end.maxY() + (presenter->contentHeight - text.height()), area.minY() + 1.35 * area.height(),
                CovertStrip::kScriptType * 0.35)
        << "the script scrolled past its end or stops short of it";
    int lit = 0;
    for (double y = area.minY(); y < area.maxY(); y += 2)
      for (double x = 40; x < 600; x += 2) lit += strip.pixel(x, y).r > 0.5;
    EXPECT_GT(lit, 50) << "the strip is blank at the end";
  }
}

// The speed control's stopwatch and the follow chip's mic sit in 12-point boxes, drawn at
// 0.7 of the box (times the glyph's optical factor), not filling it.
TEST(CovertStrip, TheControlsGlyphsAreDrawnAtSevenTenthsOfTheirBoxes) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [] {}});
  presenter->present("A short script.");
  test::Harness strip(View(CovertStrip{presenter, nullptr, nullptr}), {640, 260});
  strip.advance(0.1);
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-controls.png")));
  struct Case {
    const char* name;
    Glyph glyph;
    double boxLeft, boxMidY;
  };
  const Rect speed = strip.get(test::byId(ViewId("strip.speed"))).frame();
  const Rect follow = strip.get(test::byId(ViewId("strip-follow"))).frame();
  const Case cases[] = {
      {"stopwatch", Glyph::timer, speed.minX(), speed.midY()},
      {"mic", Glyph::mic, follow.minX() + 11, follow.midY()},
  };
  for (const auto& c : cases) {
    // The inked rows and columns of the box and a little round it, over the chip's ground.
    const Color ground = strip.pixel(c.boxLeft - 1.5, c.boxMidY - 8);
    double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
    for (double y = c.boxMidY - 9; y < c.boxMidY + 9; y += 0.5)
      for (double x = c.boxLeft - 1; x < c.boxLeft + 13; x += 0.5)
        if (strip.pixel(x, y).r > ground.r + 0.12) {
          top = std::min(top, y), bottom = std::max(bottom, y + 0.5);
          left = std::min(left, x), right = std::max(right, x + 0.5);
        }
    const double drawn = 0.7 * 12 * glyphs::sizeFactor(c.glyph);
    ASSERT_LT(top, bottom) << c.name << " is not drawn";
    EXPECT_LE(std::max(bottom - top, right - left), drawn + 0.5) << c.name;
    EXPECT_GE(std::max(bottom - top, right - left), drawn - 3) << c.name;
  }
}

TEST(CovertStrip, FollowMyVoiceDimsAndLocksTheSpeedButPlayStillToggles) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [] {}});
  presenter->present("");
  test::Harness strip(View(CovertStrip{presenter, nullptr, nullptr}), {640, 260});
  strip.advance(0.1);
  EXPECT_TRUE(strip.exists(test::byText("Nothing to read."))) << "an empty script";
  EXPECT_EQ(strip.get(test::byId(ViewId("strip-follow"))).helpText(), "The script scrolls to where you are speaking");
  // The speed's help is the slider's own, not the row's that holds the stopwatch too.
  EXPECT_EQ(strip.get(test::byLabel("Speed")).helpText(), "How fast the script scrolls");
  EXPECT_EQ(strip.get(test::byId(ViewId("strip.speed"))).helpText(), "");
  // The script's lines are centred: a short one leaves the left of the strip empty.
  const auto brightest = [&](double from, double to) {
    const Rect line = strip.get(test::byText("Nothing to read.")).frame();
    double most = 0;
    for (double x = from; x < to; x += 1) most = std::max(most, strip.pixel(x, line.minY() + 14).r);
    return most;
  };
  EXPECT_LT(brightest(28, 200), 0.3) << "the line starts at the left";
  EXPECT_GT(brightest(250, 390), 0.6) << "no line at the centre";
  const double lit = strip.get(test::byLabel("Speed")).opacity();
  EXPECT_FALSE(strip.get(test::byId(ViewId("strip-follow"))).traits() & AccessibilityTrait::selected);
  strip.tap(test::byId(ViewId("strip-follow")));
  strip.advance(0.2);
  EXPECT_TRUE(presenter->voiceFollow.peek());
  EXPECT_TRUE(strip.get(test::byId(ViewId("strip-follow"))).traits() & AccessibilityTrait::selected) << "following is selected";
  EXPECT_NEAR(strip.get(test::byLabel("Speed")).opacity(), 0.35, 1e-6) << "the speed control is dimmed";
  clickSpeed(strip, 0.9);
  EXPECT_DOUBLE_EQ(presenter->speed.peek(), 0.5) << "the speed does not react while following";
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-following.png")));
  strip.tap(test::byLabel("Pause"));
  EXPECT_FALSE(presenter->running.peek());
  strip.tap(test::byId(ViewId("strip-follow")));
  strip.advance(0.2);
  EXPECT_FALSE(presenter->voiceFollow.peek());
  EXPECT_NEAR(strip.get(test::byLabel("Speed")).opacity(), lit, 1e-6);
}

struct AskWorld {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int hidden = 0;
  std::shared_ptr<PrompterPresenter> presenter =
      std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [this] { ++hidden; }});
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::vector<ZeruziAsk> asks;
  ZeruziReply reply;
  AskWorld() {
    copilot->zeruziAvailable.set(true);
    session->copilot = copilot;
    session->engine = [this](ZeruziAsk a, ZeruziReply r) -> std::function<void()> {
      asks.push_back(std::move(a));
      reply = std::move(r);
      return [] {};
    };
    presenter->presentAsk();
  }
};

// Whether the question line is drawn in the strip's peach (255, 176, 140) rather than a grey
// ink: its reddest pixel is well redder than it is blue.
bool inQuestionInk(test::Harness& strip, const std::string& question) {
  const Rect line = strip.get(test::byText(question)).frame();
  double reddest = -1;
  for (double y = line.minY(); y < line.maxY(); y += 0.5)
    for (double x = line.minX(); x < line.maxX(); x += 0.5) {
      const Color c = strip.pixel(x, y);
      reddest = std::max(reddest, c.r - c.b);
    }
  return reddest > 0.3;
}

TEST(CovertStrip, TheAskStripSendsOnReturnAndShowsTheAnswerOfTheSharedSession) {
  AskWorld w;
  {
    test::Harness strip(View(CovertStrip{w.presenter, w.session, nullptr}), {640, 360});
    strip.advance(0.2);
    EXPECT_EQ(w.session->watchers, 1) << "the strip watches while shown";
    EXPECT_TRUE(strip.exists(test::byText("Type a question below, or turn on the mic and just talk. Zeruzi answers here.")));
    EXPECT_TRUE(strip.exists(test::byText("Not hidden from screen shares")));
    EXPECT_FALSE(strip.exists(test::byId(ViewId("strip-files"))));
    strip.advance(1);  // the invite's entrance
    ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-ask-invite.png")));
    strip.type("   ");
    strip.key(Key::returnKey);
    EXPECT_TRUE(w.asks.empty()) << "blanks ask nothing";
    strip.type("what is on the slide?");
    strip.key(Key::returnKey);
    ASSERT_EQ(w.asks.size(), 1u);
    strip.advance(0.2);
    EXPECT_TRUE(strip.exists(test::byText("Zeruzi is thinking")));
    strip.advance(1);  // the thinking face's entrance
    EXPECT_TRUE(inQuestionInk(strip, "what is on the slide?")) << "the question line while thinking";
    ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-ask-thinking.png")));
    strip.key(Key::returnKey);
    EXPECT_EQ(w.asks.size(), 1u) << "nothing more while it runs";
    w.reply.chunk("The slide shows the third-quarter numbers.");
    w.reply.end(std::nullopt);
    strip.advance(0.2);
    EXPECT_TRUE(strip.exists(test::byText("The slide shows the third-quarter numbers.")));
    EXPECT_TRUE(strip.exists(test::byTextContaining("what is on the slide?"))) << "the question line";
    strip.advance(1);  // the answer's entrance
    EXPECT_TRUE(inQuestionInk(strip, "what is on the slide?")) << "the question line over the answer";
    ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-ask-answer.png")));
    // Files handed to the assistant show as a count in the header, and change the invite.
    w.copilot->addContexts({{"1", "deck.pdf", "t", false}}, {}, "test");
    w.session->lastQuestion.set("");
    w.session->answer.set("");
    strip.advance(0.2);
    EXPECT_EQ(w.session->watchers, 1) << "one watch however often it draws";
    EXPECT_TRUE(strip.exists(test::byText("\u00b7 1 file")));
    EXPECT_TRUE(strip.exists(test::byText("Ask about your files below, typed or by voice.")));
    strip.tap(test::byId(ViewId("strip-close")));
    EXPECT_EQ(w.hidden, 1);
    EXPECT_FALSE(w.presenter->isPresenting.peek());
  }
  EXPECT_EQ(w.session->watchers, 0);
  EXPECT_EQ(CovertStrip::fileCount(4), "\u00b7 4 files");
  EXPECT_EQ(CovertStrip::fileCount(0), "");
}

// The field wraps at the width the row leaves it beside the mic and the send button, so a
// question just longer than that width gets its second line.
TEST(CovertStrip, TheAskFieldGrowsAtTheWidthItHasBesideItsButtons) {
  AskWorld w;
  test::Harness strip(View(CovertStrip{w.presenter, w.session, nullptr}), {640, 360});
  strip.advance(0.2);
  const Rect field = strip.get(test::byId(ViewId("strip-field"))).frame();
  const Rect send = strip.get(test::byId(ViewId("strip-send"))).frame();
  EXPECT_NEAR(send.minX() - field.maxX(), 8 + 30 + 8, 1) << "the field runs up to the mic and the send button";
  const double inside = field.width() - 2 * ZeruziField::kSideInset;
  // The shortest run of words that no longer fits on one line.
  std::string question = "a";
  while (TextLines::lineTexts(question, ZeruziField::style(), inside).size() < 2) question += " a";
  w.session->input.set(question);
  strip.advance(0.2);
  EXPECT_NEAR(strip.get(test::byId(ViewId("strip-field"))).frame().height(), ZeruziField::heightFor(question, inside), 0.5)
      << "the second line shows";
  EXPECT_GT(ZeruziField::heightFor(question, inside), ZeruziField::heightFor("a", inside));
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-ask-field-2-lines.png")));
}

TEST(CovertStrip, TheAskStripsMicListensAndClosingTheStripTurnsItOff) {
  AskWorld w;
  speechtest::SpeechDesk speech;
  auto m = std::make_unique<speechtest::SilentMicrophone>();
  auto* mic = m.get();
  w.session->dictation = std::make_shared<SpeechDictation>(w.loop, speech.inputs(), std::move(m));
  test::Harness strip(View(CovertStrip{w.presenter, w.session, nullptr}), {640, 360});
  strip.advance(0.2);
  strip.tap(test::byId(ViewId("mic")));
  w.loop.runUntilIdle();
  strip.advance(0.2);
  ASSERT_TRUE(mic->running);
  EXPECT_TRUE(strip.exists(test::byText("Just talk. Zeruzi answers each question it hears, here.")));
  EXPECT_TRUE(strip.exists(test::byText("listening")));
  {
    // The badge sits at the trailing end, beside the share note, not after the title.
    const Rect badge = strip.get(test::byId(ViewId("listening"))).frame();
    const Rect share = strip.get(test::byText("Not hidden from screen shares")).frame();
    EXPECT_GT(badge.minX(), 320.0);
    EXPECT_LT(badge.maxX(), share.minX());
  }
  EXPECT_TRUE(strip.exists(test::byText("Listening. Ask anything.")));
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-ask-listening.png")));
  speech.recognizer->hear("what is on the next slide?");
  w.loop.runUntilIdle();
  ASSERT_EQ(w.asks.size(), 1u);
  EXPECT_EQ(w.asks[0].prompt, "what is on the next slide?");
  strip.tap(test::byId(ViewId("strip-close")));
  EXPECT_FALSE(w.session->voiceMode.peek()) << "closing the strip turns the mic off too";
  EXPECT_FALSE(mic->running);
  EXPECT_FALSE(w.presenter->isPresenting.peek());
}

}  // namespace
}  // namespace halvo
