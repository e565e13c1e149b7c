// The notes screen over a stated store: a checklist line's box ticks with a click and
// fades its label, the arrows step over markers, "Copied" only when the pasteboard took
// the text, and the empty state. Pictures go to $HALVO_ARTIFACT_DIR/notes/.
#include "features/notes/screens/NotesScreen.hpp"
#include "features/notes/screens/NotesMenu.hpp"
#include "features/notes/screens/NoteEditor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "features/notes/NotesDesk.hpp"
#include "features/notes/NotesMirror.hpp"
#include "kit/ShortcutBook.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Screens.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("notes");
  return (base / (name + ".png")).string();
}

// The screen while `shown` holds, as the notch swaps its screens.
struct Shown {
  std::shared_ptr<platform::Published<bool>> shown;
  NotesScreen screen;
  View body(Ctx&) const { return shown->get() ? View(screen) : View(EmptyView()); }
};

struct Notes : ::testing::Test {
  platform::RunLoop loop;
  std::shared_ptr<QuickNotesStore> store;
  std::vector<std::string> said;
  std::vector<std::filesystem::path> revealed;
  std::optional<std::filesystem::path> mirrorFolder;
  std::shared_ptr<NotesMirror> mirror = std::make_shared<NotesMirror>(NotesMirror::Services{});
  std::unique_ptr<test::Harness> h;
  std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();

  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<JotModeStore> jot = std::make_shared<JotModeStore>(*defaults);

  std::optional<PopUpMenuRequest> menu;
  // The notch's pointer, as its panel publishes it.
  std::shared_ptr<HoverBus> bus = std::make_shared<HoverBus>();
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<platform::Published<bool>> shown = std::make_shared<platform::Published<bool>>(true);
  int keyRequests = 0;
  std::shared_ptr<ShortcutBook> shortcuts = std::make_shared<ShortcutBook>();
  void open(std::vector<QuickNotesStore::Note> notes) { show(QuickNotesStore::stated(loop, std::move(notes))); }
  void show(std::shared_ptr<QuickNotesStore> given) {
    store = std::move(given);
    NotesScreen screen{store, [] { return 1772445600.0; },
                       [this](const std::string& t) {
                         pasteboard->clearContents();
                         const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(t)};
                         return pasteboard->writeObjects(items);
                       },
                       [this](const std::string& t) { said.push_back(t); }, jot,
                       [this](const std::filesystem::path& f) { revealed.push_back(f); },
                       [this] { return mirrorFolder; }, mirror, "/home/ada", [this] {
                         ++keyRequests;
                         // As the notch panel does: taking the keyboard back lets a field go.
                         if (h) h->host().clearFocus();
                       },
                       shortcuts};
    EnvValues env;
    env.set(kitenv::kitHoverBus, bus);
    if (vm) env.setObject(vm);
    env.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>([this](PopUpMenuRequest r) { menu = std::move(r); }));
    h = std::make_unique<test::Harness>(
        View(Shown{shown, screen}).padding(18).frame(660, 360, Alignment::topLeading()).background(Shape::rect().fill(Color(0.08, 0.08, 0.09, 1))),
        Size{660, 360}, std::move(env));
    h->settle();
  }
  QuickNotesStore::Note note(std::string text, std::string category = "General") {
    return {platform::Uuid::random(), std::move(text), std::move(category), 1772445000, 1772440000};
  }
};

TEST_F(Notes, ABoxClickWritesTheDoneMarkAndFadesTheLabel) {
  open({note("Shopping\n- [ ] milk\n- [x] eggs")});
  h->writePNG(artifact("list-with-editor"));
  // The chosen row lies on the yellow selection wash.
  const auto row = h->findAll(test::byText("Shopping")).front().frame();  // the row's, before the editor's
  const auto wash = h->pixel(row.minX() - 6, row.maxY());
  EXPECT_GT(wash.r, wash.b + 0.03) << "no yellow wash under the chosen row";
  const auto box = h->get(test::byLabel("Mark done")).frame();
  const auto open = h->pixel(box.minX() + 0.5, box.midY());  // on the ring: 0 to 1.5 in from the edge
  EXPECT_GT(open.r, 0.35) << "an open box is a grey ring";
  EXPECT_LT(h->pixel(box.midX(), box.midY()).r, 0.2) << "with nothing inside";
  // The label's brightest point: white while open, the faded grey once done.
  const auto label = h->findAll(test::byText("milk")).back().frame();  // the editor's, after the row's preview
  auto brightest = [&] {
    double most = 0;
    for (double x = label.minX(); x < label.maxX(); x += 0.5)
      for (double y = label.minY(); y < label.maxY(); y += 0.5) most = std::max(most, h->pixel(x, y).r);
    return most;
  };
  EXPECT_GT(brightest(), 0.9) << "an open label is white";
  h->tap(test::byLabel("Mark done"));
  EXPECT_FALSE(h->exists(test::byId(editorCaretId()))) << "a box click took the keyboard into the body";
  // Mid-tick the disc is still fading in over the ground.
  h->advance(0.04);
  const auto midway = h->pixel(box.midX() - 5, box.midY() + 4);
  EXPECT_GT(midway.r, 0.12) << "the tick has not begun to fill";
  EXPECT_LT(midway.r, 0.85) << "the tick filled at once";
  h->writePNG(artifact("box-ticking"));
  // The label fades with the fill: a tenth of a second in, it is between white and grey.
  h->advance(0.06);
  const double fading = brightest();
  h->writePNG(artifact("label-fading"));
  EXPECT_GT(fading, 0.45) << "the label went grey at once";
  EXPECT_LT(fading, 0.85) << "the label has not begun to fade";
  h->advance(1);
  h->settle();
  EXPECT_EQ(store->notes.peek()[0].text, "Shopping\n- [x] milk\n- [x] eggs");
  const auto fill = h->pixel(box.midX() - 5, box.midY() + 4);
  EXPECT_GT(fill.r, 0.9);
  EXPECT_GT(fill.g, 0.7);
  EXPECT_LT(fill.b, 0.2) << "a done box is filled with the accent yellow";
  h->writePNG(artifact("boxes-open-and-done"));
  // The done label's ink: grey at 0.36 over the dark ground, far dimmer than white.
  const double done = brightest();
  EXPECT_LT(done, 0.5);
  EXPECT_GT(done, 0.2);
}

// A click on a box pops it from 70 % of its size past full and back while it fills or
// empties; with reduced motion it only changes, in place.
// An open box is a ring the whole 16 points across: along its middle row the ring's ink
// starts in the box's first column and ends in its last.
TEST_F(Notes, AnOpenRingSpansTheWholeBox) {
  open({note("Shopping\n- [ ] milk")});
  const auto box = h->get(test::byLabel("Mark done")).frame();
  ASSERT_NEAR(box.width(), 16, 0.01);
  const double y = std::floor(box.midY()) + 0.5;
  std::vector<double> row;
  for (double x = std::floor(box.minX()) - 2; x < box.maxX() + 2; x += 1) row.push_back(h->pixel(x + 0.5, y).r);
  const double peak = *std::max_element(row.begin(), row.end());
  const double ground = h->pixel(box.minX() - 6, y).r;
  int first = -1, last = -1;
  for (int i = 0; i < int(row.size()); ++i)
    if (row[i] - ground > (peak - ground) / 2) {
      if (first < 0) first = i;
      last = i;
    }
  h->writePNG(artifact("open-ring"));
  EXPECT_EQ(last - first + 1, 16) << "the ring is inset twice";
}

