// The clipboard history's list rules: the kind of a copied text, repeats brought back,
// the "Keep up to" count, merging duplicates, the widget's latest clip, picture titles and
// the content hash.
#include <gtest/gtest.h>

#include "features/clipboard/ClipboardHistory.hpp"
#include "features/clipboard/ClipboardManager.hpp"

namespace halvo {
namespace {

using Kind = ClipKind;
using namespace std::chrono_literals;

// The hash must be taken before the text is moved into the clip. Two clips built from the same
// text share a hash but have different random ids, which is what the repeat and merge tests rely
// on.
Clip clip(std::string text, bool pinned = false, Kind kind = Kind::text) {
  Clip c;
  c.id = platform::Uuid::random();
  c.kind = kind;
  c.contentHash = fnv1a64(text);
  c.text = std::move(text);
  c.pinned = pinned;
  return c;
}

// Gives a list as plain words for comparing order; a clip without text shows as "<picture>".
std::vector<std::string> texts(const std::vector<Clip>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.text.value_or("<picture>"));
  return out;
}

TEST(ClipKindOf, EachTextIsTheKindItsCharactersSay) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // A link needs http or https in either case, a valid host and no whitespace, and a colour needs
  // 3, 6 or 8 hex digits. Code is a matter of counting symbols together with line breaks, spaces
  // or brackets, so "a = b" with its single symbol stays text.
  const Case cases[] = {
      {"https://example.com/a/b?c=1", Kind::link},
      {"HTTP://example.com", Kind::link},
      {"https://example.com/a b", Kind::text},
      {"https://", Kind::text},
      {"ftp://example.com", Kind::text},
      {"https://my_host.example/x", Kind::link},      // a host may carry "_" and "~"
      {"https://[::1]:8080/", Kind::link},            // a bracketed address and a port
      {"https://ada:pw@example.com/", Kind::link},    // user info before "@"
      {"https://example.com:80x/", Kind::text},       // a port is digits
      {"https://[::1/", Kind::text},                  // an unclosed bracket
      {"https://:8080/", Kind::text},                 // no host
      {"#abc", Kind::color},
      {"#A1B2C3", Kind::color},
      {"#aabbccdd", Kind::color},
      {"#abcd", Kind::text},
      {"#12345g", Kind::text},
      {"let x = foo(1);", Kind::code},
      {"a = b", Kind::text},
      {"{\n}", Kind::code},
      {"f(a)=b;", Kind::code},  // no whitespace, 4 symbols and a parenthesis
      {"[a]<b>", Kind::text},    // symbols, but no "(" or "{"
      {"hello", Kind::text},
      {"caf\u00e9\u00a0cr\u00e8me", Kind::text},  // a no-break space is whitespace too
  };
  for (const auto& c : cases) EXPECT_EQ(ClipboardManager::classify(c.text), c.kind) << c.text;
  // The line is 2 + 130 + 8 = 140 characters long and full of code symbols, so its length alone
  // makes it text. The short second line added below brings it back to code.
  const std::string longLine = "x(" + std::string(130, 'a') + ") = {y};";
  EXPECT_EQ(ClipboardManager::classify(longLine), Kind::text) << "over 120 characters on one line";
  EXPECT_EQ(ClipboardManager::classify(longLine + "\nz"), Kind::code) << "a line break and two symbols";
}

