// The notes segment over notes in memory: jotting new notes and appending with receipts,
// the category filter and its deletion, the Markdown cards and the note editor.
#include "features/jot/NotesSegment.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "features/jot/tests/JotFixture.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace jottest;
using ui::test::byId;
using ui::test::byLabel;
using ui::test::byText;
using ui::test::byTextContaining;
using Note = QuickNotesStore::Note;

Note note(std::string text, std::string category, double updatedAt) {
  return Note{platform::Uuid::random(), std::move(text), std::move(category), updatedAt, updatedAt};
}

struct NotesSegmentTest : Segment {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<JotModeStore> jotMode = std::make_shared<JotModeStore>(*defaults);
  std::shared_ptr<QuickNotesStore> store;
  std::shared_ptr<NotesSegmentModel> model;
  std::vector<std::filesystem::path> revealed;
  std::optional<std::filesystem::path> mirrorFolder;

  void open(std::vector<Note> notes = {}) {
    store = QuickNotesStore::stated(loop, std::move(notes));
    NotesSegmentModel::Services s;
    s.store = store;
    s.jotStore = jotMode;
    s.now = [this] { return wall(); };
    s.after = jot::scheduleOn(loop);
    s.mirrorFolder = [this] { return mirrorFolder; };
    s.home = "/home/ada";
    s.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    s.copy = copier();
    model = NotesSegmentModel::make(std::move(s));
    show(ui::View(NotesSegment{model}));
  }
  void jot(const std::string& text) {
    h->tap(byLabel("Jot it down\u2026"));
    h->type(text);
    h->key(ui::Key::returnKey);
    settle();
  }
};

TEST_F(NotesSegmentTest, AppendingGoesToTheLatestNoteWithAReceiptThenTheFieldIsBack) {
  open({note("Shopping\n- milk\n- bread", "Errands", kMonday - 60), note("Older", "General", kMonday - 3600)});
  jotMode->setMode(JotModeStore::Mode::append);
  settle();
  EXPECT_EQ(model->appendChipLabel(), "Append \u00B7 \u201CShopping\u201D");
  jot("- eggs");
  EXPECT_EQ(store->notes.peek()[0].text, "Shopping\n- milk\n- bread\n- eggs");
  ASSERT_EQ(model->receipt.peek(), std::optional<std::string>("Added to \u201CShopping\u201D as line 4"));
  EXPECT_TRUE(h->exists(byId(ui::ViewId("jot-receipt"))));
  snap("notes-receipt");
  EXPECT_FALSE(model->jotFocused.peek());
  advance(0.5);
  model->showReceipt("Added to \u201CShopping\u201D as lines 5-6");  // a newer receipt restarts the time
  advance(0.5);
  EXPECT_TRUE(model->receipt.peek().has_value());
  advance(0.4);
  EXPECT_FALSE(model->receipt.peek().has_value());
  EXPECT_TRUE(model->jotFocused.peek()) << "the composer is back with the focus";
  EXPECT_EQ(store->jot->draft.peek(), NoteDraft{});
}

// The filter, the open note and the receipt are the view's: a view of a new identity starts
// afresh, while a rebuild of the same one keeps them.
TEST_F(NotesSegmentTest, EachModuleViewKeepsItsOwnFilterOpenNoteAndReceipt) {
  open({note("plan", "Work", kMonday - 60), note("milk", "Errands", kMonday - 120)});
  std::vector<std::shared_ptr<NotesSegmentModel>> made;
  const auto services = model->services();
  const NotesModuleView view{[&] {
    made.push_back(NotesSegmentModel::make(services));
    return made.back();
  }};
  show(ui::View(view).id(ui::ViewId("first")));
  ASSERT_EQ(made.size(), 1u);
  made[0]->chooseFilter("Work");
  made[0]->showReceipt("Added");
  settle();
  EXPECT_FALSE(h->exists(byTextContaining("milk")));
  show(ui::View(view).id(ui::ViewId("first")));
  EXPECT_EQ(made.size(), 1u) << "the same view keeps its state";
  show(ui::View(view).id(ui::ViewId("second")));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1]->filter.peek(), NotesSegmentModel::all);
  EXPECT_EQ(made[1]->receipt.peek(), std::nullopt);
  EXPECT_EQ(made[1]->expanded.peek(), std::nullopt);
  EXPECT_TRUE(h->exists(byTextContaining("milk"))) << "a new view shows every note";
}

