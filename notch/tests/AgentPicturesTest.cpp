// The agents' faces and cards drawn offscreen: the wing with its badge and chip, the
// question count, the question and working peeks, the sheet for a command, an edit, a
// fetch and fields, the question card's steps, review and banners, the working card.
// Pixel probes check the agent's colour, the diff's red and green and the token colours.
#include <gtest/gtest.h>

#include <unistd.h>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/agents/AgentCards.hpp"
#include "notch/agents/AgentOrbFlight.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/AllowWell.hpp"
#include "notch/agents/CommandWellView.hpp"
#include "notch/agents/QuestionCard.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
// Shared by the backdrop and the peeks' height calculations, so both reckon with the same 32-point
// housing.
const IslandHousing kAgentPicturesHousing{200, 32, 10};

// A black notch shape with the face on it, over a grey-blue ground. The ground is 40 points wider
// and 24 taller than the face and the shape is centred, which leaves 20 points at each side and 12
// above. Harness sizes and probe areas depend on this: a face of 200 by 32 needs a canvas of 240
// by 56 and is probed from (20, 12). Faces taller than the housing get the larger corner radius.
struct Island {
  View face;
  double width = 0, height = 0;
  View body(Ctx&) const {
    return ZStack(Alignment::top(), {View(Shape::roundedRect(height > kAgentPicturesHousing.height ? 22 : 12).fill(Palette::black)).frame(width, height),
                                     face.frame(width, height, Alignment::top())})
        .frame(width + 40, height + 24)
        .background(View(Color{0.28, 0.30, 0.36, 1}));
  }
};

// Compares channel by channel and ignores alpha. With the default tolerance 0.50 matches 0.57 but
// not 0.59.
bool near(Color c, Color p, double tol = 0.08) {
  return std::abs(c.r - p.r) < tol && std::abs(c.g - p.g) < tol && std::abs(c.b - p.b) < tol;
}
// Takes one sample per point, with the right and bottom edges left out: an area of 200 by 32 gives
// 6400 samples. The thresholds in the tests are numbers of such samples.
int count(ui::test::Harness& h, Rect r, const std::function<bool(Color)>& want) {
  int n = 0;
  for (double x = r.origin.x; x < r.origin.x + r.size.width; x += 1)
    for (double y = r.origin.y; y < r.origin.y + r.size.height; y += 1) n += want(h.pixel(x, y)) ? 1 : 0;
  return n;
}

PendingApproval bashPrompt(std::string command) {
  PendingApproval p;
  p.id = "toolu_pic";
  p.tool = "Bash";
  // Must come before the detail is built, since that step moves the command away.
  p.summary = command;
  p.repo = "halvo";
  p.transcript = "/t/s.jsonl";
  p.detail = ApprovalDetail{ApprovalDetail::Command{std::move(command), std::nullopt}, "/w/halvo", 0};
  return p;
}

// Draws the wing twice, for a command by one agent and for questions by another, so the colour
// probes also show that the tint follows the prompt's agent.
TEST(AgentPictures, TheWingWithItsBadgeAndChipAndTheQuestionCount) {
  // The run of spaces is deliberate input: the chip is expected to read "git push", with single
  // spaces and without the remaining words.
  auto ask = AgentPrompt{bashPrompt("git   push origin main"), 4};
  ui::test::Harness h(Island{View(AgentPromptCompactTrailing{ask, false}).frame(180, 32, Alignment::trailing()), 200, 32}, {240, 56});
  h.settle();
  h.advance(0.6);
  EXPECT_TRUE(h.exists(ui::test::byText("git push")));
  EXPECT_TRUE(h.exists(ui::test::byText("+2")));
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("wing-badge-chip.png")));
  // The badge's "+2" is drawn in Zeruzi's colour.
  const Color zeruzi = agentTint(AgentKind::zeruziCode).value;
  // The tolerance is wider than the default because the edges of such small glyphs blend with the
  // black behind them.
  EXPECT_GT(count(h, {20, 12, 200, 32}, [&](Color c) { return near(c, zeruzi, 0.15); }), 8);

  // Turns the command prompt into a question prompt: the command detail goes, and two questions
  // become its kind. The "2 questions" below counts these, not the 1 passed to the prompt.
  PendingApproval q = bashPrompt("");
  q.detail.reset();
  q.agent = AgentKind::codex;
  q.kind = std::vector<Question>{Question{"A", "a?", false, {}}, Question{"B", "b?", false, {}}};
  ui::test::Harness count2(Island{View(AgentPromptCompactTrailing{AgentPrompt{q, 1}, false}).frame(180, 32, Alignment::trailing()), 200, 32},
                       {240, 56});
  count2.settle();
  EXPECT_TRUE(count2.exists(ui::test::byText("2 questions")));
  EXPECT_TRUE(count2.writePNG(halvo::test::agentArtifact("wing-question-count.png")));
  const Color codex = agentTint(AgentKind::codex).value;
  EXPECT_GT(count(count2, {20, 12, 200, 32}, [&](Color c) { return near(c, codex, 0.15); }), 8);
}

