// The quick notes store on a manual clock over a temp folder: what loads from notes.json,
// when it is written, and that a file it cannot read is moved aside, never lost.
#include "features/notes/QuickNotesStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using Kind = QuickNotesStore::Failure::Kind;

// Both are in capitals on purpose: later checks compare the ids in the written file with these
// strings letter for letter, so the store has to write an id in this same form.
const std::string idA = "0F6D3A52-5B8E-4C2A-9D71-1A2B3C4D5E6F";
const std::string idB = "7C1E2D3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";

// Reads the raw bytes, so line endings and invalid UTF-8 compare exactly. A file that cannot be
// opened gives an empty string rather than an error, so a missing file shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk when the call
// returns. Older content is replaced. Folders are not created, which is why tests make
// notes.unreadable themselves first.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Member order matters: the loop is built on the clock, and the file path on the temp folder. The
// store's callbacks write into this fixture, so a store must be gone before it; the tests hold
// theirs in locals.
struct Notes : ::testing::Test {
  // Stamps are local time; pin the zone so set-aside names are known.
  Notes() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  platform::ManualClock clock;  // 2026-01-01 00:00:00 UTC
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  // Not const, because one test points it into a folder that does not exist before it makes the
  // store.
  fs::path file = home / "notes.json";
  std::vector<std::string> logged;
  // One entry for each call to the mirror: how many notes it was given, and the deleted ids. No
  // set means the mirror may remove any file without a note; a set, even an empty one, limits it
  // to those ids.
  std::vector<std::pair<std::size_t, std::optional<QuickNotesStore::IdSet>>> mirrored;

  // The file is read during construction, so notes() and failure() can be checked right after
  // this. Calling it again over the same folder stands for a relaunch.
  std::unique_ptr<QuickNotesStore> make() {
    return std::make_unique<QuickNotesStore>(
        loop, file, [this](const auto& notes, const auto& deleted) { mirrored.emplace_back(notes.size(), deleted); },
        [this](const std::string& line) { logged.push_back(line); });
  }
  // Time moves first and the loop runs after, so timers that have just come due fire inside this
  // call. Without the second step a due save would stay pending.
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  // Passing extra replaces the default category and createdAt together, which is how a test gets a
  // note lacking both. The updatedAt of 10 counts from 2001, not 1970.
  std::string note(const std::string& id, const std::string& extra = R"(,"category":"Work","createdAt":1)") {
    return R"({"id":")" + id + R"(","text":"hello","updatedAt":10)" + extra + "}";
  }
};

