// Lyrics against a loopback server: the exact request, then the searches in order, the
// best match by synced text and duration, LRC stamps, the run's cache, and a failure that
// leaves the song alone for 45 s unless retried.
#include <gtest/gtest.h>

#include "music/Lyrics.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

#include <atomic>
#include <thread>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Kind = LyricsState::Kind;

// Eight lines go in and five come out: "late" once, "twice" once for each of its stamps, "x", and
// the bare [00:04] with empty words. The untagged line, letters for digits, a one-digit second and
// a four-digit fraction are dropped without spoiling their neighbours.
TEST(LyricsLRC, StampsAndBadLines) {
  const auto lines = LyricsManager::parseLRC("[01:02.5] late\n[00:01.25][00:03]  twice \nno tag\n[1:00.123]x\n"
                                             "[ab:cd] bad\n[00:1] bad\n[00:05.1234] bad\n[00:04]");
  ASSERT_EQ(lines.size(), 5u);
  // Results are sorted by time, not left in the text's order: 1.25, 3, 4, 60.123, 62.5.
  EXPECT_DOUBLE_EQ(lines[0].time, 1.25);
  EXPECT_EQ(lines[0].text, "twice");
  EXPECT_DOUBLE_EQ(lines[1].time, 3);
  EXPECT_DOUBLE_EQ(lines[2].time, 4);
  EXPECT_EQ(lines[2].text, "");
  EXPECT_DOUBLE_EQ(lines[3].time, 60.123);
  EXPECT_DOUBLE_EQ(lines[4].time, 62.5);
  // Ids follow the sorted order too: "late" stands first in the text, but 1 * 60 + 2.5 is the
  // highest time, so its id is 4.
  EXPECT_EQ(lines[4].id, 4);
  EXPECT_TRUE(LyricsManager::parseLRC("").empty());
  // Spaces and tabs only are trimmed from a line's words.
  const auto wide = LyricsManager::parseLRC("[00:01]\t\u00A0wide\u3000 ");
  // The tab and the last space go, while the no-break and ideographic spaces beside the word stay.
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].text, "\u00A0wide\u3000");
}

// A tag's digits are digits of any script, read by their values.
TEST(LyricsLRC, TagDigitsOfAnyScript) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each case spells 62.5 s in its own way: the fraction may be 5, 50 or 500, the minute may be a
  // single digit, and the Devanagari case has a colon before the fraction.
  for (const auto& c : std::vector<Case>{{"fullwidth", "[\uFF10\uFF11:\uFF10\uFF12.\uFF15] words"},
                                         {"Arabic-Indic", "[\u0660\u0661:\u0660\u0662.\u0665\u0660]words"},
                                         {"Devanagari", "[\u0967:\u0966\u0968:\u096B\u0966\u0966]words "},
                                         {"mixed", "[0\u0661:\uFF10" "2.5]words"}}) {
    const auto lines = LyricsManager::parseLRC(c.text);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(lines[0].time, 62.5) << c.name;
    EXPECT_EQ(lines[0].text, "words") << c.name;
  }
}

TEST(LyricsLRC, EveryNewlineEndsALine) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Were a break missed, the second stamp would stay inside the first line's words and one line
  // would come back, not two. A break at the end adds no line, and CR LF must leave no CR in the
  // words.
  for (const auto& c : std::vector<Case>{{"CR LF", "[00:01]one\r\n[00:02]two\r\n"},
                                         {"CR", "[00:01]one\r[00:02]two\r"},
                                         {"line separator", "[00:01]one\u2028[00:02]two"},
                                         {"next line", "[00:01]one\u0085[00:02]two"},
                                         {"mixed", "[00:01]one\n[00:02]two\r\n"}}) {
    const auto lines = LyricsManager::parseLRC(c.text);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0].text, "one") << c.name;
    EXPECT_EQ(lines[1].text, "two") << c.name;
    EXPECT_DOUBLE_EQ(lines[1].time, 2) << c.name;
  }
}