TEST(AgentPictures, TheQuestionPeekAndTheWorkingPeekWithAFailedRun) {
  PendingApproval q = bashPrompt("");
  q.detail.reset();
  std::vector<QuestionOption> options;
  // Eleven options are two more than the peek shows. The labels read "Choice 9" and "Choice 10",
  // so the exact texts "9" and "10" looked for below can only be the numbers drawn beside them.
  for (int i = 1; i <= 11; ++i) options.push_back({"Choice " + std::to_string(i), ""});
  q.kind = std::vector<Question>{Question{"Plan", "Which plan should I follow for the refactor?", false, options}};
  const AgentPrompt ask{q, 3};
  // The height is worked out before anything is drawn and sizes both the island and the canvas, so
  // the picture shows whether the content fits the height the peek asks for.
  const double h1 = AgentAskPeek::height(ask, kAgentPicturesHousing, 480);
  ui::test::Harness peek(Island{View(AgentAskPeek{ask, kAgentPicturesHousing, 480}), 480, h1}, {520, h1 + 24});
  peek.settle();
  peek.advance(0.6);
  EXPECT_TRUE(peek.exists(ui::test::byText("Click to answer here. Your picks type into the terminal.")));
  EXPECT_TRUE(peek.exists(ui::test::byText("9")));
  EXPECT_FALSE(peek.exists(ui::test::byText("10"))) << "nine options at most";
  EXPECT_TRUE(peek.writePNG(halvo::test::agentArtifact("peek-question.png")));

  AgentWorking w;
  w.agent = AgentKind::zeruziCode;
  w.repo = "halvo";
  w.state = {AgentWorking::State::Kind::working, 0};
  // The two failure groups, 2 tests and 1 error, must come out as "2 failed, 1 error", with the
  // error in the singular. The prose step is there to prove that such steps are left out.
  w.steps = {AgentWorking::Step{AgentWorking::Step::Kind::run, "make test",
                                TestOutcome::failed({{2, TestOutcome::Failure::Kind::tests}, {1, TestOutcome::Failure::Kind::errors}})},
             AgentWorking::Step{AgentWorking::Step::Kind::edit, "src/well.cpp", std::nullopt},
             AgentWorking::Step{AgentWorking::Step::Kind::prose, "never shown", std::nullopt}};
  const double h2 = AgentWorkingPeek::height(w, kAgentPicturesHousing);
  ui::test::Harness working(Island{View(AgentWorkingPeek{w, kAgentPicturesHousing, 440}), 440, h2}, {480, h2 + 24});
  working.settle();
  working.advance(0.6);
  EXPECT_TRUE(working.exists(ui::test::byTextContaining("2 failed, 1 error")));
  EXPECT_FALSE(working.exists(ui::test::byTextContaining("never shown")));
  EXPECT_TRUE(working.writePNG(halvo::test::agentArtifact("peek-working-failed-run.png")));
  // The failed summary is red.
  EXPECT_GT(count(working, {20, 40, 440, h2 - 40}, [](Color c) { return near(c, removedRed(), 0.12); }), 10);
  // The flag chooses the tense: false gives the finished form, true the running one. The outer
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((WorkingStepLine{w.steps[1], false}.text().front().text), "Edited ");
  EXPECT_EQ((WorkingStepLine{w.steps[0], true}.text().front().text), "Running ");
}