TEST_F(Notes, LoadsWhatItCanAndNamesWhatItCannot) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::size_t notes;
    std::optional<std::string> why;  // none: no failure
  };
  // The wording turns on how many notes could be read: none gives "not a list of notes", even for
  // a valid array such as [1,2], and one or more gives "some notes are damaged". Bad encoding
  // costs the whole file, so the good idA note beside it is lost too (0 read), while a text of the
  // wrong type costs just its own note (1 read).
  const Case cases[] = {
      {"missing", std::nullopt, 0, std::nullopt},
      {"empty array", "[]", 0, std::nullopt},
      {"object", R"({"id":")" + idA + R"("})", 0, "not a list of notes; 0 note(s) read"},
      {"numbers", "[1,2]", 0, "not a list of notes; 0 note(s) read"},
      {"not json", "[{", 0, "not a list of notes; 0 note(s) read"},
      {"one without id", "[" + note(idA) + R"(,{"text":"x","updatedAt":1},)" + note(idB) + "]", 2,
       "some notes are damaged; 2 note(s) read"},
      {"bad uuid", "[" + note("not-a-uuid") + "]", 0, "not a list of notes; 0 note(s) read"},
      {"a byte that is not UTF-8", "[" + note(idA) + R"(,{"id":")" + idB + "\",\"text\":\"caf\xE9\",\"updatedAt\":1}]", 0,
       "not a list of notes; 0 note(s) read"},
      {"a surrogate in UTF-8 form", "[" + note(idA) + R"(,{"id":")" + idB + "\",\"text\":\"\xED\xA0\x80\",\"updatedAt\":1}]",
       0, "not a list of notes; 0 note(s) read"},
      {"text of a wrong type", "[" + note(idA) + R"(,{"id":")" + idB + R"(","text":3,"updatedAt":1}])", 1,
       "some notes are damaged; 1 note(s) read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder. A file left in notes.unreadable is itself reported as a failure
    // at load, so it would spoil the next case.
    fs::remove_all(home.path() / "notes.unreadable");
    fs::remove(file);
    if (c.content) spit(file, *c.content);
    auto store = make();
    EXPECT_EQ(store->notes().size(), c.notes);
    if (!c.why) {
      EXPECT_FALSE(store->failure());
      continue;
    }
    ASSERT_TRUE(store->failure());
    EXPECT_EQ(store->failure()->kind, Kind::unreadable);
    EXPECT_EQ(store->failure()->surface.what, "reading notes.json failed");
    EXPECT_EQ(store->failure()->surface.why, *c.why);
    EXPECT_EQ(store->failure()->surface.sentence, c.notes == 0
                                                       ? "Halvo couldn't read your notes file. It is kept, untouched."
                                                       : "Halvo couldn't read some of your notes. The file is kept, untouched.");
    // The log grows across the cases, so the last line is the one this load wrote.
    EXPECT_EQ(logged.back(), "Halvo Notes: reading notes.json failed (" + *c.why + ")");
    // Five seconds is far beyond the 0.4 second save delay, so a save wrongly scheduled by loading
    // would show here.
    advance(5);  // nothing is written before a change
    EXPECT_EQ(slurp(file), *c.content);
  }
}

TEST_F(Notes, MissingKeysTakeTheirDefaultsAndUnknownKeysAreDropped) {
  // The extra text stands in for category and createdAt, so both have to be filled in by the
  // store, and pinned is a key it does not know.
  spit(file, "[" + note(idA, R"(,"pinned":true)") + "]");
  auto store = make();
  ASSERT_EQ(store->notes().size(), 1u);
  // A copy, so it still holds the loaded values after the edit below.
  const auto n = store->notes()[0];
  EXPECT_FALSE(store->failure());
  EXPECT_EQ(n.category, "General");
  // Without a createdAt of its own, a note takes its updatedAt.
  EXPECT_EQ(n.createdAt, n.updatedAt);
  // 978307200 is the number of seconds from 1970 to 2001. The file's 10 therefore becomes
  // 978307210 in memory, and the offset is taken off again on writing.
  EXPECT_DOUBLE_EQ(n.updatedAt, 978307200.0 + 10);  // seconds since 2001 in the file
  // Taken before the clock moves: a note is stamped when it is edited, not when the save runs 0.4
  // seconds later.
  const double editedAt = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  store->updateText(n.id, "changed");
  advance(0.4);
  const auto written = nlohmann::json::parse(slurp(file));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["id"], idA);
  EXPECT_EQ(written[0]["category"], "General");
  EXPECT_FALSE(written[0].contains("pinned"));
  EXPECT_DOUBLE_EQ(written[0]["updatedAt"].get<double>(), editedAt - 978307200.0);
}

// Compares the text itself, since parsing it first would hide both the spacing and the order of
// the keys.
TEST_F(Notes, TheFileIsCompactWithEachNotesKeysInTheRecordsOrder) {
  auto store = make();
  store->add("b", "Work", platform::Uuid::parse(idB));
  // Added second, so it is written first. The empty category is filed as General, and the line
  // break must come out as a backslash and an n, which is what the raw string below holds.
  store->add("a\n", "", platform::Uuid::parse(idA));
  advance(0.4);
  // 2026-01-01 00:00:00 UTC is 788918400 seconds after 2001-01-01; newest first, keys unsorted.
  const std::string at = "788918400.0";
  EXPECT_EQ(slurp(file), R"([{"id":")" + idA + R"(","text":"a\n","category":"General","updatedAt":)" + at +
                             R"(,"createdAt":)" + at + R"(},{"id":")" + idB +
                             R"(","text":"b","category":"Work","updatedAt":)" + at + R"(,"createdAt":)" + at + "}]");
}

