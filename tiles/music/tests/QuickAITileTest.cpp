// The assistant tile: the face rule for every size and the four facts (and its once-per-size
// line for a size without a face), the status line, and through the drawn tile: a send, a
// send refused while running, Allow and Deny on the first waiting request, Answer opening
// the agents page, and an answer with proposed actions opening the assistant page.
#include <gtest/gtest.h>

#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "tiles/music/QuickAITile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using P = ZeruziTileFace::Part;
using Pend = ZeruziTileFace::Pending;

// Compares whole vectors, so the order of the parts counts as much as which ones are there.
TEST(ZeruziTileFaceRule, PartsForEverySizeAndFact) {
  struct Case {
    int w, h;
    Pend pending;
    bool running, hasAnswer, missing;
    std::vector<P> parts;
  };
  // The rows also fix which fact wins. A waiting request comes first: the 2 × 1 question with
  // everything else true shows only the request's parts. Without one, a missing assistant hides
  // the last answer, and so does a running question, which shows the status. The square face keeps
  // its transcript and field in every row, and 1 × 1 has no room for the path or Deny.
  const Case cases[] = {
      {1, 1, Pend::none, false, false, false, {P::field}},
      {1, 1, Pend::none, false, false, true, {P::engineHint}},
      {1, 1, Pend::permission, false, false, false, {P::command, P::allow}},
      {1, 1, Pend::question, false, false, false, {P::command, P::answer}},
      {2, 1, Pend::none, false, true, false, {P::field, P::lastAnswer}},
      {2, 1, Pend::none, true, true, false, {P::field, P::status}},
      {2, 1, Pend::none, false, true, true, {P::field, P::engineHint}},
      {2, 1, Pend::none, false, false, false, {P::field, P::status}},
      {2, 1, Pend::permission, false, false, false, {P::command, P::path, P::deny, P::allow}},
      {2, 1, Pend::question, true, true, true, {P::command, P::path, P::answer}},
      {2, 2, Pend::none, false, false, false, {P::transcript, P::field}},
      {2, 2, Pend::none, false, false, true, {P::transcript, P::engineHint, P::field}},
      {2, 2, Pend::permission, false, true, false, {P::transcript, P::command, P::path, P::field, P::deny, P::allow}},
      {2, 2, Pend::question, false, false, false, {P::transcript, P::command, P::path, P::field, P::answer}},
      {4, 1, Pend::none, false, false, false, {P::field, P::sessions, P::status}},
      {4, 1, Pend::none, false, false, true, {P::field, P::sessions, P::engineHint}},
      {4, 1, Pend::permission, false, false, false, {P::command, P::path, P::sessions, P::deny, P::allow}},
      {5, 1, Pend::question, false, false, false, {P::command, P::path, P::sessions, P::answer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(ZeruziTileFace::parts(c.w, c.h, {c.pending, c.running, c.hasAnswer, c.missing}), c.parts);
  }
  // Sizes without a face draw the 1 × 1 pieces and say so once per size, not on every draw.
  platform::testing::LogLines log;
  // Nine calls over three sizes must leave three lines, in the order in which the sizes were first
  // drawn.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ZeruziTileFace::parts(3, 1, {Pend::permission, false, false, false}), (std::vector<P>{P::command, P::allow}));
    EXPECT_EQ(ZeruziTileFace::parts(4, 2, {Pend::none, false, false, true}), (std::vector<P>{P::engineHint}));
    EXPECT_EQ(ZeruziTileFace::parts(1, 2, {Pend::none, false, false, false}), (std::vector<P>{P::field}));
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Halvo: the Zeruzi tile has no face for 3x1; drawing 1x1",
                                                  "Halvo: the Zeruzi tile has no face for 4x2; drawing 1x1",
                                                  "Halvo: the Zeruzi tile has no face for 1x2; drawing 1x1"}));
  EXPECT_EQ(ZeruziTileFace::layout(3, 1), ZeruziTileFace::Layout::unit);
  // While a question runs, the last one isn't mentioned.
  EXPECT_EQ(ZeruziTileFace::statusLine(true, "x"), "Running");
  EXPECT_EQ(ZeruziTileFace::statusLine(false, " \n"), "Idle");
  // The trimming has to know Unicode spaces: the no-break space, the ideographic space and the
  // line separator count as blank here, and are taken off both ends in the next check.
  EXPECT_EQ(ZeruziTileFace::statusLine(false, "\u00a0\u3000\u2028"), "Idle");
  EXPECT_EQ(ZeruziTileFace::statusLine(false, "\u3000what time is it\u00a0\u2028"), "Idle \u00b7 last: what time is it");
  EXPECT_EQ(ZeruziTileFace::statusLine(false, "  what time is it\n"), "Idle \u00b7 last: what time is it");
}