TEST(AgentPictures, TheCommandWellColoursItsTokens) {
  ui::test::Harness h(View(CommandWellView{"git commit -m \"fix\" && make test"}).frame(540, 60).background(View(Color::black())),
                  {540, 60});
  h.settle();
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("command-well.png")));
  // Both colours come from the function that defines the token colours, so a changed palette does
  // not break the test; a token given the wrong kind does.
  const Color blue = CommandWell::tokenColor(CommandWell::Token::Kind::argument);
  const Color orange = CommandWell::tokenColor(CommandWell::Token::Kind::string);
  EXPECT_GT(count(h, {0, 0, 540, 60}, [&](Color c) { return near(c, blue); }), 10);
  // The quoted "fix" is the only string in the command and covers few pixels, hence the lower
  // threshold.
  EXPECT_GT(count(h, {0, 0, 540, 60}, [&](Color c) { return near(c, orange); }), 3);
}

// A long command in the card's scroll area: the well is as tall as all its lines, shapes
// only the lines near what the area shows, and scrolls down to its last line.
TEST(AgentPictures, ALongCommandInTheScrollAreaShapesTheLinesItShows) {
  std::string command;
  const int lines = 200;
  for (int i = 0; i < lines; ++i) command += "echo line " + std::to_string(i) + " end\n";
  // Drops the last newline, which would otherwise leave an empty line after the 200 counted ones.
  command.pop_back();
  ui::test::Harness h(View(FadingScroll{View(CommandWellView{command})}).frame(540, 200).id("area")
                          .background(View(Color::black())),
                      {540, 200});
  h.settle();
  auto shown = [&](int i) { return h.exists(ui::test::byTextContaining("line " + std::to_string(i) + " end")); };
  EXPECT_TRUE(shown(0));
  EXPECT_TRUE(shown(5));
  EXPECT_FALSE(shown(60));
  EXPECT_FALSE(shown(lines - 1));
  // Every line counts in the well's height, shaped or not, with the well's padding.
  auto lineFrame = [&](int i) { return h.get(ui::test::byTextContaining("line " + std::to_string(i) + " end")).frame(); };
  // The distance between the tops of two neighbours, both on screen before any scrolling. It
  // includes the leading, which a line's own frame does not.
  const double pitch = lineFrame(2).minY() - lineFrame(1).minY();
  const double inset = (pitch - lineFrame(1).height()) / 2;  // the type's leading, above and below the text
  EXPECT_GT(pitch, lineFrame(1).height() - 0.01);
  // The 22 is 11 points of padding above and 11 below. With a pitch of 16, say, the well would be
  // 200 * 16 + 22 = 3222 points tall.
  EXPECT_NEAR(h.get(ui::test::byId("command-well")).frame().height(), lines * pitch + 22, 0.5);
  // Down at the end the last line shows above the area's bottom edge and the first is let go.
  h.scroll(ui::test::byId("area"), 0, 100000);
  h.settle();
  // Stops the test here if the line is missing, because its frame is needed below.
  ASSERT_TRUE(shown(lines - 1));
  EXPECT_FALSE(shown(0));
  // The text's frame ends before the lower half of the leading, so that is added back; the line
  // then ends at the area's 200 points less the 11 of padding.
  EXPECT_NEAR(lineFrame(lines - 1).maxY() + inset, 200 - 11, 0.5);
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("command-well-long-end.png")));
}

