// The list file: what a load keeps of a damaged file and says about it, that the program's
// own changes never write over an unreadable file while the user's first edit moves it
// aside, that a burst of changes writes once, and how write failures are told once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "features/lists/StoredList.hpp"
#include "features/lists/StoredRows.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

struct Row {
  std::string id;
  double at = 0;
};

struct ListFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  std::vector<Row> rows;
  bool holderGone = false;
  std::filesystem::path file = dir / "shelf.json";
  std::unique_ptr<StoredList> list = make();

  std::unique_ptr<StoredList> make() {
    return std::make_unique<StoredList>(
        file, "shelf", "file", "the shelf",
        [this]() -> std::optional<platform::Result<std::string, RowProblem>> {
          if (holderGone) return std::nullopt;
          nlohmann::json a = nlohmann::json::array();
          for (const auto& r : rows) a.push_back({{"id", r.id}, {"at", r.at}});
          return rows::encodeArray(a);
        },
        [this](double s, std::function<void()> work) {
          return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)),
                            std::move(work));
        },
        [this](const std::string& l) { lines.push_back(l); });
  }
  StoredList::LoadOutcome load() {
    rows.clear();
    return list->load([this](const nlohmann::json& e, std::size_t i) -> std::optional<RowProblem> {
      auto id = rows::text(e, i, "id");
      if (!id) return id.error();
      auto at = rows::number(e, i, "at");
      if (!at) return at.error();
      rows.push_back({*id, *at});
      return std::nullopt;
    });
  }
  void put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void wait(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
};

TEST(CountedNoun, CountsWithTheOnePluralForm) {
  EXPECT_EQ(countedNoun(0, "file"), "0 files");
  EXPECT_EQ(countedNoun(1, "picture"), "1 picture");
  EXPECT_EQ(countedNoun(12, "clip"), "12 clips");
}

TEST_F(ListFixture, LoadKeepsWhatReadsAndNamesWhatDidNot) {
  struct Case {
    const char* file;
    StoredList::Outcome outcome;
    std::size_t rows;
    const char* line;  // none: nothing is logged
  };
  const Case cases[] = {
      {"[]", StoredList::Outcome::read, 0, nullptr},
      {R"([{"id":"a","at":1},{"at":2},{"id":"c","at":3}])", StoredList::Outcome::someRowsUnreadable, 2,
       R"(Halvo shelf: could not read 1 file in shelf.json (no "id" at [1]); kept the other 2, and the file stays as it is until the shelf is next edited)"},
      {R"([{"id":7,"at":1},{"id":"b","at":"x"}])", StoredList::Outcome::someRowsUnreadable, 0,
       R"(Halvo shelf: could not read 2 files in shelf.json ("id" is not text at [0].id); kept the other 0)"},
      {"not json", StoredList::Outcome::unreadable, 0,
       "Halvo shelf: could not read shelf.json (it is not JSON); started without it, and the file stays as it is until "
       "the shelf is next edited"},
      {R"({"id":"a"})", StoredList::Outcome::unreadable, 0, "(it holds no list)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    put(c.file);
    lines.clear();
    const auto outcome = load();
    EXPECT_EQ(outcome.kind, c.outcome);
    EXPECT_EQ(rows.size(), c.rows);
    if (!c.line) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    }
    EXPECT_EQ(list->canWrite(), c.outcome == StoredList::Outcome::read);
  }
  std::filesystem::remove(file);
  EXPECT_EQ(load().kind, StoredList::Outcome::missing);
  EXPECT_TRUE(list->canWrite());
}