TEST(ClipHash, IsThePublishedFnv1a64AsSignedBits) {
  // The hash is returned as a signed number, so it is cast back to unsigned to compare with the
  // published constants. Empty input gives the algorithm's starting value.
  EXPECT_EQ(static_cast<std::uint64_t>(fnv1a64("")), 0xcbf29ce484222325ull);
  EXPECT_EQ(static_cast<std::uint64_t>(fnv1a64("a")), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(static_cast<std::uint64_t>(fnv1a64("foobar")), 0x85944171f73967e8ull);
  EXPECT_LT(fnv1a64("a"), 0) << "above 2^63 - 1 reads negative";
}

// A repeat is found by hash and kind. The stored clip moves to the front with its own id and takes
// the date and app of the new copy, whose id is dropped, so anything that holds the old id still
// finds the clip.
TEST(ClipboardHistoryList, ARepeatComesBackToTheTopAndKindIsPartOfTheMatch) {
  ClipboardHistory h;
  const auto t0 = platform::Clock::WallTime{} + 100s;
  auto hello = clip("hello");
  hello.date = t0;
  const auto helloId = hello.id;
  EXPECT_EQ(h.record(hello).outcome, ClipboardHistory::Outcome::added);
  h.record(clip("world"));
  auto again = clip("hello");
  again.date = t0 + 60s;
  again.app = "Notes";
  const auto r = h.record(again);
  EXPECT_EQ(r, (ClipboardHistory::Recorded{ClipboardHistory::Outcome::broughtBack, helloId}));
  ASSERT_EQ(texts(h.recency), (std::vector<std::string>{"hello", "world"}));
  EXPECT_EQ(h.recency[0].id, helloId);
  EXPECT_EQ(h.recency[0].date, t0 + 60s);
  EXPECT_EQ(h.recency[0].app, "Notes");
  h.record(clip("hello", false, Kind::link));
  EXPECT_EQ(h.recency.size(), 3u) << "the same text as a link is another clip";
  // "world" is already in the list, but with no hash the new clip cannot be matched to it and is
  // added as a fourth.
  auto unhashed = clip("world");
  unhashed.contentHash.reset();
  h.record(unhashed);
  EXPECT_EQ(h.recency.size(), 4u) << "a clip without a hash matches nothing";
}

TEST(ClipboardHistoryList, TheLimitCountsOnlyUnpinnedClipsAndPinsShowFirst) {
  ClipboardHistory h;
  // The list runs from newest to oldest. Display order puts the pins first and keeps the order
  // within each group, while the stored order stays as it was.
  h.recency = {clip("A", true), clip("B"), clip("C", true), clip("D"), clip("E")};
  EXPECT_EQ(texts(h.displayOrder()), (std::vector<std::string>{"A", "C", "B", "D", "E"}));
  struct Case {
    std::int64_t limit;
    std::vector<std::string> kept, gone;
  };
  // B, D and E are the unpinned clips. A limit of 2 drops E, the oldest of them, a limit of 3
  // drops nothing, and a negative limit acts as 0: all three go and the pins stay.
  const Case cases[] = {
      {2, {"A", "B", "C", "D"}, {"E"}},
      {-5, {"A", "C"}, {"B", "D", "E"}},
      {3, {"A", "B", "C", "D", "E"}, {}},
  };
  for (const auto& c : cases) {
    // trim() changes the list and returns what it removed, so each limit starts from a fresh copy.
    auto copy = h;
    EXPECT_EQ(copy.isOverLimit(c.limit), !c.gone.empty()) << c.limit;
    EXPECT_EQ(texts(copy.trim(c.limit)), c.gone) << c.limit;
    EXPECT_EQ(texts(copy.recency), c.kept) << c.limit;
  }
  ClipboardHistory manyPins;
  for (int i = 0; i < 10; ++i) manyPins.recency.push_back(clip(std::string("p").append(std::to_string(i)), true));
  for (int i = 0; i < 3; ++i) manyPins.recency.push_back(clip(std::string("u").append(std::to_string(i))));
  // There are thirteen clips but just three unpinned ones, which is exactly the limit and not over
  // it.
  EXPECT_FALSE(manyPins.isOverLimit(3));
  EXPECT_EQ(texts(h.clearUnpinned()), (std::vector<std::string>{"B", "D", "E"}));
  EXPECT_EQ(texts(h.recency), (std::vector<std::string>{"A", "C"}));
}

TEST(ClipboardHistoryList, MergingKeepsTheNewestWithThePinAndAppOfTheOthers) {
  ClipboardHistory h;
  auto x = clip("X");
  auto y = clip("Y");
  auto x2 = clip("X", true);
  x2.app = "Notes";
  // x is at the front, so it is the newest and the one that survives. The older x2 gives it its
  // pin and its app, then leaves the list and is returned to the caller. A second merge finds
  // nothing left to do.
  h.recency = {x, y, x2};
  const auto merged = h.mergeDuplicates();
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].id, x2.id);
  ASSERT_EQ(h.recency.size(), 2u);
  EXPECT_EQ(h.recency[0].id, x.id);
  EXPECT_TRUE(h.recency[0].pinned);
  EXPECT_EQ(h.recency[0].app, "Notes");
  EXPECT_TRUE(h.mergeDuplicates().empty());
}