TEST_F(NotesSegmentTest, ANewNoteFilesIntoTheTypedOrFilteredCategoryAndSaysSoOnlyWhenHidden) {
  open({note("plan", "Work", kMonday - 60)});
  struct Case {
    std::string filter, typedCategory, text, wantCategory;
    std::optional<std::string> receipt;
  } cases[] = {
      {"All", "", "milk", "General", std::nullopt},
      {"Work", "", "deck", "Work", std::nullopt},
      {"Work", "  Home ", "keys", "Home", "New note \u00B7 Home"},
      {"Work", "   ", "slides", "Work", std::nullopt},
      {"Work", "\u00A0Home\u3000", "bread", "Home", "New note \u00B7 Home"},  // Unicode blanks trimmed
  };
  for (const auto& c : cases) {
    model->receipt.set(std::nullopt);
    model->chooseFilter(c.filter);
    store->jot->draft.set(NoteDraft{"", c.typedCategory});
    settle();
    jot(c.text);
    const auto& front = store->notes.peek().front();
    EXPECT_EQ(front.text, c.text);
    EXPECT_EQ(front.category, c.wantCategory) << c.text;
    EXPECT_EQ(model->receipt.peek(), c.receipt) << c.text;
    EXPECT_EQ(store->jot->draft.peek(), NoteDraft{}) << "the category does not carry over";
    advance(NotesSegmentModel::receiptSeconds);
  }
  const auto before = store->notes.peek().size();
  for (const char* blank : {"   ", "\u00A0\u2003", "\u3000\n\u2028"}) {
    store->jot->draft.set(NoteDraft{blank, "Work"});
    model->commit();
    EXPECT_EQ(store->notes.peek().size(), before) << "a blank text files no note";
    EXPECT_EQ(store->jot->draft.peek(), (NoteDraft{blank, "Work"}));
  }
}