// The face's band at the top left, then the card's band lower right: the orb flies
// between them on the island's loop.
struct OrbScene {
  // Shared with the test, which flips it to swap one band for the other.
  std::shared_ptr<platform::Published<bool>> onCard;
  View body(Ctx&) const {
    if (!onCard->get())
      return View(AgentBand{AgentKind::zeruziCode, "halvo", AgentOrb::Motion::still, 14, std::nullopt, std::string("p1"),
                            EmptyView()})
          .env(shellenv::sharedFlight, std::optional<SharedFlight::Context>(SharedFlight::Context{"agent-pane", {}}))
          .frame(220, AgentBand::height)
          .padding(EdgeInsets{10, 10, 0, 0})
          .frame(540, 200, Alignment::topLeading());
    // Has the same owner as the face's band, "p1". The flight model pairs orbs by owner, so with
    // another name the card's orb would find no source and would simply appear in place.
    return View(AgentBand{AgentKind::zeruziCode, "halvo", AgentOrb::Motion::still, 14, 540.0, std::string("p1"), EmptyView()})
        .frame(220, AgentBand::height)
        .padding(EdgeInsets{140, 300, 0, 0})
        .frame(540, 200, Alignment::topLeading());
  }
};

// Two clocks are at work: the harness moves the views' own animations, and the frame driver moves
// the island's loop, which carries the flight. The orb therefore makes no headway until the driver
// runs, however far the harness advances.
TEST(AgentPictures, AnOrbMidFlightFromTheFaceToTheCard) {
  auto made = std::make_unique<ManualFrameDriver>();
  // Kept before the move, since the loop owns the driver from then on and the test still has to
  // step it.
  auto* driver = made.get();
  auto loop = MotionLoop::make(std::move(made));
  auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  auto onCard = std::make_shared<platform::Published<bool>>(false);
  ui::test::Harness h(View(OrbScene{onCard}).env(shellenv::islandModel, island).background(View(Color::black())), {540, 200});
  h.settle();
  h.advance(0.5);  // the band's entrance
  // Has to be read before the switch: afterwards the same id finds the card's orb.
  const Rect faceOrb = h.get(ui::test::byId("band-orb")).frame();
  onCard->set(true);
  h.settle();
  h.advance(0.5);
  auto flight = AgentOrbFlight::flight(island);
  // One record for the face's orb, which is no longer in the scene, and one for the card's.
  ASSERT_EQ(flight->seen().size(), 2u);
  // Seven frames are about 0.12 seconds, enough to leave the face and too few to reach the card.
  driver->run(1.0 / 60, 7);
  h.settle();
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("orb-mid-flight.png")));
  // Where the orb's colour is drawn now: between the face's orb and the card's.
  const Color zeruzi = Palette::swatch(Palette::Agent::zeruzi);
  // The mean position of all matching pixels gives the centre of the drawn orb, which the layout
  // cannot tell: the flight is a transform on top of it.
  double sumX = 0, sumY = 0;
  int n = 0;
  for (double x = 0; x < 540; x += 1)
    for (double y = 0; y < 200; y += 1)
      if (near(h.pixel(x, y), zeruzi, 0.12)) {
        sumX += x;
        sumY += y;
        ++n;
      }
  // Also guards the divisions by n below.
  ASSERT_GT(n, 10);
  // This is the place where the orb is laid out, its goal, even while it is drawn elsewhere.
  const Rect cardOrb = h.get(ui::test::byId("band-orb")).frame();
  EXPECT_GT(sumX / n, faceOrb.maxX());
  EXPECT_LT(sumX / n, cardOrb.minX());
  EXPECT_GT(sumY / n, faceOrb.maxY());
  EXPECT_LT(sumY / n, cardOrb.minY());
  // It lands at the card's place.
  driver->run(1.0 / 60, 120);
  h.settle();
  // After two more seconds of frames the colour has to be found inside the goal's own frame.
  int atCard = count(h, cardOrb, [&](Color c) { return near(c, zeruzi, 0.12); });
  EXPECT_GT(atCard, 10);
}

