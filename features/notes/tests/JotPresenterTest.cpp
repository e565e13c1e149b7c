// Quick capture on a manual clock: notes filed into a real notes.json store, to-dos into
// task lists in memory, the receipts and their undo, the refusals that keep the words, the
// panel's keys and the hot keys, with a recording stand-in for the panel.
#include "features/notes/JotPresenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using Stage = JotPresenter::Stage;
using Destination = JotPresenter::Destination;
using Receipt = JotPresenter::Receipt;
using Refusal = JotPresenter::TodoRefusal;
using Mode = JotModeStore::Mode;

struct SurfaceLog {
  int made = 0, fronted = 0, keyGivenBack = 0, stoppedListening = 0, shutDowns = 0;
  std::vector<std::pair<Stage, std::optional<Receipt>>> shown;
};

class RecordingSurface final : public JotPresenter::Surface {
 public:
  explicit RecordingSurface(SurfaceLog& log) : log_(log) { ++log_.made; }
  void bringToFront() override { ++log_.fronted; }
  void show(Stage stage, const std::optional<Receipt>& receipt) override { log_.shown.emplace_back(stage, receipt); }
  void giveKeyBack() override { ++log_.keyGivenBack; }
  void stopListening() override { ++log_.stoppedListening; }
  void shutDown() override { ++log_.shutDowns; }

 private:
  SurfaceLog& log_;
};

platform::KeyEvent key(std::uint16_t code, std::uint32_t modifiers = 0, std::string chars = {}) {
  platform::KeyEvent e;
  e.keyCode = code;
  e.modifiers = modifiers;
  e.charactersIgnoringModifiers = std::move(chars);
  return e;
}
constexpr std::uint16_t kEscape = 53, kTab = 48, kZ = 6;
namespace M = platform::ModifierFlag;

struct Jot : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryCalendarStore tasks;
  std::vector<std::string> logged;
  SurfaceLog surface;
  bool screens = true;
  std::shared_ptr<QuickNotesStore> notes;
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<JotModeStore> mode = std::make_shared<JotModeStore>(*defaults);
  std::shared_ptr<JotPresenter> jot;

  Jot() {
    tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}}, "inbox");
    notes = std::make_shared<QuickNotesStore>(loop, home / "notes.json", QuickNotesStore::MirrorSync{},
                                              [this](const std::string& l) { logged.push_back(l); });
    RemindersStore::Services s;
    s.store = &tasks;
    s.defaults = defaults.get();
    s.now = [] { return 1'800'000'000.0; };
    s.log = [this](const std::string& l) { logged.push_back(l); };
    reminders = std::make_shared<RemindersStore>(std::move(s));
    reminders->refreshAccess();
    jot = makeJot();
  }
  std::function<bool()> openReminders;  // none: no task program at all
  std::shared_ptr<JotPresenter> makeJot() {
    JotPresenter::Services s;
    s.openReminders = openReminders;
    s.notes = notes;
    s.reminders = reminders;
    s.mode = mode;
    s.schedule = [this](double seconds, std::function<void()> work) -> std::function<void()> {
      auto item = loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                             std::move(work));
      return [item]() mutable { item.cancel(); };
    };
    s.makeSurface = [this](JotPresenter&) -> std::unique_ptr<JotPresenter::Surface> {
      if (!screens) return nullptr;
      return std::make_unique<RecordingSurface>(surface);
    };
    s.log = [this](const std::string& l) { logged.push_back(l); };
    return JotPresenter::make(std::move(s));
  }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  std::vector<std::string> taskTitles() const {
    std::vector<std::string> out;
    for (const auto& t : tasks.tasks()) out.push_back(t.title);
    return out;
  }
  std::string file() const {
    std::ifstream in(home / "notes.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Jot, ANoteCaptureIsSavedFirstThenTheReceiptFoldsAndThePanelGoes) {
  notes->add("older");
  advance(1);
  jot->present(Destination::notes);
  EXPECT_EQ(jot->stage(), Stage::writing);
  EXPECT_TRUE(jot->isPresenting());
  ASSERT_EQ(surface.made, 1);
  ASSERT_FALSE(surface.shown.empty());
  EXPECT_EQ(surface.shown.back().first, Stage::writing);

  jot->draft.set("  call the plumber \n\n");
  jot->submit();
  ASSERT_EQ(notes->notes().size(), 2u);
  EXPECT_EQ(notes->notes().front().text, "call the plumber");
  EXPECT_EQ(notes->notes().front().category, "General");
  EXPECT_EQ(jot->receipt(), (Receipt{"Saved to Notes", true, Glyph::note}));
  EXPECT_EQ(jot->stage(), Stage::saved);
  EXPECT_EQ(jot->draft(), "");
  EXPECT_EQ(jot->leavingWords(), "  call the plumber \n\n");
  EXPECT_EQ(surface.shown.back(), std::pair(Stage::saved, jot->receipt()));

  // Saved 0.4 s after the capture, not before.
  advance(0.35);
  EXPECT_EQ(file().find("call the plumber"), std::string::npos);
  advance(0.1);
  EXPECT_NE(file().find("call the plumber"), std::string::npos);

  // The receipt folds 1.9 s after it showed; the panel goes 1.5 s into the close.
  advance(1.4);
  EXPECT_EQ(jot->stage(), Stage::saved);
  advance(0.1);
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_FALSE(jot->isPresenting());
  EXPECT_EQ(surface.keyGivenBack, 1);
  advance(1.35);
  EXPECT_EQ(jot->stage(), Stage::closing);
  advance(0.2);
  EXPECT_EQ(jot->stage(), std::nullopt);
  EXPECT_EQ(jot->receipt(), std::nullopt);
  EXPECT_EQ(surface.shutDowns, 1);
  EXPECT_FALSE(jot->hasSurface());
}

TEST_F(Jot, UndoOfANewNoteRemovesItOnlyWhileItIsUnchanged) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "untouched");
    jot->present(Destination::notes);
    jot->draft.set("pick up parcel");
    jot->submit();
    const auto id = notes->notes().front().id;
    if (edited) notes->updateText(id, "pick up parcel at 5");
    // Super-Z is the undo while the undoable receipt shows; a second press is let through.
    EXPECT_TRUE(jot->handleKeyDown(key(kZ, M::command, "z")));
    EXPECT_FALSE(jot->handleKeyDown(key(kZ, M::command, "z")));
    EXPECT_EQ(jot->receipt(),
              (Receipt{edited ? "The note changed, kept it" : "Undone", false, Glyph::note}));
    EXPECT_EQ(std::ranges::count(notes->notes(), id, &QuickNotesStore::Note::id), edited ? 1 : 0);
    // The undo folds after 0.9 s.
    advance(0.85);
    EXPECT_EQ(jot->stage(), Stage::saved);
    advance(0.1);
    EXPECT_EQ(jot->stage(), Stage::closing);
    advance(2);
  }
}