TEST_F(Notes, AClickPopsTheBoxFromSeventyPercentPastFullAndBack) {
  struct Case {
    const char* what;
    const char* before;
    bool reduce;
    double least, most;  // the box's scale through the click
  };
  const Case cases[] = {
      {"ticking", "Mark done", false, 0.7, 1.02},
      {"unticking", "Mark not done", false, 0.7, 1.02},
      {"ticking with reduced motion", "Mark done", true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open({note(c.before == std::string("Mark done") ? "Shopping\n- [ ] milk\n- [x] eggs" : "Shopping\n- [x] milk\n- [ ] eggs")});
    if (c.reduce) {
      EnvValues env;
      env.set(env::reduceMotion, true);
      h->host().setEnvironment(env);
      h->settle();
    }
    const auto at = h->get(test::byLabel(c.before)).frame();
    // The clicked box, whichever way its label reads.
    auto box = [&] {
      for (const auto& n : h->findAll(test::byLabel("Mark done") | test::byLabel("Mark not done")))
        if (std::abs(n.frame().midY() - at.midY()) < 1) return n;
      ADD_FAILURE() << "the clicked box is gone";
      return ui::NodeRef();
    };
    const std::string text = store->notes.peek()[0].text;
    h->tap(test::byLabel(c.before));
    double least = 2, most = 0;
    for (int frame = 0; frame < 90; ++frame) {
      h->advance(1.0 / 60);
      const double s = box().scale();
      least = std::min(least, s);
      most = std::max(most, s);
      if (frame == 8 && !c.reduce) h->writePNG(artifact(std::string("box-popping-") + (c.before[5] == 'd' ? "tick" : "untick")));
      if (frame == 0 && c.reduce) {
        // The label takes its faded ink at once too.
        const auto label = h->findAll(test::byText("milk")).back().frame();
        double brightest = 0;
        for (double x = label.minX(); x < label.maxX(); x += 0.5)
          for (double y = label.minY(); y < label.maxY(); y += 0.5) brightest = std::max(brightest, h->pixel(x, y).r);
        EXPECT_LT(brightest, 0.45);
      }
    }
    EXPECT_NE(store->notes.peek()[0].text, text) << "the click did not flip the box";
    EXPECT_NEAR(least, c.least, 0.01);
    if (c.most > 1) EXPECT_GT(most, c.most) << "the pop does not pass full size";
    else EXPECT_NEAR(most, 1, 1e-6);
    EXPECT_NEAR(box().scale(), 1, 1e-3) << "the box does not come back to full size";
  }
}

// A line the last keystroke did not touch keeps what it drew; its box must still flip
// itself in the text as it stands now, not in the text it was drawn from.
TEST_F(Notes, ABoxOnALineDrawnBeforeAnEditFlipsTheTextAsItIsNow) {
  open({note("Shop\n- [ ] milk\n- [ ] eggs")});
  h->tap(test::byLabel("Title"));
  h->key(Key::returnKey);  // the caret at the first label's start
  h->type("oat ");
  ASSERT_EQ(store->notes.peek()[0].text, "Shop\n- [ ] oat milk\n- [ ] eggs");
  const auto eggs = h->findAll(test::byLabel("Mark done")).back().frame();
  h->tapAt({eggs.midX(), eggs.midY()});
  h->advance(1);
  EXPECT_EQ(store->notes.peek()[0].text, "Shop\n- [ ] oat milk\n- [x] eggs");
  // The click ticked the box and left the caret where it was.
  h->type("x");
  EXPECT_EQ(store->notes.peek()[0].text, "Shop\n- [ ] oat xmilk\n- [x] eggs");
}

// Text pasted from elsewhere ends its lines with CR, CR LF or U+2029: each item still gets
// a line of its own with its box beside it, and a click flips the item it stands on.
TEST_F(Notes, ItemsEndedByAnyLineBreakGetTheirOwnLineAndBox) {
  const std::string text = "Shop\n- [ ] milk\r- [ ] eggs\r\n- [ ] oats\u2029- [ ] tea";
  const char* labels[] = {"milk", "eggs", "oats", "tea"};
  const std::string flipped[] = {
      "Shop\n- [x] milk\r- [ ] eggs\r\n- [ ] oats\u2029- [ ] tea",
      "Shop\n- [ ] milk\r- [x] eggs\r\n- [ ] oats\u2029- [ ] tea",
      "Shop\n- [ ] milk\r- [ ] eggs\r\n- [x] oats\u2029- [ ] tea",
      "Shop\n- [ ] milk\r- [ ] eggs\r\n- [ ] oats\u2029- [x] tea",
  };
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    SCOPED_TRACE(labels[i]);
    open({note(text)});
    if (i == 0) h->writePNG(artifact("items-on-cr-lines"));
    const auto boxes = h->findAll(test::byLabel("Mark done"));
    ASSERT_EQ(boxes.size(), std::size(labels));
    const auto texts = h->findAll(test::byText(labels[i]));
    ASSERT_FALSE(texts.empty()) << "the label is not a text of its own";
    const auto label = texts.back().frame();  // the editor's, after the row's preview
    const auto box = boxes[i].frame();
    EXPECT_NEAR(box.midY(), label.midY(), 2) << "the box is not on its item's line";
    EXPECT_LT(box.maxX(), label.minX()) << "the box is not before its label";
    if (i > 0) {
      EXPECT_GT(box.minY(), boxes[i - 1].frame().maxY()) << "two items share a line";
    }
    h->tapAt({box.midX(), box.midY()});
    h->advance(1);
    EXPECT_EQ(store->notes.peek()[0].text, flipped[i]);
  }
}

// A tick is one undo step of the body; undoing it shows the box open again at once: no
// pop, and the label white from the first frame.
TEST_F(Notes, UndoingATickRestoresTheBoxWithoutAnimation) {
  open({note("Shopping\n- [ ] milk")});
  h->tap(test::byId(ViewId("note-editor")));
  h->tap(test::byLabel("Mark done"));
  h->advance(1);
  ASSERT_EQ(store->notes.peek()[0].text, "Shopping\n- [x] milk");
  h->host().key(KeyEvent{Key::character, "z", Modifier::control});
  h->advance(1.0 / 60);
  EXPECT_EQ(store->notes.peek()[0].text, "Shopping\n- [ ] milk") << "one undo did not take the tick back";
  const auto box = h->get(test::byLabel("Mark done"));
  const auto label = h->findAll(test::byText("milk")).back().frame();
  double brightest = 0;
  for (double x = label.minX(); x < label.maxX(); x += 0.5)
    for (double y = label.minY(); y < label.maxY(); y += 0.5) brightest = std::max(brightest, h->pixel(x, y).r);
  EXPECT_GT(brightest, 0.9) << "the label faded back instead of showing white at once";
  for (int frame = 0; frame < 10; ++frame) {
    EXPECT_NEAR(box.scale(), 1, 1e-6) << "the undone box popped";
    h->advance(1.0 / 60);
  }
}