// Joins a real session and view model to a fake engine and fake agents. The session outlives each
// drawn tile, so what one show() leaves behind is there for the next.
struct AssistantFaces : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults, [](const std::string&) {});
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), std::make_shared<HomeGridStore>(), modes, loop);
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::vector<PendingApproval> pending;
  std::vector<AgentSession> sessions;
  // Each decision as the request's id and whether it was allowed, in the order taken.
  std::vector<std::pair<std::string, bool>> decided;
  std::vector<std::string> asked;

  void SetUp() override {
    // Records the prompt and never uses the reply, so a question stays running until the test
    // itself sets the answer and clears the running flag.
    session->engine = [this](ZeruziAsk a, ZeruziReply) -> std::function<void()> {
      asked.push_back(a.prompt);
      return [] {};
    };
  }
  // The closures read the fixture's vectors at each call, so a test changes what the tile is told
  // by assigning to them. A decision is only noted: it doesn't take the request off the list.
  QuickAIAgents agents() {
    QuickAIAgents a;
    a.pending = [this] { return pending; };
    a.sessions = [this] { return sessions; };
    a.decide = [this](const std::string& id, bool allow) { decided.emplace_back(id, allow); };
    return a;
  }
  std::unique_ptr<test::Harness> show(TileSize size, const std::string& name) {
    const auto s = testing::tileFaceSize(size);
    auto h = std::make_unique<test::Harness>(
        ZStack({View(Color{0.06, 0.06, 0.06, 1}),
                View(QuickAITile{size, vm, agents(), session, copilot}).frame(s.width, s.height, Alignment::topLeading())}),
        s);
    h->settle();
    h->advance(0.3);
    h->writePNG(testing::tileArtifact("assistant-" + name + ".png"));
    return h;
  }
  // A request whose kind is left at its default, which the tile treats as one to allow or deny.
  static PendingApproval permission(std::string id) {
    PendingApproval p;
    p.id = std::move(id);
    p.tool = "Bash";
    p.summary = "rm -rf build";
    p.repo = "halvo";
    return p;
  }
};

TEST_F(AssistantFaces, ASendAsksOnceAndClearsTheDraftAndNothingWhileRunning) {
  auto h = show({2, 1}, "2x1-idle");
  EXPECT_TRUE(h->exists(test::byText("Idle")));
  EXPECT_EQ(copilot->refreshes, 1) << "the tile asks whether the assistant is there when it appears";
  h->tap(test::byTextContaining("Ask Zeruzi"));
  h->type("   ");
  h->key(Key::returnKey);
  EXPECT_TRUE(asked.empty()) << "a blank draft sends nothing";
  // The prompt reaches the engine without the three spaces typed before it.
  h->type("what changed today");
  h->tap(test::byLabel("Send to Zeruzi"));
  h->settle();
  ASSERT_EQ(asked, (std::vector<std::string>{"what changed today"}));
  EXPECT_TRUE(session->running.peek());
  h->advance(0.2);
  EXPECT_TRUE(h->exists(test::byText("Running")));
  h->tap(test::byTextContaining("Ask Zeruzi"));
  h->type("again");
  h->key(Key::returnKey);
  // Still one: the draft typed during the run is not sent, nor kept in a queue for later.
  EXPECT_EQ(asked.size(), 1u) << "nothing is sent while it runs";
  // The answer lands with proposed actions: a question from this tile opens the assistant page.
  session->answer.set("Three commits.");
  // Set while the session still counts as running, so the end of the run finds both the answer and
  // its actions in place.
  session->pendingActions.set({CopilotAction{.kind = CopilotActionKind::note, .title = "add a note"}});
  session->running.set(false);
  h->settle();
  EXPECT_EQ(vm->tab(), NotchTab::quickAI);
  h->advance(0.4);
  EXPECT_TRUE(h->exists(test::byText("Three commits."))) << "the last answer line";
  h->writePNG(testing::tileArtifact("assistant-2x1-answered.png"));
}