TEST_F(Notes, ALongNoteLoadsWhole) {
  const std::string longText(200000, 'a');
  spit(file, "[{\"id\":\"" + idA + "\",\"text\":\"" + longText + "\",\"updatedAt\":11}]");
  auto store = make();
  EXPECT_FALSE(store->failure());
  ASSERT_EQ(store->notes().size(), 1u);
  EXPECT_EQ(store->notes()[0].text, longText);
}

// Each change restarts the wait. The edits fall at 0, 0.1 and 0.2 seconds, so nothing is on disk
// at 0.59 and the save runs at 0.60.
TEST_F(Notes, SavesOnceFourTenthsAfterTheLastChangeThenMirrors) {
  auto store = make();
  const auto first = store->add("one");
  advance(0.1);
  store->add("two", "Work");
  advance(0.1);
  store->updateText(first.id, "one, edited");
  advance(0.39);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(mirrored.empty());
  advance(0.01);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(store->hasUnsavedEdits());
  // Three changes, one save, one call to the mirror.
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_EQ(mirrored[0].first, 2u);
  EXPECT_FALSE(mirrored[0].second);  // healthy: the mirror may remove any missing note's file

  // A relaunch reads back the same notes, newest first.
  const auto before = store->notes();
  // The first store goes before the second is made, so the notes can come from nowhere but the
  // file.
  store.reset();
  auto again = make();
  EXPECT_EQ(again->notes(), before);
  EXPECT_EQ(again->notes()[0].text, "two");
}

TEST_F(Notes, AnUnreadableFileIsMovedAsideByTheFirstSaveAndNeverLost) {
  // Two readable notes around one without an id. The file written later holds three: these two and
  // the new one.
  const std::string damaged = "[" + note(idA) + R"(,{"text":"x","updatedAt":1},)" + note(idB) + "]";
  spit(file, damaged);
  // Someone's earlier set-aside file with this very stamp is kept: ours gets "-2".
  fs::create_directories(home / "notes.unreadable");
  spit(home / "notes.unreadable" / "notes-2026-01-01-000000.json", "older");
  auto store = make();
  // Drops the line logged at load, so the check below can demand that the save logged exactly one.
  logged.clear();

  store->add("new");
  advance(0.4);
  const fs::path aside = home / "notes.unreadable" / "notes-2026-01-01-000000-2.json";
  EXPECT_EQ(slurp(aside), damaged);
  EXPECT_EQ(slurp(home / "notes.unreadable" / "notes-2026-01-01-000000.json"), "older");
  EXPECT_EQ(nlohmann::json::parse(slurp(file)).size(), 3u);
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo Notes: set the unreadable notes.json aside as notes-2026-01-01-000000-2.json"});
  // The save worked, yet the failure does not clear. It changes from unreadable to setAside and
  // stays while a file waits.
  ASSERT_TRUE(store->failure());
  EXPECT_EQ(store->failure()->kind, Kind::setAside);
  EXPECT_EQ(store->failure()->surface.what, "notes-2026-01-01-000000-2.json waits beside notes.json");

  // While it waits the mirror may only remove notes deleted since load.
  ASSERT_TRUE(mirrored.back().second);
  // Present but empty: nothing has been deleted since load, so the mirror may remove nothing. The
  // notes that could not be read may still have copies there.
  EXPECT_TRUE(mirrored.back().second->empty());
  store->remove(*platform::Uuid::parse(idA));
  advance(0.4);
  EXPECT_EQ(*mirrored.back().second, QuickNotesStore::IdSet{*platform::Uuid::parse(idA)});

  // Dealt with outside: the newest by name goes, the older one is still found, then none.
  fs::remove(aside);
  // The file went without the store's knowledge, so it has to be told to look again.
  store->recheckSetAside();
  EXPECT_EQ(store->setAsideURL(), home / "notes.unreadable" / "notes-2026-01-01-000000.json");
  fs::remove(home / "notes.unreadable" / "notes-2026-01-01-000000.json");
  store->recheckSetAside();
  EXPECT_FALSE(store->failure());
  // With nothing waiting there is no set, and the mirror is back to removing any file without a
  // note.
  EXPECT_FALSE(store->deletedIDSet());
}