// Typing while a tick runs lands it at once: the box at full size and filled, the label
// in its faded ink, on the next frame.
TEST_F(Notes, TypingWhileATickRunsLandsItAtOnce) {
  open({note("Shopping\n- [ ] milk")});
  h->tap(test::byId(ViewId("note-editor")));
  h->tap(test::byLabel("Mark done"));
  h->advance(0.05);
  ASSERT_LT(h->get(test::byLabel("Mark not done")).scale(), 0.99) << "the tick should still be popping";
  h->type("!");
  h->advance(1.0 / 60);
  EXPECT_NEAR(h->get(test::byLabel("Mark not done")).scale(), 1, 1e-6) << "the tick ran on under the typing";
  const auto box = h->get(test::byLabel("Mark not done")).frame();
  const auto fill = h->pixel(box.midX() - 5, box.midY() + 4);
  EXPECT_GT(fill.r, 0.9);
  EXPECT_LT(fill.b, 0.2) << "the box is not filled at once";
  const auto label = h->findAll(test::byTextContaining("milk")).back().frame();
  double brightest = 0;
  for (double x = label.minX(); x < label.maxX(); x += 0.5)
    for (double y = label.minY(); y < label.maxY(); y += 0.5) brightest = std::max(brightest, h->pixel(x, y).r);
  EXPECT_LT(brightest, 0.45) << "the label is still fading";
}

TEST_F(Notes, CopiedIsSaidOnlyWhenThePasteboardTookTheText) {
  open({note("call the bank")});
  h->tap(test::byLabel("Copy note"));
  EXPECT_EQ(said, (std::vector<std::string>{"Copied"}));
  EXPECT_EQ(pasteboard->string(), "call the bank");
  // The button's own look: a second click within it keeps the first click's end.
  h->advance(1);
  pasteboard->setRefusesWrites(true);
  h->tap(test::byLabel("Copied"));
  EXPECT_EQ(said, (std::vector<std::string>{"Copied"})) << "a refused copy says nothing";
  h->advance(0.3);
  EXPECT_TRUE(h->exists(test::byLabel("Copy note"))) << "the look outlived the first click's 1.2 s";
}

// The panel taking the keyboard back lets the title go; "New note" again, for the note
// still pending, puts the caret back in its title.
TEST_F(Notes, NewNoteAgainBringsTheCaretBackToThePendingTitle) {
  open({});
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("New note, press " + std::to_string(press));
    h->tap(test::byText("New note"));
    h->settle();
    h->advance(0.1);
    EXPECT_TRUE(h->host().fieldHasFocus());
  }
  h->type("x");
  ASSERT_EQ(store->notes.peek().size(), 1u) << "the pending note's title took no typing";
  EXPECT_EQ(store->notes.peek().front().text, "x");
}

TEST_F(Notes, WithoutNotesTheEditorSideInvitesANewOne) {
  // The sentence names the jot shortcut while it is on.
  auto off = shortcuts->bindings.peek();
  off[Hotkey::jot].enabled = false;
  shortcuts->bindings.set(off);
  open({});
  EXPECT_TRUE(h->exists(test::byText("No notes yet. Start one here.")));
  shortcuts->bindings.set(ShortcutBinding::defaultBindings());
  open({});
  EXPECT_TRUE(h->exists(test::byText("No notes yet. Start one here, or press Ctrl+Alt+N anywhere.")));
  h->writePNG(artifact("empty"));
  h->tap(test::byText("New note"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byId(ViewId("note-editor"))));
  EXPECT_TRUE(store->notes.peek().empty()) << "a new note stays on screen until it has text";
  // The caret comes to the title a beat later; Return there goes on to the body.
  h->advance(0.1);
  h->type("Groceries");
  ASSERT_EQ(store->notes.peek().size(), 1u) << "the first character makes the note";
  h->key(Key::returnKey);
  h->type("- [ ] milk");
  h->key(Key::returnKey);
  EXPECT_EQ(store->notes.peek()[0].text, "Groceries\n- [ ] milk\n- [ ] ");
  // Left from the new label's start steps over its marker to the line above.
  h->key(Key::left);
  h->type("!");
  EXPECT_EQ(store->notes.peek()[0].text, "Groceries\n- [ ] milk!\n- [ ] ");
}

// The row draws its preview's Markdown and speaks the words alone.
TEST_F(Notes, ARowsPreviewDrawsItsMarkdownAndSpeaksThePlainWords) {
  open({note("Shopping\nbuy **milk** and *eggs*")});
  const auto row = h->find(test::byLabel("Shopping, Today, buy milk and eggs"));
  ASSERT_TRUE(row) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("Today buy **milk** and *eggs*"))) << "the marks were drawn";
  EXPECT_TRUE(h->exists(test::byText("Today buy milk and eggs")));
  h->writePNG(artifact("row-markdown"));
}

// A row chosen by a click takes the yellow wash with a spring; a new note takes it at once.
TEST_F(Notes, TheSelectionWashSpringsOnAClickAndJumpsForANewNote) {
  auto first = note("First note");
  auto second = note("Second note");
  second.updatedAt = first.updatedAt - 60;
  open({first, second});
  h->advance(1.0);
  const auto rowFrame = h->get(test::byLabel("Second note, Today, No more text")).frame();
  const auto washAt = [&] { return h->pixel(rowFrame.maxX() - 8, rowFrame.midY()); };
  const auto before = washAt();
  h->tap(test::byLabel("Second note, Today, No more text"));
  h->settle();
  h->advance(0.05);
  const auto during = washAt();
  h->advance(1.0);
  const auto after = washAt();
  EXPECT_GT(after.r - before.r, 0.04) << "the chosen row has no wash";
  EXPECT_GT(during.r, before.r + 0.005) << "the wash did not start";
  EXPECT_LT(during.r, after.r - 0.005) << "the wash stood there at once";
  // "New note" moves the selection to the new row without the spring.
  h->tap(test::byText("New note"));
  h->settle();
  h->advance(1.0 / 60);
  EXPECT_NEAR(washAt().r, before.r, 0.004) << "the old row's wash faded rather than went";
}

// In the notch the pointer is the panel's hover bus: a row that is not chosen takes its faint
// wash while the bus puts the pointer on it, and loses it when the pointer leaves.
TEST_F(Notes, ARowUnderTheBusPointerTakesItsFaintWash) {
  auto first = note("First note");
  auto second = note("Second note");
  second.updatedAt = first.updatedAt - 60;
  open({first, second});
  h->advance(1.0);
  const auto rowFrame = h->get(test::byLabel("Second note, Today, No more text")).frame();
  const auto washAt = [&] { return h->pixel(rowFrame.maxX() - 8, rowFrame.midY()).r; };
  const double before = washAt();
  bus->location.set(Point{rowFrame.midX(), rowFrame.midY()});
  h->advance(1.0);
  EXPECT_GT(washAt(), before + 0.01) << "no wash under the bus pointer";
  bus->location.set(std::nullopt);
  h->advance(1.0);
  EXPECT_NEAR(washAt(), before, 0.004) << "the wash stayed after the pointer left";
}