class AgentCardPictures : public halvo::test::AgentCardsFixture {
 protected:
  // Draws the card of one waiting request in a harness of its own, saves the picture and then runs
  // the pending check on it. The request must already have been scanned in. A question gets a
  // canvas 40 points wider than the other kinds, while the card's width limit stays at 540.
  void shoot(const std::string& id, const std::string& kind, const std::string& file, double height = 320) {
    ui::test::Harness h(View(AgentCard{services, panel.vm, id, kind}).frame(FrameSpec{}.maxWidth(540).alignment(Alignment::top()))
                        .background(View(Color::black())),
                    {kind == "question" ? 580.0 : 540.0, height});
    h.settle();
    h.advance(0.5);
    EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact(file)));
    if (check) check(h);
    check = nullptr;
  }
  // Set right before a call of shoot and used for that one picture. It is cleared afterwards, so a
  // later picture cannot inherit the expectations of an earlier one; left empty, the picture is
  // only written.
  std::function<void(ui::test::Harness&)> check;
};

TEST_F(AgentCardPictures, TheSheetForACommandAnEditAFetchAndFields) {
  request("toolu_cmd", bash("toolu_cmd", "git commit -m \"fix the well\" && make test"));
  request("toolu_edit", json{{"tool_use_id", "toolu_edit"}, {"tool_name", "Edit"}, {"cwd", "/w/halvo"},
                             {"hook_event_name", "PreToolUse"},
                             {"tool_input", {{"file_path", "/w/halvo/src/well.cpp"},
                                             {"old_string", "a\nb\nc\nd\ne"}, {"new_string", "x\ny\nz"}}}});
  request("toolu_fetch", json{{"tool_use_id", "toolu_fetch"}, {"tool_name", "WebFetch"}, {"cwd", "/w/halvo"},
                              {"hook_event_name", "PreToolUse"},
                              {"tool_input", {{"url", "https://example.org/a/b?x=1"}, {"prompt", "Read the change log"}}}});
  request("toolu_fields", json{{"tool_use_id", "toolu_fields"}, {"tool_name", "mcp__github__create_issue"}, {"cwd", "/w/halvo"},
                               {"hook_event_name", "PreToolUse"},
                               {"tool_input", {{"title", "Well cut"}, {"repo", "halvo"}}}});
  scan();
  // All four requests wait at once, and each card is then picked by its id.
  ASSERT_EQ(monitor->pending().size(), 4u);
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byText("Allow")));
    EXPECT_TRUE(h.exists(ui::test::byText("Answer in Terminal")));
    EXPECT_TRUE(h.exists(ui::test::byText("Allow the rest of this session")));
  };
  shoot("toolu_cmd", "allow", "sheet-command.png", 200);
  // The edit replaces five lines by three, so the count reads three added and five removed, with a
  // true minus sign (U+2212) and not a hyphen. That makes eight diff lines, more than the card
  // shows, and the rest are announced as a number.
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byTextContaining("+3 \u22125")));
    EXPECT_TRUE(h.exists(ui::test::byText("5 more lines")) || h.exists(ui::test::byTextContaining("more line")));
    // The diff's red and green bands.
    int red = 0, green = 0;
    for (double x = 20; x < 520; x += 1)
      for (double y = 40; y < 260; y += 1) {
        const Color c = h.pixel(x, y);
        // The bands: the diff colours at 16 % over the well.
        red += c.r - c.g > 0.08 && c.r - c.b > 0.08 ? 1 : 0;
        // Compares channels with each other because the tint is too faint to match the full diff
        // colour. A pixel of (0.08, 0.20, 0.10) counts as green: 0.12 above red and 0.10 above
        // blue.
        green += c.g - c.r > 0.07 && c.g - c.b > 0.04 ? 1 : 0;
      }
    // 500 of the 110,000 samples: more than coloured text alone should give, far less than a band
    // needs.
    EXPECT_GT(red, 500);
    EXPECT_GT(green, 500);
  };
  shoot("toolu_edit", "allow", "sheet-edit-diff.png", 300);
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byText("Read the change log")));
  };
  shoot("toolu_fetch", "allow", "sheet-fetch.png", 220);
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byLabel("Tool: mcp__github__create_issue")));
    // The band's headline takes the room beside the agent's name: whole while it fits.
    const auto headline = h.drawn("wants to use mcp__github__create_issue");
    ASSERT_TRUE(headline);
    EXPECT_TRUE(headline->whole());
  };
  shoot("toolu_fields", "allow", "sheet-fields.png", 240);
}