TEST_F(Jot, AppendModeAddsToTheLatestNoteAndNamesItShortened) {
  struct Case {
    std::string latest, label;
  };
  const Case cases[] = {
      {"Groceries\nmilk", "Groceries"},
      {"abcdefghijklmn", "abcdefghijklmn"},      // 14 characters: whole
      {"abcdefghijklmno", "abcdefghijklmn…"},    // 15: cut to 14
      {"abcdefghijklm opq", "abcdefghijklm…"},  // the cut's trailing space trimmed
      {"abcdefghijklm\u3000opq", "abcdefghijklm…"},
      {"ÅÄÖåäöÅÄÖåäöÅÄÖ", "ÅÄÖåäöÅÄÖåäöÅÄ…"},   // characters, not bytes
      // Characters as read, not code points: a flag is two, a joined emoji five, an accent one more.
      {"\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA"
       "\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EAabcdefgh",
       "\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EA"
       "\U0001F1F8\U0001F1EA\U0001F1F8\U0001F1EAabcdefg…"},
      {"abcdefghijklm\U0001F468\u200D\U0001F469\u200D\U0001F467 day", "abcdefghijklm\U0001F468\u200D\U0001F469\u200D\U0001F467…"},
      {"cafe\u0301 cafe\u0301 cafe\u0301 cafe\u0301", "cafe\u0301 cafe\u0301 cafe\u0301…"},
      {"**Plan** for May", "Plan for May"},      // as the notes list shows it
  };
  mode->setMode(Mode::append);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    const auto target = notes->add(c.latest);
    jot->present(Destination::notes);
    EXPECT_EQ(jot->appendTargetLabel(), c.label);
    jot->draft.set("eggs");
    jot->submit();
    EXPECT_EQ(jot->receipt()->message, "Added to \u201C" + c.label + "\u201D");
    const auto& now = notes->notes();
    const auto it = std::ranges::find(now, target.id, &QuickNotesStore::Note::id);
    ASSERT_NE(it, now.end());
    EXPECT_NE(it->text.find("eggs"), std::string::npos) << it->text;
    jot->undo();
    EXPECT_EQ(std::ranges::find(notes->notes(), target.id, &QuickNotesStore::Note::id)->text, c.latest);
    jot->dismiss(false);
    advance(2);
  }
}