// A row that comes into the list grows in from its top edge and fades in: part-way at two
// moments of the spring, then whole; the row below it moves down with it.
TEST_F(Notes, ANewRowGrowsInFromItsTopEdge) {
  open({note("First note")});
  h->advance(1.0);
  const auto below = [&] { return h->get(test::byLabel("First note, Today, No more text")).frame(); };
  const double restingTop = below().minY();
  h->tap(test::byText("New note"));
  h->settle();
  h->advance(0.04);
  const double early = below().minY() - restingTop;
  h->writePNG(artifact("new-row-growing"));
  h->advance(0.08);
  const double later = below().minY() - restingTop;
  h->advance(1.5);
  const double whole = below().minY() - restingTop;
  EXPECT_NEAR(whole, 47.2 + 2, 0.6) << "a whole row and the list's gap";
  EXPECT_GT(early, 0.5) << "the row did not start growing";
  EXPECT_LT(early, later - 0.5) << "the row did not keep growing";
  EXPECT_LT(later, whole - 0.5) << "the row stood there at once";
}

TEST_F(Notes, TheJotShortcutInAppendModeOpensTheLatestNoteWithTheCaretAtItsEnd) {
  jot->setMode(JotModeStore::Mode::append);
  jot->requestModuleFocus();
  auto older = note("older note");
  auto latest = note("Latest\n- [ ] tea");
  latest.updatedAt = older.updatedAt + 60;
  open({older, latest});
  h->type(" bags");
  EXPECT_EQ(store->notes.peek()[1].text, "Latest\n- [ ] tea bags");
  EXPECT_EQ(store->notes.peek()[0].text, "older note");
  EXPECT_FALSE(jot->pendingModuleFocus) << "the request is answered once";
}

// A body longer than the editor scrolls: the caret put at the end of a long note, and what
// is typed there, stand inside the editor, and a knob shows the part in sight.
TEST_F(Notes, TheCaretAtTheEndOfALongBodyIsScrolledIntoSight) {
  std::string text = "Log";
  for (int i = 1; i <= 40; ++i) text += "\nline " + std::to_string(i);
  jot->setMode(JotModeStore::Mode::append);
  jot->requestModuleFocus();
  open({note(text)});
  h->type("!");
  ASSERT_EQ(store->notes.peek()[0].text, text + "!");
  const auto last = h->get(test::byText("line 40!")).frame();
  EXPECT_GT(last.minY(), 0);
  EXPECT_LT(last.maxY(), 312) << "the end of the note is out of sight";
  h->advance(1);  // the editor's entrance
  h->writePNG(artifact("long-note-end"));
  // The overlay knob stands along the body's trailing edge while the body overflows.
  auto knobShows = [&] {
    const double x = h->get(test::byId(ViewId("note-editor"))).frame().maxX() - 4.5;
    for (double y = 0; y < 360; y += 1)
      if (h->pixel(x, y).r > 0.25) return true;
    return false;
  };
  EXPECT_TRUE(knobShows()) << "no knob on a body longer than the editor";
  open({note("Short\nline 1")});
  EXPECT_FALSE(knobShows()) << "a knob on a body that fits";
}

// The bin arms on a first click (red, with its warning) and turns back after 3 s; two clicks
// within that time delete the note and say so.
TEST_F(Notes, TheBinDeletesOnlyOnASecondClickWithinThreeSeconds) {
  open({note("first"), note("second")});
  h->tap(test::byLabel("Delete note"));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("Click the bin again to delete this note")));
  h->writePNG(artifact("armed-delete"));
  h->advance(3.1);
  h->settle();
  EXPECT_FALSE(h->exists(test::byText("Click the bin again to delete this note"))) << "the bin never disarmed";
  EXPECT_EQ(store->notes.peek().size(), 2u);

  h->tap(test::byLabel("Delete note"));
  h->advance(2.9);
  h->tap(test::byLabel("Click the bin again to delete this note"));
  h->settle();
  EXPECT_EQ(store->notes.peek().size(), 1u);
  EXPECT_EQ(said, (std::vector<std::string>{"Note deleted"}));
}

// Chips show from a second category on; a chip filters the rows, and only a category the
// user made offers its deletion on a right click.
TEST_F(Notes, CategoryChipsFilterAndOnlyMadeCategoriesOfferDeletion) {
  open({note("plain note")});
  EXPECT_FALSE(h->exists(test::byText("All"))) << "one category shows no chips";

  open({note("plain note"), note("quarterly plan", "Work")});
  ASSERT_TRUE(h->exists(test::byText("All")));
  h->writePNG(artifact("chips"));
  // The chosen chip's wash comes in with the chip spring: midway its ground is between the
  // faint white and the yellow wash (blue falls from about 0.15 to 0.08).
  const auto workText = h->get(test::byText("Work")).frame();
  auto ground = [&] { return h->pixel(workText.minX() - 5, workText.midY()).b; };
  const double before = ground();
  h->tap(test::byText("Work"));
  h->advance(0.1);
  const double midway = ground();
  h->advance(1.0);  // the filtered-out row shrinks away too
  const double after = ground();
  EXPECT_LT(after, before - 0.04) << "the chosen chip shows no yellow wash";
  EXPECT_LT(midway, before - 0.01) << "the wash had not begun";
  EXPECT_GT(midway, after + 0.01) << "the wash came at once";
  EXPECT_FALSE(h->exists(test::byText("plain note")));
  EXPECT_TRUE(h->exists(test::byTextContaining("quarterly plan")));

  for (const char* fixed : {"All", "General"}) {
    menu.reset();
    h->secondaryTap(test::byText(fixed));
    EXPECT_FALSE(menu) << fixed;
  }
  const auto work = h->get(test::byText("Work")).frame();
  h->secondaryTap(test::byText("Work"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"Delete \u201CWork\u201D and its notes"}));
  EXPECT_EQ(menu->at, (ui::Point{work.midX(), work.midY()})) << "the context menu opens at the pointer";
  EXPECT_EQ(menu->destructive, std::vector<bool>{true}) << "deleting a category's notes is not drawn as destructive";
  menu->choose(0);
  h->settle();
  ASSERT_EQ(store->notes.peek().size(), 1u);
  EXPECT_EQ(store->notes.peek()[0].text, "plain note");
  EXPECT_FALSE(h->exists(test::byText("Work")));
}

// A strip wider than the column fades where chips are cut off, as wide as what is hidden up
// to 22 points; a strip that fits fades nowhere.
TEST_F(Notes, TheChipStripFadesOnlyWhereChipsAreCutOff) {
  auto fades = [&] {
    return std::pair(h->get(test::byId(ViewId("chips-fade-leading"))).frame().width(),
                     h->get(test::byId(ViewId("chips-fade-trailing"))).frame().width());
  };
  open({note("plain note"), note("plan", "Work")});
  EXPECT_EQ(fades(), std::pair(0.0, 0.0)) << "a strip that fits";

  open({note("plain note"), note("a", "Work"), note("b", "Errands"), note("c", "Holidays"), note("d", "Reading list")});
  h->writePNG(artifact("chips-cut-off"));
  EXPECT_EQ(fades(), std::pair(0.0, 22.0)) << "only the trailing end is cut off";
  h->scroll(test::byText("General"), 10, 0);
  EXPECT_DOUBLE_EQ(fades().first, 10.0) << "scrolled 10 points";
  h->scroll(test::byText("General"), 30, 0);
  EXPECT_DOUBLE_EQ(fades().first, 22.0) << "never wider than 22 points";
  h->writePNG(artifact("chips-scrolled"));
}