// The separator and the group sizes both vary: a full stop in German, a narrow no-break space
// (U+202F) in French, and in Hindi a group of three followed by groups of two. 999 has nothing to
// group.
TEST(AgentCards, ACutCountIsGroupedAsTheLocaleWritesNumbers) {
  struct Case {
    long long n;
    const char* locale;
    const char* shown;
  };
  for (const Case c : {Case{12345, "en_US", "12,345"}, Case{999, "en_US", "999"}, Case{1234567, "en_US", "1,234,567"},
                       Case{12345, "de_DE", "12.345"}, Case{12345, "fr_FR", "12\u202f345"}, Case{1234567, "hi_IN", "12,34,567"}})
    EXPECT_EQ(agentGroupedNumber(c.n, c.locale), c.shown) << c.locale << " " << c.n;
}

TEST_F(AgentCardPictures, ALongCommandScrollsUnderTheCeiling) {
  std::string command;
  // Each line ends in "&&" and a backslash before the newline, so the shell would read all 81
  // lines as one command.
  for (int i = 0; i < 80; ++i) command += "echo line " + std::to_string(i) + " && \\\n";
  command += "make test";
  request("toolu_long", bash("toolu_long", command));
  scan();
  // Used twice: as the limit in the check and as the height of the canvas.
  const double ceiling = openPanelCeiling();
  check = [ceiling](ui::test::Harness& h) {
    // The request gave up height; the decisions stay on the card, under the ceiling.
    const auto request = h.get(ui::test::byId("request")).frame();
    const auto allow = h.get(ui::test::byId("allow")).frame();
    // The 16 points are the room kept below the buttons; the half point allows for rounding.
    EXPECT_LE(allow.maxY() + 16, ceiling + 0.5);
    EXPECT_GT(request.height(), 100);
    EXPECT_LT(request.height(), ceiling);
    // Another second after the half that shoot already waited, so the chevron's fade-in is over
    // when its opacity is read.
    h.advance(1.0);
    // The area stands at its top, so only the lower edge hides anything: its fade has the full 24
    // points and the upper one has none.
    EXPECT_EQ(h.get(ui::test::byId("fade-bottom")).frame().height(), 24);
    EXPECT_GT(h.get(ui::test::byId("chevron-down")).opacity(), 0.9);
    EXPECT_EQ(h.get(ui::test::byId("fade-top")).frame().height(), 0);
  };
  shoot("toolu_long", "allow", "sheet-long-command.png", ceiling);
}

