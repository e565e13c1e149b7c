// The Markdown mirror over a temp folder: notes added, changed, renamed and deleted become
// files written, renamed and trashed (bytes pinned); files without the note's mark are
// never touched; the folder map carries the names across a relaunch; the file's pieces.
#include "features/notes/NotesMirror.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "features/notes/FileFailureReason.hpp"
#include "platform/Trash.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using Note = QuickNotesStore::Note;

constexpr double kMarch = 1'772'355'600;  // 2026-03-01 09:00:00 UTC

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Note note(const std::string& id, std::string text, double created, std::string category = "General") {
  return Note{*platform::Uuid::parse(id), std::move(text), std::move(category), created + 60, created};
}

const std::string idA = "0F6D3A52-5B8E-4C2A-9D71-1A2B3C4D5E6F";
const std::string idB = "7C1E2D3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";

struct Mirror : ::testing::Test {
  platform::testing::TempDir home;
  fs::path folder = home / "Notes";
  fs::path trash = home / "data";
  std::vector<std::string> logged;
  int writes = 0;
  std::optional<std::error_code> failWrites;

  Mirror() { fs::create_directories(folder); }

  std::unique_ptr<NotesMirror> make() {
    NotesMirror::Services s;
    s.config = [this] { return NotesMirror::Config{true, folder}; };
    s.stateURL = home / "notes-mirror.json";
    s.now = [] { return kMarch + 3600; };
    s.home = [this] { return home.path().string(); };
    s.log = [this](const std::string& l) { logged.push_back(l); };
    auto live = NotesMirror::FileOps::live();
    s.files = live;
    s.files.write = [this, live](platform::ByteView b, const fs::path& p) {
      ++writes;
      return failWrites ? *failWrites : live.write(b, p);
    };
    s.files.trash = [this](const fs::path& p) -> std::error_code {
      auto moved = platform::moveToTrash(p, trash, std::chrono::system_clock::now());
      return moved ? std::error_code() : moved.error();
    };
    return std::make_unique<NotesMirror>(std::move(s));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  std::vector<std::string> trashed() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash / "Trash" / "files", ec)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Mirror, NotesAddedChangedRenamedAndDeletedBecomeFilesWrittenRenamedAndTrashed) {
  auto mirror = make();
  auto a = note(idA, "# Groceries\nmilk", kMarch);
  auto b = note(idB, "Plan", kMarch + 10, "Work: home");
  mirror->sync({a, b}, std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"Groceries.md", "Plan.md"}));
  EXPECT_EQ(slurp(folder / "Groceries.md"),
            "---\ncreated: 2026-03-01T09:00:00Z\nupdated: 2026-03-01T09:01:00Z\ncategory: General\nhalvo: " + idA +
                "\n---\n# Groceries\nmilk\n");
  EXPECT_EQ(slurp(folder / "Plan.md"),
            "---\ncreated: 2026-03-01T09:00:10Z\nupdated: 2026-03-01T09:01:10Z\ncategory: \"Work: home\"\nhalvo: " +
                idB + "\n---\nPlan\n");
  EXPECT_EQ(mirror->savedCount(), 2);
  EXPECT_EQ(mirror->lastWrite(), kMarch + 3600);

  // Unchanged: nothing is read again or written.
  const int before = writes;
  mirror->sync({a, b}, std::nullopt);
  EXPECT_EQ(writes, before);

  // Changed, then renamed: the old file is removed, not trashed.
  b.text = "Plan\nmore";
  mirror->sync({a, b}, std::nullopt);
  EXPECT_NE(slurp(folder / "Plan.md").find("---\nPlan\nmore\n"), std::string::npos);
  b.text = "Budget\nmore";
  mirror->sync({a, b}, std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"Budget.md", "Groceries.md"}));
  EXPECT_TRUE(trashed().empty());

  // Deleted: its file goes to the Trash.
  mirror->sync({b}, std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{"Budget.md"});
  EXPECT_EQ(trashed(), std::vector<std::string>{"Groceries.md"});
  EXPECT_EQ(mirror->savedCount(), 1);

  // After a relaunch the map still knows the file: an unchanged note is read, not written.
  auto again = make();
  EXPECT_EQ(again->savedCount(), 1);
  const int relaunched = writes;
  again->sync({b}, std::nullopt);
  EXPECT_EQ(writes, relaunched);
  EXPECT_EQ(names(), std::vector<std::string>{"Budget.md"});
}