TEST(LyricsSearch, CleanedTitlesAttemptsAndTheBestMatch) {
  EXPECT_EQ(LyricsManager::cleanedTitle("Song (Live) [2011 Remaster]"), "Song");
  EXPECT_EQ(LyricsManager::cleanedTitle("Song - 2011 Remastered Version"), "Song");
  EXPECT_EQ(LyricsManager::cleanedTitle("Song - feat. Someone"), "Song");
  // Nothing to strip gives nullopt rather than the same title back.
  EXPECT_EQ(LyricsManager::cleanedTitle("Song"), std::nullopt);
  // The full title is tried with the artist and then alone, and the cleaned title the same two
  // ways. An empty artist counts as none, so "Song" with "" leaves a single attempt.
  const auto four = LyricsManager::searchAttempts("Song (Live)", "Band");
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[2], (LyricsManager::SearchAttempt{"Song", "Band"}));
  EXPECT_EQ(four[3], (LyricsManager::SearchAttempt{"Song", std::nullopt}));
  EXPECT_EQ(LyricsManager::searchAttempts("Song", "").size(), 1u);
  const std::string answers =
      R"([{"plainLyrics":"a\nb","duration":200},{"syncedLyrics":"[00:01]x","duration":230},)"
      R"({"syncedLyrics":"[00:02]y","duration":203},{"syncedLyrics":"[00:03]z","duration":201}])";
  // From 200.4 the plain entry is 0.4 s away, x 29.6, y 2.6 and z 0.6: the plain one is nearest of
  // all and still loses to z.
  auto best = LyricsManager::bestMatch(answers, 200.4);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->kind, Kind::synced);
  EXPECT_EQ(best->lines[0].text, "z") << "synced beats plain; nearer duration wins";
  // The nearest duration, 230, is 270 s off, so a known duration can rule out every entry.
  auto none = LyricsManager::bestMatch(answers, 500);
  EXPECT_FALSE(none) << "nothing within 8 s";
  auto first = LyricsManager::bestMatch(answers, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->lines[0].text, "x") << "no duration: the first synced";
  EXPECT_FALSE(LyricsManager::bestMatch("not json", 1));
  // The blank line stays as an empty entry, which keeps the gap between verses.
  const auto plain = LyricsManager::stateFromAnswer(R"({"plainLyrics":"one\n\ntwo"})");
  EXPECT_EQ(plain.text, (std::vector<std::string>{"one", "", "two"}));
}

// Members are built in this order and destroyed in reverse, so the loop, the worker, the Http and
// the server must stay above the manager that is given them.
struct LyricsOnLoopback : ::testing::Test {
  test::LoopbackHttpServer server;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool answers{1};
  platform::CurlHttp http;
  LyricsManager lyrics{http, loop, answers, server.origin()};
  std::vector<std::string> logged;
  void SetUp() override {
    lyrics.log = [this](const std::string& l) { logged.push_back(l); };
  }
  bool settles() {
    // Answers reach the state while the loop runs, so a test has to turn it here before it looks
    // at the result.
    return loop.runUntil([&] {
      const auto k = lyrics.state.peek().kind;
      return k != Kind::loading && k != Kind::idle;
    }, 10s);
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }
};

TEST_F(LyricsOnLoopback, TheExactRequestThenTheSearchesInOrder) {
  // A 404 to the exact request sends the manager on to the searches, and an empty list for all but
  // the last one forces it through the whole order.
  server.handleWith([](const test::LoopbackHttpServer::Request& r) {
    if (r.path.starts_with("/api/get")) return test::LoopbackHttpServer::Reply{404, "{}", {}, false};
    if (r.path != "/api/search?track_name=Song") return test::LoopbackHttpServer::Reply{200, "[]", {}, false};
    return test::LoopbackHttpServer::Reply{200, R"([{"syncedLyrics":"[01:02.5]hello","duration":180}])", {}, false};
  });
  // The title has a part to strip, so all four searches exist. 180.5 goes out rounded as 181, and
  // the answer's 180 is 0.5 s away, near enough to match.
  lyrics.load("Song (Live)", "The Band", "Album", 180.5);
  EXPECT_EQ(lyrics.state.peek().kind, Kind::loading);
  ASSERT_TRUE(settles());
  ASSERT_EQ(lyrics.state.peek().kind, Kind::synced);
  EXPECT_DOUBLE_EQ(lyrics.state.peek().lines[0].time, 62.5);
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "/api/get?artist_name=The%20Band&track_name=Song%20%28Live%29&album_name=Album&duration=181",
                         "/api/search?track_name=Song%20%28Live%29&artist_name=The%20Band",
                         "/api/search?track_name=Song%20%28Live%29", "/api/search?track_name=Song&artist_name=The%20Band",
                         "/api/search?track_name=Song"}));
  EXPECT_EQ(server.requests()[0].header("user-agent").rfind("Halvo (", 0), 0u);
  // The same song again: nothing is asked; another one and back: from the cache.
  lyrics.load("Song (Live)", "The Band", "Album", 180.5);
  // This moves the state off the first song, so the load after it has to bring the lyrics back
  // rather than find them still shown.
  lyrics.load("Other", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(settles());
  // Counted once "Other" has settled, so its own requests do not blur the comparison. The state is
  // then checked without turning the loop: a cached song is there as soon as load() returns.
  const auto asked = server.requestCount();
  lyrics.load("Song (Live)", "The Band", "Album", 180.5);
  EXPECT_EQ(lyrics.state.peek().kind, Kind::synced);
  EXPECT_EQ(server.requestCount(), asked);
}