TEST(ChipsHiddenRun, MeasuresTheCutOffEndsAndIgnoresUnknownFrames) {
  using R = ui::Rect;
  struct Case {
    R shown, strip;
    ChipsHiddenRun run;
  };
  for (const Case& c : {Case{R{10, 0, 190, 22}, R{10, 0, 150, 22}, {0, 0}},        // fits
                        Case{R{10, 0, 190, 22}, R{10, 0, 300, 22}, {0, 110}},      // at the start
                        Case{R{10, 0, 190, 22}, R{-30, 0, 300, 22}, {40, 70}},     // scrolled 40
                        Case{R{10, 0, 190, 22}, R{-100, 0, 300, 22}, {110, 0}},    // at the end
                        Case{R{}, R{-30, 0, 300, 22}, {0, 0}}}) {                  // no window yet
    const auto run = ChipsHiddenRun::of(c.shown, c.strip);
    EXPECT_DOUBLE_EQ(run.before, c.run.before);
    EXPECT_DOUBLE_EQ(run.after, c.run.after);
  }
}

// A save that failed shows its sentence in the foot; "Try again" saves at once and the line
// goes once the save took.
TEST_F(Notes, TheFootsTryAgainSavesAtOnce) {
  const auto home = std::filesystem::temp_directory_path() / ("notes-foot-" + platform::Uuid::random().toString());
  const auto file = home / "gone" / "notes.json";
  show(std::make_shared<QuickNotesStore>(loop, file));
  store->add("keep me");
  store->saveNow();
  h->settle();
  ASSERT_TRUE(store->failure.peek());
  const auto sentence = store->failure.peek()->surface.sentence;
  ASSERT_TRUE(h->exists(test::byLabel(sentence)));
  EXPECT_EQ(h->get(test::byLabel(sentence)).helpText(), "Try again");
  EXPECT_EQ(h->get(test::byLabel(sentence)).hint(), "Try again");
  h->writePNG(artifact("foot-try-again"));

  std::filesystem::create_directories(home / "gone");
  h->tap(test::byLabel(sentence));
  h->settle();
  EXPECT_FALSE(store->failure.peek());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(h->exists(test::byLabel(sentence)));
  std::filesystem::remove_all(home);
}

// A notes file that cannot be read leaves no note to show: the editor side says why and
// offers the file in the file manager.
TEST_F(Notes, AnUnreadableNotesFileIsSaidAndShownInTheFileManager) {
  const auto home = std::filesystem::temp_directory_path() / ("notes-unreadable-" + platform::Uuid::random().toString());
  std::filesystem::create_directories(home);
  const auto file = home / "notes.json";
  { std::ofstream(file) << "{ not the notes"; }
  show(std::make_shared<QuickNotesStore>(loop, file));
  loop.runUntilIdle();
  h->settle();
  ASSERT_TRUE(store->failure.peek());
  ASSERT_NE(store->failure.peek()->kind, QuickNotesStore::Failure::Kind::unsaved);
  EXPECT_FALSE(h->exists(test::byTextContaining("No notes yet.")));
  h->writePNG(artifact("unreadable"));
  h->tap(test::byText("Show in Finder"));
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], store->setAsideURL().value_or(file));
  std::filesystem::remove_all(home);
}

// With the mirror on the foot says where the copies go and shows the folder on a click; a
// mirror error takes its place; with the mirror off (or no folder) the foot is empty.
TEST_F(Notes, TheFootSaysWhereTheMirrorWritesOrWhatStopsIt) {
  open({note("plain note")});
  EXPECT_FALSE(h->exists(test::byTextContaining("Also saved to"))) << "the mirror is off";

  mirrorFolder = std::filesystem::path("/home/ada/Documents/Notes");
  open({note("plain note")});
  ASSERT_TRUE(h->exists(test::byText("Also saved to ~/Documents/Notes")));
  EXPECT_EQ(h->get(test::byLabel("Also saved to ~/Documents/Notes")).hint(), "Show the folder in Finder");
  h->writePNG(artifact("mirror-foot"));
  h->tap(test::byText("Also saved to ~/Documents/Notes"));
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{"/home/ada/Documents/Notes"}));

  mirror->lastError.set("Halvo couldn't write the Markdown copies: the folder is read-only.");
  h->settle();
  EXPECT_FALSE(h->exists(test::byTextContaining("Also saved to")));
  EXPECT_TRUE(h->exists(test::byText("Halvo couldn't write the Markdown copies: the folder is read-only.")));
}

// The pencil and the foot's glyphs stand in their own boxes (13 and 12 points), so the
// words start past them: padding, box and spacing.
TEST_F(Notes, TheNewNoteAndFootWordsStartPastTheirGlyphBoxes) {
  mirrorFolder = std::filesystem::path("/home/ada/Documents/Notes");
  open({note("plain note")});
  const auto button = h->get(test::byLabel("New note")).frame();
  EXPECT_NEAR(h->get(test::byText("New note")).frame().minX() - button.minX(), 10 + 13 + 7, 0.01);
  const auto line = h->get(test::byLabel("Also saved to ~/Documents/Notes")).frame();
  const auto words = h->get(test::byText("Also saved to ~/Documents/Notes")).frame();
  EXPECT_NEAR(words.minX() - line.minX(), 12 + 6, 0.01);
  h->writePNG(artifact("new-note-and-foot"));
}

// Typing holds the open notch open; the screen gives up only the pin it set, and a new
// note that never got text goes when the screen does.
TEST_F(Notes, TypingPinsTheOpenNotchAndTheScreenLetsGoOnlyOfItsOwnPin) {
  auto grid = std::make_shared<HomeGridStore>();
  auto modes = std::make_shared<ModeStore>(*defaults);
  vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  auto first = note("first"), second = note("second");
  for (const bool pinnedElsewhere : {false, true}) {
    vm->pinnedOpen.set(pinnedElsewhere);
    open({first, second});
    h->tap(test::byId(ViewId("note-editor")));
    EXPECT_TRUE(vm->pinnedOpen.peek()) << "typing left the notch free to close";
    // Choosing another note takes the keyboard out of the editor that had it.
    h->tap(test::byText("second"));
    h->settle();
    EXPECT_EQ(vm->pinnedOpen.peek(), pinnedElsewhere) << (pinnedElsewhere ? "another's pin was let go" : "the pin stayed");
  }
  vm->pinnedOpen.set(false);
  open({first});
  h->tap(test::byText("New note"));
  h->advance(0.1);
  EXPECT_TRUE(vm->pinnedOpen.peek());
  shown->set(false);
  h->settle();
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "the screen went and kept its pin";
  EXPECT_FALSE(store->desk->pending.peek()) << "an empty new note outlived the screen";
}