TEST_F(Mirror, FilesWithoutTheNotesMarkAreNeverTouched) {
  std::ofstream(folder / "Name.md") << "my own notes\n";
  fs::create_directories(folder / "Plan.md");
  std::ofstream(folder / "Shop.md") << "---\nhalvo: " << idB << "\n---\nsomeone else's\n";
  std::ofstream(folder / "Name 2.md.tmp") << "a draft of mine\n";
  auto mirror = make();
  mirror->sync({note(idA, "Name", kMarch)}, std::nullopt);
  EXPECT_EQ(slurp(folder / "Name.md"), "my own notes\n");
  EXPECT_TRUE(fs::exists(folder / "Name 2.md"));
  EXPECT_EQ(slurp(folder / "Name 2.md.tmp"), "a draft of mine\n") << "writing a note's file leaves the user's files alone";
  // A folder, or another note's file, blocks the name too.
  mirror->sync({note(idA, "Plan", kMarch)}, std::nullopt);
  EXPECT_TRUE(fs::exists(folder / "Plan 2.md"));
  EXPECT_FALSE(fs::exists(folder / "Name 2.md"));
  mirror->sync({note(idA, "Shop", kMarch)}, std::nullopt);
  EXPECT_TRUE(fs::exists(folder / "Shop 2.md"));
  // Deleting the note trashes only its own file.
  mirror->sync({}, std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"Name 2.md.tmp", "Name.md", "Plan.md", "Shop.md"}));
  EXPECT_EQ(mirror->savedCount(), 0);
  EXPECT_EQ(mirror->lastWrite(), std::nullopt);
}

TEST_F(Mirror, SameNamesGoOldestFirstAndAMissingNoteOutsideTheDeletedSetKeepsItsFile) {
  auto mirror = make();
  const auto older = note(idA, "Plan", kMarch), newer = note(idB, "plan", kMarch + 5);
  mirror->sync({newer, older}, std::nullopt);
  EXPECT_EQ(names(), (std::vector<std::string>{"Plan.md", "plan 2.md"}));
  // Missing but not deleted: its file and name stay.
  mirror->sync({newer}, QuickNotesStore::IdSet{});
  EXPECT_EQ(names(), (std::vector<std::string>{"Plan.md", "plan 2.md"}));
  // Deleted: trashed, and the newer keeps its still-fitting name.
  mirror->sync({newer}, QuickNotesStore::IdSet{older.id});
  EXPECT_EQ(names(), std::vector<std::string>{"plan 2.md"});
}

TEST_F(Mirror, FailuresSaySoOnceAndTheNextGoodRunClearsThem) {
  auto mirror = make();
  fs::remove_all(folder);
  mirror->sync({note(idA, "x", kMarch)}, std::nullopt);
  EXPECT_EQ(mirror->lastError(), "Can't write to ~/Notes: the folder is missing. Your notes are still safe in Halvo.");
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo notes: Can't write to \u2039~/Notes\u203A: the folder is missing. "
                                             "Your notes are still safe in Halvo. (\u2039" +
                                             folder.string() + "\u203A)"});
  fs::create_directories(folder);
  failWrites = std::make_error_code(std::errc::permission_denied);
  mirror->sync({note(idA, "x", kMarch)}, std::nullopt);
  EXPECT_EQ(mirror->lastError(), "Can't write to ~/Notes: permission denied. Your notes are still safe in Halvo.");
  failWrites.reset();
  mirror->sync({note(idA, "x", kMarch)}, std::nullopt);
  EXPECT_EQ(mirror->lastError(), std::nullopt);
  EXPECT_TRUE(fs::exists(folder / "x.md"));
}

// An error whose description is given, as another library would word it.
struct WordedErrors : std::error_category {
  const char* name() const noexcept override { return "worded"; }
  std::string message(int code) const override {
    switch (code) {
      case 1: return "The file couldn't be saved.";
      case 2: return " .. Odd. words .. ";
      case 3: return "...";
      default: return "plain words";
    }
  }
};

TEST(MirrorPieces, FailureReasons) {
  static const WordedErrors worded;
  const struct {
    std::error_code error;
    std::string words;
  } cases[] = {
      {std::make_error_code(std::errc::operation_not_permitted), "permission denied"},
      {std::make_error_code(std::errc::permission_denied), "permission denied"},
      {std::error_code(EACCES, std::system_category()), "permission denied"},
      {std::make_error_code(std::errc::no_such_file_or_directory), "the folder is missing"},
      {std::make_error_code(std::errc::no_space_on_device), "the disk is full"},
      {std::make_error_code(std::errc::read_only_file_system), "the disk is read-only"},
      {std::error_code(1, worded), "The file couldn't be saved"},
      {std::error_code(2, worded), "Odd. words"},
      {std::error_code(3, worded), ""},
      {std::error_code(4, worded), "plain words"},
      {std::error_code(EACCES, worded), "plain words"},  // another library's 13 is not a permission
  };
  for (const auto& c : cases) EXPECT_EQ(fileFailureReason(c.error), c.words) << c.error.message();
}