TEST_F(Jot, AppendModeWithNoNotesMakesANewOneAndTabChangesNothing) {
  mode->setMode(Mode::append);
  jot->present(Destination::notes);
  EXPECT_FALSE(jot->appendsToLatestNote());
  // With no notes Tab goes on to the field.
  EXPECT_FALSE(jot->handleKeyDown(key(kTab)));
  EXPECT_EQ(mode->mode(), Mode::append);
  jot->draft.set("first");
  jot->submit();
  EXPECT_EQ(jot->receipt()->message, "Saved to Notes");
  ASSERT_EQ(notes->notes().size(), 1u);
}

TEST_F(Jot, TodoLinesStripMarkersAndSkipBlankOnes) {
  struct Case {
    std::string text;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"- milk\n\n* eggs", {"milk", "eggs"}},
      {"  call mom \t\n1. bank\n- [ ] taxes", {"call mom", "bank", "taxes"}},
      {"- \n*\n  \n", {}},
      {"one line", {"one line"}},
      {"\u00a0call mom\u3000\n\u3000\n- \u00a0bank\u00a0", {"call mom", "bank"}},
  };
  for (const auto& c : cases) EXPECT_EQ(JotPresenter::todoLines(c.text), c.titles) << c.text;
}

TEST_F(Jot, ToDosAreFiledIntoTheDefaultListAndUndoneTogether) {
  struct Case {
    std::string text, message;
    std::vector<std::string> filed;
  };
  const Case cases[] = {
      {"- milk\n\n* eggs\n- bread", "Added 3 to \u201CInbox\u201D", {"milk", "eggs", "bread"}},
      {"call the bank", "Added to \u201CInbox\u201D", {"call the bank"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    jot->present(Destination::todo);
    EXPECT_EQ(jot->defaultListName(), "Inbox");
    jot->draft.set(c.text);
    jot->submit();
    EXPECT_EQ(jot->receipt(), (Receipt{c.message, true, Glyph::list}));
    EXPECT_EQ(taskTitles(), c.filed);
    EXPECT_EQ(jot->draft(), "");
    EXPECT_TRUE(jot->handleKeyDown(key(kZ, M::command, "Z")));
    EXPECT_EQ(jot->receipt()->message, "Undone");
    EXPECT_TRUE(tasks.tasks().empty());
    jot->dismiss(false);
    advance(2);
  }
}

// A list someone shared that takes no to-dos, and no other: nowhere to file.
const platform::CalendarInfo kSharedOnly{"shared", "Shared", std::nullopt, false};

// An empty home's first quick to-do makes the list it lands in.
TEST_F(Jot, AQuickToDoFromAHomeWithNoListsLandsInANewList) {
  tasks.setTaskLists({}, std::nullopt);
  jot->present(Destination::todo);
  jot->draft.set("- milk\n- eggs");
  jot->submit();
  EXPECT_EQ(jot->refusal(), std::nullopt);
  EXPECT_EQ(jot->receipt()->message, "Added 2 to \u201CReminders\u201D");
  EXPECT_EQ(taskTitles(), (std::vector<std::string>{"milk", "eggs"}));
  ASSERT_EQ(tasks.taskLists().size(), 1u);
  EXPECT_EQ(tasks.taskLists()[0].title, RemindersStore::kFirstListName);
}

// One line the task store refuses: the others are filed, the refused one stays typed.
TEST_F(Jot, AQuickCaptureFilesTheLinesTheStoreTakesAndKeepsTheRefusedOne) {
  tasks.refuseTaskTitled("eggs", "the disk said no");
  jot->present(Destination::todo);
  jot->draft.set("- milk\n- eggs\n- bread");
  jot->submit();
  EXPECT_EQ(jot->receipt()->message, "Added 2, 1 refused");
  EXPECT_EQ(taskTitles(), (std::vector<std::string>{"milk", "bread"}));
  EXPECT_EQ(jot->draft.peek(), "eggs");
}

TEST_F(Jot, AFilingThatSavesNothingKeepsTheWordsAndSaysWhy) {
  struct Case {
    JotPresenter::TodoAccess access;
    Refusal refusal;
    std::string button, why, sentence;
  };
  const Case cases[] = {
      {{3, true}, Refusal::notSaved, "Try again", "EventKit refused the save",
       "Reminders didn't take the to-do. Your words are still here."},
      {{3, false}, Refusal::noDefaultList, "Open Reminders", "Reminders has no default list",
       "Reminders has no default list. Your words are still here."},
      {{0, false}, Refusal::notAsked, "Allow access", "Reminders access was never asked",
       "Halvo needs access to Reminders to file this. Your words are still here."},
      {{2, false}, Refusal::denied, "Open Privacy Settings", "Reminders access is denied",
       "Halvo can't reach your Reminders. Your words are still here."},
  };
  tasks.setTaskLists({kSharedOnly}, std::nullopt);  // nowhere to file
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    logged.clear();
    jot->todoAccess = [&] { return c.access; };
    jot->present(Destination::todo);
    jot->draft.set("- milk\n- eggs");
    jot->submit();
    EXPECT_EQ(jot->stage(), Stage::writing);
    EXPECT_EQ(jot->draft(), "- milk\n- eggs");
    EXPECT_EQ(jot->receipt(), std::nullopt);
    EXPECT_EQ(jot->refusal(), c.refusal);
    EXPECT_EQ(jot->refusalActionTitle(), c.button);
    EXPECT_EQ(jot->failure(), (SurfaceFailure{"Notes", "the quick to-do was not filed",
                                              c.why + "; 2 to-do(s) kept in the field", c.sentence}));
    EXPECT_EQ(logged, std::vector<std::string>{"Halvo Notes: the quick to-do was not filed (" + c.why +
                                               "; 2 to-do(s) kept in the field)"});
    jot->dismiss(false);
    advance(2);
  }
}

TEST_F(Jot, TryAgainFilesTheKeptWordsOnceAListExists) {
  tasks.setTaskLists({kSharedOnly}, std::nullopt);
  jot->present(Destination::todo);
  jot->draft.set("- milk\n- eggs\n- bread");
  jot->submit();
  ASSERT_EQ(jot->refusal(), Refusal::noDefaultList);
  // Without a task program the button only says so.
  jot->performRefusalAction();
  EXPECT_EQ(logged.back(), "Halvo reminders: no task program is installed to make a list in");
  // Another program makes a list meanwhile: Return files into it.
  tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}}, "inbox");
  jot->submit();
  EXPECT_EQ(jot->receipt()->message, "Added 3 to \u201CInbox\u201D");
  EXPECT_EQ(taskTitles(), (std::vector<std::string>{"milk", "eggs", "bread"}));
  EXPECT_EQ(jot->refusal(), std::nullopt);
}