// The file button's menu lists the categories with the note's own checked; a choice files it.
TEST_F(Notes, TheFileButtonsMenuFilesTheNoteUnderTheChosenCategory) {
  open({note("plain note"), note("quarterly plan", "Work")});
  // The menu opens where the click was, not under the button.
  const auto button = h->get(test::byLabel("File under a category")).frame();
  const ui::Point press{button.minX() + 8, button.maxY() - 7};
  h->tapAt(press);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->at, press);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"General", "Work", "New category\u2026"}));
  EXPECT_EQ(menu->checked, 0);
  menu->choose(1);
  h->settle();
  EXPECT_EQ(store->notes.peek()[0].category, "Work");

  // "New category…" names one in a field: Return files under it, Escape files nothing.
  for (const bool escape : {true, false}) {
    h->tap(test::byLabel("File under a category"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->titles.back(), "New category\u2026");
    menu->choose(static_cast<int>(menu->titles.size()) - 1);
    h->settle();
    h->type("  Errands ");
    h->settle();
    if (!escape) h->writePNG(artifact("category-field"));
    h->key(escape ? Key::escape : Key::returnKey);
    h->settle();
    EXPECT_EQ(store->notes.peek()[0].category, escape ? "Work" : "Errands") << (escape ? "Escape" : "Return");
    EXPECT_FALSE(h->exists(test::byLabel("Category name")));
    EXPECT_EQ(store->notes.peek()[0].text, "plain note") << "the name went into the note";
  }
}

// The title field edits the note's first line and the body the rest; every keystroke
// writes the joined text back, with the line break the note had.
TEST_F(Notes, TheTitleAndTheBodyJoinBackIntoTheNotesText) {
  struct Case {
    const char* note;
    const char* typed;  // at the end of the title
    const char* written;
  };
  for (const Case& c : {Case{"Groceries\nmilk", "!", "Groceries!\nmilk"},
                        Case{"- [ ] milk", "Shop", "Shop\n- [ ] milk"},
                        Case{"Windows\r\nline two", "?", "Windows?\r\nline two"}}) {
    open({note(c.note)});
    h->tap(test::byLabel("Title"));
    h->key(Key::end);
    h->type(c.typed);
    EXPECT_EQ(store->notes.peek()[0].text, c.written) << c.note;
  }
  // Return in the title puts the caret at the body's start, each time it is pressed.
  open({note("A\nB")});
  for (const char* typed : {"x", "y"}) {
    h->tap(test::byLabel("Title"));
    h->key(Key::returnKey);
    h->type(typed);
  }
  EXPECT_EQ(store->notes.peek()[0].text, "A\nyxB");
  // Escape in the title, Escape and Super-Return in the body: typing is done, and the
  // keyboard's claim lets the field go (each is clicked into first).
  h->tap(test::byLabel("Title"));
  h->key(Key::escape);
  EXPECT_FALSE(h->host().fieldHasFocus()) << "the title kept the keyboard after Escape";
  h->tap(test::byId(ViewId("note-editor")));
  h->key(Key::escape);
  h->tap(test::byId(ViewId("note-editor")));
  h->key(Key::returnKey, Modifier::super);
  EXPECT_EQ(keyRequests, 3);
  EXPECT_EQ(store->notes.peek()[0].text, "A\nyxB") << "the keys typed nothing";
}

// Return in the body continues a list; Super-Return, the desktop's Command-Return, says the
// typing is done and types nothing; Shift-, Control- or Alt-Return break the line plainly.
TEST_F(Notes, TheBodysReturnKeysContinueBreakOrFinish) {
  struct Case {
    const char* name;
    unsigned modifiers;
    bool keypad;
    const char* written;
    int finished;
    Key key = Key::returnKey;
    const char* text = "";
  };
  for (const Case& c : {Case{"Return", 0, false, "Shop\n- [ ] milk\n- [ ] ", 0},
                        Case{"keypad Enter", 0, true, "Shop\n- [ ] milk\n- [ ] ", 0},
                        Case{"Super-Return", Modifier::super, false, "Shop\n- [ ] milk", 1},
                        Case{"Super-Shift-Return", Modifier::super | Modifier::shift, false, "Shop\n- [ ] milk", 1},
                        Case{"keypad Super-Enter", Modifier::super, true, "Shop\n- [ ] milk", 1},
                        Case{"Control-Return", Modifier::control, false, "Shop\n- [ ] milk\n", 0},
                        Case{"Shift-Return", Modifier::shift, false, "Shop\n- [ ] milk\n", 0},
                        Case{"Alt-Return", Modifier::alt, false, "Shop\n- [ ] milk\n", 0},
                        Case{"Super-period", Modifier::super, false, "Shop\n- [ ] milk", 1, Key::character, "."},
                        Case{"a period", 0, false, "Shop\n- [ ] milk.", 0, Key::character, "."}}) {
    SCOPED_TRACE(c.name);
    open({note("Shop\n- [ ] milk")});
    h->tap(test::byId(ViewId("note-editor")));
    h->key(Key::end);
    keyRequests = 0;
    KeyEvent e{c.key, c.text, c.modifiers};
    e.keypad = c.keypad;
    h->host().key(e);
    h->settle();
    EXPECT_EQ(store->notes.peek()[0].text, c.written);
    EXPECT_EQ(keyRequests, c.finished);
  }
}

// A press in the body puts the caret where it fell: the line and column under the pointer,
// the end of a line pressed past its end, and after a hidden marker pressed beside its box
// (the box itself still only ticks). A drag selects what it passes over.
TEST_F(Notes, APressInTheBodyPutsTheCaretWhereItFell) {
  const Font font = textStyle(13.5, HalvoType::Weight::regular, 1.6).font();
  struct Case {
    const char* name;
    const char* line;  // the text of the line pressed
    std::function<double(const Rect&)> x;
    const char* written;
  };
  for (const Case& c :
       {Case{"a line's start", "second line", [](const Rect& r) { return r.minX() + 0.5; },
             "Plan\nfirst line\nXsecond line\n- [ ] milk"},
        Case{"after three characters", "second line",
             [&](const Rect& r) { return r.minX() + TextMeasure::runWidth("sec", font) + 1; },
             "Plan\nfirst line\nsecXond line\n- [ ] milk"},
        Case{"past a line's end", "first line", [](const Rect& r) { return r.maxX() + 40; },
             "Plan\nfirst lineX\nsecond line\n- [ ] milk"},
        Case{"in a label", "milk", [&](const Rect& r) { return r.minX() + TextMeasure::runWidth("mi", font) + 1; },
             "Plan\nfirst line\nsecond line\n- [ ] miXlk"}}) {
    SCOPED_TRACE(c.name);
    open({note("Plan\nfirst line\nsecond line\n- [ ] milk")});
    h->tap(test::byId(ViewId("note-editor")));
    h->key(Key::end);
    const Rect r = h->findAll(test::byText(c.line)).back().frame();
    h->tapAt(Point{c.x(r), r.midY()});
    h->type("X");
    EXPECT_EQ(store->notes.peek()[0].text, c.written);
  }
  // Beside the box, on the marker it hides: the caret goes after the marker.
  open({note("Plan\nfirst line\n- [ ] milk")});
  h->tap(test::byId(ViewId("note-editor")));
  const Rect box = h->get(test::byLabel("Mark done")).frame();
  h->tapAt(Point{box.minX() + 23, box.midY()});
  h->type("X");
  EXPECT_EQ(store->notes.peek()[0].text, "Plan\nfirst line\n- [ ] Xmilk") << "the box ticked or the caret missed";
  // An indented item: its label starts past the indent and the box.
  open({note("Plan\n  - [ ] milk")});
  h->tap(test::byId(ViewId("note-editor")));
  const Rect label = h->findAll(test::byText("milk")).back().frame();
  h->tapAt(Point{label.minX() + TextMeasure::runWidth("mil", font) + 1, label.midY()});
  h->type("X");
  EXPECT_EQ(store->notes.peek()[0].text, "Plan\n  - [ ] milXk");
  // A drag from a line's start to the next line's third character selects what it passed.
  open({note("Plan\nfirst line\nsecond line")});
  h->tap(test::byId(ViewId("note-editor")));
  const Rect first = h->findAll(test::byText("first line")).back().frame();
  const Rect second = h->findAll(test::byText("second line")).back().frame();
  h->pressAt(Point{first.minX() + 0.5, first.midY()});
  h->moveTo(Point{first.midX(), first.midY() + 4});
  h->moveTo(Point{second.minX() + TextMeasure::runWidth("sec", font) + 1, second.midY()});
  h->release();
  h->type("X");
  EXPECT_EQ(store->notes.peek()[0].text, "Plan\nXond line");
}

