// The downloads' memory between reads: running, paused after 20 s and gone after 2 min
// without growth, the events logged for it, Hide and its saved form, and which download
// the notch shows.
#include <gtest/gtest.h>

#include "features/downloads/StallTracker.hpp"

namespace halvo::downloads {
namespace {

using Change = StallTracker::Change;
using Hidden = StallTracker::Hidden;

// Test times are offsets in seconds from one fixed instant. Negative values lie before it and
// fractions are kept, so 19.9 and 20 can be told apart.
Date at(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(1'800'000'000 + seconds)));
}

// The path serves as the tracker's key and as the download's url, and the byte count goes into
// both the download and the mark. Passing no date stands for a file whose modification time is
// unknown.
Partial partial(const std::string& path, std::int64_t bytes, std::optional<double> modified) {
  Partial p;
  p.url = path;
  p.download = Download{displayName(path), bytes, std::nullopt, p.url};
  p.mark = Mark{bytes, modified ? std::optional<Date>(at(*modified)) : std::nullopt};
  return p;
}

std::vector<std::string> lines(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.logLine());
  return out;
}

// Both limits are inclusive and count from the last growth at 0: at 19.9 s nothing has changed, at
// exactly 20 s it is paused, at exactly 120 s it is gone. One more byte at 130 brings it back from
// gone straight to running.
TEST(StallTracker, ARunningDownloadPausesAt20SecondsLeavesAt2MinutesAndResumesOnGrowth) {
  StallTracker t;
  EXPECT_TRUE(t.update({partial("/d/a.zip.crdownload", 10, 0)}, at(0)).changes.empty());
  EXPECT_EQ(t.pick(at(0))->state, State::running);
  // Quiet is false only while a shown download is running; a paused one already counts as quiet.
  EXPECT_EQ(t.isQuiet(at(0)), false);
  EXPECT_TRUE(t.update({partial("/d/a.zip.crdownload", 10, 0)}, at(19.9)).changes.empty());
  EXPECT_EQ(lines(t.update({partial("/d/a.zip.crdownload", 10, 0)}, at(20)).changes),
            std::vector<std::string>{
                "Halvo downloads: a .crdownload stopped growing and shows as paused (no growth for 20 s)"});
  EXPECT_EQ(t.pick(at(20))->state, State::paused);
  EXPECT_EQ(t.isQuiet(at(20)), true);
  EXPECT_EQ(lines(t.update({partial("/d/a.zip.crdownload", 10, 0)}, at(120)).changes),
            std::vector<std::string>{
                "Halvo downloads: a .crdownload left the notch (no growth for 2 min; the file is untouched)"});
  EXPECT_EQ(t.pick(at(120)), std::nullopt);
  EXPECT_EQ(lines(t.update({partial("/d/a.zip.crdownload", 11, 130)}, at(130)).changes),
            std::vector<std::string>{"Halvo downloads: a .crdownload grew again and is back on the notch"});
  EXPECT_EQ(t.pick(at(130))->state, State::running);
}

// On first sight the modification date stands in for the last growth. Read at 0, the file dated
// -30 has been still for 30 s and starts paused without an event, while those dated -180 and -400
// are past 120 s and start gone.
TEST(StallTracker, FilesFoundStandingStillStartPausedOrGoneWithoutEvents) {
  StallTracker t;
  const auto u = t.update({partial("/d/old.part", 1, -30), partial("/d/older.part", 1, -180),
                           partial("/d/oldest.part", 1, -400)},
                          at(0));
  // Files found already gone are reported together in one line with their number; the single file
  // below gets a wording of its own.
  EXPECT_EQ(lines(u.changes),
            std::vector<std::string>{"Halvo downloads: 2 partial downloads left over from earlier are not shown (no "
                                     "growth for 2 min or more; the files are untouched)"});
  EXPECT_EQ(t.pick(at(0))->partial.url, "/d/old.part");
  EXPECT_EQ(t.pick(at(0))->state, State::paused);
  StallTracker one;
  EXPECT_EQ(lines(one.update({partial("/d/older.part", 1, -180)}, at(0)).changes),
            std::vector<std::string>{"Halvo downloads: a partial download left over from earlier is not shown (no "
                                     "growth for 2 min or more; the file is untouched)"});
  // A date in the future is no growth before now.
  StallTracker ahead;
  (void)ahead.update({partial("/d/ahead.part", 1, 3600)}, at(0));
  // The file claims a change an hour ahead. Its last growth is capped at the time of the read, as
  // otherwise it would seem to be running for that hour and more.
  EXPECT_EQ(ahead.tracks.at("/d/ahead.part").lastGrowth, at(0));
}

// At 5 both run and b, first seen later, wins. At 25 b has been still for exactly 20 s and is
// paused, so a wins. Asked at 46 without a new read, a has been still for 21 s and b for 41 s;
// both are paused and the later start decides again, for b.
TEST(StallTracker, TheLaterStartedRunningDownloadShowsThenTheOneStillRunning) {
  StallTracker t;
  (void)t.update({partial("/d/a.part", 1, 0)}, at(0));
  (void)t.update({partial("/d/a.part", 2, 5), partial("/d/b.part", 1, 5)}, at(5));
  EXPECT_EQ(t.pick(at(5))->partial.url, "/d/b.part");
  // b stops while a keeps growing: the running one wins over the paused.
  (void)t.update({partial("/d/a.part", 3, 25), partial("/d/b.part", 1, 5)}, at(25));
  EXPECT_EQ(t.pick(at(25))->partial.url, "/d/a.part");
  EXPECT_EQ(t.pick(at(25))->state, State::running);
  // The pick follows the time asked, not the last read's phases.
  EXPECT_EQ(t.pick(at(46))->partial.url, "/d/b.part");
}

TEST(StallTracker, DeparturesSayWhetherTheyShowedAtTheReadBefore) {
  StallTracker t;
  (void)t.update({partial("/d/shown.part", 1, 0), partial("/d/hidden.part", 1, 0), partial("/d/gone.part", 1, -500)},
                 at(0));
  t.hide("/d/hidden.part");
  // An empty read makes every tracked file depart. The departures come in path order, not in the
  // order the files were given.
  const auto u = t.update({}, at(3));
  ASSERT_EQ(u.departures.size(), 3u);
  EXPECT_EQ(u.departures[0].url, "/d/gone.part");
  // This file had been still for 500 s at the read before, so it was never on the notch; the next
  // one was running but hidden.
  EXPECT_FALSE(u.departures[0].wasShown);
  EXPECT_EQ(u.departures[1].url, "/d/hidden.part");
  EXPECT_FALSE(u.departures[1].wasShown);
  EXPECT_EQ(u.departures[2].url, "/d/shown.part");
  EXPECT_TRUE(u.departures[2].wasShown);
  // The time is that of the last read that still saw the file, not of the read at 3 s that missed
  // it.
  EXPECT_EQ(u.departures[2].seenAt, at(0));
  EXPECT_EQ(u.departures[2].name, "shown");
  EXPECT_TRUE(t.hidden.empty()) << "a partial's entry leaves with it";
  // With nothing tracked there is no answer at all, which differs from both true and false.
  EXPECT_EQ(t.isQuiet(at(3)), std::nullopt);
}

TEST(StallTracker, HideHoldsWhileTheFileKeepsItsCourseAndLetsGoWhenItGrowsAfterAPause) {
  // Hidden while arriving: stays hidden as long as it grows without a pause.
  StallTracker t;
  (void)t.update({partial("/d/a.part", 1, 0)}, at(0));
  t.hide("/d/a.part");
  // What a hidden entry records depends on the file's phase when Hide is used: a running file is
  // stored as arriving, without a mark.
  EXPECT_EQ(t.hidden.at("/d/a.part"), Hidden::arriving());
  EXPECT_EQ(t.pick(at(0)), std::nullopt);
  EXPECT_EQ(t.isQuiet(at(0)), true) << "a hidden download does not keep the fast poll";
  // The file grows every 10 s, inside the 20 s limit, so it never pauses and the entry holds
  // without any event.
  for (int s = 10; s <= 100; s += 10) EXPECT_TRUE(t.update({partial("/d/a.part", s, s)}, at(s)).changes.empty());
  EXPECT_EQ(t.pick(at(100)), std::nullopt);
  // It pauses (still hidden, now still at its mark), then grows again: back on the notch.
  EXPECT_TRUE(t.update({partial("/d/a.part", 100, 100)}, at(125)).changes.empty());
  // At 125 the last growth is 25 s old, so the file counts as paused and the entry takes its mark
  // of 100 bytes at 100. From now on any difference from that mark releases it.
  EXPECT_EQ(t.hidden.at("/d/a.part"), Hidden::still(Mark{100, at(100)}));
  // 101 bytes no longer match the mark, so the entry is erased and one line is logged: the hidden
  // wording, not the one for an ordinary resume.
  EXPECT_EQ(lines(t.update({partial("/d/a.part", 101, 126)}, at(126)).changes),
            std::vector<std::string>{"Halvo downloads: a hidden .part grew again and is back on the notch"});
  EXPECT_FALSE(t.hidden.contains("/d/a.part"));
  EXPECT_EQ(t.pick(at(126))->partial.url, "/d/a.part");
  // Hide before the file was ever seen.
  StallTracker fresh;
  // There is no track to take a phase or a mark from, so the entry waits as unseen. The first read
  // finds the file running and turns it into arriving, still hidden.
  fresh.hide("/d/later.part");
  EXPECT_EQ(fresh.hidden.at("/d/later.part"), Hidden::unseen());
  (void)fresh.update({partial("/d/later.part", 1, 0)}, at(0));
  EXPECT_EQ(fresh.hidden.at("/d/later.part"), Hidden::arriving());
  EXPECT_EQ(fresh.pick(at(0)), std::nullopt);
}

// Size and date must both match the mark. In the touched row the bytes are the same and the date
// is one second later, which is enough to release it. The last row has changed too, but after 300
// s without growth it is gone, so the entry is dropped and the leftover line appears instead.
TEST(StallTracker, ASavedStillEntryHoldsOnlyWhileItsFileIsUnchanged) {
  const Mark mark{50, at(-40)};
  const struct {
    const char* what;
    Partial found;
    bool staysHidden;
    std::vector<std::string> lines;
  } cases[] = {
      {"unchanged", partial("/d/a.part", 50, -40), true, {}},
      {"grown", partial("/d/a.part", 60, -1), false,
       {"Halvo downloads: a hidden .part grew again and is back on the notch"}},
      {"touched", partial("/d/a.part", 50, -39), false,
       {"Halvo downloads: a hidden .part grew again and is back on the notch"}},
      {"changed but long gone", partial("/d/a.part", 60, -300), false,
       {"Halvo downloads: a partial download left over from earlier is not shown (no growth for 2 min or more; the "
        "file is untouched)"}},
  };
  for (const auto& c : cases) {
    StallTracker t;  // a relaunch: a restored list, no tracks
    // The list is filled in directly, as hide() on a tracker without tracks would store an unseen
    // entry with no mark to compare.
    t.hidden["/d/a.part"] = Hidden::still(mark);
    const auto u = t.update({c.found}, at(0));
    EXPECT_EQ(t.hidden.contains("/d/a.part"), c.staysHidden) << c.what;
    EXPECT_EQ(lines(u.changes), c.lines) << c.what;
  }
}

TEST(StallTracker, AClockSetBackMovesNoDownloadToAnotherPhase) {
  StallTracker t;
  (void)t.update({partial("/d/a.part", 1, 0)}, at(0));
  (void)t.update({partial("/d/a.part", 2, 10)}, at(10));
  // The clock now reads an hour before the last growth at 10. Such a negative gap must count as no
  // time passed, so the file keeps running.
  const auto u = t.update({partial("/d/a.part", 2, 10)}, at(10 - 3600));
  EXPECT_TRUE(u.changes.empty());
  EXPECT_EQ(t.pick(at(10 - 3600))->state, State::running);
  // The 20 s are counted from the read that found the clock set back. Counted from the old growth
  // time, the pause would come an hour late.
  EXPECT_EQ(lines(t.update({partial("/d/a.part", 2, 10)}, at(10 - 3600 + 20)).changes),
            std::vector<std::string>{
                "Halvo downloads: a .part stopped growing and shows as paused (no growth for 20 s)"});
}

TEST(HiddenList, IsSavedInItsSortedFormAndReadBack) {
  StallTracker::HiddenList list{{"/d/b.part", Hidden::unseen()},
                                {"/d/a.part", Hidden::still(Mark{7, at(-1'800'000'000 + 978'307'200 + 1.5)})},
                                {"/d/c.part", Hidden::still(Mark{8, std::nullopt})},
                                {"/d/\u00e9.part", Hidden::arriving()}};
  auto text = encodeHiddenList(list);
  ASSERT_TRUE(text);
  // Keys are written in sorted order whatever the order of the list. The date of a.part lies 1.5 s
  // after the offset the saved form counts from, hence 1.5; an unknown date is left out, not
  // written as null.
  EXPECT_EQ(*text,
            "{\"/d/a.part\":{\"still\":{\"at\":{\"bytes\":7,\"modified\":1.5}}},\"/d/b.part\":{\"unseen\":{}},"
            "\"/d/c.part\":{\"still\":{\"at\":{\"bytes\":8}}},\"/d/\u00e9.part\":{\"arriving\":{}}}");
  // The text goes in as bytes, because the reader refuses a string value even when its contents
  // are right.
  auto back = decodeHiddenList(platform::PlistValue(platform::Bytes(text->begin(), text->end())));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  // A file's date to the microsecond comes back equal, so an unchanged file stays hidden.
  const Date now = Date(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
  StallTracker::HiddenList real{{"/d/x.part", Hidden::still(Mark{1, now})}};
  auto realText = encodeHiddenList(real);
  ASSERT_TRUE(realText);
  EXPECT_EQ(decodeHiddenList(platform::PlistValue(platform::Bytes(realText->begin(), realText->end()))).value(), real);
  // The byte 0xff cannot occur in UTF-8. One such path makes the whole encoding fail, and no
  // shortened list is returned.
  EXPECT_FALSE(encodeHiddenList({{"/d/\xff.part", Hidden::unseen()}})) << "a path JSON cannot hold";
}

// A file's date far from now still saves and reads back, and the rest of the list with it.
TEST(HiddenList, DatesFarFromNowReadBack) {
  using std::chrono::microseconds;
  // Rounding to whole microseconds loses nothing for the two middle dates: 5,978,307,200.25 s is
  // about 6e15 microseconds, below 2^53, where a double still holds every integer.
  const auto fromEpoch = [](double seconds) { return Date(microseconds(std::llround(seconds * 1e6))); };
  // The extreme dates are rounded inwards, the latest down and the earliest up, so that both
  // remain inside what a date can hold.
  const struct {
    const char* name;
    Date date;
    microseconds within;  // a double holds fewer digits at the ends of the range
  } cases[] = {
      {"in 2159", fromEpoch(978'307'200 + 5e9 + 0.25), microseconds(0)},
      {"in 1842", fromEpoch(978'307'200 - 5e9 - 0.25), microseconds(0)},
      {"the latest a date holds", Date(std::chrono::floor<microseconds>(Date::max().time_since_epoch())), microseconds(2)},
      {"the earliest a date holds", Date(std::chrono::ceil<microseconds>(Date::min().time_since_epoch())), microseconds(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StallTracker::HiddenList list{{"/d/a.part", Hidden::still(Mark{7, c.date})}, {"/d/b.part", Hidden::unseen()}};
    const auto text = encodeHiddenList(list);
    ASSERT_TRUE(text);
    const auto back = decodeHiddenList(platform::PlistValue(platform::Bytes(text->begin(), text->end())));
    // The error is read only when the check has failed, since the streamed message is evaluated
    // only then.
    ASSERT_TRUE(back) << *text << ": " << back.error().sentence();
    ASSERT_EQ(back->size(), 2u);
    const auto& mark = back->at("/d/a.part").at;
    EXPECT_EQ(mark.bytes, 7);
    ASSERT_TRUE(mark.modified);
    // A tolerance of zero demands an exact match; only the two extreme dates may differ, by up to
    // 2 microseconds.
    EXPECT_LE(std::chrono::abs(*mark.modified - c.date), c.within) << *text;
    EXPECT_EQ(back->at("/d/b.part"), Hidden::unseen());
  }
}

TEST(HiddenList, OtherValuesAreNotTheSavedForm) {
  const auto data = [](const std::string& s) { return platform::PlistValue(platform::Bytes(s.begin(), s.end())); };
  const std::string bad = "not the saved form: The data couldn\u2019t be read because it isn\u2019t in the correct format.";
  // An entry needs exactly one of the three known members: none, two or all three are refused.
  // Each must be an object, `still` needs its `at`, and bytes must be a number. A date of 1e300 is
  // refused because no date can hold it. One reason covers all malformed data; a value that is not
  // data has its own.
  const struct {
    std::optional<platform::PlistValue> value;
    std::string reason;
  } cases[] = {
      {platform::PlistValue("{\"/d/a.part\":{\"unseen\":{}}}"), "not the saved form: a value of another type"},
      {data("{\"/d/a.part\":{\"unseen\":{},\"arriving\":{}}}"), bad},
      {data("{\"/d/a.part\":{}}"), bad},
      {data("{\"/d/a.part\":{\"sleeping\":{}}}"), bad},
      {data("{\"/d/a.part\":{\"unseen\":{},\"arriving\":{},\"still\":{\"at\":{\"bytes\":1}}}}"), bad},
      {data("{\"/d/a.part\":{\"unseen\":7}}"), bad},
      {data("{\"/d/a.part\":{\"still\":{}}}"), bad},
      {data("{\"/d/a.part\":{\"still\":{\"at\":{\"bytes\":\"7\"}}}}"), bad},
      {data("{\"/d/a.part\":{\"still\":{\"at\":{\"bytes\":7,\"modified\":1e300}}}}"), bad},
      {data("[1]"), bad},
      {data("{\"/d/a"), bad},
  };
  for (const auto& c : cases) {
    auto r = decodeHiddenList(c.value);
    ASSERT_FALSE(r) << c.reason;
    EXPECT_EQ(r.error().sentence(), c.reason);
  }
  // No saved value at all is no error: it reads as an empty list.
  EXPECT_EQ(decodeHiddenList(std::nullopt).value(), StallTracker::HiddenList{});
}

// Unknown names are ignored only beside a known one; an entry with nothing but an unknown name is
// refused, as the "sleeping" row above shows. Contents inside `unseen` are ignored as well, and a
// null date reads like a missing one.
TEST(HiddenList, MembersOfOtherNamesArePassedOver) {
  const auto data = [](const std::string& s) { return platform::PlistValue(platform::Bytes(s.begin(), s.end())); };
  const auto read = decodeHiddenList(
      data("{\"/d/a.part\":{\"unseen\":{\"x\":1},\"note\":\"kept by a newer build\"},"
           "\"/d/b.part\":{\"later\":[],\"still\":{\"at\":{\"bytes\":7,\"modified\":null,\"extra\":true}}}}"));
  ASSERT_TRUE(read) << read.error().sentence();
  const StallTracker::HiddenList want{{"/d/a.part", Hidden::unseen()}, {"/d/b.part", Hidden::still(Mark{7, std::nullopt})}};
  EXPECT_EQ(*read, want);
}

}  // namespace
}  // namespace halvo::downloads