TEST_F(ListFixture, AnUnreadableFileStaysUntilTheUsersFirstEditThenMovesAside) {
  const std::string damaged = R"([{"id":"a","at":1},{"at":2}])";
  put(damaged);
  std::ofstream(dir / "shelf.json.corrupt") << "older";
  load();
  lines.clear();
  list->changed(true);  // a sweep
  wait(5);
  list->saveNow();  // and a quit
  EXPECT_EQ(slurp(file), damaged) << "the program's own changes never touch it";
  EXPECT_TRUE(list->unsaved());

  rows.push_back({"b", 5});
  list->changed(false);
  wait(0.79);
  EXPECT_EQ(slurp(file), damaged) << "the write waits 0.8 s";
  wait(0.02);
  EXPECT_EQ(slurp(dir / "shelf.json.corrupt"), damaged) << "an older aside file is replaced";
  EXPECT_EQ(nlohmann::json::parse(slurp(file)), nlohmann::json::parse(R"([{"id":"a","at":1},{"id":"b","at":5}])"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo shelf: kept the unreadable shelf.json as shelf.json.corrupt before saving the shelf"}));
  EXPECT_FALSE(list->unsaved());
}

TEST_F(ListFixture, TheUnreadableFileGoesAsideEvenWhenTheRowsThenFailToEncode) {
  const std::string damaged = "not json";
  put(damaged);
  load();
  lines.clear();
  rows.push_back({std::string("\xff\xfe"), 1});  // will not encode as UTF-8
  list->changed(false);
  list->saveNow();
  EXPECT_EQ(slurp(dir / "shelf.json.corrupt"), damaged);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Halvo shelf: kept the unreadable shelf.json as shelf.json.corrupt before saving the shelf");
  EXPECT_TRUE(lines[1].starts_with("Halvo shelf: could not save shelf.json (")) << lines[1];
  EXPECT_TRUE(list->unsaved());
  EXPECT_TRUE(list->canWrite());

  rows.back().id = "a";
  list->changed(true);  // once aside, the program's own changes write too
  list->saveNow();
  EXPECT_EQ(nlohmann::json::parse(slurp(file)), nlohmann::json::parse(R"([{"id":"a","at":1}])"));
  EXPECT_EQ(slurp(dir / "shelf.json.corrupt"), damaged) << "set aside once per load";
}

// Whatever the list writes it reads back at the next launch, however large (a history of
// long clips writes tens of megabytes).
TEST_F(ListFixture, ALargeListItWroteReadsBackWhole) {
  load();
  const std::string longText(6u << 20, 'x');
  for (int i = 0; i < 3; ++i) rows.push_back({std::to_string(i) + longText, double(i)});
  list->changed(false);
  list->saveNow();
  ASSERT_GT(std::filesystem::file_size(file), std::uintmax_t{17} << 20);
  list = make();
  const auto outcome = load();
  EXPECT_EQ(outcome.kind, StoredList::Outcome::read) << outcome.reason;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].id, "2" + longText);
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ListFixture, ABurstOfChangesWritesOnceAfterItsLastChange) {
  load();
  for (int i = 0; i < 3; ++i) {
    rows.push_back({std::to_string(i), double(i)});
    list->changed(false);
    wait(0.5);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  wait(0.3);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(nlohmann::json::parse(slurp(file)).size(), 3u);
  EXPECT_EQ(slurp(file).find('\n'), std::string::npos) << "written compactly";

  holderGone = true;
  rows.clear();
  list->changed(false);
  wait(1);
  EXPECT_EQ(nlohmann::json::parse(slurp(file)).size(), 3u) << "nothing is written once the holder is gone";
  EXPECT_TRUE(lines.empty());
}

TEST_F(ListFixture, AWriteFailureIsToldOncePerReasonAndItsEndOnce) {
  load();
  rows.push_back({"a", 1});
  std::filesystem::create_directories(file);  // the file's place is taken by a folder
  std::ofstream(file / "x") << "x";
  for (int i = 0; i < 2; ++i) {
    list->changed(false);
    list->saveNow();
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo shelf: could not save shelf.json ("));
  EXPECT_TRUE(lines[0].ends_with("); the shelf stays as it is on screen and is saved at its next change"));
  EXPECT_TRUE(list->unsaved());

  rows.back().id = std::string("\xff\xfe");  // will not encode as UTF-8
  list->changed(false);
  list->saveNow();
  EXPECT_EQ(lines.size(), 2u) << "another reason is told again";

  rows.back().id = "a";
  std::filesystem::remove_all(file);
  list->changed(false);
  list->saveNow();
  list->changed(false);
  list->saveNow();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Halvo shelf: saved shelf.json again");
  const auto leftovers = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  EXPECT_EQ(leftovers, 1) << "no temporary file stays beside the list";
}

}  // namespace
}  // namespace halvo