// A refusal's button that opens nothing says so in the failure's sentence; one that opens
// leaves the sentence as it was.
TEST_F(Jot, ARefusalsButtonThatOpensNothingSaysSoWhereTheSentenceIs) {
  struct Case {
    const char* what;
    JotPresenter::TodoAccess access;
    std::optional<bool> opens;  // none: no way to open the task program at all
    std::string sentence;
  } cases[] = {
      {"task program or folder opened", {3, false}, true, "Reminders has no default list. Your words are still here."},
      {"neither opened", {3, false}, false,
       "Nothing opened: no task program or file manager is on this computer. Your words are still here."},
      {"no way to open one", {3, false}, std::nullopt,
       "Nothing opened: no task program or file manager is on this computer. Your words are still here."},
      {"denied", {2, false}, true,
       "Nothing opened: this computer has no privacy settings for task lists. Your words are still here."},
  };
  tasks.setTaskLists({kSharedOnly}, std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int presses = 0;
    openReminders = c.opens ? std::function<bool()>([&presses, opens = *c.opens] {
      ++presses;
      return opens;
    })
                            : std::function<bool()>();
    jot = makeJot();
    jot->todoAccess = [&] { return c.access; };
    jot->present(Destination::todo);
    jot->draft.set("milk");
    jot->submit();
    logged.clear();
    jot->performRefusalAction();
    ASSERT_TRUE(jot->failure());
    EXPECT_EQ(jot->failure()->sentence, c.sentence);
    EXPECT_LE(logged.size(), 1u) << "one press, at most one line";
    EXPECT_EQ(jot->draft(), "milk");
    jot->dismiss(false);
    advance(2);
  }
}