// The screen going while the body has the keyboard says the typing is done, so the keys
// come back to the panel; the title, or a panel that is not the key window, asks nothing.
TEST_F(Notes, LeavingTheWindowWhileTypingInTheBodyFinishes) {
  struct Case {
    const char* name;
    const char* focus;  // the view tapped before the screen goes
    std::optional<bool> panelKey;  // none: no notch behind the screen
    int requests;
  };
  for (const Case& c : {Case{"body", "note-editor", std::nullopt, 1}, Case{"body, key panel", "note-editor", true, 1},
                        Case{"body, panel not key", "note-editor", false, 0}, Case{"title", "Title", std::nullopt, 0}}) {
    SCOPED_TRACE(c.name);
    vm.reset();
    if (c.panelKey) {
      vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);
      vm->panelIsKey = [key = *c.panelKey] { return key; };
    }
    shown->set(true);
    open({note("Plan\nfirst draft")});
    if (std::string(c.focus) == "Title")
      h->tap(test::byLabel("Title"));
    else
      h->tap(test::byId(ViewId(c.focus)));
    keyRequests = 0;
    shown->set(false);
    h->settle();
    EXPECT_EQ(keyRequests, c.requests);
  }
}

// Two notes' editors, shown one at a time as the screen swaps them, sharing the mark of the
// body that holds the keyboard; what the editors say lands in `heard`.
struct SwappedEditors {
  enum Showing { nothing, first, second, field };
  std::shared_ptr<platform::Published<Showing>> showing;
  std::shared_ptr<platform::Published<std::optional<NoteFocusTarget>>> target;
  std::shared_ptr<NoteBodyKeyboard> keyboard;
  std::shared_ptr<std::vector<std::string>> heard;
  std::shared_ptr<std::string> written;
  platform::Uuid a, b;
  View body(Ctx&) const {
    const Showing which = showing->get();
    if (which == nothing) return EmptyView();
    // A field elsewhere that takes the keyboard as it comes.
    if (which == field) return TextField(Binding<std::string>::constant(""), "Elsewhere").focused(Binding<bool>::constant(true));
    NoteEditorView e;
    e.subject = {which == first ? a : b, which == first ? "First\nbody one" : "Second\nbody two", 0, "General", false};
    e.focusTarget = target->get();
    e.consumeFocus = [t = target] { t->set(std::nullopt); };
    e.write = [w = written](const std::string& v) { *w = v; };
    e.finish = [h = heard] { h->push_back("finish"); };
    e.editing = [h = heard](bool on) { h->push_back(on ? "editing" : "not editing"); };
    e.bodyKeyboard = keyboard;
    return View(e).id(ViewId("note:" + e.subject.id.toString()));
  }
};

// The body leaving while it has the keyboard: when another note's body takes the keyboard
// in the same change (the jot shortcut opening a note) nothing says the typing ended; when
// nothing takes it the typing is over and done; when another view took it, only over.
TEST(NoteEditorLeave, TheKeyboardPassedToAnotherNotesBodyEndsNoTyping) {
  using S = SwappedEditors;
  struct Case {
    const char* name;
    S::Showing next;
    bool askSecondBody;
    std::vector<std::string> heard;
  };
  for (const Case& c : {Case{"another note's body asks", S::second, true, {"editing"}},
                        Case{"another note, no request", S::second, false, {"not editing", "finish"}},
                        Case{"the editor goes", S::nothing, false, {"not editing", "finish"}},
                        Case{"a field takes the keyboard", S::field, false, {"not editing"}}}) {
    SCOPED_TRACE(c.name);
    S s{std::make_shared<platform::Published<S::Showing>>(S::first),
        std::make_shared<platform::Published<std::optional<NoteFocusTarget>>>(std::nullopt),
        std::make_shared<NoteBodyKeyboard>(), std::make_shared<std::vector<std::string>>(),
        std::make_shared<std::string>(), platform::Uuid::random(), platform::Uuid::random()};
    test::Harness h(View(s).frame(560, 320), Size{560, 320});
    h.settle();
    h.tap(test::byId(ViewId("note-editor")));
    ASSERT_EQ(*s.heard, std::vector<std::string>{"editing"});
    s.heard->clear();
    if (c.askSecondBody) s.target->set(NoteFocusTarget{s.b, NoteFocusTarget::Place::bodyEnd, 1});
    s.showing->set(c.next);
    h.settle();
    EXPECT_EQ(*s.heard, c.heard);
    if (c.askSecondBody) {
      h.type("X");
      EXPECT_EQ(*s.written, "Second\nbody twoX") << "the keyboard did not reach the other note's body";
      // That body's own leave is still heard.
      s.heard->clear();
      s.showing->set(S::nothing);
      h.settle();
      EXPECT_EQ(*s.heard, (std::vector<std::string>{"not editing", "finish"}));
    }
  }
}