TEST(MirrorPieces, BaseNames) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::string text, base;
  };
  const Case cases[] = {
      {"# Groceries\nmilk", "Groceries"},
      {"  a   b  ", "a b"},
      {"a/b:c", "a b c"},
      {"tab\there", "tab here"},
      {".hidden", "hidden"},
      {"#. # x", "x"},
      {"\nsecond line", "Note 2026-03-01 09.00"},
      {"###", "Note 2026-03-01 09.00"},
      {std::string(61, 'x'), std::string(60, 'x')},
      {std::string(59, 'x') + " yz", std::string(59, 'x')},
      {"caf\u00E9 \u00E9t\u00E9", "caf\u00E9 \u00E9t\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotesMirror::baseName(note(idA, c.text, kMarch)), c.base) << c.text;
}

TEST(MirrorPieces, CategoriesAsYaml) {
  struct Case {
    std::string value, written;
  };
  const Case cases[] = {{"General", "General"},   {"yes", "\"yes\""},         {"No", "\"No\""},   {"~", "\"~\""},
                        {"42", "\"42\""},         {"-x", "\"-x\""},           {"?x", "\"?x\""},   {" x", "\" x\""},
                        {"a#b", "\"a#b\""},       {"", "\"\""},               {"1e3", "\"1e3\""}, {"inf", "\"inf\""},
                        {"Work: home", "\"Work: home\""}, {"a\"b", "\"a\\\"b\""}, {"a\\b", "\"a\\\\b\""}};
  for (const auto& c : cases) EXPECT_EQ(NotesMirror::yamlScalar(c.value), c.written) << c.value;
}

TEST(MirrorPieces, OwnerMarksAndNames) {
  const auto a = platform::Uuid::parse(idA);
  struct Case {
    std::string head;
    std::optional<platform::Uuid> owner;
  };
  const Case cases[] = {
      {"---\ncreated: x\nhalvo: " + idA + "\n---\ntext", a},
      {"---\nhalvo: " + idA + "\nhalvo: " + idB + "\n---\n", a},
      {"---\nhalvo: nonsense\nhalvo: " + idB + "\n---\n", std::nullopt},
      {"---\r\nhalvo: " + idA + "\n---\n", std::nullopt},
      {"---\n---\nhalvo: " + idA + "\n", std::nullopt},
      {"halvo: " + idA, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NotesMirror::frontMatterID(c.head), c.owner) << c.head;

  struct Fit {
    std::string name;
    bool fits;
  };
  for (const auto& f : {Fit{"Plan.md", true}, Fit{"Plan 2.md", true}, Fit{"Plan 02.md", true}, Fit{"Plan 1.md", false},
                        Fit{"Plan 02x.md", false}, Fit{"Plan .md", false}, Fit{"plan.md", false}, Fit{"Plan", false},
                        Fit{"Plan 0000000000000000002.md", true}, Fit{"Plan 1000000000000000000.md", true},
                        Fit{"Plan 123456789012345678901234567890.md", true}, Fit{"Plan 00000000000000000001.md", false},
                        Fit{"Plan +3.md", true}, Fit{"Plan -3.md", false}, Fit{"Plan 000.md", false},
                        Fit{"Plan +.md", false}})
    EXPECT_EQ(NotesMirror::nameFits(f.name, "Plan"), f.fits) << f.name;

  EXPECT_EQ(abbreviateHomePath("/home/ann", "/home/ann"), "~");
  EXPECT_EQ(abbreviateHomePath("/home/ann/Notes/", "/home/ann"), "~/Notes");
  EXPECT_EQ(abbreviateHomePath("/home/annex", "/home/ann"), "/home/annex");
}

TEST(MirrorPieces, TheFolderMapReadsBackAndRefusesBadFiles) {
  NotesMirror::State s;
  s.folders["/home/ann/Notes"][idA] = "Plan.md";
  s.lastWrite = kMarch;
  const auto text = NotesMirror::encodeState(s);
  EXPECT_EQ(text, "{\"folders\":{\"\\/home\\/ann\\/Notes\":{\"" + idA + "\":\"Plan.md\"}},\"lastWrite\":\"2026-03-01T09:00:00Z\"}");
  EXPECT_EQ(NotesMirror::decodeState(text), s);
  for (const char* bad : {"", "[]", "{}", "{\"folders\":[]}", "{\"folders\":{\"a\":{\"b\":1}}}"})
    EXPECT_EQ(NotesMirror::decodeState(bad), std::nullopt) << bad;
}

TEST(MirrorPieces, AFolderMapWithNamesThatAreNotUTF8IsSavedAndReadsBackTheSame) {
  // A folder (or a note's file) named in Latin-1 is still the same folder after a restart.
  NotesMirror::State s;
  s.folders["/home/J\xF6rg/Notes"][idA] = "Plan.md";
  s.folders["/home/ann/Notes"][idA] = "Caf\xE9.md";
  s.lastWrite = kMarch;
  std::string text;
  ASSERT_NO_THROW(text = NotesMirror::encodeState(s));
  EXPECT_NE(text.find("\"\\/home\\/ann\\/Notes\":"), std::string::npos) << text;
  EXPECT_EQ(NotesMirror::decodeState(text), s);
}

}  // namespace
}  // namespace halvo
