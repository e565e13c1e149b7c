// The assistant's wiring in the program: files picked from the screen are read and kept as
// context (a cancelled pick changes nothing), a presented answer is shown but not added to
// the stored scripts, the model chosen on the screen is kept in the defaults, and
// the mic's voice mode shows on the closed notch until the ask strip's End turns it off.
#include "app/ZeruziWiring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/assistant/PrompterPresenter.hpp"
#include "features/assistant/PrompterStore.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "features/tests/SpeechFakes.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Uuid.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/Screens.hpp"
#include "platform/WorkerPool.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

struct Wired : ::testing::Test {
  platform::RunLoop loop;
  platform::WorkerPool pool{1};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zeruzi-wiring-" + platform::Uuid::random().toLowerString());
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::vector<std::filesystem::path> picked;
  int panels = 0;
  Wired() { std::filesystem::create_directories(dir); }
  ~Wired() override { std::filesystem::remove_all(dir); }

  std::unique_ptr<app::ZeruziWiring> wire(app::ZeruziWiring::Desk desk = {}, app::ZeruziWiring::Stores stores = {}) {
    desk.defaults = defaults.get();
    desk.scriptsFile = dir / "prompter-scripts.json";
    desk.chooseFiles = [this](app::ZeruziWiring::Desk::Chosen done) {
      ++panels;
      done(picked);
    };
    auto w = std::make_unique<app::ZeruziWiring>(loop, pool, session, copilot, std::move(stores), std::move(desk));
    copilot->zeruziAvailable.set(true);
    return w;
  }
  std::filesystem::path file(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  }
};

// The strip comes down under the top edge of the screen the pointer is on, in its middle;
// with the pointer off every screen (its top row lies outside every frame), on the nearest.
TEST_F(Wired, TheStripOpensOnTheScreenUnderThePointer) {
  platform::MemoryWindowSystem windows;
  const auto builtIn = platform::MemoryScreens::notchedBuiltIn();
  const auto external = platform::MemoryScreens::external();
  platform::MemoryScreens screens({builtIn, external});
  platform::MemoryPointerMonitor pointer;
  struct Case {
    const char* what;
    platform::Point at;
    platform::Screen expected;
  };
  for (const auto& c : {Case{"on the external screen", {external.frame.midX() + 300, external.frame.midY()}, external},
                        Case{"on the built-in screen", {builtIn.frame.midX() - 200, builtIn.frame.midY()}, builtIn},
                        Case{"on the external screen's top row", {external.frame.midX(), external.frame.maxY()}, external},
                        Case{"right of the external screen", {external.frame.maxX() + 400, external.frame.midY()}, external},
                        Case{"left of and below every screen", {-5000, -5000}, builtIn}}) {
    SCOPED_TRACE(c.what);
    pointer.moveTo(c.at);
    app::ZeruziWiring::Desk desk;
    desk.windows = &windows;
    desk.screens = &screens;
    desk.pointer = &pointer;
    auto w = wire(desk);
    w->prompter()->presentAsk();
    loop.runUntilIdle();
    ASSERT_EQ(windows.panels().size(), 1u);
    const auto frame = windows.panels().front()->frame();
    EXPECT_DOUBLE_EQ(frame.midX(), c.expected.frame.midX());
    EXPECT_NEAR(frame.maxY(), c.expected.visibleFrame.maxY(), 2.5);
    w->prompter()->dismiss();
    loop.runUntilIdle();
  }
}

// Without any screen a new strip opens at (200, 200); a strip already up keeps its place when
// the screens go, and comes back under the top edge once there is a screen again.
TEST_F(Wired, WithoutAScreenTheStripOpensAtTheFallbackSpotAndAnOpenOneStaysPut) {
  platform::MemoryWindowSystem windows;
  platform::MemoryScreens screens;
  app::ZeruziWiring::Desk desk;
  desk.windows = &windows;
  desk.screens = &screens;
  auto w = wire(desk);
  w->prompter()->present("Line one");
  loop.runUntilIdle();
  ASSERT_EQ(windows.panels().size(), 1u);
  EXPECT_EQ(windows.panels().front()->frame().origin.x, 200);
  EXPECT_EQ(windows.panels().front()->frame().origin.y, 200);
  w->prompter()->dismiss();
  loop.runUntilIdle();

  const auto builtIn = platform::MemoryScreens::notchedBuiltIn();
  screens.set({builtIn});
  w->prompter()->present("Line one");
  loop.runUntilIdle();
  ASSERT_EQ(windows.panels().size(), 1u);
  auto* strip = windows.panels().front();
  const auto placed = strip->frame();
  ASSERT_DOUBLE_EQ(placed.midX(), builtIn.frame.midX());

  screens.set({});
  w->prompter()->presentAsk();
  loop.runUntilIdle();
  EXPECT_EQ(strip->frame().origin.x, placed.origin.x);
  EXPECT_EQ(strip->frame().origin.y, placed.origin.y);

  const auto external = platform::MemoryScreens::external();
  screens.set({external});
  w->prompter()->present("Line one");
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(strip->frame().midX(), external.frame.midX());
  EXPECT_NEAR(strip->frame().maxY(), external.visibleFrame.maxY(), 2.5);
}

