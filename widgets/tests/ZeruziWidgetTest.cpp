// The assistant widget: its reading of the shared session in the order of its rules, the
// plan line, the ask and stop actions with the panel pin it takes and gives back, the plan
// it hands to the Zeruzi page, and its faces drawn under $HALVO_ARTIFACT_DIR/widgets/.
#include "widgets/dev/ZeruziWidget.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "features/assistant/CopilotStore.hpp"
#include "kit/views/WidgetCard.hpp"
#include "ui/Views.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using Kind = ZeruziWidgetReading::Kind;

// The engine closure captures this, so each World has to stay where it was built: a copy would
// share the session and still record into the original.
struct World {
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::vector<std::string> asked;
  int stops = 0;
  World() {
    session->copilot = copilot;
    // The probe drops its callback, so no verdict on the tool arrives and zeruziAvailable stays as
    // the test assigned it.
    copilot->probe = [](std::function<void(bool)>) {};
    // Keeps the prompt and ignores the reply, so an ask stays running until it is stopped or the
    // test changes the session itself. The returned function is the stop handle, and calling it
    // only counts.
    session->engine = [this](ZeruziAsk a, ZeruziReply) -> std::function<void()> {
      asked.push_back(a.prompt);
      return [this] { ++stops; };
    };
  }
  ZeruziWidgetReading reading() const { return ZeruziWidgetReading::of(*session, copilot.get()); }
};

// Only the title is filled in; the readings under test depend on how many actions there are.
CopilotAction action(const std::string& title) {
  CopilotAction a;
  a.title = title;
  return a;
}

// Most cases set two competing facts at once, so a change in the order of the rules shows up as a
// wrong kind and not just a wrong text.
TEST(ZeruziWidgetReading, TakesTheFirstRuleThatHolds) {
  struct Case {
    const char* what;
    std::function<void(World&)> set;
    ZeruziWidgetReading want;
  };
  const std::vector<Case> cases = {
      {"the tool not probed yet", [](World&) {}, {Kind::checking, "", "", 0}},
      {"the tool missing", [](World& w) { w.copilot->zeruziAvailable = false; }, {Kind::missing, "", "", 0}},
      {"results present but empty, with a plan beside them",
       [](World& w) {
         // A present list is enough for the results reading even with nothing in it, and the plan
         // beside it adds nothing to the count, which stays 0.
         w.session->actionResults = std::vector<CopilotActionResult>{};
         w.session->pendingActions = std::vector<CopilotAction>{action("a")};
       },
       {Kind::results, "", "Done, 0 of 0", 0}},
      {"a plan of three", [](World& w) { w.session->pendingActions = std::vector<CopilotAction>{action("a"), action("b"), action("c")}; },
       {Kind::plan, "", "", 3}},
      {"an error beside an answer",
       [](World& w) {
         // The error wins over the answer and takes its place in the text, while the question is
         // kept.
         w.session->lastQuestion = "why";
         w.session->answer = "because";
         w.session->errorText = std::string("Zeruzi Code stopped.");
       },
       {Kind::failed, "why", "Zeruzi Code stopped.", 0}},
      {"an empty error while a blank answer runs",
       [](World& w) {
         // An empty error is no failure and an answer of white space is no answer, so the running
         // flag decides and the reading is thinking.
         w.session->lastQuestion = "why";
         w.session->answer = " \n ";
         w.session->errorText = std::string();
         w.session->running = true;
       },
       {Kind::thinking, "why", "", 0}},
      {"a blank answer, not running, a question of spaces",
       [](World& w) {
         // With running left off, the same kind of blank answer falls through to idle. The
         // question trims to nothing, so the status has no "last:" part.
         w.session->lastQuestion = "   ";
         w.session->answer = "\n";
       },
       {Kind::idle, "", "Idle", 0}},
      {"idle after a question with spaces round it", [](World& w) { w.session->lastQuestion = "  tokyo  "; },
       {Kind::idle, "", "Idle \u00B7 last: tokyo", 0}},
      {"an answer, untrimmed, still running",
       [](World& w) {
         // Trimming only decides whether the answer is blank; the text itself keeps its spaces. A
         // first piece of answer also ends the thinking reading although the run goes on.
         w.session->lastQuestion = "time";
         w.session->answer = " Nine ";
         w.session->running = true;
       },
       {Kind::answer, "time", " Nine ", 0}},
  };
  for (const auto& c : cases) {
    // A fresh World for each case, so nothing set by one leaks into the next.
    World w;
    // The two cases about the tool are picked out by their text, so renaming one means changing it
    // here too. Otherwise it would be given an available tool and read as idle.
    if (std::string(c.what) != "the tool not probed yet" && std::string(c.what) != "the tool missing")
      w.copilot->zeruziAvailable = true;
    c.set(w);
    EXPECT_EQ(w.reading(), c.want) << c.what;
  }
  EXPECT_EQ(ZeruziWidgetReading::planLine(1), "A plan to review");
  EXPECT_EQ(ZeruziWidgetReading::planLine(3), "A plan of 3 to review");
  // Equality has to cover the text: two readings that differ only in their answer must not compare
  // equal.
  EXPECT_NE((ZeruziWidgetReading{Kind::answer, "q", "one", 0}), (ZeruziWidgetReading{Kind::answer, "q", "two", 0}));
}