TEST_F(Jot, StatedRemindersRefuseTheFilingWithOneLine) {
  reminders = RemindersStore::makeStated({}, {"Groceries"}, "Groceries",
                                         [this](const std::string& l) { logged.push_back(l); });
  jot = makeJot();
  jot->present(Destination::todo);
  EXPECT_EQ(jot->defaultListName(), "Groceries");
  jot->draft.set("milk");
  jot->submit();
  EXPECT_EQ(jot->refusal(), Refusal::notSaved);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("Halvo reminders: filing 1 to-do(s) refused"), std::string::npos) << logged[0];
  EXPECT_EQ(jot->draft(), "milk");
}

TEST_F(Jot, ThePanelsKeys) {
  notes->add("a note");
  jot->present(Destination::notes);
  jot->draft.set("half");
  // An input method composing keeps Escape; Tab with Command goes on; plain Tab flips the mode.
  EXPECT_FALSE(jot->handleKeyDown(key(kEscape), true));
  EXPECT_FALSE(jot->handleKeyDown(key(kTab, M::command)));
  EXPECT_TRUE(jot->handleKeyDown(key(kTab, M::shift)));
  EXPECT_EQ(mode->mode(), Mode::append);
  EXPECT_EQ(defaults->stringForKey("notes.jot.mode"), "append");
  EXPECT_TRUE(jot->handleKeyDown(key(kTab)));
  EXPECT_EQ(mode->mode(), Mode::newNote);
  // Super-Z does nothing while writing.
  EXPECT_FALSE(jot->handleKeyDown(key(kZ, M::command, "z")));
  // Tab in the to-do panel goes on to the field.
  jot->present(Destination::todo);
  EXPECT_FALSE(jot->handleKeyDown(key(kTab)));
  jot->present(Destination::notes);
  jot->draft.set("x");
  jot->submit();
  // Super-Shift-Z is no undo.
  EXPECT_FALSE(jot->handleKeyDown(key(kZ, M::command | M::shift, "z")));
  EXPECT_TRUE(jot->receipt()->undoable);
  EXPECT_TRUE(jot->handleKeyDown(key(kEscape)));
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "");
}

TEST_F(Jot, ClosingByClickElsewhereKeepsTheDraftAndReopeningReusesThePanel) {
  jot->present(Destination::notes);
  jot->draft.set("unsent words");
  jot->windowDidResignKey();
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "unsent words");
  EXPECT_EQ(surface.stoppedListening, 1);
  // The hot key again within the close: the same panel comes back, its teardown called off.
  advance(1);
  jot->present(Destination::notes);
  advance(2);
  EXPECT_EQ(jot->stage(), Stage::writing);
  EXPECT_EQ(surface.made, 1);
  EXPECT_EQ(surface.shutDowns, 0);
  EXPECT_EQ(jot->draft(), "unsent words");
  // A resign while closing changes nothing more.
  jot->dismiss(true);
  jot->windowDidResignKey();
  EXPECT_EQ(surface.keyGivenBack, 2);
}

TEST_F(Jot, EachDestinationKeepsItsOwnDraft) {
  jot->present(Destination::notes);
  jot->draft.set("note words");
  jot->present(Destination::todo);
  EXPECT_EQ(jot->draft(), "");
  jot->draft.set("- todo words");
  jot->present(Destination::notes);
  EXPECT_EQ(jot->draft(), "note words");
  jot->present(Destination::todo);
  EXPECT_EQ(jot->draft(), "- todo words");
  // The same destination again keeps what is typed.
  jot->present(Destination::todo);
  EXPECT_EQ(jot->draft(), "- todo words");
}

TEST_F(Jot, AnEmptySubmitClosesAndClears) {
  jot->present(Destination::notes);
  jot->draft.set(" \n\t\n");
  jot->submit();
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "");
  EXPECT_TRUE(notes->notes().empty());
}

TEST_F(Jot, WithNoScreenThePanelIsNotMadeAndSaysSo) {
  screens = false;
  jot->present(Destination::notes);
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo Notes: the quick note found no display to open on (no screens)"});
  EXPECT_FALSE(jot->hasSurface());
  // A close with no panel ends at once.
  jot->dismiss(false);
  EXPECT_EQ(jot->stage(), std::nullopt);
}

