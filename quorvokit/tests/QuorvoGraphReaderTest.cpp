/*
 * Fills a temporary folder with stream files and checks what QuorvoGraphReader makes of them:
 * merge order, query filters, retractions, damaged lines and which files count as a stream. Files
 * written by hand give exact control over the bytes, while QuorvoGraphWriter supplies entities,
 * sensitive moments and retractions. The titles() helper reduces each result to "app:title" texts,
 * so a single comparison covers both selection and order. The last test takes the line reader
 * below all this by itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/TempDir.hpp"
#include "quorvokit/QuorvoGraph.hpp"
#include "quorvokit/QuorvoGraphReader.hpp"

using namespace halvo;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Instants are seconds after one fixed start, so the expected order can be read from the small
// numbers in the tests.
Moment::Instant t(int seconds) { return *Moment::parseTimestamp("2026-01-02T00:00:00Z") + std::chrono::seconds(seconds); }

// Returns the line without its line feed, so a test can choose the ending or leave it out. The
// title goes in unescaped: a quote or backslash in it would break the JSON.
std::string lineOf(std::string app, int at, std::string title, std::string extra = "") {
  return R"({"app":")" + app + R"(","kind":"met","title":")" + title + R"(","ts":")" + Moment::formatTimestamp(t(at)) +
         "\"" + extra + "}";
}

// The reader receives the path before SetUp creates the folder, so constructing it cannot depend
// on the folder being there.
struct Reader : ::testing::Test {
  platform::testing::TempDir dir;
  fs::path root = dir / "graph";
  QuorvoGraphReader reader{root};

  void SetUp() override { fs::create_directories(root); }
  // Binary mode keeps the bytes exactly as given, and the temporary stream closes at the end of
  // the statement, so a read that follows sees the whole file.
  void put(const std::string& name, const std::string& bytes) { std::ofstream(root / name, std::ios::binary) << bytes; }
  void append(const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary | std::ios::app) << bytes;
  }
  // These writers are opted in to sensitive moments. The result is unwrapped unchecked, so the
  // slug has to be a valid one.
  std::unique_ptr<QuorvoGraphWriter> writer(std::string app) {
    return std::move(*QuorvoGraphWriter::make(std::move(app), true, root));
  }
  // Passing false for honor shows retracted moments as well.
  std::vector<std::string> titles(const MomentQuery& q = {}, bool honor = true) const {
    std::vector<std::string> out;
    auto it = reader.moments(q, honor).makeIterator();
    while (auto m = it.next()) out.push_back(m->app + ":" + m->title);
    return out;
  }
};

using Titles = std::vector<std::string>;

// Starts from a default query so that each table row names only the filters it tests.
template <class F>
MomentQuery query(F&& set) {
  MomentQuery q;
  set(q);
  return q;
}

}  // namespace

TEST_F(Reader, MergesStreamsByTimeThenSlugRolledFileFirst) {
  put("vidlo.moments.1.jsonl", lineOf("vidlo", 1, "v-old") + "\n");
  put("vidlo.moments.jsonl", lineOf("vidlo", 5, "v5") + "\n" + lineOf("vidlo", 3, "v3-out-of-order") + "\n");
  put("parlo.moments.jsonl", lineOf("parlo", 2, "p2") + "\n" + lineOf("parlo", 5, "p5") + "\n");
  put("halvo.moments.jsonl", lineOf("halvo", 5, "h5"));  // last line without a line feed
  // The merge picks the earliest among the next moments of each stream and does not sort within a
  // stream. So v3-out-of-order waits behind v5 even though its time is earlier. The three moments
  // at second 5 go by slug: halvo, parlo, vidlo.
  EXPECT_EQ(titles(), (Titles{"vidlo:v-old", "parlo:p2", "halvo:h5", "parlo:p5", "vidlo:v5", "vidlo:v3-out-of-order"}));
  // Each iteration lists the folder and reads the files anew.
  append("halvo.moments.jsonl", "\n" + lineOf("halvo", 9, "h9") + "\n");
  EXPECT_EQ(titles().back(), "halvo:h9");
}

TEST_F(Reader, Queries) {
  auto v = writer("vidlo");
  auto p = writer("parlo");
  ASSERT_TRUE(v->record("met", "ana", {}, {Moment::Entity::person("Ana")}, false, t(10)));
  ASSERT_TRUE(v->record("recorded", "doc", {}, {Moment::Entity::document("Plan")}, false, t(20)));
  ASSERT_TRUE(p->record("met", "secret", {}, {}, true, t(30)));
  ASSERT_TRUE(p->record("decided", "plain", {}, {}, false, t(40)));

  // A filter left unset passes everything, while an empty set of apps passes nothing. Filters
  // narrow each other: the range from 20 to 40 includes the secret at 30, yet it stays out because
  // sensitive moments were not asked for. A name and a type have to match the same entity, so Ana
  // the person does not satisfy a search for a document.
  struct Case {
    const char* name;
    MomentQuery q;
    Titles expected;
  } cases[] = {
      {"everything but sensitive", {}, {"vidlo:ana", "vidlo:doc", "parlo:plain"}},
      {"sensitive asked for", query([](auto& q) { q.includeSensitive = true; }), {"vidlo:ana", "vidlo:doc", "parlo:secret", "parlo:plain"}},
      {"one app", query([](auto& q) { q.apps = std::set<std::string>{"parlo"}; }), {"parlo:plain"}},
      {"no apps", query([](auto& q) { q.apps = std::set<std::string>{}; }), {}},
      {"an app without a stream", query([](auto& q) { q.apps = std::set<std::string>{"halvo"}; }), {}},
      {"kinds", query([](auto& q) { q.kinds = std::set<Moment::Kind>{"met", "decided"}; }), {"vidlo:ana", "parlo:plain"}},
      {"from and to inclusive", query([](auto& q) { q.from = t(20), q.to = t(40); }), {"vidlo:doc", "parlo:plain"}},
      {"entity name without case", query([](auto& q) { q.entityName = "ana"; }), {"vidlo:ana"}},
      {"entity type alone", query([](auto& q) { q.entityType = Moment::Entity::Kind::document; }), {"vidlo:doc"}},
      {"name and type must meet in one entity",
       query([](auto& q) { q.entityName = "ana", q.entityType = Moment::Entity::Kind::document; }),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(c.q), c.expected) << c.name;
}

// In retract and restore the first instant names the target and the last says when the change was
// made. The latest change decides: the moment at 2 is retracted at 10 and 13, restored at 14 and
// retracted again at 15, so it is gone, while the one at 3 ends with a restore and is back. A
// change reaches only its own app, so halvo's moment at instant 2 stays.
TEST_F(Reader, RetractionsAndRestoresInTimeOrder) {
  auto v = writer("vidlo");
  auto h = writer("halvo");
  ASSERT_TRUE(v->record("met", "kept", {}, {}, false, t(1)));
  ASSERT_TRUE(v->record("met", "gone", {}, {}, false, t(2)));
  ASSERT_TRUE(v->record("met", "back", {}, {}, false, t(3)));
  // Built by hand because it needs a source, which the later retraction uses to find it although
  // its instant, 99, fits no moment.
  Moment sourced(t(4), "vidlo", "met", "sourced", {}, {}, false, "cal");
  ASSERT_TRUE(v->append(sourced));
  ASSERT_TRUE(h->record("met", "halvo-same-instant", {}, {}, false, t(2)));

  ASSERT_TRUE(v->retract(t(2), std::nullopt, t(10)));
  ASSERT_TRUE(v->retract(t(3), std::nullopt, t(11)));
  ASSERT_TRUE(v->restore(t(3), std::nullopt, t(12)));
  ASSERT_TRUE(v->retract(t(2), std::nullopt, t(13)));
  ASSERT_TRUE(v->restore(t(2), std::nullopt, t(14)));
  ASSERT_TRUE(v->retract(t(2), std::nullopt, t(15)));  // retract, restore, retract: stays retracted
  ASSERT_TRUE(v->retract(t(99), "cal", t(16)));        // by source, any instant

  EXPECT_EQ(titles(), (Titles{"vidlo:kept", "halvo:halvo-same-instant", "vidlo:back"}));
  // With retractions ignored the withdrawn moments reappear, but the retraction and restore
  // entries themselves stay hidden, being sensitive.
  EXPECT_EQ(titles({}, false),
            (Titles{"vidlo:kept", "halvo:halvo-same-instant", "vidlo:gone", "vidlo:back", "vidlo:sourced"}));
  EXPECT_EQ(titles(query([](auto& q) { q.kinds = std::set<Moment::Kind>{"retracted"}; })), Titles{}) << "bookkeeping is sensitive";
  EXPECT_EQ(titles(query([](auto& q) { q.kinds = std::set<Moment::Kind>{"restored"}, q.includeSensitive = true; })).size(), 2u);
}

// One bad line costs only itself. Blank lines, broken JSON, an unreadable timestamp and a torn end
// are passed over, and the good lines around them still come through. Bytes that are not UTF-8 do
// not cost the line: each becomes a replacement character in the title.
TEST_F(Reader, BadLinesAreSkipped) {
  // A 20 MiB line between good ones shows that reading picks up again at the next line feed.
  std::string huge(20 * 1024 * 1024, 'x');
  put("vidlo.moments.jsonl", "\n   \t\n" + lineOf("vidlo", 1, "first") + "\r\n" + "{not json\n" + huge + "\n" +
                                 "\xC2\xA0 " + lineOf("vidlo", 2, "nbsp-trimmed") + " \t\n" +
                                 lineOf("vidlo", 3, "bad\xFF\xFEutf") + "\n" + lineOf("vidlo", 4, "bad-ts").replace(
                                     lineOf("vidlo", 4, "bad-ts").find("2026"), 4, "20x6") +
                                 "\n" + R"({"app":"vidlo","kind":"met","title":"torn","ts":"2026-01-)");
  put("parlo.moments.jsonl", lineOf("parlo", 5, "after-torn-file") + "\n");
  EXPECT_EQ(titles(), (Titles{"vidlo:first", "vidlo:nbsp-trimmed", "vidlo:bad\xEF\xBF\xBD\xEF\xBF\xBDutf",
                              "parlo:after-torn-file"}));
}

// A stream exists when its live file does. A rolled file alone is not enough, and names whose slug
// has capitals, a hyphen or no letters at all are ignored. An empty live file still makes its app
// present, though it yields no moments.
TEST_F(Reader, StreamsAreFoundByTheirLiveFile) {
  put("vidlo.moments.1.jsonl", lineOf("vidlo", 1, "rolled-only") + "\n");
  for (const char* name : {"Parlo.moments.jsonl", "par-lo.moments.jsonl", ".moments.jsonl", "halvo.txt"})
    put(name, lineOf("parlo", 1, name) + "\n");
  put("parlo.moments.jsonl", "");
  put("halvo.moments.jsonl", lineOf("halvo", 1, "h") + "\n");
  EXPECT_EQ(reader.appsPresent(), (std::vector<std::string>{"halvo", "parlo"}));
  EXPECT_EQ(titles(), Titles{"halvo:h"});

  // A folder that does not exist reads as an empty graph, not as an error.
  QuorvoGraphReader missing(dir / "nowhere");
  EXPECT_TRUE(missing.appsPresent().empty());
  EXPECT_FALSE(missing.moments({}).makeIterator().next());
}

// The first file ends without a line feed, so plain joining would give "twothree". The end of a
// file must end the line, and a missing file in the middle is passed over.
TEST(ChainedLineReader, NoLineSpansTwoFiles) {
  platform::testing::TempDir dir;
  std::ofstream(dir / "a", std::ios::binary) << "one\ntwo";
  std::ofstream(dir / "b", std::ios::binary) << "three\n";
  ChainedLineReader lines({dir / "a", dir / "missing", dir / "b"});
  std::vector<std::string> got;
  while (auto l = lines.nextLine()) got.push_back(*l);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
}
