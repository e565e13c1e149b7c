// The feedback folder: the draft and its picture come back as written and go on clear;
// the outbox keeps its reports and their pictures; the texts of sent reports stay for a
// while; a cut or hand-edited file is set aside with one line and never read as half a
// report.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "feedback/FeedbackStore.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// Fixture with a real folder on disk for each test, a clock set by hand and a log kept in memory.
// Tests compare both what the store reads back and which files are left in the folder.
class FeedbackStoreTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders.
  fs::path folder = fs::path(::testing::TempDir()) / ("feedback-store-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ManualClock clock;
  std::vector<std::string> lines;
  // Built from the folder and the clock, and its logger writes to lines, so it has to stay
  // declared after all three.
  FeedbackStore store{folder, clock, [this](const std::string& l) { lines.push_back(l); }};
  // remove_all simply returns 0 for a folder that does not exist, so a test that wrote nothing
  // also ends well.
  void TearDown() override { fs::remove_all(folder); }
  // Puts a file in place behind the store's back. The stream is a temporary, so the text is
  // flushed and closed by the end of the statement, before the store reads it.
  void write(std::string_view name, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
  }
  // The iteration order of a directory is unspecified, hence the sort. The iterator throws if the
  // folder is missing, so call this only after something has created it.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The bytes are a PNG whatever type is passed, and the 3 and 2 in the record repeat the size they
// were made with.
FeedbackPreparedPicture pictureOf(std::string type) {
  return {halvo::test::pngOf(3, 2), std::move(type), 3, 2, "Screenshot 1 Jan at 0.00.png", FeedbackPreparedPicture::Preparation::asIs};
}

TEST_F(FeedbackStoreTest, TheDraftAndItsPictureComeBackAndClearTogether) {
  FeedbackDraft draft{FeedbackKind::suggestion, "Subject", "Details\nover lines", false, clock.wallNow(), pictureOf("png")};
  ASSERT_TRUE(store.writeDraft(draft));
  EXPECT_EQ(names(), (std::vector<std::string>{"draft-picture.png", "draft.json"}));
  // Compares the whole draft, so the saved time and the picture's bytes have to survive as well as
  // the typed text.
  EXPECT_EQ(store.readDraft(), draft);

  // The picture has a file of its own, so writing the draft again without one has to delete the
  // file from the first write.
  draft.picture.reset();
  ASSERT_TRUE(store.writeDraft(draft));
  EXPECT_EQ(names(), (std::vector<std::string>{"draft.json"})) << "a removed picture leaves no file behind";
  store.clearDraft();
  // The files go but the folder stays; names() would throw without it.
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(store.readDraft());
  store.clearDraft();  // nothing to clear is fine
  // Neither a missing draft nor a second clear is worth a log line.
  EXPECT_TRUE(lines.empty());
}

TEST_F(FeedbackStoreTest, TheOutboxKeepsReportsAndOnlyTheirPictures) {
  FeedbackOutboxItem a{"aaaa-1", "me@example.com", FeedbackKind::bug, "S", "D", "text", "diag", pictureOf("png"),
                       clock.wallNow(), 2, true, FeedbackWaiting::down(clock.wallNow(), 2)};
  // The second report differs from the first in having no picture, no diagnostics and another
  // waiting reason, so one round trip covers optional fields both present and absent.
  FeedbackOutboxItem b = a;
  b.id = "bbbb-2";
  b.picture.reset();
  b.diagnostics.reset();
  b.waiting = FeedbackWaiting::invalid("details");
  ASSERT_TRUE(store.writeOutbox({a, b}));
  EXPECT_EQ(store.readOutbox(), (std::vector<FeedbackOutboxItem>{a, b}));
  // A write replaces the whole outbox. Report a is not in the new list, so its picture file has to
  // go with it.
  ASSERT_TRUE(store.writeOutbox({b}));
  EXPECT_EQ(names(), (std::vector<std::string>{"outbox.json"}));
  // An empty outbox is stored as no file at all, not as a file with an empty list.
  ASSERT_TRUE(store.writeOutbox({}));
  EXPECT_TRUE(names().empty());
}

TEST_F(FeedbackStoreTest, SentTextsComeBackInOrderAndOnlyTheLastFiftyAreKept) {
  EXPECT_TRUE(store.readSent().empty()) << "nothing sent yet";
  FeedbackStore::SentTexts texts;
  // Two more than are kept: with fifty kept the ids run from id-0 to id-51, so id-0 and id-1 are
  // dropped and id-2 comes first.
  for (std::size_t i = 0; i < FeedbackStore::kSentTextsKept + 2; ++i)
    texts.emplace_back("id-" + std::to_string(i), "Kind: Bug\nSubject: number " + std::to_string(i) + "\n");
  ASSERT_TRUE(store.writeSent(texts));
  const auto back = store.readSent();
  ASSERT_EQ(back.size(), FeedbackStore::kSentTextsKept);
  EXPECT_EQ(back.front().first, "id-2") << "the oldest go first";
  EXPECT_EQ(back.back(), texts.back());
  // Only the owner may read or write the sent texts. The mask leaves out the set-id and sticky
  // bits, so just the nine access bits are compared.
  EXPECT_EQ(fs::status(folder / FeedbackStore::kSentFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Typed text is UTF-8, but a byte that is not must not stop the write: it is kept as the
// replacement character.
TEST_F(FeedbackStoreTest, TextThatIsNotUTF8IsStillWritten) {
  // 0xC3 opens a two-byte character whose second byte is missing. nlohmann's dump throws on such
  // text unless told to replace it.
  const std::string cut = "caf\xC3";
  // These three bytes are U+FFFD in UTF-8, one replacement for the one broken byte.
  const std::string replaced = "caf\xEF\xBF\xBD";
  FeedbackDraft draft{FeedbackKind::bug, cut, "d", true, clock.wallNow(), std::nullopt};
  ASSERT_TRUE(store.writeDraft(draft));
  ASSERT_TRUE(store.readDraft());
  EXPECT_EQ(store.readDraft()->subject, replaced);
  // The broken text sits in a required field and in an optional one, since each has to be handled
  // when written.
  FeedbackOutboxItem item{"aaaa-1", "me@example.com", FeedbackKind::bug, "S", cut, "text", cut, std::nullopt,
                          clock.wallNow(), 0, false, std::nullopt};
  ASSERT_TRUE(store.writeOutbox({item}));
  const auto back = store.readOutbox();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].details, replaced);
  EXPECT_EQ(back[0].diagnostics, replaced);
  ASSERT_TRUE(store.writeSent({{"aaaa-1", cut}}));
  EXPECT_EQ(store.readSent(), (FeedbackStore::SentTexts{{"aaaa-1", replaced}}));
  // The replacement is made silently, and none of the three files is taken for unreadable when
  // read back.
  EXPECT_TRUE(lines.empty());
}

TEST_F(FeedbackStoreTest, ACutOrEditedFileIsSetAsideWithOneLine) {
  struct Case {
    std::string_view file;
    std::string text;
  };
  // The rows mix text that ends in the middle of the JSON, valid JSON with a value that is not
  // accepted, and a list where an object belongs. In the last row the text is fine, so the id with
  // dots and a slash is what refuses it.
  const Case cases[] = {
      {FeedbackStore::kDraftFile, R"({"kind":"bug","subject":"half)"},
      {FeedbackStore::kDraftFile, R"({"kind":"rant","subject":"s","details":"d","includeDiagnostics":true,"savedAt":0})"},
      {FeedbackStore::kOutboxFile, R"({"reports":[{"id":"../../etc","account":"a"}]})"},
      {FeedbackStore::kOutboxFile, "[]"},
      {FeedbackStore::kSentFile, R"({"reports":[{"id":"abcd","text":)"},
      {FeedbackStore::kSentFile, R"({"reports":[{"id":"../sent","text":"t"}]})"},
  };
  for (const auto& c : cases) {
    // The case before leaves its renamed file behind, and the count of files below would include
    // it.
    fs::remove_all(folder);
    lines.clear();
    write(c.file, c.text);
    if (c.file == FeedbackStore::kDraftFile) EXPECT_FALSE(store.readDraft()) << c.text;
    else if (c.file == FeedbackStore::kSentFile) EXPECT_TRUE(store.readSent().empty()) << c.text;
    else EXPECT_TRUE(store.readOutbox().empty()) << c.text;
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_NE(lines[0].find("set aside as"), std::string::npos) << lines[0];
    // The file is renamed, not deleted: exactly one is left, under its old name plus a suffix.
    // That frees the proper name for the next write.
    const auto left = names();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(std::string(c.file) + ".unreadable-")) << left[0];
  }
}

// A field of the wrong type, at any depth, refuses the whole file; an optional one may be
// absent or null.
TEST(FeedbackStoreReaders, AFieldOfTheWrongTypeRefusesTheFile) {
  // The three base documents are complete and accepted as they stand, so in each row below the one
  // change made is what decides the result.
  const nlohmann::json draft = nlohmann::json::parse(
      R"({"kind":"bug","subject":"s","details":"d","includeDiagnostics":true,"savedAt":5,
          "picture":{"name":"a.png","type":"png","width":3,"height":2,"preparation":"shrunk"}})");
  const nlohmann::json outbox = nlohmann::json::parse(
      R"({"reports":[{"id":"aaaa-1","account":"me@example.com","kind":"bug","subject":"s","details":"d","text":"t",
          "diagnostics":"diag","picture":null,"createdAt":1,"attempts":2,"triedBefore":false,
          "waiting":{"reason":"down","nextTry":9,"attempt":2,"until":0,"field":""}}]})");
  const nlohmann::json sent = nlohmann::json::parse(R"({"reports":[{"id":"aaaa-1","text":"t"}]})");
  using Reads = bool (*)(const std::string&);
  // Lambdas without captures turn into plain function pointers, which lets the three parsers with
  // their different result types share one column of the table.
  const Reads readsDraft = [](const std::string& text) { return FeedbackStore::parseDraft(text).has_value(); };
  const Reads readsOutbox = [](const std::string& text) { return FeedbackStore::parseOutbox(text).has_value(); };
  const Reads readsSent = [](const std::string& text) { return FeedbackStore::parseSent(text).has_value(); };
  struct Row {
    const nlohmann::json* file;
    Reads reads;
    std::string pointer;
    // A removed key and a null are different cases: no value here removes the key, while a row
    // with nullptr stores a JSON null.
    std::optional<nlohmann::json> value;  // none: the key removed
    bool read;
  };
  // Rows that put back the same value check that the base document is accepted. The picture may be
  // absent or null, but diagnostics may only be null: the key itself must be there. 1e300 is a
  // valid JSON number that no integer width can hold, and converting it unchecked would be
  // undefined behaviour. An empty pointer replaces the whole document.
  const Row rows[] = {
      {&draft, readsDraft, "/subject", "s", true},
      {&draft, readsDraft, "/picture", std::nullopt, true},
      {&draft, readsDraft, "/picture", nullptr, true},
      {&draft, readsDraft, "/picture", 5, false},
      {&draft, readsDraft, "/picture/width", "3", false},
      {&draft, readsDraft, "/picture/width", 1e300, false},
      {&draft, readsDraft, "/picture/height", std::nullopt, false},
      {&draft, readsDraft, "/picture/type", "gif", false},
      {&draft, readsDraft, "/picture/name", 1, false},
      {&draft, readsDraft, "/kind", 1, false},
      {&draft, readsDraft, "/kind", "rant", false},
      {&draft, readsDraft, "/includeDiagnostics", 1, false},
      {&draft, readsDraft, "/savedAt", "5", false},
      {&draft, readsDraft, "/details", std::nullopt, false},
      {&draft, readsDraft, "", nlohmann::json::array(), false},
      {&outbox, readsOutbox, "/reports/0/subject", "s", true},
      {&outbox, readsOutbox, "/reports/0/diagnostics", nullptr, true},
      {&outbox, readsOutbox, "/reports/0/diagnostics", std::nullopt, false},
      {&outbox, readsOutbox, "/reports/0/diagnostics", 3, false},
      {&outbox, readsOutbox, "/reports/0/waiting", std::nullopt, true},
      {&outbox, readsOutbox, "/reports/0/waiting", "soon", false},
      {&outbox, readsOutbox, "/reports/0/waiting/reason", "bored", false},
      {&outbox, readsOutbox, "/reports/0/waiting/attempt", "2", false},
      {&outbox, readsOutbox, "/reports/0/waiting/field", std::nullopt, false},
      {&outbox, readsOutbox, "/reports/0/picture", nlohmann::json::array(), false},
      {&outbox, readsOutbox, "/reports/0/attempts", nlohmann::json::array(), false},
      {&outbox, readsOutbox, "/reports/0/triedBefore", "no", false},
      {&outbox, readsOutbox, "/reports/0/id", "a.b", false},
      {&outbox, readsOutbox, "/reports/0", 3, false},
      {&outbox, readsOutbox, "/reports", "x", false},
      {&outbox, readsOutbox, "/reports", nlohmann::json::object(), false},
      {&outbox, readsOutbox, "/reports", nullptr, false},
      {&sent, readsSent, "/reports/0/text", "t", true},
      {&sent, readsSent, "/reports/0/text", 1, false},
      {&sent, readsSent, "/reports/0/id", std::nullopt, false},
      {&sent, readsSent, "/reports/0", "t", false},
      {&sent, readsSent, "", "reports", false},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that changes do not add up from one row to the next.
    nlohmann::json file = *row.file;
    const nlohmann::json::json_pointer pointer(row.pointer);
    // Erasing works on the parent: for /reports/0/waiting/field that is /reports/0/waiting, and
    // the key is field. The empty pointer has no last key to erase, so rows using it must give a
    // value.
    if (row.value)
      file[pointer] = *row.value;
    else
      file[pointer.parent_pointer()].erase(pointer.back());
    // The parsers take text, so the changed document is written out again and goes through the
    // same parsing as a file's content.
    EXPECT_EQ(row.reads(file.dump()), row.read) << file.dump();
  }
}

}  // namespace
}  // namespace halvo