TEST_F(Jot, HotKeysCloseSwitchOrOpenWhereTheyShould) {
  std::vector<Destination> onNotch;
  int todoPages = 0;
  bool notchOpen = false;
  JotPresenter::HotKeyRoutes routes{[&](Destination d) {
                                      if (notchOpen) onNotch.push_back(d);
                                      return notchOpen;
                                    },
                                    [&] { ++todoPages; }};
  jot->hotKey(Destination::notes, routes);
  EXPECT_TRUE(jot->isPresenting());
  jot->hotKey(Destination::todo, routes);
  EXPECT_EQ(jot->destination(), Destination::todo);
  EXPECT_TRUE(jot->isPresenting());
  jot->hotKey(Destination::todo, routes);
  EXPECT_FALSE(jot->isPresenting());
  advance(2);

  // An open notch takes the hot key and its module gets one focus request per press.
  notchOpen = true;
  jot->hotKey(Destination::notes, routes);
  jot->hotKey(Destination::notes, routes);
  EXPECT_FALSE(jot->isPresenting());
  EXPECT_EQ(onNotch, (std::vector<Destination>{Destination::notes, Destination::notes}));
  EXPECT_EQ(mode->moduleFocusRequest(), 2);
  EXPECT_TRUE(mode->takeModuleFocus());
  EXPECT_FALSE(mode->takeModuleFocus());

  // Without full access to the task lists the to-do key opens the to-do page instead,
  // with a notch open elsewhere or not.
  jot->todoAccess = [] { return JotPresenter::TodoAccess{2, false}; };
  for (bool open : {true, false}) {
    notchOpen = open;
    jot->hotKey(Destination::todo, routes);
  }
  EXPECT_EQ(todoPages, 2);
  EXPECT_EQ(onNotch.size(), 2u) << "the open notch took no to-do";
  EXPECT_FALSE(jot->isPresenting());
}

// The access the quick to-do goes by is the desktop's at the moment it asks, not what the
// store last published: a grant or a refusal made elsewhere counts at once.
TEST(JotTodoAccess, TheAccessIsTheDesktopsAtTheMomentOfAsking) {
  using A = platform::CalendarAuthorization;
  struct Case {
    A whenRead, now;
    int status;
    bool defaultList;
  } cases[] = {
      {A::fullAccess, A::denied, 2, false},     {A::denied, A::fullAccess, 3, true},
      {A::fullAccess, A::restricted, 1, false}, {A::fullAccess, A::writeOnly, 4, false},
      {A::denied, A::notDetermined, 0, false},  {A::fullAccess, A::fullAccess, 3, true},
  };
  for (const auto& c : cases) {
    platform::MemoryCalendarStore tasks;
    tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}}, "inbox");
    tasks.setAuthorization(c.whenRead);
    RemindersStore::Services s;
    s.store = &tasks;
    s.now = [] { return 1'800'000'000.0; };
    RemindersStore store(std::move(s));
    store.refreshAccess();
    tasks.setAuthorization(c.now);
    const auto access = JotPresenter::liveTodoAccess(store);
    EXPECT_EQ(access.status, c.status) << static_cast<int>(c.whenRead) << " then " << static_cast<int>(c.now);
    EXPECT_EQ(access.hasDefaultList, c.defaultList) << static_cast<int>(c.whenRead) << " then " << static_cast<int>(c.now);
  }
}

TEST(JotMode, ReadsOnlyAppendAsAppendAndWritesOnlyChanges) {
  struct Case {
    std::optional<std::string> stored;
    Mode mode;
  };
  const Case cases[] = {{std::nullopt, Mode::newNote}, {"append", Mode::append}, {"Append", Mode::newNote},
                        {"1", Mode::newNote},         {"new", Mode::newNote}};
  for (const auto& c : cases) {
    auto defaults = platform::UserDefaults::inMemory();
    if (c.stored) defaults->set("notes.jot.mode", platform::PlistValue(*c.stored));
    EXPECT_EQ(JotModeStore(*defaults).mode(), c.mode) << c.stored.value_or("(none)");
  }
  auto defaults = platform::UserDefaults::inMemory();
  JotModeStore store(*defaults);
  int writes = 0;
  auto watch = defaults->changed().connect([&](const std::string&) { ++writes; });
  store.setMode(Mode::append);
  store.setMode(Mode::append);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(JotModeStore(*defaults).mode(), Mode::append);
}

}  // namespace
}  // namespace halvo
