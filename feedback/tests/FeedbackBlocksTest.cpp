// The feedback section's blocks over a model on a scripted service: what each state
// shows and does, with a picture of each under artifacts/feedback/ and probes on the
// colours that carry meaning (the placeholders' green, the orange count, the dots).
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>

#include "feedback/FeedbackBlocks.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/style/LookStyle.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"
#include "ui/Harness.hpp"
#include "ui/Text.hpp"
#include "ui/Shape.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ui;
using namespace ui::test;

void picture(Harness& h, const std::string& name) {
  const fs::path folder = halvo::platform::testing::artifactFolder("feedback");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

View onWindow(View v) {
  return v.padding(22)
      .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
      .background(Shape::rect().fill(Color::rgb255(30, 30, 32)));
}

bool near(Color c, int r, int g, int b, int tolerance = 14) {
  return std::abs(c.r * 255 - r) <= tolerance && std::abs(c.g * 255 - g) <= tolerance && std::abs(c.b * 255 - b) <= tolerance;
}

// How much of a node's box is drawn near a colour.
int pixelsIn(Harness& h, const Rect& f, int r, int g, int b, int tolerance = 14) {
  int hits = 0;
  for (double y = f.origin.y; y < f.origin.y + f.size.height; y += 1)
    for (double x = f.origin.x; x < f.origin.x + f.size.width; x += 1)
      if (near(h.pixel(x, y), r, g, b, tolerance)) ++hits;
  return hits;
}

int pixelsNear(Harness& h, const NodeRef& n, int r, int g, int b, int tolerance = 14) {
  return pixelsIn(h, n.frame(), r, g, b, tolerance);
}

class FeedbackBlocksTest : public ::testing::Test {
 protected:
  fs::path folder = fs::path(::testing::TempDir()) / ("feedback-blocks-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ManualClock clock{platform::Clock::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 3)) + 14h};
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  std::vector<std::string> lines;
  FeedbackStore store{folder, clock, [this](const std::string& l) { lines.push_back(l); }};
  std::shared_ptr<platform::MemoryPasteboard> board = std::make_shared<platform::MemoryPasteboard>();
  std::optional<std::string> email = "me@example.com";
  std::shared_ptr<FeedbackModel> model;
  // The desktop's settings for screen recording: whether they open, and how often asked.
  bool recordingOpens = true;
  int recordingPresses = 0;

  void SetUp() override {
    FeedbackEnvironment env;
    env.store = &store;
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.loop = &loop;
    env.http = &http;
    env.accountEmail = [this] { return email; };
    env.session = [] { return std::optional<std::string>("s"); };
    env.diagnostics = [](std::function<void(FeedbackDiagnosticsSnapshot)> done) {
      done(FeedbackDiagnosticsSnapshot{"Halvo 1.4 (build 88)\nAccount: [email]\nFolder: [path]/notes\nScreens: 1",
                                       std::vector<std::string>{"1.4 (build 88), the Classic look", "Debian 12, ThinkPad, x86_64, 1 screen",
                                                                "Keychain, agent hooks and updates, a word each",
                                                                "Halvo's last 3 lines, with names taken out"}});
    };
    env.copy = [this](const std::string& t) { return board->setString(t); };
    env.newID = [] { return std::string("7f3a-0001"); };
    env.draftSaveDelay = 0ms;
    env.zone = "UTC";
    env.locale = "en_GB";
    env.openRecordingSettings = [this] {
      ++recordingPresses;
      return recordingOpens;
    };
    model = std::make_shared<FeedbackModel>(std::move(env));
    model->start();
  }
  void TearDown() override { fs::remove_all(folder); }

  View section(std::vector<View> blocks) {
    return onWindow(feedbackSectionKeys(VStack(HAlign::leading, 0, std::move(blocks)).frame(560, std::nullopt), model));
  }
  View compose() {
    return section({View(FeedbackHeaderBlock{model}), View(FeedbackKindTiles{model}), View(FeedbackComposeBlock{model, {}}),
                    View(FeedbackSendBar{model}).padding(Edge::top, 14)});
  }
  EnvValues withBoard() {
    EnvValues env;
    env.setObject<platform::Pasteboard>(board);
    return env;
  }
};

TEST_F(FeedbackBlocksTest, SignedOutTheSectionOffersTheSignInDoors) {
  email.reset();
  model->refresh();
  Harness h{section({View(FeedbackHeaderBlock{model}),
                     View(FeedbackDoorBlock{model, nullptr, {}, "halvo.app", [this](const std::string& l) { lines.push_back(l); }})}),
            {604, 420}};
  h.settle();
  EXPECT_TRUE(h.exists(byText("Sign in to send feedback")));
  const std::string hint = "Opens halvo.app. If your browser is signed in there already, one click signs Halvo in.";
  struct Door {
    const char* title;
    std::string tooltip;
  };
  for (const Door& door : {Door{"Continue in browser", hint}, Door{"Continue with Google", "Continue with Google"},
                           Door{"Continue with Apple", "Continue with Apple"}, Door{"Use email", "Use email"}}) {
    ASSERT_TRUE(h.exists(byLabel(door.title))) << door.title;
    EXPECT_EQ(h.get(byLabel(door.title)).helpText(), door.tooltip) << door.title;
    EXPECT_NEAR(h.get(byLabel(door.title)).frame().size.height, 32, 0.5) << door.title;
  }
  EXPECT_TRUE(h.exists(byText("G")));
  // The leading door is a white capsule that greys a little under the pointer; its words stay black.
  const auto browser = h.get(byLabel("Continue in browser"));
  EXPECT_GT(pixelsNear(h, browser, 255, 255, 255), 300);
  h.hover(byLabel("Continue in browser"));
  h.settle();
  EXPECT_GT(pixelsNear(h, h.get(byLabel("Continue in browser")), 233, 233, 238, 2), 300);
  EXPECT_GT(pixelsNear(h, h.get(byLabel("Continue in browser")), 0, 0, 0, 40), 20);
  h.tap(byLabel("Use email"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Halvo Feedback: Use email did not open the account settings (no settings window exists yet)");
  picture(h, "signed-out-doors");
}

TEST_F(FeedbackBlocksTest, TheDoorCardEmptiesOnceSignedInAndFollowsASignInUnderWay) {
  quorvo::signin::MemorySignInVault vault;
  quorvo::signin::PendingStore pending{vault, [this] { return clock.wallNow(); }, [](const std::string&) {}};
  quorvo::QuorvoSignInFlow::Config config;
  config.api = "https://account.halvo.app";
  config.siteDomain = "halvo.app";
  config.open = [](const std::string&) { return true; };
  config.log = [](const std::string&) {};
  auto flow = quorvo::QuorvoSignInFlow::make(config, pending, loop);

  Harness open{section({View(FeedbackDoorBlock{model, flow, {}, "halvo.app", {}, &loop})}), {604, 300}};
  open.settle();
  EXPECT_FALSE(open.exists(byText("Sign in to send feedback")));

  email.reset();
  model->refresh();
  Harness h{section({View(FeedbackDoorBlock{model, flow, {}, "halvo.app", {}, &loop})}), {604, 300}};
  h.settle();
  ASSERT_TRUE(h.exists(byLabel("Continue with Google")));
  flow->setProgress(std::string("Checking the sign-in\u2026"));
  h.settle();
  EXPECT_TRUE(h.exists(byText("Sign in to send feedback")));
  EXPECT_FALSE(h.exists(byLabel("Continue with Google")));
  EXPECT_TRUE(h.exists(byText("Checking the sign-in\u2026")));
}

TEST_F(FeedbackBlocksTest, TheRestoredDraftLineAsksTwiceWithinThreeSecondsBeforeStartingOver) {
  model->setSubject("Half written");
  model.reset();
  SetUp();  // a relaunch brings the draft back
  ASSERT_TRUE(model->restoredDraftSavedAt.peek());
  Harness h{section({View(FeedbackHeaderBlock{model})}), {604, 200}};
  h.settle();
  EXPECT_TRUE(h.exists(byText("Your draft from today at 14:00 is here.")));
  h.tap(byLabel("Start over"));
  EXPECT_TRUE(h.exists(byLabel("Start over, really?")));
  clock.advance(3s);
  loop.runUntilIdle();
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Start over"))) << "no second click: it disarms by itself";
  EXPECT_EQ(model->subject.peek(), "Half written");
  h.tap(byLabel("Start over"));
  picture(h, "draft-line-armed");
  h.tap(byLabel("Start over, really?"));
  EXPECT_EQ(model->subject.peek(), "");
  EXPECT_FALSE(fs::exists(folder / "draft.json"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Feedback: draft cleared (Start over)"), 1);
  EXPECT_FALSE(h.exists(byTextContaining("Your draft from")));
}

// A link keeps its ink at rest and turns white under the pointer, glyph and title at once.
TEST_F(FeedbackBlocksTest, ALinkTurnsWhiteUnderThePointerAndBackWhenItLeaves) {
  model->setSubject("Half written");
  model.reset();
  SetUp();
  Harness h{section({View(FeedbackHeaderBlock{model})}), {604, 200}};
  h.settle();
  auto white = [&] { return pixelsNear(h, h.get(byLabel("Start over")), 250, 250, 250); };
  EXPECT_EQ(white(), 0) << "at rest the link is drawn in its grey";
  h.hover(byLabel("Start over"));
  h.settle();
  EXPECT_GT(white(), 20);
  picture(h, "draft-line-link-hovered");
  h.unhover();
  h.settle();
  EXPECT_EQ(white(), 0);
}

// Characters as a person counts them: a flag of two code points or a family of seven is one.
// The reports' address: the open gate's, else the signed-in account's, else none.
TEST(FeedbackReportsEmail, TheGatesThenTheAccounts) {
  const FeedbackGateState open{FeedbackGateState::Kind::open, "gate@example.com"};
  const FeedbackGateState closed{FeedbackGateState::Kind::signIn, ""};
  EXPECT_EQ(FeedbackReportsBlock::emailFor(open, std::string("me@example.com")), "gate@example.com");
  EXPECT_EQ(FeedbackReportsBlock::emailFor(closed, std::string("me@example.com")), "me@example.com");
  EXPECT_EQ(FeedbackReportsBlock::emailFor(closed, std::nullopt), std::nullopt);
}

TEST(FeedbackFieldLimits, SubjectAndDetailsAreCutAtWholeCharacters) {
  const std::string flag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";  // GB: two regional indicators
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string accented = "e\xCC\x81";  // e and a combining acute
  struct Case {
    std::string typed, subject;
  };
  const Case subjects[] = {
      {"a\r\nb", "a b"},
      {"a\n\nb", "a  b"},
      {"a\rb", "a b"},
      {std::string(130, 's'), std::string(120, 's')},
      {std::string(119, 's') + flag + "tail", std::string(119, 's') + flag},
      {std::string(119, 's') + family + "x", std::string(119, 's') + family},
      {std::string(119, 's') + accented + "x", std::string(119, 's') + accented},
  };
  for (const auto& c : subjects) EXPECT_EQ(feedbackSubjectCleaned(c.typed), c.subject) << c.typed.size();

  std::string details;
  for (int i = 0; i < 5200; ++i) details += i % 2 ? flag : "d";
  const std::string cut = feedbackDetailsCut(details);
  EXPECT_EQ(cut.size(), 2500 * flag.size() + 2500) << "5,000 characters, each flag whole";
  const auto count = feedbackDetailsCount(cut);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->first, "5,000 of 5,000");
  EXPECT_TRUE(count->second);
  std::string emojis;
  for (int i = 0; i < 3999; ++i) emojis += family;
  EXPECT_FALSE(feedbackDetailsCount(emojis)) << "3,999 characters, however many bytes";
  EXPECT_EQ(feedbackDetailsCount(emojis + family)->first, "4,000 of 5,000");
}

TEST_F(FeedbackBlocksTest, TheComposeCardCountsFromFourThousandAndTurnsOrangeAfter4700) {
  Harness h{compose(), {604, 640}, withBoard()};
  h.settle();
  EXPECT_TRUE(h.exists(byText("What went wrong, in a few words")));
  EXPECT_TRUE(h.exists(byText("Add a subject and a few words to send")));
  EXPECT_FALSE(h.exists(byId(ViewId("detailsCount"))));
  picture(h, "compose-empty");

  h.host().setKeyViewLoop(true);
  h.key(Key::tab);  // the kind tiles are the first stop of the keyboard
  h.tap(byLabel("Suggestion"));
  EXPECT_TRUE(h.exists(byText("Your idea, in a few words"))) << "the placeholders follow the kind";
  EXPECT_EQ(lines.back(), "Halvo Feedback: kind set to Suggestion");
  h.key(Key::right);
  EXPECT_EQ(model->kind.peek(), FeedbackKind::other);
  h.key(Key::right);
  EXPECT_EQ(model->kind.peek(), FeedbackKind::bug) << "the arrows wrap";

  struct Case {
    std::size_t characters;
    bool shown, orange;
  };
  for (const auto c : {Case{3999, false, false}, Case{4000, true, false}, Case{4700, true, false}, Case{4701, true, true}}) {
    model->setDetails(std::string(c.characters, 'x'));
    h.settle();
    const auto count = h.find(byId(ViewId("detailsCount")));
    ASSERT_EQ(bool(count), c.shown) << c.characters;
    if (c.shown) {
      EXPECT_EQ(pixelsNear(h, count, 255, 159, 10) > 8, c.orange) << c.characters;
    }
  }
  model->setSubject("The notch flickers on the second screen");
  // Letters that reach below the line: their descenders are what would run into the count.
  model->setDetails(std::string(4321, 'g'));
  h.settle();
  EXPECT_TRUE(h.exists(byText("4,321 of 5,000")));
  EXPECT_FALSE(h.exists(byText("Add a subject and a few words to send")));
  // The editor's lines stop above the margin the count stands in: the row of the count,
  // left of it, shows only the card.
  auto countStandsClear = [&](const std::string& what) {
    const auto count = h.get(byText(what)).frame();
    int ink = 0;
    for (double x = 41; x < count.minX() - 4; x += 1)
      for (double y = count.minY(); y < count.maxY(); y += 1) ink += near(h.pixel(x, y), 42, 42, 45) ? 0 : 1;
    EXPECT_EQ(ink, 0) << what;
    // And by what was drawn: the count whole, no line of any other text across it.
    const auto drawn = h.drawnTexts();
    const auto mine = std::find_if(drawn.begin(), drawn.end(), [&](const ui::DrawnText& t) { return t.text == what; });
    ASSERT_NE(mine, drawn.end()) << what;
    EXPECT_TRUE(mine->whole()) << what;
    for (const auto& t : drawn) {
      if (&t == &*mine) continue;
      for (const auto& line : t.lines) {
        EXPECT_FALSE(line.intersects(mine->ink())) << what << " under a line of " << t.text.substr(0, 20);
      }
    }
  };
  countStandsClear("4,321 of 5,000");
  picture(h, "compose-full");
  model->setDetails(std::string(4800, 'y'));
  h.settle();
  countStandsClear("4,800 of 5,000");
  picture(h, "compose-count-orange");
}

// The tiles are stops of their own: the ring stands round the one with the focus, and the
// arrows carry the choice and the ring together, wrapping at the ends.
TEST_F(FeedbackBlocksTest, TheKindArrowsMoveTheChoiceAndTheRingTogether) {
  Harness h{section({View(FeedbackKindTiles{model})}), {604, 160}};
  h.host().setKeyViewLoop(true);
  h.settle();
  auto ringed = [&](const char* tile) {
    const auto f = h.get(byLabel(tile)).frame();
    const Color c = h.pixel(f.minX() - 3, f.midY());
    return c.r > 0.55 && c.g > 0.55;
  };
  const char* titles[] = {"Bug", "Problem", "Suggestion", "Other"};
  auto ringOnlyOn = [&](const char* tile) {
    for (const char* t : titles) EXPECT_EQ(ringed(t), std::string(t) == tile) << t << " with the focus on " << tile;
  };
  for (const char* t : titles) EXPECT_FALSE(ringed(t)) << t << " before any focus";
  h.key(Key::tab);
  h.settle();
  ringOnlyOn("Bug");
  h.key(Key::tab);
  h.settle();
  ringOnlyOn("Problem");
  EXPECT_EQ(model->kind.peek(), FeedbackKind::bug) << "Tab moves the focus, not the choice";
  h.key(Key::tab, Modifier::shift);
  h.settle();
  ringOnlyOn("Bug");

  struct Step {
    Key key;
    FeedbackKind kind;
    const char* ring;
  };
  const Step steps[] = {{Key::left, FeedbackKind::other, "Other"},
                        {Key::right, FeedbackKind::bug, "Bug"},
                        {Key::right, FeedbackKind::problem, "Problem"},
                        {Key::right, FeedbackKind::suggestion, "Suggestion"}};
  for (const auto& s : steps) {
    const auto before = lines.size();
    h.key(s.key);
    h.settle();
    EXPECT_EQ(model->kind.peek(), s.kind) << s.ring;
    ringOnlyOn(s.ring);
    ASSERT_EQ(lines.size(), before + 1) << s.ring;
    EXPECT_EQ(lines.back(), std::string("Halvo Feedback: kind set to ") + s.ring);
  }
  // Space presses the tile with the focus, after a click chose another.
  h.tap(byLabel("Bug"));
  h.settle();
  EXPECT_EQ(model->kind.peek(), FeedbackKind::bug);
  h.key(Key::space);
  h.settle();
  EXPECT_EQ(model->kind.peek(), FeedbackKind::suggestion);
  picture(h, "kind-tiles-focus");

  model->sending.set(FeedbackSendStages{});
  h.settle();
  const auto before = lines.size();
  h.key(Key::right);
  h.tap(byLabel("Problem"));
  h.settle();
  EXPECT_EQ(model->kind.peek(), FeedbackKind::suggestion) << "no change while a report is sent";
  EXPECT_EQ(lines.size(), before);
}

// The details are set at 13 points on a line 1.5 times as tall: the placeholder's lines and
// the editor's stand 19.5 points apart, and the hidden copy grows the area by as much.
TEST_F(FeedbackBlocksTest, TheDetailsLinesStandOneAndAHalfTimesTheirSizeApart) {
  Harness h{compose(), {604, 640}, withBoard()};
  h.settle();
  // The step from one drawn line to the next: inside one text, or from one text's line to
  // another's (the editor draws each line of its own).
  auto top = [&](const std::string& what) {
    for (const auto& t : h.drawnTexts())
      if (t.text.starts_with(what) && !t.lines.empty()) return t.lines[0].minY();
    ADD_FAILURE() << "not drawn: " << what;
    return 0.0;
  };
  auto pitch = [&](const std::string& what) {
    for (const auto& t : h.drawnTexts())
      if (t.text.starts_with(what) && t.lines.size() >= 2) return t.lines[1].minY() - t.lines[0].minY();
    return -1.0;
  };
  model->kind.set(FeedbackKind::bug);
  model->setDetails("");
  h.settle();
  const std::string placeholder = FeedbackWords::kind(FeedbackKind::bug).body;
  EXPECT_NEAR(pitch(placeholder.substr(0, 12)), 19.5, 0.6) << "the placeholder, on two lines";
  const double empty = h.get(byLabel("Details")).frame().height();
  model->setDetails(std::string(40, 'a') + "\n" + std::string(40, 'b') + "\n" + std::string(40, 'c') + "\n" +
                    std::string(40, 'd') + "\n" + std::string(40, 'e'));
  h.settle();
  EXPECT_NEAR(top(std::string(40, 'b')) - top(std::string(40, 'a')), 19.5, 0.6) << "the editor";
  EXPECT_NEAR(top(std::string(40, 'e')) - top(std::string(40, 'd')), 19.5, 0.6) << "the editor";
  const double five = h.get(byLabel("Details")).frame().height();
  model->setDetails(model->details.peek() + "\n" + std::string(40, 'f'));
  h.settle();
  EXPECT_NEAR(h.get(byLabel("Details")).frame().height() - five, 19.5, 0.6) << "one line more grows the area by a line";
  EXPECT_GE(five, empty);
}

// Each tile's ground, over the window's (30, 30, 32): by the look, the choice and the pointer.
TEST_F(FeedbackBlocksTest, TheKindTilesFillByLookChoiceAndHoverAndReadTheirChoice) {
  struct Case {
    LookStyle::Kind look;
    int rest[3], hover[3], chosen[3];
  };
  const Case cases[] = {
      {LookStyle::Kind::classic, {42, 42, 45}, {47, 47, 51}, {27, 47, 70}},
      {LookStyle::Kind::glass, {44, 44, 45}, {50, 50, 52}, {25, 54, 86}},
      {LookStyle::Kind::frosted, {44, 44, 45}, {50, 50, 52}, {25, 54, 86}},
  };
  for (const auto& c : cases) {
    model->kind.set(FeedbackKind::bug);
    Harness h{section({View(FeedbackKindTiles{model})}).env(kitenv::lookStyle, LookStyle{c.look, false}), {604, 160}};
    h.settle();
    auto ground = [&](const char* tile) {
      const auto f = h.get(byLabel(tile)).frame();
      return h.pixel(f.minX() + 6, f.midY());
    };
    auto expect = [&](const char* tile, const int (&rgb)[3], const char* what) {
      const Color got = ground(tile);
      EXPECT_TRUE(near(got, rgb[0], rgb[1], rgb[2], 2))
          << int(c.look) << " " << what << ": " << got.r * 255 << ", " << got.g * 255 << ", " << got.b * 255;
    };
    expect("Bug", c.chosen, "chosen");
    expect("Problem", c.rest, "at rest");
    {
      // The title's line is as tall as its 12.5-point type, not the face's natural line:
      // its middle stands 7 points and half that line below the glyph's 20-point box.
      const Rect title = h.get(byText("Problem")).frame();
      std::optional<Rect> mark;
      for (const auto& n : h.findAll(byTypeName("GlyphDrawing")))
        if (std::abs(n.frame().midX() - title.midX()) < 1 && n.frame().maxY() < title.minY()) mark = n.frame();
      ASSERT_TRUE(mark) << int(c.look);
      EXPECT_NEAR(title.midY() - (mark->midY() + 10), 7 + 12.5 / 2, 0.25) << int(c.look);
    }
    EXPECT_TRUE(h.get(byLabel("Bug")).traits() & AccessibilityTrait::selected);
    EXPECT_FALSE(h.get(byLabel("Problem")).traits() & AccessibilityTrait::selected);
    h.hover(byLabel("Problem"));
    h.advance(1);
    expect("Problem", c.hover, "under the pointer");
    expect("Suggestion", c.rest, "beside the pointer");
    h.unhover();
    h.advance(1);
    expect("Problem", c.rest, "the pointer gone");
    h.tap(byLabel("Problem"));
    h.advance(1);
    EXPECT_TRUE(h.get(byLabel("Problem")).traits() & AccessibilityTrait::selected);
    EXPECT_FALSE(h.get(byLabel("Bug")).traits() & AccessibilityTrait::selected);
    if (c.look == LookStyle::Kind::glass) picture(h, "kind-tiles-glass");
  }
}

// The well's ground by the look, over the window's (30, 30, 32): black at 30 % in classic,
// at 34 % over glass.
TEST_F(FeedbackBlocksTest, TheTextWellDarkensByTheLook) {
  struct Case {
    LookStyle::Kind look;
    int ground;
  };
  for (const auto c : {Case{LookStyle::Kind::classic, 21}, Case{LookStyle::Kind::glass, 20}, Case{LookStyle::Kind::frosted, 20}}) {
    Harness h{onWindow(View(FeedbackTextWell{"Halvo 1.4", 236}).frame(300, std::nullopt)).env(kitenv::lookStyle, LookStyle{c.look, false}),
              {360, 120}};
    h.settle();
    const auto f = h.get(byTypeName("FeedbackTextWell")).frame();
    const Color got = h.pixel(f.maxX() - 10, f.midY());
    EXPECT_NEAR(got.r * 255, c.ground, 0.8) << int(c.look);
  }
}

// A long line wraps inside the well instead of running past it, and the whole text can be
// selected and copied as it stands.
TEST_F(FeedbackBlocksTest, TheTextWellWrapsItsLinesAndCopiesTheWholeText) {
  const std::string line = "Recent log: the hooks were written to [path]/settings.json and read back without a fault";
  const std::string text = "Halvo 1.4\n" + line;
  Harness h{onWindow(View(FeedbackTextWell{text, 236}).frame(300, std::nullopt)), {360, 200}};
  h.settle();
  const Rect well = h.get(byTypeName("FeedbackTextWell")).frame();
  std::optional<DrawnText> drawn;
  for (const auto& d : h.drawnTexts())
    if (d.text == line) drawn = d;
  ASSERT_TRUE(drawn) << h.tree();
  EXPECT_GT(drawn->lines.size(), 1u);
  EXPECT_TRUE(drawn->whole());
  EXPECT_LE(drawn->ink().maxX(), well.maxX() - 12 + 0.5);
  h.tapAt(Point{well.midX(), well.minY() + 14});
  h.pasteboard().setString("before");
  for (const char* c : {"a", "c"}) {
    h.host().key(KeyEvent{Key::character, c, Modifier::control});
    h.settle();
  }
  EXPECT_EQ(h.pasteboard().string(), text);
}

// A text longer than its well shows the scroll knob along the trailing edge, at the top and
// then at the bottom once scrolled there; a text that fits shows none.
TEST_F(FeedbackBlocksTest, TheTextWellShowsItsScrollKnobOnlyWhileTheTextIsLonger) {
  std::string longText;
  for (int i = 1; i <= 30; ++i) longText += "Line " + std::to_string(i) + " of the diagnostics\n";
  struct Case {
    const char* what;
    std::string text;
    bool knob;
  };
  for (const auto& c : std::vector<Case>{{"longer", longText, true}, {"fits", "Halvo 1.4\nLinux", false}}) {
    SCOPED_TRACE(c.what);
    Harness h{onWindow(View(FeedbackTextWell{c.text, 120}).frame(300, std::nullopt)), {360, 200}};
    h.settle();
    const Rect well = h.get(byTypeName("FeedbackTextWell")).frame();
    // The 5-point knob keeps 2 points from the trailing, top and bottom edges; the well's
    // ground beside it is near black.
    auto knobAt = [&](double y) { return h.pixel(well.maxX() - 4.5, y).r > 0.2; };
    EXPECT_EQ(knobAt(well.minY() + 8), c.knob);
    EXPECT_FALSE(knobAt(well.maxY() - 8)) << "the knob stands at the top before a scroll";
    EXPECT_FALSE(h.pixel(well.maxX() - 10, well.minY() + 8).r > 0.2) << "nothing wider than the knob";
    if (!c.knob) continue;
    picture(h, "text-well-knob");
    h.scroll(byTypeName("FeedbackTextWell"), 0, 10000);
    EXPECT_TRUE(knobAt(well.maxY() - 8)) << "scrolled to the end, the knob reaches the bottom";
    EXPECT_FALSE(knobAt(well.minY() + 8));
  }
}

TEST_F(FeedbackBlocksTest, AControlVWithAPictureAttachesItAndATextPasteGoesToTheField) {
  Harness h{compose(), {604, 640}, withBoard()};
  h.settle();
  auto controlV = [&](unsigned modifiers) {
    h.host().key(KeyEvent{Key::character, "v", modifiers});
    h.settle();
  };
  h.tap(byLabel("Subject"));
  {
    // The focus ring follows the card's rounded top corners, not a square cut by them.
    h.settle();
    // A 1-point line between pixels: blue well above red marks it.
    auto blue = [&](double x, double y) {
      const Color c = h.pixel(x, y);
      return (c.b - c.r) * 255 > 60;
    };
    const double left = 22, right = 582;
    double top = h.get(byLabel("Subject")).frame().minY();
    while (top > 0 && !blue(left + 100, top - 1)) top -= 1;  // the ring's top line
    top -= 1;
    auto ringNear = [&](double x, double y) {
      for (double dy = -2.5; dy <= 2.5; dy += 1)
        for (double dx = -2.5; dx <= 2.5; dx += 1)
          if (blue(x + dx, y + dy)) return true;
      return false;
    };
    struct Probe {
      double x, y;
      bool ring;
    };
    for (const auto p : {Probe{left + 5, top + 5, true}, Probe{right - 5, top + 5, true}, Probe{left + 2, top + 21, true},
                         Probe{left + 100, top + 40.5, true}, Probe{left + 10, top + 21, false}})
      EXPECT_EQ(ringNear(p.x, p.y), p.ring) << p.x - left << ", " << p.y - top;
    picture(h, "compose-subject-focused");
  }
  board->simulateOtherProgramWrite({platform::PasteboardItem::text("words")});
  controlV(Modifier::control);
  EXPECT_EQ(model->subject.peek(), "words") << "a text paste goes to the field";
  EXPECT_FALSE(model->picture.peek());

  platform::PasteboardItem image;
  image.set(platform::PasteboardType::png, halvo::test::pngOf(320, 200));
  board->simulateOtherProgramWrite({image});
  controlV(Modifier::control | Modifier::shift);
  EXPECT_FALSE(model->picture.peek()) << "Shift+Ctrl+V is never a picture paste";
  controlV(Modifier::control);
  ASSERT_TRUE(model->picture.peek());
  EXPECT_EQ(model->subject.peek(), "words") << "the field took nothing";
  EXPECT_EQ(model->picture.peek()->name, "Screenshot 3 Mar at 14.00.png");
}

// A picture paste is caught anywhere in the window, with nothing focused too; Caps Lock
// on makes it another key, which goes on.
TEST_F(FeedbackBlocksTest, APicturePasteIsCaughtWithNothingFocusedButNotWithCapsLock) {
  Harness h{compose(), {604, 640}, withBoard()};
  h.settle();
  platform::PasteboardItem image;
  image.set(platform::PasteboardType::png, halvo::test::pngOf(320, 200));
  board->simulateOtherProgramWrite({image});
  KeyEvent locked{Key::character, "v", Modifier::control};
  locked.capsLock = true;
  EXPECT_FALSE(h.host().key(locked));
  h.settle();
  EXPECT_FALSE(model->picture.peek()) << "Caps Lock Ctrl+V is no picture paste";
  EXPECT_TRUE(h.host().key(KeyEvent{Key::character, "v", Modifier::control}));
  h.settle();
  EXPECT_TRUE(model->picture.peek()) << "nothing focused, the picture paste was not caught";
}

// A send under way greys the whole card, its fill too, but the catcher outside it goes on
// taking pictures.
TEST_F(FeedbackBlocksTest, APicturePasteIsCaughtWhileAReportIsSending) {
  Harness h{compose(), {604, 700}, withBoard()};
  model->setSubject("Crash");
  model->setDetails("It crashed.");
  h.settle();
  // Inside the card, in the subject's trailing margin: the card's own fill.
  auto cardFill = [&] {
    const auto subject = h.get(byLabel("Subject")).frame();
    return h.pixel(subject.maxX() + 7, subject.midY());
  };
  EXPECT_TRUE(near(cardFill(), 42, 42, 45, 1)) << "at rest the card is opaque";
  http.hold("POST", "/feedback/reports");
  model->send();
  loop.runUntilIdle();
  h.settle();
  ASSERT_TRUE(model->sending.peek());
  {
    // 62 % of (42, 42, 45) over the window's (30, 30, 32).
    const Color dimmed = cardFill();
    EXPECT_TRUE(near(dimmed, 37, 37, 40, 1)) << dimmed.r * 255 << ", " << dimmed.g * 255 << ", " << dimmed.b * 255;
    picture(h, "compose-sending-dimmed");
  }
  platform::PasteboardItem image;
  image.set(platform::PasteboardType::png, halvo::test::pngOf(320, 200));
  board->simulateOtherProgramWrite({image});
  EXPECT_TRUE(h.host().key(KeyEvent{Key::character, "v", Modifier::control})) << "the key was passed on";
  h.settle();
  EXPECT_TRUE(model->picture.peek());
}

// The catcher sits behind the compose card: while the section shows the sign-in doors, or
// any blocks without the card, a picture paste is not taken and the key goes on.
TEST_F(FeedbackBlocksTest, APicturePasteIsCaughtOnlyWhileTheComposeCardShows) {
  platform::PasteboardItem image;
  image.set(platform::PasteboardType::png, halvo::test::pngOf(320, 200));
  struct Case {
    const char* layout;
    bool signedIn, withCard;
  };
  for (const auto& c : {Case{"the sign-in doors", false, false}, Case{"the blocks without the card", true, false},
                        Case{"the compose card", true, true}}) {
    if (c.signedIn)
      email = "me@example.com";
    else
      email.reset();
    model->refresh();
    model->removePicture();
    std::vector<View> blocks{View(FeedbackHeaderBlock{model})};
    if (!c.signedIn) blocks.push_back(View(FeedbackDoorBlock{model, nullptr, {}, "halvo.app", {}}));
    if (c.signedIn) blocks.push_back(View(FeedbackKindTiles{model}));
    if (c.withCard) blocks.push_back(View(FeedbackComposeBlock{model, {}}));
    Harness h{section(std::move(blocks)), {604, 640}, withBoard()};
    h.settle();
    board->simulateOtherProgramWrite({image});
    EXPECT_EQ(h.host().key(KeyEvent{Key::character, "v", Modifier::control}), c.withCard) << c.layout;
    h.settle();
    EXPECT_EQ(bool(model->picture.peek()), c.withCard) << c.layout;
  }
}

TEST_F(FeedbackBlocksTest, ThePictureRowShowsTheThumbnailOrEachProblemWithItsWayOut) {
  Harness h{compose(), {604, 640}, withBoard()};
  model->attachData(halvo::test::pngOf(320, 200), "Screenshot 3 Mar at 14.00.png");
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Remove the screenshot")));
  EXPECT_TRUE(h.exists(byTextContaining(" MB \u00B7 sent as it is, so check it shows nothing private")));
  EXPECT_TRUE(h.exists(byLabel("Replace")));
  picture(h, "picture-thumbnail");
  h.tap(byLabel("Remove the screenshot"));
  EXPECT_FALSE(model->picture.peek());
  EXPECT_EQ(lines.back(), "Halvo Feedback: picture removed");

  using P = FeedbackPictureProblem::Kind;
  const std::pair<FeedbackPictureProblem, const char*> problems[] = {
      {{P::tooLarge, "4.6"}, "picture-too-large"}, {{P::unreadable, "TIFF"}, "picture-unreadable"}, {{P::noRecording, ""}, "picture-no-recording"}};
  for (const auto& [problem, name] : problems) {
    model->setPictureProblem(problem);
    h.settle();
    EXPECT_TRUE(h.exists(byText(FeedbackWords::picture(problem).first))) << name;
    EXPECT_TRUE(h.exists(byLabel(FeedbackWords::picture(problem).second))) << name;
    picture(h, name);
  }
}

// The thumbnail shows the picture whether it was kept as a PNG or as a JPEG.
TEST_F(FeedbackBlocksTest, TheThumbnailShowsAJPEGAsItShowsAPNG) {
  const auto png = halvo::test::pngOf(320, 200);
  const auto jpeg = platform::reencodedPicture(platform::view(png), platform::PictureFormat::jpeg);
  ASSERT_TRUE(jpeg);
  for (const auto& [bytes, name] : {std::pair{png, "shot.png"}, std::pair{*jpeg, "shot.jpg"}}) {
    Harness h{compose(), {604, 640}, withBoard()};
    model->attachData(bytes, name);
    h.settle();
    ASSERT_TRUE(model->picture.peek()) << name;
    const auto thumb = h.get(byLabel("The screenshot")).frame();
    const auto c = h.pixel(thumb.midX(), thumb.midY());
    EXPECT_GT(c.b, 0.6) << name << ": the thumbnail is not the picture's blue";
    model->removePicture();
  }
}

// "Open System Settings" of a capture that needs Screen Recording opens the desktop's
// settings where they exist, else says in the problem's line that nothing opened.
TEST_F(FeedbackBlocksTest, OpenSystemSettingsOpensTheDesktopsSettingsOrSaysNothingOpened) {
  const FeedbackPictureProblem problem{FeedbackPictureProblem::Kind::noRecording, ""};
  const std::string nothing =
      "Nothing opened: this computer has no Screen Recording settings. Choose a picture or paste one instead.";
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opens" : "none");
    recordingOpens = opens;
    recordingPresses = 0;
    Harness h{compose(), {604, 640}, withBoard()};
    model->setPictureProblem(problem);
    h.settle();
    h.tap(byLabel("Open System Settings"));
    h.settle();
    EXPECT_EQ(recordingPresses, 1);
    EXPECT_EQ(h.exists(byText(nothing)), !opens);
    EXPECT_EQ(h.exists(byText(FeedbackWords::picture(problem).first)), opens);
    if (!opens) picture(h, "picture-no-recording-nothing-opened");
  }
  // A model whose desktop has no such settings at all says so in one line.
  FeedbackEnvironment bare;
  bare.store = &store;
  bare.log = [this](const std::string& l) { lines.push_back(l); };
  bare.loop = &loop;
  FeedbackModel lone(std::move(bare));
  lines.clear();
  EXPECT_FALSE(lone.openRecordingSettings());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Feedback: System Settings did not open at Screen Recording (this desktop has no settings for it)"});
}

TEST_F(FeedbackBlocksTest, TheAddMenuOpensUnderItsButtonAndEachItemActsOnTheSameModel) {
  std::vector<PopUpMenuRequest> asked;
  auto env = withBoard();
  env.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>([&](PopUpMenuRequest r) { asked.push_back(std::move(r)); }));
  std::vector<std::string> acted;
  FeedbackActions acts;
  acts.captureNotch = [&] { acted.push_back("notch"); };
  acts.captureArea = [&] { acted.push_back("area"); };
  acts.choosePicture = [&] { acted.push_back("choose"); };
  Harness h{section({View(FeedbackComposeBlock{model, acts})}), {604, 420}, env};
  h.settle();
  const auto button = h.get(byLabel("Add")).frame();
  for (int index : {0, 1, 2, 3}) {
    h.tap(byLabel("Add"));
    ASSERT_EQ(asked.size(), std::size_t(index + 1)) << "every click opens the menu again";
    const auto& r = asked.back();
    EXPECT_EQ(r.titles, (std::vector<std::string>{"Capture the notch in 5 seconds", "Capture an area or a window",
                                                  "Choose a picture\u2026", "Paste with Ctrl+V"}));
    EXPECT_EQ(r.enabled, (std::vector<bool>{true, true, true, false})) << "the paste line only tells";
    EXPECT_EQ(r.glyphs, (std::vector<std::optional<Glyph>>{Glyph::screenshot, Glyph::areaCapture, Glyph::image, std::nullopt}));
    EXPECT_EQ(r.separatorAfter, (std::vector<bool>{false, false, true, false})) << "a line parts the paste hint";
    ui::KeyEvent chooseKeys{ui::Key::character, "o", ui::Modifier::shift | ui::Modifier::control};
    EXPECT_EQ(r.shortcutEntry(chooseKeys), 2) << "Shift+Ctrl+O chooses a picture";
    EXPECT_EQ(r.shortcutEntry({ui::Key::character, "o", ui::Modifier::control}), -1) << "Ctrl+O alone does not";
    ASSERT_TRUE(r.shortcuts.size() > 2 && r.shortcuts[2]);
    EXPECT_EQ(r.shortcuts[2]->label(), "Shift+Ctrl+O");
    EXPECT_EQ(r.anchor, button) << "the menu hangs under the button";
    r.choose(index);
  }
  EXPECT_EQ(acted, (std::vector<std::string>{"notch", "area", "choose"}));
  EXPECT_FALSE(h.exists(byText("Capture the notch in 5 seconds"))) << "nothing opens inside the row";
}

// The small chevrons are drawn at the sizes given for their boxes, with no optical factor on
// top: the add menu's 7.238 points in its 11-point box, the disclosure's 8.4 in its 12.
TEST_F(FeedbackBlocksTest, TheChevronsStandAtTheirGivenSizes) {
  Harness h{section({View(FeedbackComposeBlock{model, {}}), View(FeedbackDiagnosticsBlock{model})}), {604, 720}, withBoard()};
  h.settle();
  // The drawing beside (or inside) a frame, on its line: the nearest one across.
  auto glyphBeside = [&](const Rect& r) {
    std::optional<Rect> best;
    for (const auto& n : h.findAll(byTypeName("GlyphDrawing"))) {
      const Rect f = n.frame();
      if (f.midY() < r.minY() || f.midY() > r.maxY() || f.midX() < r.minX() - 40 || f.midX() > r.maxX() + 40) continue;
      auto off = [&](const Rect& g) { return std::max({0.0, r.minX() - g.midX(), g.midX() - r.maxX()}); };
      if (!best || off(f) < off(*best)) best = f;
    }
    return best;
  };
  struct Case {
    const char* what;
    Query near;
    double size;
  };
  for (const auto& c : {Case{"the add menu's chevron", byLabel("Add"), 7.238},
                        Case{"the disclosure's chevron", byText("See exactly what's sent"), 8.4}}) {
    const auto g = glyphBeside(h.get(c.near).frame());
    ASSERT_TRUE(g) << c.what << "\n" << h.tree();
    EXPECT_NEAR(g->width(), c.size, 0.01) << c.what;
    EXPECT_NEAR(g->height(), c.size, 0.01) << c.what;
  }
}

TEST_F(FeedbackBlocksTest, TheDiagnosticsShowExactlyWhatIsSentWithThePlaceholdersInGreen) {
  int gathered = 0;
  {
    auto env = model->env();
    auto inner = env.diagnostics;
    env.diagnostics = [&gathered, inner](std::function<void(FeedbackDiagnosticsSnapshot)> done) {
      ++gathered;
      inner(std::move(done));
    };
    model = std::make_shared<FeedbackModel>(std::move(env));
    model->start();
  }
  Harness h{section({View(FeedbackDiagnosticsBlock{model})}), {604, 520}};
  h.settle();
  h.settle();
  EXPECT_EQ(gathered, 0) << "drawing the block gathers nothing";
  EXPECT_FALSE(h.exists(byText("Halvo"))) << "the band stands empty until the first gathering";
  h.tap(byText("See exactly what's sent"));
  h.settle();
  EXPECT_EQ(gathered, 1);
  h.tap(byText("Hide what's sent"));
  h.tap(byText("See exactly what's sent"));
  h.settle();
  EXPECT_EQ(gathered, 1) << "the text is kept for the block's life";
  h.tap(byText("Hide what's sent"));
  h.settle();
  EXPECT_TRUE(h.exists(byText("Debian 12, ThinkPad, x86_64, 1 screen")));
  // The summary starts under the switch row's title; its values in a column 82 + 10 points on.
  const double titleX = h.get(byText("Include diagnostics")).frame().minX();
  EXPECT_NEAR(h.get(byText("Halvo")).frame().minX(), titleX, 0.5);
  EXPECT_NEAR(h.get(byText("Debian 12, ThinkPad, x86_64, 1 screen")).frame().minX(), titleX + 92, 0.5);
  EXPECT_FALSE(h.exists(byLabel("Copy"))) << "the copy button comes with the open text";
  h.tap(byText("See exactly what's sent"));
  h.settle();
  {
    // Each line is one drawn text; its placeholder alone is green.
    const auto drawn = h.drawnTexts();
    auto rowOf = [&](const std::string& line) {
      for (const auto& d : drawn)
        if (d.text == line) return d.ink();
      ADD_FAILURE() << "not drawn: " << line;
      return Rect{};
    };
    const Rect account = rowOf("Account: [email]");
    const double lead = TextMeasure::runWidth("Account: ", Font::system(11, Font::medium, Font::Design::mono));
    EXPECT_GT(pixelsIn(h, Rect{account.minX() + lead, account.minY(), account.width() - lead, account.height()}, 143, 209, 143), 0)
        << "the placeholder's green";
    EXPECT_EQ(pixelsIn(h, Rect{account.minX(), account.minY(), lead - 1, account.height()}, 143, 209, 143), 0);
    EXPECT_GT(pixelsIn(h, rowOf("Folder: [path]/notes"), 143, 209, 143), 0);
    EXPECT_EQ(pixelsIn(h, rowOf("Halvo 1.4 (build 88)"), 143, 209, 143), 0);
  }
  picture(h, "diagnostics-open");

  board->setRefusesWrites(true);
  h.tap(byLabel("Copy"));
  EXPECT_FALSE(h.exists(byLabel("Copied"))) << "no mark for a copy the clipboard refused";
  EXPECT_TRUE(h.exists(byText("Not copied: the clipboard refused it.")));
  board->setRefusesWrites(false);
  h.tap(byLabel("Copy"));
  EXPECT_TRUE(h.exists(byLabel("Copied")));
  std::string sent;
  model->diagnosticsText([&](const std::string& t) { sent = t; });
  EXPECT_EQ(board->string(), sent);

  h.tap(byLabel("Include diagnostics"));
  EXPECT_FALSE(model->includeDiagnostics.peek());
  EXPECT_TRUE(h.exists(byText("Left out. The developers may write back to ask for them.")));
  EXPECT_FALSE(h.exists(byText("Hide what's sent")));
  picture(h, "diagnostics-left-out");
}

// The screenshot's line tells its size in tenths of a megabyte (base 1,000,000, rounded),
// a small picture too.
TEST(FeedbackPictureLine, SaysTheSizeInTenthsOfAMegabyte) {
  using St = FeedbackStageState;
  struct Case {
    St state;
    std::uint64_t sent, total;
    const char* line;
  };
  const Case cases[] = {
      {St::underWay, 0, 1'234'567, "Uploading the screenshot, 0.0 of 1.2 MB"},
      {St::underWay, 600'000, 1'234'567, "Uploading the screenshot, 0.6 of 1.2 MB"},
      {St::underWay, 0, 40'000, "Uploading the screenshot, 0.0 of 0.0 MB"},
      {St::underWay, 12'345, 160'000, "Uploading the screenshot, 0.0 of 0.2 MB"},
      {St::underWay, 0, 300, "Uploading the screenshot, 0.0 of 0.0 MB"},
      {St::underWay, 0, 0, "Uploading the screenshot, 0.0 of 0.0 MB"},
      {St::waiting, 0, 49'999, "The screenshot, 0.0 MB"},
      {St::waiting, 0, 50'000, "The screenshot, 0.1 MB"},
      {St::done, 1'234'567, 1'234'567, "Screenshot uploaded, 1.2 MB"},
      {St::done, 40'000, 40'000, "Screenshot uploaded, 0.0 MB"},
      {St::skipped, 0, 40'000, "No screenshot"},
  };
  for (const auto& c : cases) {
    FeedbackSendStages s;
    s.picture = c.state;
    s.pictureSent = c.sent;
    s.pictureTotal = c.total;
    EXPECT_EQ(FeedbackStagesView::pictureLine(s), c.line);
  }
}

// The bar's ground by the look, on black: classic spans the bar, the others stand on a
// rounded plate 8 points in; glass has no live material here, so neither edge nor shadow.
TEST_F(FeedbackBlocksTest, TheSendBarStandsOnTheGroundOfItsLook) {
  struct Case {
    LookStyle::Kind look;
    int margin[3], plate[3];  // at 3 and at 12 points from the bar's leading edge
    bool edge;                // a lighter line where the plate begins
  };
  const Case cases[] = {
      {LookStyle::Kind::classic, {30, 30, 32}, {30, 30, 32}, false},
      {LookStyle::Kind::glass, {0, 0, 0}, {45, 45, 50}, false},
      {LookStyle::Kind::frosted, {0, 0, 0}, {45, 45, 50}, true},
  };
  for (const auto& c : cases) {
    View bar = View(FeedbackSendBar{model}).frame(560, std::nullopt).padding(20).background(Shape::rect().fill(Color::black()));
    Harness h{bar.env(kitenv::lookStyle, LookStyle{c.look, false}), {600, 140}};
    h.settle();
    const auto f = h.get(byTypeName("FeedbackSendBar")).frame();
    EXPECT_GE(f.height(), 58);
    const Color margin = h.pixel(f.minX() + 3, f.midY()), plate = h.pixel(f.minX() + 12, f.midY());
    EXPECT_TRUE(near(margin, c.margin[0], c.margin[1], c.margin[2], 2)) << int(c.look) << " margin " << margin.r * 255;
    EXPECT_TRUE(near(plate, c.plate[0], c.plate[1], c.plate[2], 2)) << int(c.look) << " plate " << plate.r * 255;
    const Color edge = h.pixel(f.minX() + 8.25, f.midY());
    EXPECT_EQ(edge.r > plate.r + 6.0 / 255, c.edge) << int(c.look) << " edge " << edge.r * 255;
  }
}

TEST_F(FeedbackBlocksTest, TheSendBarShowsTheStagesAndStopsAFirstSend) {
  Harness h{compose(), {604, 700}, withBoard()};
  model->setSubject("Crash");
  model->setDetails("It crashed when I opened the notch.");
  model->attachData(halvo::test::pngOf(320, 200), "Screenshot 3 Mar at 14.00.png");
  h.settle();
  EXPECT_TRUE(h.exists(byText("Sent from me@example.com"))) << "one text, the address in its own weight";
  picture(h, "send-bar-idle");
  http.hold("PUT", "/feedback/reports/7f3a-0001/picture");
  h.tap(byLabel("Details"));
  h.key(Key::returnKey, Modifier::control);
  loop.runUntilIdle();
  h.settle();
  ASSERT_TRUE(model->sending.peek());
  EXPECT_TRUE(h.exists(byText("Diagnostics ready, 4 log lines")));
  EXPECT_TRUE(h.exists(byTextContaining("Uploading the screenshot, 0.0 of ")));
  EXPECT_TRUE(h.exists(byText("Your report")));
  EXPECT_TRUE(h.exists(byText("Report 7F3A")));
  // No typing while it goes: the details field that sent it has let go of the keys.
  h.type("x");
  h.settle();
  EXPECT_EQ(model->details.peek(), "It crashed when I opened the notch.") << "a key typed into the sending form";
  picture(h, "send-bar-sending");
  {
    // Each stage reads in the ink of its state: under way bright, done grey, waiting faint.
    auto brightest = [&](const std::string& words) {
      const auto d = h.drawn(words);
      if (!d) return -1.0;
      const Rect r = d->ink();
      double most = 0;
      for (double y = r.minY(); y < r.maxY(); y += 1)
        for (double x = r.minX(); x < r.maxX(); x += 1) most = std::max(most, h.pixel(x, y).r * 255);
      return most;
    };
    struct Stage {
      std::string words;
      double low, high;
    };
    const std::string uploading = h.get(byTextContaining("Uploading the screenshot, 0.0 of ")).text();
    for (const auto& st : {Stage{uploading, 220, 255}, Stage{"Diagnostics ready, 4 log lines", 140, 180}, Stage{"Your report", 90, 125}})
      EXPECT_TRUE(brightest(st.words) >= st.low && brightest(st.words) <= st.high) << st.words << " " << brightest(st.words);
  }
  h.tap(byLabel("Stop"));
  EXPECT_FALSE(model->sending.peek());
  EXPECT_EQ(model->subject.peek(), "Crash");
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Send report")));
}

TEST_F(FeedbackBlocksTest, TheAnswerCardGivesEachOutcomeItsWordsAndWayOut) {
  struct Case {
    int status;
    std::string body;
    std::vector<platform::HttpHeader> headers;
    std::string title, action, name;
  };
  const Case cases[] = {
      {201, "{}", {}, "Thanks, the developers have it", "Write another", "result-received"},
      {503, "{}", {}, "Not sent yet", "Try now", "result-down"},
      {429, "{}", {{"retry-after", "3600"}}, "Sends at 15:00", "Email it instead", "result-rate"},
      {422, R"({"field":"subject"})", {}, "Not sent", "Email it instead", "result-invalid"},
      {401, "{}", {}, "Waiting for a sign-in", "Sign in", "result-sign-in"},
      {403, R"({"error":"unconfirmed"})", {}, "Confirm your email first", "Try now", "result-unconfirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.answer("POST", "/feedback/reports", c.status, c.body, c.headers);
    model->setSubject("Crash");
    model->setDetails("It crashed.");
    model->send();
    loop.runUntilIdle();
    Harness h{section({View(FeedbackHeaderBlock{model}), View(FeedbackResultCard{model, {}})}), {604, 420}, withBoard()};
    h.settle();
    EXPECT_TRUE(h.exists(byText(c.title)));
    EXPECT_NEAR(h.get(byText(c.title)).frame().minX(), 22 + 22, 0.5) << "the card's content stands 22 points in";
    EXPECT_TRUE(h.exists(byLabel(c.action)));
    {
      // For assistive tools the raised card is one element holding its texts and controls.
      const Query containing{[](const ui::detail::Node& n) {
                               auto* a = ui::detail::implAs<ui::detail::A11yImpl>(n.view.get());
                               return a && a->kind == ui::detail::A11yImpl::Kind::element &&
                                      a->children == ui::AccessibilityChildren::contain;
                             },
                             "containing element"};
      const Rect title = h.get(byText(c.title)).frame(), action = h.get(byLabel(c.action)).frame();
      bool holds = false;
      for (const auto& n : h.findAll(containing))
        holds = holds || (n.frame().contains(title) && n.frame().contains(action));
      EXPECT_TRUE(holds) << h.tree();
    }
    if (c.status == 201) {
      EXPECT_TRUE(h.exists(byText("Bug \u00B7 received today at 14:00 \u00B7 report 7F3A")));
    }
    picture(h, c.name);
    model->startAnother();
    ASSERT_TRUE(store.writeOutbox({}));
    model->start();
  }
}

TEST_F(FeedbackBlocksTest, PastReportsShowTheirStatusDotsAndOpenOneInPlace) {
  http.answer("POST", "/feedback/reports", 422, R"({"field":"subject"})");
  model->setSubject("Crash on wake");
  model->setDetails("It crashed.");
  model->send();
  loop.runUntilIdle();
  model->startAnother();
  http.answer("GET", "/feedback/reports", 200,
              R"({"reports":[{"id":"b001","kind":"suggestion","subject":"A dark calendar","date":1772200000000,"status":"read"},)"
              R"({"id":"c002","kind":"problem","subject":"The update would not install","date":1772540000000,"status":"received"}]})");
  // The report kept here is listed already, so the block asks for nothing by itself: the
  // account's list comes from a load made before.
  model->loadReports();
  loop.runUntilIdle();
  Harness h{section({View(FeedbackReportsBlock{model, {}, std::string("me@example.com")})}), {604, 480}, withBoard()};
  h.settle();
  loop.runUntilIdle();
  h.settle();
  ASSERT_EQ(model->reports.peek().size(), 3u);
  struct Dot {
    const char* status;
    int r, g, b;
  };
  for (const auto& d : {Dot{"Not sent", 255, 69, 58}, Dot{"Read by the developers", 10, 132, 255}, Dot{"Received", 48, 209, 88}}) {
    const auto chip = h.find(byText(d.status));
    ASSERT_TRUE(chip) << d.status;
    EXPECT_FALSE(chip.isTruncated()) << d.status;
    const auto f = chip.frame();
    bool dot = false;
    for (double x = f.origin.x - 12; x < f.origin.x; x += 1)
      if (near(h.pixel(x, f.midY()), d.r, d.g, d.b, 20)) dot = true;
    EXPECT_TRUE(dot) << d.status;
  }
  EXPECT_TRUE(h.exists(byText("The developers answer by email, at me@example.com.")));
  h.tap(byText("Crash on wake"));
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Email it instead")));
  EXPECT_TRUE(h.exists(byLabel("Copy")));
  // The actions stand 48 points in from the row's leading edge; a copy that went through
  // shows no mark.
  const double rowX = h.get(byText("Crash on wake")).frame().minX() - 10 - 24 - 14;
  EXPECT_NEAR(h.get(byLabel("Copy")).frame().minX(), rowX + 48, 1);
  h.tap(byLabel("Copy"));
  h.settle();
  EXPECT_EQ(board->string(), *model->sentText(model->reports.peek().front().id));
  EXPECT_FALSE(h.exists(byLabel("Copied")));
  EXPECT_FALSE(h.exists(byText("Not copied: the clipboard refused it.")));
  picture(h, "past-reports-one-open");
  {
    // A refused copy shows nothing either, and writes no line.
    const auto linesBefore = lines.size();
    board->setRefusesWrites(true);
    h.tap(byLabel("Copy"));
    h.settle();
    board->setRefusesWrites(false);
    EXPECT_FALSE(h.exists(byText("Not copied: the clipboard refused it.")));
    EXPECT_FALSE(h.exists(byLabel("Copied")));
    EXPECT_EQ(lines.size(), linesBefore);
  }
  // The group stands at the block's top, with no room of its own above it.
  EXPECT_NEAR(h.get(byTypeName("SettingsGroup")).frame().minY(), h.get(byTypeName("FeedbackReportsBlock")).frame().minY(), 0.5);
  // A report this computer kept no text of opens to nothing but its hairline; the first
  // closes as it opens.
  h.tap(byText("A dark calendar"));
  h.settle();
  EXPECT_FALSE(h.exists(byLabel("Copy")));
  EXPECT_FALSE(h.exists(byLabel("Email it instead"))) << "the open row closed";
  EXPECT_FALSE(h.exists(byText("The text of this report was sent from another computer or an earlier version.")));
}

// The list is asked for each time the block comes on screen with nothing to list, also after
// a load that went through; while there is nothing, the block takes no room.
TEST_F(FeedbackBlocksTest, PastReportsAreAskedForEachTimeTheEmptyBlockComesOnScreen) {
  http.answer("GET", "/feedback/reports", 200, R"({"reports":[]})");
  auto asked = [this] {
    std::size_t n = 0;
    for (const auto& r : http.requests()) n += r.path == "/feedback/reports";
    return n;
  };
  for (std::size_t shown = 1; shown <= 2; ++shown) {
    Harness h{section({View(FeedbackReportsBlock{model, {}, std::string("me@example.com")})}), {604, 480}, withBoard()};
    h.settle();
    loop.runUntilIdle();
    h.settle();
    EXPECT_EQ(asked(), shown);
    EXPECT_FALSE(h.exists(byText("Your reports")));
    EXPECT_EQ(h.get(byTypeName("FeedbackReportsBlock")).frame().height(), 0);
  }
  // A failed load shows the group, which asks again each time it comes on screen.
  http.answer("GET", "/feedback/reports", 500, "{}");
  {
    Harness h{section({View(FeedbackReportsBlock{model, {}, std::string("me@example.com")})}), {604, 480}, withBoard()};
    h.settle();
    loop.runUntilIdle();
    h.settle();
    EXPECT_TRUE(h.exists(byText("Halvo couldn't load your past reports.")));
  }
  const std::size_t before = asked();
  Harness again{section({View(FeedbackReportsBlock{model, {}, std::string("me@example.com")})}), {604, 480}, withBoard()};
  again.settle();
  loop.runUntilIdle();
  EXPECT_EQ(asked(), before + 1);
}

}  // namespace
}  // namespace halvo