// The window going while the body has the keyboard: a turn later, on the loop (which
// outlives the host), the typing is told over and the keyboard's leave follows.
TEST_F(Notes, TheWindowGoingWhileTheBodyTypesEndsTheTyping) {
  using S = SwappedEditors;
  struct Case {
    const char* name;
    std::optional<bool> panelKey;  // none: no notch behind the editor
    std::vector<std::string> heard;
  };
  for (const Case& c : {Case{"no notch", std::nullopt, {"not editing", "finish"}},
                        Case{"a key panel", true, {"not editing", "finish"}},
                        Case{"a panel not key", false, {"not editing"}}}) {
    SCOPED_TRACE(c.name);
    S s{std::make_shared<platform::Published<S::Showing>>(S::first),
        std::make_shared<platform::Published<std::optional<NoteFocusTarget>>>(std::nullopt),
        std::make_shared<NoteBodyKeyboard>(), std::make_shared<std::vector<std::string>>(),
        std::make_shared<std::string>(), platform::Uuid::random(), platform::Uuid::random()};
    std::shared_ptr<NotchViewModel> panel;
    View root = View(s).frame(560, 320);
    if (c.panelKey) {
      panel = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                   std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);
      panel->panelIsKey = [key = *c.panelKey] { return key; };
      root = root.environmentObject(panel);
    }
    platform::ManualClock clock;
    test::ManualExecutor work;
    auto host = std::make_unique<Host>(root, Size{560, 320}, clock, &work);
    auto settle = [&] {
      for (int i = 0; i < 20; ++i) {
        work.runAll();
        if (host->needsUpdate()) host->update();
      }
    };
    settle();
    s.target->set(NoteFocusTarget{s.a, NoteFocusTarget::Place::bodyEnd, 1});
    settle();
    ASSERT_EQ(*s.heard, std::vector<std::string>{"editing"});
    s.heard->clear();
    host.reset();
    EXPECT_TRUE(s.heard->empty()) << "told before the next turn";
    work.runAll();
    EXPECT_EQ(*s.heard, c.heard);
  }
}

// The jot shortcut opening the latest note while another note's body has the keyboard: the
// typing goes on in the latest note, and the panel is not asked for the keys again.
TEST_F(Notes, TheJotShortcutPassesTheBodysKeyboardToTheLatestNote) {
  jot->setMode(JotModeStore::Mode::append);
  auto older = note("older note");
  auto latest = note("Latest\n- [ ] tea");
  latest.updatedAt = older.updatedAt + 60;
  open({older, latest});
  h->tap(test::byText("older note"));
  h->tap(test::byId(ViewId("note-editor")));
  keyRequests = 0;
  jot->requestModuleFocus();
  h->settle();
  EXPECT_EQ(keyRequests, 0) << "the typing was said to be done";
  h->type(" bags");
  EXPECT_EQ(store->notes.peek()[1].text, "Latest\n- [ ] tea bags");
  EXPECT_EQ(store->notes.peek()[0].text, "older note");
}

// A text replaced from outside while the body is being edited starts a fresh history: undo
// must not put the old text back over the new.
TEST_F(Notes, UndoAfterTheTextWasReplacedElsewhereChangesNothing) {
  open({note("Plan\nfirst draft")});
  h->tap(test::byId(ViewId("note-editor")));
  h->type("!");
  const auto id = store->notes.peek()[0].id;
  store->updateText(id, "Plan\nrewritten elsewhere");
  h->settle();
  h->host().key(KeyEvent{Key::character, "z", Modifier::control});
  h->settle();
  EXPECT_EQ(store->notes.peek()[0].text, "Plan\nrewritten elsewhere");
  EXPECT_TRUE(h->exists(test::byTextContaining("rewritten elsewhere"))) << "the body did not follow the new text";
}

TEST(NoteMetaLine, SaysTheDayTheTimeOnlyTodayAndACategoryOtherThanGeneral) {
  const double now = 1772445600;  // Mon 2 Mar 2026, 10:00 UTC
  DueParser::Calendar utc;
  struct Case {
    double date;
    const char* category;
    const char* line;
  };
  for (const Case& c : {Case{now - 19 * 60, "Work", "Today at 9:41 AM \u00B7 Work"},
                        Case{now - 86400, "Work", "Yesterday \u00B7 Work"},
                        Case{now - 60, "General", "Today at 9:59 AM"},
                        Case{now - 30 * 86400, "General", "Jan 31"},
                        Case{now - 400 * 86400, "Home", "Jan 26, 2025 \u00B7 Home"}})
    EXPECT_EQ(noteMetaLine(c.date, c.category, now, utc, "en_US"), c.line) << c.line;
}

TEST(NotesMenu, SeparatorsPartEntriesEveryCheckedOneIsMarkedAndAChoiceRunsItsActionOnce) {
  int first = 0, last = 0;
  const auto r = NotesMenu::request({{"General", true, [&] { ++first; }},
                                     {"", false, nullptr},
                                     {"Work", false, [&] { ++last; }},
                                     {"Home", true, [] {}}},
                                    ui::Rect{4, 6, 30, 30}, ui::Point{12, 20});
  EXPECT_EQ(r.anchor, (ui::Rect{4, 6, 30, 30}));
  EXPECT_EQ(r.at, (ui::Point{12, 20})) << "the menu opens at the press";
  EXPECT_EQ(r.titles, (std::vector<std::string>{"General", "Work", "Home"}));
  EXPECT_EQ(r.separatorAfter, (std::vector<bool>{true, false, false})) << "the line stands where the separator was";
  EXPECT_EQ(r.marked, (std::vector<bool>{true, false, true})) << "every checked entry shows its mark";
  EXPECT_EQ(r.checked, 0);
  r.choose(0);
  r.choose(5);
  r.choose(-1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(NotesMenu::request({}, ui::Rect{}, std::nullopt).titles.empty());
}

// A long column builds only the notes near its view; the oldest comes when scrolled to.
TEST_F(Notes, ALongColumnBuildsOnlyTheNotesInView) {
  constexpr int kNotes = 300;
  std::vector<QuickNotesStore::Note> many;
  for (int i = 0; i < kNotes; ++i) {
    std::string text = "Note number ";
    text += std::to_string(i);
    // Newest first: note 0 tops the column.
    many.push_back({platform::Uuid::random(), text, "General", 1772445000.0 - i, 1772440000.0 - i});
  }
  open(std::move(many));
  EXPECT_TRUE(h->exists(test::byText("Note number 1")));
  EXPECT_FALSE(h->exists(test::byText("Note number 299")));
  EXPECT_LT(h->findAll(test::byTextContaining("Note number ")).size(), 40u);
  const Rect top = h->get(test::byText("Note number 1")).frame();
  for (int i = 0; i < 100 && !h->exists(test::byText("Note number 299")); ++i) {
    h->host().scroll({Point{top.midX(), top.midY()}, 0, 2000, 0});
    h->settle();
  }
  ASSERT_TRUE(h->exists(test::byText("Note number 299")));
  EXPECT_LT(h->get(test::byText("Note number 299")).frame().maxY(), 360) << "the last row is in view";
  h->writePNG(artifact("long-column-end"));
}

// In a notch the screen's words go on that notch's toasts, not on the fallback it was given.
TEST_F(Notes, CopiedIsSaidOnTheToastsOfTheNotchTheScreenStandsIn) {
  auto grid = std::make_shared<HomeGridStore>();
  auto modes = std::make_shared<ModeStore>(*defaults);
  vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::vector<std::string> onNotch;
  vm->sayToast = [&](const std::string& t) { onNotch.push_back(t); };
  open({note("call the bank")});
  h->tap(test::byLabel("Copy note"));
  EXPECT_EQ(onNotch, (std::vector<std::string>{"Copied"}));
  EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace halvo