// Declaration order matters: acts is built from w.session, so w comes first. draft, sentHere and
// holds are the caller's state, which the actions change in place.
struct ZeruziActions : testing::WidgetsFixture {
  World w;
  ZeruziWidgetActions acts{w.session, vm};
  std::string draft;
  bool sentHere = false, holds = false;
};

TEST_F(ZeruziActions, ABlankDraftOrARunningAnswerSendsNothingAndTheDraftStays) {
  draft = " \n ";
  EXPECT_FALSE(acts.ask(draft, sentHere));
  EXPECT_EQ(draft, " \n ");
  // No-break space, ideographic space and line separator. Each takes several bytes in UTF-8, so a
  // blank check going byte by byte over ASCII white space would let them through.
  draft = "\u00a0\u3000\u2028";
  EXPECT_FALSE(acts.ask(draft, sentHere)) << "wide spaces are blank too";
  draft = "what time is it";
  EXPECT_TRUE(acts.ask(draft, sentHere));
  EXPECT_TRUE(sentHere);
  EXPECT_EQ(draft, "");
  ASSERT_EQ(w.asked.size(), 1u);
  // The steps below need a run in progress; the engine gives no reply, so this one lasts until the
  // stop.
  ASSERT_TRUE(w.session->running.get());
  draft = "and in Tokyo";
  EXPECT_FALSE(acts.ask(draft, sentHere)) << "Return while an answer runs does nothing";
  EXPECT_EQ(draft, "and in Tokyo");
  // The same button call that would send when idle must stop here, even with a sendable draft
  // waiting.
  acts.sendOrStop(draft, sentHere);
  EXPECT_EQ(w.stops, 1) << "the button stops the running answer";
  EXPECT_FALSE(w.session->running.get());
  EXPECT_EQ(draft, "and in Tokyo") << "stopping keeps the draft";
  EXPECT_EQ(w.asked.size(), 1u);
}

// holds records whether the field itself took the pin. Losing focus clears pinnedOpen only when
// holds is true.
TEST_F(ZeruziActions, TheFieldTakesOnlyAFreePinAndGivesBackOnlyItsOwn) {
  acts.focusChanged(true, holds);
  EXPECT_TRUE(vm->pinnedOpen.get());
  EXPECT_TRUE(holds);
  acts.focusChanged(false, holds);
  EXPECT_FALSE(vm->pinnedOpen.get());
  EXPECT_FALSE(holds);

  vm->pinnedOpen = true;  // another part of the program holds the notch
  acts.focusChanged(true, holds);
  EXPECT_FALSE(holds);
  acts.focusChanged(false, holds);
  EXPECT_TRUE(vm->pinnedOpen.get()) << "a pin set by something else stays";
}

TEST_F(ZeruziActions, APlanAskedHereOpensTheZeruziPageAndOneAskedElsewhereDoesNot) {
  vm->open(std::nullopt);
  sentHere = true;
  // The flag is used up even when no plan came. Left set, it would make a later plan asked
  // elsewhere open the page.
  acts.runningEnded(sentHere);
  EXPECT_FALSE(sentHere);
  EXPECT_NE(vm->screen(), std::optional<WidgetKind>(WidgetKind::zeruzi)) << "an answer without a plan opens nothing";

  w.session->pendingActions = std::vector<CopilotAction>{action("Buy milk")};
  acts.runningEnded(sentHere);
  EXPECT_NE(vm->screen(), std::optional<WidgetKind>(WidgetKind::zeruzi)) << "asked elsewhere: the widget opens nothing";
  // Set again because the earlier call cleared it; the pending plan is still there, so the flag is
  // the only difference between this call and the last.
  sentHere = true;
  acts.runningEnded(sentHere);
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::zeruzi));
}