// A command longer than the card keeps says how much is cut, its warning sign centred in
// its square before the words.
TEST_F(AgentCardPictures, ACutCommandSaysHowMuchIsNotShown) {
  std::string command;
  // Stops at the first line that reaches 25,000 characters. That is 1306 lines with 25,010
  // characters, and "make test" brings them to 25,019.
  for (int i = 0; command.size() < 25'000; ++i) command += "echo line " + std::to_string(i) + " && \\\n";
  command += "make test";
  // The card keeps 20,000 characters, so the notice has to report 5019.
  const auto cut = command.size() - 20'000;
  request("toolu_cut", bash("toolu_cut", command));
  scan();
  check = [cut](ui::test::Harness& h) {
    // The number goes through the card's own grouping function, so the expected text follows the
    // locale in use.
    const auto notice = h.get(ui::test::byText(agentGroupedNumber(static_cast<long long>(cut)) +
                                              " more characters of this command are not shown. Read it whole in the terminal."));
    const Rect words = notice.frame();
    EXPECT_NEAR(words.minX(), 18 + 12 + 8, 0.5) << "the card's inset, the sign's 12-point square and the spacing";
    // The sign's orange (its thin strokes blend with the black) is centred in its square.
    const Rect square{18, words.minY() - 6, 12, words.height() + 12};
    // A mean of the columns weighted by the red channel, so a faint edge pixel pulls less than a
    // full one.
    double sumX = 0, ink = 0;
    // Looks four points past the square on both sides; a sign that was shifted out of it would
    // otherwise be cut off and seem better centred than it is.
    for (double x = square.minX() - 4; x < square.maxX() + 4; x += 1)
      for (double y = square.minY(); y < square.maxY(); y += 1) {
        const Color c = h.pixel(x, y);
        // Green and blue are measured against red, not against fixed values, so the hue is
        // recognised in dim edge pixels too: (0.5, 0.3, 0.1) passes, since 0.3 lies between 0.2
        // and 0.4 and 0.1 is below 0.15.
        const bool orange = c.r > 0.1 && c.g > 0.4 * c.r && c.g < 0.8 * c.r && c.b < 0.3 * c.r;
        if (!orange) continue;
        // The half point moves from the pixel's left edge to its centre.
        sumX += (x + 0.5) * c.r;
        ink += c.r;
      }
    ASSERT_GT(ink, 2) << "the warning sign is drawn";
    // The square starts at 18 and is 12 wide, so its middle is at 24.
    EXPECT_NEAR(sumX / ink, 24, 0.75);
  };
  shoot("toolu_cut", "allow", "sheet-cut-command.png", openPanelCeiling());
}

// Takes one request through its stages by writing the stored draft instead of clicking. Each
// picture builds a new card, which has to pick up its step and picks from that draft.
TEST_F(AgentCardPictures, TheQuestionCardStepsReviewAndBanners) {
  // The first question takes one answer. The second takes several, and its options have no
  // description.
  const json qs = json::array(
      {json{{"header", "Plan"}, {"question", "Which plan should I follow?"},
            {"options", json::array({json{{"label", "Small steps"}, {"description", "One file at a time"}},
                                     json{{"label", "All at once"}, {"description", "Everything in one change"}}})}},
       json{{"header", "Tests"}, {"question", "Which tests should run?"}, {"multiSelect", true},
            {"options", json::array({json{{"label", "Unit"}}, json{{"label", "Launch"}}, json{{"label", "Fuzz"}}})}}});
  request("toolu_q", question("toolu_q", qs));
  // Names the test's own process, which is certain to be running while the card is drawn.
  halvo::testing::writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
  scan();
  openNotch();
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byText("1 of 2")));
    EXPECT_TRUE(h.exists(ui::test::byText("Something else")));
    EXPECT_TRUE(h.exists(ui::test::byText("Next")));
  };
  shoot("toolu_q", "question", "question-step-1.png", 360);
  auto d = monitor->drafts().draft("toolu_q", 2);
  // Picks count from 1, one list for each question: {1, 3} stands for Unit and Fuzz, as the review
  // must show. The step counts from 0, so step 1 is the card's "2 of 2".
  d.picks = {{1}, {1, 3}};
  d.step = 1;
  monitor->drafts().put("toolu_q", d);
  check = [](ui::test::Harness& h) { EXPECT_TRUE(h.exists(ui::test::byText("2 of 2 \u00B7 pick any"))); };
  shoot("toolu_q", "question", "question-step-2.png", 360);
  // One past the last question, which is the review.
  d.step = 2;
  monitor->drafts().put("toolu_q", d);
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byText("Send these to Zeruzi?")));
    EXPECT_TRUE(h.exists(ui::test::byText("Unit, Fuzz")));
    EXPECT_TRUE(h.exists(ui::test::byText("Send to Zeruzi")));
  };
  shoot("toolu_q", "question", "question-review.png", 300);
  // Set together with the flag below before the card is drawn. The draft still stands at the
  // review, so the banner is pictured there.
  monitor->isTrusted = [] { return false; };
  monitor->setNeedsAccessibility(true);
  check = [](ui::test::Harness& h) {
    EXPECT_TRUE(h.exists(ui::test::byText("Halvo needs Accessibility access to type your answer into the terminal.")));
  };
  shoot("toolu_q", "question", "question-banner-accessibility.png", 340);
}

}  // namespace
}  // namespace halvo