TEST_F(AssistantFaces, TheFirstWaitingRequestIsAnsweredInPlace) {
  // Two requests wait, so the checks can tell that the buttons act on the first.
  pending = {permission("req-1"), permission("req-2")};
  auto unit = show({1, 1}, "1x1-permission");
  EXPECT_FALSE(unit->exists(test::byText("Deny"))) << "1 × 1 offers Allow only";
  unit->tap(test::byText("Allow"));
  EXPECT_EQ(decided, (std::vector<std::pair<std::string, bool>>{{"req-1", true}}));
  auto band = show({2, 1}, "2x1-permission");
  EXPECT_TRUE(band->exists(test::byText("in halvo")));
  band->tap(test::byText("Deny"));
  // The first request again, since the fake agents left it waiting after Allow.
  EXPECT_EQ(decided.back(), (std::pair<std::string, bool>{"req-1", false}));
  EXPECT_EQ(decided.size(), 2u);

  PendingApproval question = permission("q-1");
  // Giving the kind a list of questions, even an empty one, makes the request a question, so the
  // tile offers Answer in place of Allow and Deny.
  question.kind = std::vector<Question>{};
  pending = {question};
  auto wide = show({4, 1}, "4x1-question");
  EXPECT_TRUE(wide->exists(test::byText("No sessions")));
  wide->tap(test::byText("Answer"));
  wide->settle();
  EXPECT_EQ(vm->tab(), NotchTab::developer) << "Answer opens the agents page";
  // Answer only changes the page; nothing has been decided for the request.
  EXPECT_EQ(decided.size(), 2u);
}

// A long command beside two sessions at 4 × 1: the request line takes the width first, and
// the session rows keep room enough to be read.
TEST_F(AssistantFaces, TheWideFaceKeepsTheSessionRowsReadableBesideALongCommand) {
  sessions = {AgentSession{.id = "a", .repo = "halvo", .status = AgentStatus::running},
              AgentSession{.id = "b", .repo = "notes", .status = AgentStatus::idle}};
  PendingApproval p = permission("req-1");
  // Long enough to fill the row by itself, so the session rows would be squeezed if they had no
  // width kept for them.
  p.summary = "cmake --build build/release --target halvo_tiles_tests halvo_music_tests --parallel 8";
  pending = {p};
  auto wide = show({4, 1}, "4x1-sessions");
  const auto row = wide->drawn("halvo \u00b7 zeruzi");
  // Stops the test if the row wasn't drawn, before the box is read through an empty result.
  ASSERT_TRUE(row);
  EXPECT_GE(row->box.width(), 40) << "a session row squeezed to " << row->box.width() << " pt";
  EXPECT_TRUE(wide->exists(test::byText("running")));
}

// The steps build on one another: each one changes the same session and then draws a new tile.
TEST_F(AssistantFaces, TheTranscriptAndTheMissingAssistant) {
  auto empty = show({2, 2}, "2x2-empty");
  EXPECT_TRUE(empty->exists(test::byText("Nothing asked yet")));
  session->lastQuestion.set("summarise the diff");
  session->running.set(true);
  EXPECT_TRUE(show({2, 2}, "2x2-thinking")->exists(test::byText("Zeruzi is thinking\u2026")));
  // The session is still running here, so the first text of an answer is enough to replace the
  // thinking line.
  session->answer.set("One\nTwo\nThree\nFour\nFive\nSix");
  auto answered = show({2, 2}, "2x2-answer");
  EXPECT_TRUE(answered->exists(test::byTextContaining("One")));
  EXPECT_FALSE(answered->exists(test::byText("Zeruzi is thinking\u2026")));
  session->running.set(false);
  session->errorText.set("Zeruzi stopped: no network");
  EXPECT_TRUE(show({2, 2}, "2x2-error")->exists(test::byText("Zeruzi stopped: no network"))) << "the error wins over the answer";
  session->errorText.set(std::nullopt);
  // The error is cleared first, so that the hint about the missing assistant is tested by itself.
  copilot->zeruziAvailable.set(false);
  session->answer.set("");
  EXPECT_TRUE(show({1, 1}, "1x1-missing")->exists(test::byText("Install Zeruzi Code to ask")));
  EXPECT_TRUE(show({4, 1}, "4x1-missing")->exists(test::byText("Install Zeruzi Code to ask")));
  // This size has no face and draws the 1 × 1 parts, which hold the hint when the assistant is
  // missing.
  EXPECT_TRUE(show({3, 1}, "3x1-fallback")->exists(test::byText("Install Zeruzi Code to ask")));
}

}  // namespace
}  // namespace halvo