// The widget in its card on black, over the world's session.
struct ZeruziFaces : testing::WidgetsFixture {
  // h belongs to the base class and is destroyed after w, which is why Root holds the session by
  // shared pointer.
  World w;
  // Hosts the widget directly with a session, where the fixture's own Root builds its face from a
  // kind and reads services from the environment.
  struct Root {
    WidgetSize size;
    std::shared_ptr<ZeruziSession> session;
    std::shared_ptr<NotchViewModel> vm;
    std::shared_ptr<platform::Published<bool>> editing;
    View body(Ctx&) const {
      const double wd = width(size), ht = height(size);
      View card = View(WidgetCard{WidgetGround::standard(), 22, false, View(ZeruziWidget{size, session, {}}).frame(wd, ht)}).frame(wd, ht);
      return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), card.padding(10)})
          .env(kitenv::isEditingSpace, editing->get())
          .environmentObject(vm);
    }
  };
  // The 20 added to each side of the canvas is the 10-point padding in Root, twice. The session
  // carries over between calls, so a second size shows the same conversation.
  void show(WidgetSize size) {
    h = std::make_unique<ui::test::Harness>(View(Root{size, w.session, vm, editing}), Size{width(size) + 20, height(size) + 20});
    settle();
  }
};

TEST_F(ZeruziFaces, EachSizeDrawsItsReadingAndTheAskRowSendsWithReturn) {
  w.copilot->zeruziAvailable = true;
  show(WidgetSize::medium);
  EXPECT_TRUE(h->exists(ui::test::byText("Idle"))) << "the compact line shows the idle status";
  EXPECT_TRUE(h->exists(ui::test::byText("Ask Zeruzi")));
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-medium-idle.png")));
  EXPECT_EQ(w.session->watchers, 1) << "the face watches the session while it shows";

  // The tap gives the field focus, and the pin checked below is the visible effect of that; the
  // typed text needs the focus too.
  h->tap(ui::test::byLabel("Ask Zeruzi"));
  settle();
  EXPECT_TRUE(vm->pinnedOpen.get()) << "typing holds the notch open";
  h->type("what time is it");
  settle();
  EXPECT_FALSE(h->exists(ui::test::byText("Ask Zeruzi"))) << "the placeholder goes with the first letter";
  h->key(Key::returnKey);
  settle();
  ASSERT_EQ(w.asked.size(), 1u);
  // Looks for the question inside the prompt, so words put round it do not fail the test.
  EXPECT_NE(w.asked[0].find("what time is it"), std::string::npos) << w.asked[0];
  EXPECT_TRUE(h->exists(ui::test::byLabel("Stop the answer")));
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-medium-thinking.png")));

  // Written straight into the session while the run is still on; an answer outranks running, so
  // the face leaves its thinking state.
  w.session->answer = "It is nine in the evening in Tokyo.";
  settle();
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-medium-answer.png")));

  show(WidgetSize::large);
  EXPECT_TRUE(h->exists(ui::test::byText("\u203A what time is it"))) << "the large card shows the question line";
  EXPECT_TRUE(h->exists(ui::test::byText("It is nine in the evening in Tokyo.")));
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-large-answer.png")));
}

TEST_F(ZeruziFaces, AMissingToolOffersItsInstallAndNoAskRow) {
  w.copilot->zeruziAvailable = false;
  // Read before mounting, because showing the face is what raises the count.
  const int refreshesBefore = w.copilot->refreshes;
  show(WidgetSize::small);
  EXPECT_TRUE(h->exists(ui::test::byText("Install Zeruzi Code to ask.")));
  EXPECT_FALSE(h->exists(ui::test::byLabel("Ask Zeruzi")));
  // The missing face still asks again on showing and watches, so an install later is seen.
  EXPECT_EQ(w.copilot->refreshes, refreshesBefore + 1);
  EXPECT_EQ(w.session->watchers, 1);
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-small-missing.png")));
  // Voice mode needs no tool: the header keeps its listening badge at every size.
  w.session->voiceMode = true;
  for (WidgetSize size : {WidgetSize::small, WidgetSize::medium, WidgetSize::large}) {
    show(size);
    EXPECT_TRUE(h->exists(ui::test::byText("Install Zeruzi Code to ask."))) << letter(size);
    // The small card has no room check by text: its badge is found by accessibility label, while
    // the larger ones show the word.
    EXPECT_TRUE(h->exists(size == WidgetSize::small ? ui::test::byLabel("listening") : ui::test::byText("listening"))) << letter(size);
    ASSERT_TRUE(h->writePNG(testing::widgetArtifact("zeruzi-" + std::string(letter(size)) + "-missing-listening.png")));
  }
  w.session->voiceMode = false;
  // Back to not probed while the large card from the loop is still mounted, so the face has to
  // change by itself without a new mount.
  w.copilot->zeruziAvailable = std::nullopt;
  settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Looking for Zeruzi Code on this Mac.")));
}

}  // namespace
}  // namespace halvo