TEST(ClipboardHistoryList, LatestIsTheFirstUnpinnedElseTheFirst) {
  const auto p = clip("P", true), q = clip("Q");
  // P stands first but is pinned, so Q is chosen. A list of pins alone falls back to its first
  // clip, and an empty list gives none.
  EXPECT_EQ(ClipboardHistory::latest({p, q})->id, q.id);
  EXPECT_EQ(ClipboardHistory::latest({p})->id, p.id);
  EXPECT_FALSE(ClipboardHistory::latest({}));
}

TEST(ClipboardHistoryList, APictureKeepsTheTitleOfItsFirstCopy) {
  const auto clock = [](platform::Clock::WallTime t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count()) + "m";
  };
  ClipboardHistory h;
  Clip shot;
  shot.id = platform::Uuid::random();
  shot.kind = Kind::image;
  shot.imageFile = "s.png";
  shot.date = platform::Clock::WallTime{} + 5min;
  shot.app = "Preview";
  h.recency = {shot, clip("other")};
  EXPECT_EQ(ClipboardHistory::title(h.recency[0], clock), "Preview at 5m");
  // The clip's date moves to minute 9 and its app to Firefox, so a title worked out afresh would
  // change. It is kept from before the move, and search still finds both the old title and the new
  // app.
  ASSERT_TRUE(h.bringBack(shot.id, platform::Clock::WallTime{} + 9min, std::string("Firefox")));
  ASSERT_TRUE(h.bringBack(shot.id, platform::Clock::WallTime{} + 12min, std::nullopt));
  EXPECT_EQ(ClipboardHistory::title(h.recency[0], clock), "Preview at 5m") << "the caption froze at the first bring-back";
  EXPECT_EQ(h.recency[0].app, "Firefox") << "an unknown app keeps the last one";
  EXPECT_EQ(ClipboardHistory::searchTexts(h.recency[0], clock), (std::vector<std::string>{"Preview at 5m", "Firefox"}));
  // A copied folder's path may end in a separator: its name is still its last component.
  EXPECT_EQ(ClipboardHistory::fileName("/home/ada/Photos/"), "Photos");
  EXPECT_EQ(ClipboardHistory::fileName("/home/ada/notes.txt"), "notes.txt");
  // A name that is empty or only whitespace, Unicode spaces included, counts as no app. The copies
  // are made from shot, which was put in the list by value and so has no frozen title to hide the
  // result.
  for (const char* app : {"", "  \t", "\u00a0\u3000\u2028"}) {
    Clip blank = shot;
    blank.app = app;
    EXPECT_EQ(ClipboardHistory::title(blank, clock), "Image") << '"' << app << '"';
  }
  // An id that is not in the list changes nothing and returns false.
  EXPECT_FALSE(h.bringBack(platform::Uuid::random(), {}, std::nullopt));
  // The hash of a picture arrives after its file has been read, so the call names the file it was
  // made from. It is stored only while the clip still has that file and has no hash yet; the three
  // calls here try a wrong file, the right one and a second hash.
  EXPECT_FALSE(h.setHash(1, shot.id, "renamed.png")) << "the clip changed while its file was read";
  EXPECT_TRUE(h.setHash(1, shot.id, "s.png"));
  EXPECT_FALSE(h.setHash(2, shot.id, "s.png")) << "a late hash never replaces one";
}

}  // namespace
}  // namespace halvo