TEST_F(Wired, PickedFilesAreReadIntoTheContextAndACancelledPickChangesNothing) {
  auto wiring = wire();
  ui::test::Harness screen(wiring->screen(), {520, 460});
  screen.advance(0.2);
  picked = {file("agenda.txt", "  Budget review at ten.\n"), file("blank.txt", " \n ")};
  screen.tap(ui::test::byText("Add files"));
  ASSERT_TRUE(loop.runUntil([&] { return !copilot->contexts.peek().empty(); }));
  EXPECT_EQ(panels, 1);
  ASSERT_EQ(copilot->contexts.peek().size(), 1u);
  EXPECT_EQ(copilot->contexts.peek()[0].name, "agenda.txt");
  EXPECT_EQ(copilot->contexts.peek()[0].text, "Budget review at ten.");
  EXPECT_EQ(copilot->unreadable.peek(), (std::vector<std::string>{"blank.txt"}));
  picked.clear();
  screen.advance(0.2);
  screen.tap(ui::test::byText("1 file"));
  loop.runUntilIdle();
  EXPECT_EQ(panels, 2);
  EXPECT_EQ(copilot->contexts.peek().size(), 1u) << "cancelled";
  EXPECT_EQ(copilot->unreadable.peek(), (std::vector<std::string>{"blank.txt"})) << "not even the notice changes";
}

TEST_F(Wired, APresentedAnswerIsShownNotStoredAndTheModelChoiceOutlivesTheWiring) {
  {
    auto wiring = wire();
    ui::test::Harness screen(wiring->screen(), {520, 460});
    screen.advance(0.2);
    screen.tap(ui::test::byId(ViewId("model")));
    session->lastQuestion.set("what should I say first?");
    session->answer.set("Start with the numbers.");
    screen.advance(0.2);
    screen.tap(ui::test::byText("Present"));
    EXPECT_EQ(wiring->prompter()->script, "Start with the numbers.");
  }
  EXPECT_EQ(defaults->stringForKey(kCopilotModelKey), "haiku");
  platform::RunLoop again;
  PrompterStore scripts(dir / "prompter-scripts.json", again);
  EXPECT_TRUE(scripts.scripts.peek().empty()) << "a presented answer was stored as a script";
  CopilotStore later;
  later.keepModelIn(defaults.get());
  EXPECT_EQ(later.model.peek(), ZeruziModel::haiku);
}

TEST_F(Wired, VoiceModeShowsOnTheClosedNotchUntilTheAskStripsEndTurnsItOff) {
  speechtest::SpeechDesk speech;
  app::ZeruziWiring::Desk desk;
  desk.speech = speech.inputs();
  std::vector<speechtest::SilentMicrophone*> mics;
  desk.microphone = [&mics]() -> std::unique_ptr<platform::AudioRecording> {
    auto m = std::make_unique<speechtest::SilentMicrophone>();
    mics.push_back(m.get());
    return m;
  };
  auto activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  desk.activities = activities;
  auto wiring = wire(std::move(desk));
  wiring->startListening();
  const auto listening = [&] {
    for (const auto& a : activities->activities())
      if (a.id == "zeruzi.listening") return true;
    return false;
  };
  ASSERT_TRUE(session->dictation);
  ASSERT_EQ(mics.size(), 2u) << "the voice follower's and the dictation's";
  auto* mic = mics.back();
  session->setVoiceMode(true);
  loop.runUntilIdle();
  EXPECT_TRUE(mic->running);
  EXPECT_TRUE(listening());
  wiring->prompter()->presentAsk();
  wiring->prompter()->dismiss(true);
  loop.runUntilIdle();
  EXPECT_FALSE(session->voiceMode.peek()) << "End on the ask strip turns the mic off";
  EXPECT_FALSE(mic->running);
  EXPECT_FALSE(listening());
}

// The screen the wiring makes reads the program's notes store: a note action in a plan says
// which note it will grow, and follows that note as it is edited.
TEST_F(Wired, ThePlanOnTheScreenSaysWhereANoteLands) {
  const auto id = platform::Uuid::random();
  auto notes = QuickNotesStore::stated(loop, {QuickNotesStore::Note{id, "Groceries\n- milk\n- eggs", "Home", 5, 1}});
  auto wiring = wire({}, app::ZeruziWiring::Stores{nullptr, notes, nullptr});
  CopilotAction a;
  a.kind = CopilotActionKind::note;
  a.title = "Add bread";
  a.body = "- bread";
  a.noteTarget = "groceries";
  a.noteMode = CopilotAction::NoteMode::append;
  session->pendingActions.set({a});
  session->checked.set({a.id});
  ui::test::Harness screen(wiring->screen(), {540, 460});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Adds to \u201cGroceries\u201d in Home, as line 4"))) << screen.tree();
  notes->updateText(id, "Groceries\n- milk");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText("Adds to \u201cGroceries\u201d in Home, as line 3")));
}

// The first-run and setup agent checks ask the assistant's own client: a tool in
// ~/.zeruzi/local (a folder only that search knows) is found, and once the wiring is gone
// nothing is.
TEST_F(Wired, TheAgentCheckAsksTheClientsSearch) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "SHELL", "PATH"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  struct Case {
    const char* what;
    bool installed;
  };
  for (const auto& c : {Case{"installed in ~/.zeruzi/local", true}, Case{"installed nowhere", false}}) {
    SCOPED_TRACE(c.what);
    const auto home = dir / (c.installed ? "with" : "without");
    std::filesystem::create_directories(home / ".zeruzi" / "local");
    if (c.installed) {
      const auto tool = home / ".zeruzi" / "local" / "zeruzi";
      std::ofstream(tool) << "#!/bin/sh\n";
      std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/false", 1);  // the login shell fails: the folders are searched
    ::setenv("PATH", (home / "bin").c_str(), 1);
    auto w = wire();
    for (const auto& s : saved)
      s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
    const auto present = w->toolPresent();
    EXPECT_EQ(present(), c.installed);
    w.reset();
    EXPECT_FALSE(present());
  }
}

}  // namespace
}  // namespace halvo