// The composer's short category field takes what its text needs (44 points at least), so the
// jot field beside it keeps its placeholder whole instead of yielding room nobody uses.
TEST_F(NotesSegmentTest, TheComposerSharesItsRowWithoutCuttingThePlaceholder) {
  const ui::Font categoryFont = ui::Font::system(10, ui::Font::semibold);
  const double placeholder = ui::TextMeasure::runWidth("Jot it down\u2026", ui::Font::system(11.5));
  struct Case {
    const char* name;
    const char* filter;
    const char* typed;
    const char* shown;  // what the category field shows
    double least, most;  // its width, in points
    bool placeholderWhole = true;
  };
  // A long latest title widens the append chip, leaving the row tight.
  open({note("**Bold** idea with `code` and [a link](https://x.example)", "Ideas", kMonday - 120),
        note("one", "Trip", kMonday - 240)});
  const double general = ui::TextMeasure::runWidth("General", categoryFont);
  const Case cases[] = {
      {"the General placeholder", "All", "", "General", general, general + 4},
      {"a filter's name as placeholder", "Trip", "", "Trip", 44, 44},
      {"a short typed category", "All", "Home", "Home", 44, 44},
      // Held at its width, a long one is what gives way in a full row: the jot field.
      {"a long typed category grows", "All", "Household chores", "Household chores", 60, 110, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->chooseFilter(c.filter);
    store->jot->draft.set(NoteDraft{"", c.typed});
    settle();
    const double field = h->get(byLabel("Category")).frame().width();
    EXPECT_GE(field, std::max(c.least, ui::TextMeasure::runWidth(c.shown, categoryFont)));
    EXPECT_LE(field, c.most);
    if (c.placeholderWhole) {
      EXPECT_GE(h->get(byLabel("Jot it down\u2026")).frame().width(), placeholder) << "the placeholder is cut";
    }
    if (std::string_view(c.filter) == "All" && std::string_view(c.typed).empty()) snap("notes-composer-tight");
  }
}

// The mode chip not chosen is outlined by a line centred on its edge: half of it lies
// outside the capsule, over the row's ground.
TEST_F(NotesSegmentTest, TheModeChipNotChosenIsOutlinedOnItsEdge) {
  open({note("Plan", "Ideas", kMonday - 120)});
  jotMode->setMode(JotModeStore::Mode::append);
  settle();
  const auto chip = h->get(byLabel("New")).frame();
  const double x = chip.midX();
  // The row's ground a point and a half off the capsule, then the line's outer half.
  EXPECT_GT(h->pixel(x, chip.minY() - 0.25).r, h->pixel(x, chip.minY() - 1.5).r + 0.01) << "just above the capsule's top";
  EXPECT_GT(h->pixel(x, chip.maxY() + 0.25).r, h->pixel(x, chip.maxY() + 1.5).r + 0.01) << "just below its bottom";
  snap("notes-mode-chips");
}

TEST_F(NotesSegmentTest, DeletingACategoryRemovesItsNotesAndTheFilterFallsBack) {
  open({note("one", "Trip", kMonday - 60), note("two", "Trip", kMonday - 50), note("three", "General", kMonday - 40)});
  ASSERT_TRUE(h->exists(byId(ui::ViewId("category-bar"))));
  h->tap(byLabel("Trip"));
  settle();
  EXPECT_EQ(model->visibleNotes().size(), 2u);
  snap("notes-category-bar");
  EXPECT_NEAR(h->get(byLabel("Trip")).frame().width(), h->get(byText("Trip")).frame().width() + 20, 0.5)
      << "a chip keeps 10 points either side of its name";
  h->secondaryTap(byLabel("Trip"));
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->destructive, std::vector<bool>{true});
  chooseFromMenu("Delete \u201CTrip\u201D and its notes");
  ASSERT_EQ(store->notes.peek().size(), 1u);
  EXPECT_EQ(store->notes.peek()[0].text, "three");
  EXPECT_EQ(model->filter.peek(), "All");
  EXPECT_FALSE(h->exists(byId(ui::ViewId("category-bar")))) << "only General is left";
}

TEST_F(NotesSegmentTest, CardsRenderMarkdownCopyTheSourceAndOpenTheEditor) {
  open({note("**Bold** idea with `code` and [a link](https://x.example) ~~old~~", "Ideas", kMonday - 120),
        note("an `unclosed span", "General", kMonday - 240)});
  ASSERT_TRUE(h->exists(byTextContaining("Bold idea with code and a link old")));
  EXPECT_TRUE(h->exists(byText("an `unclosed span"))) << "a failed parse shows the raw text";
  // The card under the notch's pointer brings up its copy button; it dims again as the
  // pointer leaves.
  const auto card = byId(ui::ViewId("note:" + store->notes.peek()[0].id.toString()));
  const double dim = light(h->get(byLabel("Copy note text")).frame());
  pointAt(card);
  advance(jot::animationSeconds);
  snap("notes-hover");
  EXPECT_GT(std::abs(light(h->get(byLabel("Copy note text")).frame()) - dim), 0.01) << "the card did not follow the notch's pointer";
  pointAway();
  advance(jot::animationSeconds);
  EXPECT_NEAR(light(h->get(byLabel("Copy note text")).frame()), dim, 0.005);
  pointAt(card);
  advance(jot::animationSeconds);
  h->tap(byLabel("Copy note text"));
  settle();
  EXPECT_EQ(h->pasteboard().string(), std::optional<std::string>(store->notes.peek()[0].text));
  // A second card's copy keeps the first card's check until the first one's time is up.
  const auto first = store->notes.peek()[0].id, second = store->notes.peek()[1].id;
  advance(0.5);
  model->copy(store->notes.peek()[1]);
  settle();
  EXPECT_EQ(model->copied.peek(), (std::set<platform::Uuid>{first, second}));
  advance(NotesSegmentModel::copiedSeconds - 0.5);
  EXPECT_EQ(model->copied.peek(), (std::set<platform::Uuid>{second}));
  advance(0.5);
  EXPECT_TRUE(model->copied.peek().empty());
  h->tap(byTextContaining("Bold idea"));
  settle();
  ASSERT_TRUE(h->exists(byId(ui::ViewId("note-editor:" + store->notes.peek()[0].id.toString()))));
  EXPECT_FALSE(h->exists(byLabel("Jot it down\u2026")));
  snap("notes-editor");
  h->key(ui::Key::escape);
  settle();
  EXPECT_TRUE(h->exists(byLabel("Jot it down\u2026")));
}