TEST_F(LyricsOnLoopback, OfflineIsUnavailableAndNotAskedAgainFor45Seconds) {
  platform::RunLoop other;
  LyricsManager offline{http, loop, answers, "http://127.0.0.1:1"};  // nothing listens there
  offline.log = [this](const std::string& l) { logged.push_back(l); };
  offline.load("Song", "Band", std::nullopt, std::nullopt);
  ASSERT_TRUE(loop.runUntil([&] { return offline.isOffline.peek(); }, 10s));
  EXPECT_EQ(offline.state.peek().kind, Kind::unavailable);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Halvo music: fetching lyrics failed (", 0), 0u);
  // The manual clock has not moved since the failure, so this load falls inside the wait and
  // settles without the loop running.
  offline.load("Song", "Band", std::nullopt, std::nullopt);
  EXPECT_EQ(offline.state.peek().kind, Kind::unavailable) << "inside the 45 s: at once, nothing sent";
  EXPECT_TRUE(offline.isOffline.peek());
  // One second past the 45 s; the wait is measured on the loop's clock.
  clock.advance(46s);
  offline.load("Song", "Band", std::nullopt, std::nullopt);
  EXPECT_EQ(offline.state.peek().kind, Kind::loading) << "asked again after 45 s";
  // Clearing while the new request is under way returns to idle at once.
  offline.clear();
  EXPECT_EQ(offline.state.peek().kind, Kind::idle);
  lyrics.load("", "x", std::nullopt, std::nullopt);
  EXPECT_EQ(lyrics.state.peek().kind, Kind::unavailable) << "no title";
  EXPECT_EQ(server.requestCount(), 0u);
}

// The answers are read where they arrive, never on the loop: the Http a stand-in that notes
// the thread each answer is handed over on.
struct NotingHttp final : platform::Http {
  explicit NotingHttp(platform::Http& inner) : inner_(inner) {}
  void send(platform::HttpRequest request, platform::Executor& back, platform::HttpDone done,
            std::stop_token stop) override {
    // The executor and the stop token pass through unchanged, so the answer arrives on whatever
    // thread the manager chose. Both counts are raised before done runs, so they are in place by
    // the time the answer can change the state.
    inner_.send(std::move(request), back,
                [this, done = std::move(done)](platform::HttpResult r) {
                  if (std::this_thread::get_id() == loopThread) ++onTheLoop;
                  ++answered;
                  done(std::move(r));
                },
                stop);
  }
  platform::Http& inner_;
  // Taken at construction, so this must be built on the thread that runs the loop.
  std::thread::id loopThread = std::this_thread::get_id();
  // Atomic because answers are counted on a worker's thread and read on the test's.
  std::atomic<int> answered{0}, onTheLoop{0};
};

TEST_F(LyricsOnLoopback, AnswersAreReadOffTheLoopAndDeliveredOnIt) {
  server.handleWith([](const test::LoopbackHttpServer::Request& r) {
    if (r.path.starts_with("/api/get")) return test::LoopbackHttpServer::Reply{404, "{}", {}, false};
    return test::LoopbackHttpServer::Reply{200, R"([{"plainLyrics":"a\nb","duration":100}])", {}, false};
  });
  // Declared before the manager so that it outlives it: the callbacks it hands out point back to
  // it.
  NotingHttp noting{http};
  LyricsManager off{noting, loop, answers, server.origin()};
  off.load("Song", "Band", std::nullopt, 100);
  ASSERT_TRUE(loop.runUntil([&] { return off.state.peek().kind == Kind::plain; }, 10s));
  EXPECT_EQ(off.state.peek().text, (std::vector<std::string>{"a", "b"}));
  // "Song" has nothing to strip, so two searches were possible; a plain match in the first already
  // ends them.
  EXPECT_EQ(noting.answered.load(), 2) << "the exact request, then the first search";
  EXPECT_EQ(noting.onTheLoop.load(), 0) << "an answer was read on the loop";
}

}  // namespace
}  // namespace halvo