TEST_F(Notes, AWaitingSetAsideFileIsReportedAtLoad) {
  // notes.json itself is healthy, so the failure can come from the folder alone.
  spit(file, "[]");
  fs::create_directories(home / "notes.unreadable");
  spit(home / "notes.unreadable" / "notes-2025-03-07-091502.json", "x");
  spit(home / "notes.unreadable" / ".notes-2099.json", "hidden");
  // This name sorts after the 2025 one, so it would be reported as the newest if the extension
  // were not checked.
  spit(home / "notes.unreadable" / "notes-2099.txt", "not json");
  auto store = make();
  ASSERT_TRUE(store->failure());
  EXPECT_EQ(store->failure()->kind, Kind::setAside);
  EXPECT_EQ(logged.back(), "Halvo Notes: notes-2025-03-07-091502.json waits beside notes.json (in notes.unreadable): "
                           "its notes are not in Halvo until it is dealt with");
}

TEST_F(Notes, AFailingSaveKeepsTheNotesLogsOnceAndClearsOnSuccess) {
  // The parent folder is missing. Loading treats that as a missing file, with no failure; the
  // first save is what fails.
  file = home / "gone" / "notes.json";
  auto store = make();
  store->add("keep me");
  advance(0.4);
  // A second failing save: it calls the mirror again but adds no second log line for the same
  // reason.
  store->saveNow();
  ASSERT_TRUE(store->failure());
  EXPECT_EQ(store->failure()->kind, Kind::unsaved);
  EXPECT_EQ(store->failure()->surface.sentence, "Halvo couldn't save your notes: the folder is missing. They stay here until it can.");
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo Notes: saving notes.json failed (the folder is missing)"});
  EXPECT_TRUE(store->hasUnsavedEdits());
  EXPECT_EQ(mirrored.size(), 2u);  // the copies follow the notes on screen even so

  fs::create_directories(home / "gone");
  // The notes are still marked unsaved, so quitting tries once more, and with the folder in place
  // the failure clears.
  store->flushOnTerminate();
  EXPECT_FALSE(store->failure());
  EXPECT_EQ(nlohmann::json::parse(slurp(file))[0]["text"], "keep me");
}