// The open note's header: the way back, the age since the last edit, the category menu and
// delete; clearing the text shows the placeholder and keeps the note.
TEST_F(NotesSegmentTest, TheEditorsCategoryMenuAgeAndPlaceholder) {
  open({note("Pack the tent", "Trip", kMonday - 7200), note("deck", "Work", kMonday - 60)});
  const auto id = store->notes.peek()[0].id;
  model->expand(id);
  settle();
  ASSERT_TRUE(h->exists(byId(ui::ViewId("note-editor:" + id.toString()))));
  EXPECT_TRUE(h->exists(byTextContaining("Edited "))) << h->tree();
  EXPECT_FALSE(h->exists(byText("Write\u2026"))) << "the placeholder shows over a note with text";
  h->tap(byLabel("Category: Trip"));
  chooseFromMenu("Work");
  EXPECT_EQ(store->notes.peek()[0].category, "Work");
  EXPECT_TRUE(h->exists(byLabel("Category: Work"))) << "the chip does not follow the store";
  EXPECT_TRUE(h->exists(byText("Edited now"))) << h->tree();
  store->updateText(id, "");
  settle();
  ASSERT_EQ(store->notes.peek().size(), 2u) << "an empty note is not deleted";
  EXPECT_EQ(store->notes.peek()[0].text, "");
  EXPECT_TRUE(h->exists(byText("Write\u2026")));
  snap("notes-editor-empty");
  h->tap(byLabel("Delete note"));
  settle();
  EXPECT_EQ(store->notes.peek().size(), 1u);
  EXPECT_TRUE(h->exists(byLabel("Jot it down\u2026"))) << "delete goes back to the list";
}

TEST_F(NotesSegmentTest, EmptyStateAndMirrorLine) {
  open();
  EXPECT_TRUE(h->exists(byText("Jot your first note")));
  EXPECT_FALSE(h->exists(byId(ui::ViewId("mirror-line"))));
  snap("notes-empty");
  mirrorFolder = std::filesystem::path("/home/ada/Notes");
  model->filter.set("All");  // any change redraws
  store->notes.set({note("x", "General", kMonday)});
  settle();
  ASSERT_TRUE(h->exists(byText("Also saved to ~/Notes")));
  h->tap(byId(ui::ViewId("mirror-line")));
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/home/ada/Notes"});
}

TEST_F(NotesSegmentTest, AFocusRequestClosesTheEditorDropsTheReceiptAndFocusesOnce) {
  open({note("a", "General", kMonday)});
  model->expand(store->notes.peek()[0].id);
  model->showReceipt("Added");
  jotMode->requestModuleFocus();
  settle();
  EXPECT_FALSE(model->expanded.peek().has_value());
  EXPECT_FALSE(model->receipt.peek().has_value());
  EXPECT_TRUE(model->jotFocused.peek());
  model->jotFocused.set(false);
  advance(1.0);
  EXPECT_FALSE(model->jotFocused.peek()) << "the cancelled receipt does not focus again";
  model->appear();
  settle();
  EXPECT_FALSE(model->jotFocused.peek());
}

