/*
 * Checks what QuorvoGraphWriter leaves on disk: file placement, rolling at the size limit, repair
 * of a torn line, refusals and file modes. Creating a writer only validates the slug; the folder
 * and the live file come with the first successful append. Tests that need earlier content
 * therefore make the folder and place the bytes themselves, then compare whole files with the
 * moment's own JSON line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/tests/TempDir.hpp"
#include "quorvokit/QuorvoGraph.hpp"

using namespace halvo;
namespace fs = std::filesystem;

namespace {

// A missing file reads as empty text, so tests that care about existence ask fs::exists instead.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The fraction of a second is there so that the exact texts below also show milliseconds being
// kept.
Moment::Instant t0() { return *Moment::parseTimestamp("2026-01-02T03:04:05.678Z"); }

// The fixture only names the folder and does not create it, which lets tests see whether the
// writer does.
struct Graph : ::testing::Test {
  platform::testing::TempDir dir;
  fs::path root = dir / "HalvoQuorvo" / "graph";

  // A failed make is recorded as a test failure and gives a null pointer, so callers can use the
  // result directly only with a valid slug.
  std::unique_ptr<QuorvoGraphWriter> writer(std::string app = "vidlo", bool sensitive = false,
                                            std::int64_t max = QuorvoGraph::defaultMaxStreamBytes) {
    auto w = QuorvoGraphWriter::make(std::move(app), sensitive, root, max);
    EXPECT_TRUE(w);
    return w ? std::move(*w) : nullptr;
  }
  // A moment of `app` whose line, terminator included, is exactly `bytes` long.
  static Moment sized(std::string app, std::size_t bytes) {
    Moment m(t0(), std::move(app), "met", "");
    // Measures the line with an empty title and adds one for the line feed. Each x then adds
    // exactly one byte, as JSON does not escape it: with a base of 90, a 100-byte line needs ten.
    // The wanted size must not be below the base, since the difference is unsigned.
    const auto base = m.jsonLine()->size() + 1;
    EXPECT_GE(bytes, base);
    m.title.assign(bytes - base, 'x');
    return m;
  }
  fs::path live(std::string_view app = "vidlo") const { return root / QuorvoGraph::liveFileName(app); }
  fs::path rolled(std::string_view app = "vidlo") const { return root / QuorvoGraph::rolledFileName(app); }
};

}  // namespace

// A given data folder wins; without one the path falls back to .local/share below the home folder.
TEST(QuorvoGraphRoot, FollowsTheDataFolder) {
  EXPECT_EQ(QuorvoGraph::root(fs::path("/data"), "/home/u"), fs::path("/data/HalvoQuorvo/graph"));
  EXPECT_EQ(QuorvoGraph::root(std::nullopt, "/home/u"), fs::path("/home/u/.local/share/HalvoQuorvo/graph"));
  // The tests run with HALVO_HOME set: the family's folder is below it, outside Halvo's own.
  ASSERT_TRUE(std::getenv("HALVO_HOME"));
  EXPECT_EQ(QuorvoGraph::defaultRootURL(), fs::path(std::getenv("HALVO_HOME")) / "HalvoQuorvo" / "graph");
}

TEST_F(Graph, SlugsAreLowercaseLettersAndDigits) {
  EXPECT_TRUE(QuorvoGraphWriter::make("vidlo2", false, root));
  for (std::string bad : {"", "Vidlo", "vid-lo", "vidlo "}) {
    auto w = QuorvoGraphWriter::make(bad, false, root);
    ASSERT_FALSE(w) << bad;
    EXPECT_EQ(w.error(), QuorvoGraphError::invalidAppSlug(bad));
    EXPECT_EQ(w.error().errorDescription(),
              "\"" + bad + "\" is not a valid app slug: use lowercase letters and digits only (for example \"vidlo\").");
  }
  // Neither the accepted slug nor the refused ones touched the disk.
  EXPECT_FALSE(fs::exists(root));
}

// The shortest moment line is 90 bytes, so the limit is 160 rather than 100: a 60-byte live
// file takes a 100-byte line and reaches the limit exactly; a 101-byte line rolls first.
TEST_F(Graph, RollsOnlyWhenTheNextLineWouldPassTheLimit) {
  auto w = writer("vidlo", false, 160);
  fs::create_directories(root);
  put(live(), std::string(59, 'a') + "\n");
  ASSERT_TRUE(w->append(sized("vidlo", 100)));
  // 60 + 100 is exactly 160, and reaching the limit is still allowed.
  EXPECT_EQ(fs::file_size(live()), 160u);
  EXPECT_FALSE(fs::exists(rolled()));

  put(live(), std::string(59, 'a') + "\n");
  put(rolled(), "old\n");
  // 60 + 101 is 161, one past the limit, so the live file becomes the rolled one before the line
  // is written. The earlier rolled file is replaced: at most one older generation is kept.
  const auto line = sized("vidlo", 101);
  ASSERT_TRUE(w->append(line));
  EXPECT_EQ(slurp(rolled()), std::string(59, 'a') + "\n");
  EXPECT_EQ(slurp(live()), *line.jsonLine() + "\n");
  // Only the live and the rolled file may be in the folder, so nothing the writer uses while
  // rolling may stay behind there.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator{}), 2);
}

// A limit of 0 is raised to 1, which any line exceeds, so each append after the first rolls. After
// three, "three" is live, "two" is rolled and "one" is gone.
TEST_F(Graph, ALimitBelowOneKeepsOnlyTheNewestLineLive) {
  auto w = writer("vidlo", false, 0);
  EXPECT_EQ(w->maxStreamBytes(), 1);
  for (const char* title : {"one", "two", "three"}) ASSERT_TRUE(w->record("met", title, {}, {}, false, t0()));
  EXPECT_NE(slurp(live()).find("three"), std::string::npos);
  EXPECT_NE(slurp(rolled()).find("two"), std::string::npos);
  EXPECT_EQ(slurp(live()).find("two"), std::string::npos);
}

// Without the added line feed the new moment would be glued to the torn text and both would be
// unreadable. The count of three, for the torn line and two moments, shows that a file ending
// properly gets no extra blank line.
TEST_F(Graph, ATornLastLineIsEndedBeforeTheNextAppend) {
  auto w = writer();
  fs::create_directories(root);
  put(live(), R"({"app":"vidlo","ti)");
  auto m = w->record("met", "after", {}, {}, false, t0());
  ASSERT_TRUE(m);
  EXPECT_EQ(slurp(live()), std::string(R"({"app":"vidlo","ti)") + "\n" + *m->jsonLine() + "\n");
  ASSERT_TRUE(w->record("met", "again", {}, {}, false, t0()));
  const auto text = slurp(live());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// All three refusals come before the stream is opened, so no live file appears. The byte FF can
// never occur in UTF-8, which makes the third moment impossible to encode.
TEST_F(Graph, RefusesOtherAppsAndUnallowedSensitiveMoments) {
  auto w = writer();
  auto mismatch = w->append(Moment(t0(), "parlo", "met", "x"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().errorDescription(),
            "A moment stamped \"parlo\" cannot be appended to the \"vidlo\" stream: each app writes only its own history.");
  auto secret = w->record("met", "x", {}, {}, true, t0());
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().errorDescription(),
            "The vidlo writer was not opted in to sensitive moments. Create it with allowsSensitive: true to record them.");
  Moment badText(t0(), "vidlo", "met", "\xFF");
  auto notText = w->append(badText);
  ASSERT_FALSE(notText);
  EXPECT_EQ(notText.error().errorDescription(), "The moment could not be encoded as UTF-8 text.");
  EXPECT_FALSE(fs::exists(live()));

  EXPECT_TRUE(writer("vidlo", true)->record("met", "x", {}, {}, true, t0()));
}

// Both entries are marked sensitive, yet a writer without the opt-in may write them; otherwise an
// app could not withdraw its own moments. The outer ts is the time of the retraction, five seconds
// after the target's, and the one inside "retracts" names the target.
TEST_F(Graph, RetractAndRestoreNeedNoSensitiveOptIn) {
  auto w = writer();
  auto r = w->retract(t0(), "src", t0() + std::chrono::seconds(5));
  ASSERT_TRUE(r);
  EXPECT_EQ(slurp(live()),
            R"({"app":"vidlo","kind":"retracted","retracts":{"app":"vidlo","source":"src","ts":"2026-01-02T03:04:05.678Z"},)"
            R"("schemaVersion":1,"sensitive":true,"title":"","ts":"2026-01-02T03:04:10.678Z"})"
            "\n");
  auto back = w->restore(t0(), std::nullopt, t0());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, Moment::Kind::restored);
  EXPECT_FALSE(back->retracts->source);
}

// The modes are compared in full, so any access for group or others fails the test. The folder is
// the writer's own work here, as the fixture makes none.
TEST_F(Graph, StreamsArePrivateToTheUser) {
  ASSERT_TRUE(writer()->record("met", "x", {}, {}, false, t0()));
  struct stat st {};
  ASSERT_EQ(::stat(live().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A plain file where the folder should be makes any path below it fail with ENOTDIR, which is 20
// on Linux. The error carries the path of the live file, not of the folder.
TEST_F(Graph, AnUnopenableStreamNamesItsPathAndErrno) {
  fs::create_directories(root.parent_path());
  put(root, "a plain file where the folder belongs");
  auto w = writer();
  auto failed = w->record("met", "x", {}, {}, false, t0());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), QuorvoGraphError::cannotOpenStream(live().string(), ENOTDIR));
  EXPECT_EQ(failed.error().errorDescription(),
            "Could not open the graph stream at " + live().string() + " for appending (POSIX error 20).");
  // The lock was released: the next append goes through once the folder can be made.
  fs::remove(root);
  EXPECT_TRUE(w->record("met", "x", {}, {}, false, t0()));
}