// A stated store is given its notes and no path. Edits change the list in memory but never count
// as unsaved.
TEST_F(Notes, AStatedStoreNeverWrites) {
  auto store = QuickNotesStore::stated(loop, {});
  store->add("shown only");
  store->saveNow();
  store->flushOnTerminate();
  advance(1);
  EXPECT_EQ(store->notes().size(), 1u);
  EXPECT_FALSE(store->hasUnsavedEdits());
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST_F(Notes, AppendUndoAndRemoveIfUnchanged) {
  auto store = make();
  const auto n = store->add("Groceries\n- milk\n\n");
  auto receipt = store->append("eggs\n  bread  ", n.id);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->newText, "Groceries\n- milk\n- eggs\n- bread");
  EXPECT_EQ(receipt->appendedLine, "- eggs\n- bread");
  EXPECT_EQ(receipt->lineRange, std::pair(3, 4));
  // Undo puts back the earlier text exactly, including the two line breaks the append had dropped.
  EXPECT_TRUE(store->undoAppend(*receipt));
  EXPECT_EQ(store->notes()[0].text, "Groceries\n- milk\n\n");

  // Blank lines change nothing but still count as an edit.
  const double before = store->notes()[0].updatedAt;
  // Moves the stamp on, and also lets the pending save run, so the unsaved edit seen below comes
  // from the blank append.
  advance(1);
  const auto blank = store->append("  \n ", n.id);
  EXPECT_EQ(blank->newText, "Groceries\n- milk\n\n");
  EXPECT_EQ(blank->lineRange, std::pair(4, 4));
  EXPECT_GT(store->notes()[0].updatedAt, before);
  EXPECT_TRUE(store->hasUnsavedEdits());

  // After the user's own edit an undo would lose it: refused.
  receipt = store->append("tea", n.id);
  // The text no longer equals the receipt's newText, which is what undo checks for.
  store->updateText(n.id, "edited by hand");
  EXPECT_FALSE(store->undoAppend(*receipt));
  EXPECT_EQ(store->notes()[0].text, "edited by hand");
  EXPECT_FALSE(store->append("x", platform::Uuid::random()));

  EXPECT_FALSE(store->removeIfUnchanged(n.id, "Groceries"));
  EXPECT_TRUE(store->removeIfUnchanged(n.id, "edited by hand"));
  EXPECT_TRUE(store->notes().empty());
}

TEST_F(Notes, CategoriesLatestAndTitles) {
  auto store = QuickNotesStore::stated(loop, {});
  EXPECT_EQ(store->categories(), std::vector<std::string>{"General"});
  const auto a = store->add("a", "home");
  const auto b = store->add("b", "Work");
  store->add("c");
  EXPECT_EQ(store->categories(), (std::vector<std::string>{"General", "Work", "home"}));
  EXPECT_EQ(store->latestNote()->text, "c");  // equal times: the first in list order
  store->removeCategory("General");
  EXPECT_EQ(store->latestNote()->id, b.id);
  advance(1);
  // The category is unchanged, but setting it still stamps the note, and that makes it the latest.
  store->setCategory(a.id, "home");
  EXPECT_EQ(store->latestNote()->id, a.id);

  struct Case {
    const char* text;
    std::size_t limit;
    const char* title;
  };
  // A title is the first line, trimmed of wide spaces too, then cut to the limit. Spaces left at
  // the cut go as well: four characters of "Hi   there" are "Hi" and two spaces, giving "Hi…". The
  // ellipsis is not counted in the limit and appears just when something was cut, so "Café" at 4
  // has none.
  const Case titles[] = {{"  Shopping list\nmilk", 5, "Shopp…"},
                         {"Hi   there", 4, "Hi…"},
                         {"", 5, ""},
                         {"\tshort\t", 14, "short"},
                         {"\u00a0short\u3000\nmore", 14, "short"},
                         {"Hi\u3000\u3000there", 3, "Hi…"},
                         {"Ünïcödé words", 4, "Ünïc…"},
                         // Decomposed accents, a flag and a family emoji: each counts once and stays whole.
                         {"Cafe\u0301 au lait", 4, "Cafe\u0301…"},
                         {"Cafe\u0301", 4, "Cafe\u0301"},
                         {"\U0001F1EB\U0001F1F7 trip", 1, "\U0001F1EB\U0001F1F7…"},
                         {"\U0001F468\u200D\U0001F469\u200D\U0001F467 home", 2, "\U0001F468\u200D\U0001F469\u200D\U0001F467…"}};
  for (const auto& c : titles) {
    QuickNotesStore::Note note{};
    note.text = c.text;
    EXPECT_EQ(note.title(c.limit), c.title) << c.text;
  }
}

}  // namespace
}  // namespace halvo