TEST(NotePreview, ChecklistLinesKeepTheirIndexAndSkipBlanks) {
  using K = PreviewLine::Kind;
  struct Case {
    std::string text;
    std::vector<std::tuple<int, K, std::string, bool>> lines;  // id, kind, label, ticked
    bool plain = false;
  } cases[] = {
      {"Shopping\n- [ ] milk\n\n- [x] eggs", {{0, K::text, "", false}, {1, K::checkbox, "milk", false}, {3, K::checkbox, "eggs", true}}},
      {"  * [X]   done  ", {{0, K::checkbox, "done", true}}},
      {"- [ ]", {{0, K::checkbox, "", false}}},
      {"-[ ] no space\n+ [ ] plus\n1. [ ] numbered", {}, true},
      {"- [ ] a\n \t \n- [ ] b", {{0, K::checkbox, "a", false}, {2, K::checkbox, "b", false}}},
  };
  for (const auto& c : cases) {
    const auto lines = NotePreview::parsePreviewLines(c.text);
    if (c.plain) {
      EXPECT_FALSE(lines.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(lines.has_value()) << c.text;
    ASSERT_EQ(lines->size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const auto& [id, kind, label, ticked] = c.lines[i];
      EXPECT_EQ((*lines)[i].id, id) << c.text;
      EXPECT_EQ((*lines)[i].kind, kind) << c.text;
      if (kind == K::checkbox) {
        EXPECT_EQ((*lines)[i].label, label) << c.text;
        EXPECT_EQ((*lines)[i].ticked, ticked) << c.text;
      }
    }
  }
  EXPECT_EQ(NotePreview::toggleCheckbox("Shopping\n- [ ] milk\n\n- [x] eggs", 1), "Shopping\n- [x] milk\n\n- [x] eggs");
  EXPECT_EQ(NotePreview::toggleCheckbox("  * [X] done", 0), "  * [ ] done");
  EXPECT_EQ(NotePreview::toggleCheckbox("title\n- [ ] a", 0), "title\n- [ ] a") << "no box on that line";
  EXPECT_EQ(NotePreview::toggleCheckbox("- [ ] a", 5), "- [ ] a");
}

TEST_F(NotesSegmentTest, ABoxClickWritesTheTickIntoTheNoteAndLongListsCountTheRest) {
  open({note("Trip\n- [ ] passport\n- [ ] tickets\n- [x] charger\n- [ ] socks\n- [ ] book\n- [ ] snacks\n- [ ] map",
             "General", kMonday - 60)});
  EXPECT_TRUE(h->exists(byText("+2 more")));
  snap("notes-checklist");
  h->tap(byLabel("Mark done: passport"));
  settle();
  EXPECT_EQ(store->notes.peek()[0].text.substr(0, 19), "Trip\n- [x] passport");
  EXPECT_FALSE(model->expanded.peek().has_value()) << "a box click does not open the note";
  EXPECT_TRUE(h->exists(byLabel("Mark not done: passport")));
  h->tap(byText("+2 more"));
  settle();
  EXPECT_TRUE(model->expanded.peek().has_value());
}

// A long stack of cards builds only those near its view; the oldest comes when scrolled to.
TEST_F(NotesSegmentTest, ALongStackBuildsOnlyTheCardsInView) {
  constexpr int kNotes = 300;
  std::vector<Note> many;
  for (int i = 0; i < kNotes; ++i) {
    std::string text = "Card number ";
    text += std::to_string(i);
    many.push_back(note(text, "General", kMonday - i));
  }
  open(std::move(many));
  EXPECT_TRUE(h->exists(byText("Card number 0")));
  EXPECT_FALSE(h->exists(byText("Card number 299")));
  EXPECT_LT(h->findAll(byTextContaining("Card number ")).size(), 40u);
  const ui::Rect top = h->get(byText("Card number 0")).frame();
  for (int i = 0; i < 100 && !h->exists(byText("Card number 299")); ++i) {
    h->host().scroll({ui::Point{top.midX(), top.midY()}, 0, 2000, 0});
    settle();
  }
  ASSERT_TRUE(h->exists(byText("Card number 299")));
  EXPECT_LT(h->get(byText("Card number 299")).frame().maxY(), 420) << "the last card is in view";
  snap("notes-long-stack-end");
}

}  // namespace
}  // namespace halvo
