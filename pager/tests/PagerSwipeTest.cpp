/*
 * Feeds hand-made scroll events to the swipe judge and checks what it answers, what it notes and
 * where it settles. Each event goes through feed, which decides once per gesture whether the pager
 * takes it; settle then turns the gathered travel and speed into a page index. Times are plain
 * numbers passed in, so no clock is involved. The later cases check how page ids, indexes and
 * reason labels resolve, and when the pager's timer fires.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pager/PagerSwipe.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using St = PagerSwipe::Stage;
using R = PagerSwipe::Reaction::Kind;
using N = PagerSwipe::Note::Kind;

namespace {
constexpr double kWidth = 542;
// Builds an event that is not over a sideways scroller; a test that needs one sets the flag
// afterwards.
PagerSwipe::Input in(St stage, double dx, double dy, double t, bool inside = true) {
  return {dx, dy, stage, t, inside, false};
}
}  // namespace

// Any momentum phase wins over the finger phase, and began wins when ended is set with it. An
// event with neither phase is a wheel notch.
TEST(PagerSwipeTest, StagesFromPhases) {
  using P = PagerSwipe;
  EXPECT_EQ(P::stage(P::phaseBegan, 1), St::momentum);
  EXPECT_EQ(P::stage(P::phaseBegan | P::phaseEnded, 0), St::began);
  EXPECT_EQ(P::stage(P::phaseStationary, 0), St::changed);
  EXPECT_EQ(P::stage(P::phaseMayBegin, 0), St::touch);
  EXPECT_EQ(P::stage(0, 0), St::wheel);
}

// After the event, feed takes the page index, the page count, the page width, the time used for
// wheel notches, and how far a landing still is from its slot.
TEST(PagerSwipeTest, DecidingSidewaysVerticalAndOffThePager) {
  PagerSwipe j;
  EXPECT_EQ(j.feed(in(St::began, 1, 1, 0, false), 0, 3, kWidth, 0, 0).kind, R::pass);
  ASSERT_EQ(j.notes.size(), 1u);
  EXPECT_EQ(j.notes[0].describe("page 'home'", "page"), "swipe on page 'home' dropped: it began off it (page)");
  EXPECT_EQ(j.feed(in(St::changed, -5, 0, 0.01, false), 0, 3, kWidth, 0, 0).kind, R::pass);
  // The notes hold only what the latest feed produced: the drop is reported once, and the rest of
  // that gesture passes silently.
  EXPECT_TRUE(j.notes.empty());

  j = {};
  EXPECT_EQ(j.feed(in(St::began, 1, 3, 0), 0, 3, kWidth, 0, 0).kind, R::pass);
  // 1 sideways against 3 vertical is not decided yet. The next event brings the sums to 1 and 6,
  // which leaves the gesture to the content below.
  EXPECT_FALSE(j.gesture);
  EXPECT_EQ(j.feed(in(St::changed, 0, 3, 0.01), 0, 3, kWidth, 0, 0).kind, R::pass);
  ASSERT_EQ(j.notes, (std::vector<PagerSwipe::Note>{{N::leftVertical, 1, 6}}));
  EXPECT_EQ(j.notes[0].describe("page 'home'", "page"),
            "swipe on page 'home' dropped: it moved up or down first (sideways 1 pt, up or down 6 pt), left to what is under the pointer");
  // The decision holds until the gesture ends, so even 50 pt sideways can't win it back.
  EXPECT_EQ(j.feed(in(St::changed, -50, 0, 0.02), 0, 3, kWidth, 0, 0).kind, R::pass);

  j = {};
  const auto took = j.feed(in(St::began, -0.5, 0, 0), 1, 3, kWidth, 0, 30);
  EXPECT_EQ(took.kind, R::follow);
  EXPECT_EQ(j.gesture, PagerSwipe::Owner::pager);
  EXPECT_EQ(j.notes[0].describe("page 'work'", "page"),
            "swipe began on page 'work' (page): taken, sideways first, picking up a landing 30 pt off its slot");
  j = {};
  j.feed(in(St::began, 4, 4, 0), 1, 3, kWidth, 0, 0);  // a tie is sideways
  EXPECT_EQ(j.gesture, PagerSwipe::Owner::pager);
  j = {};
  auto over = in(St::began, -4, 0, 0);
  over.overSidewaysScroller = true;
  EXPECT_EQ(j.feed(over, 1, 3, kWidth, 0, 0).kind, R::pass);
  EXPECT_EQ(j.notes[0].kind, N::leftToSidewaysScroller);
}

TEST(PagerSwipeTest, RubberBandGlideStaleGesturesAndSettling) {
  PagerSwipe j;
  j.feed(in(St::began, 1, 0, 0), 0, 3, kWidth, 0, 0);
  for (int i = 1; i < 100; ++i) {
    const auto r = j.feed(in(St::changed, 40, 0, i * 0.01), 0, 3, kWidth, 0, 0);
    // On the first page a pull to the right is damped: almost 4000 pt of finger travel stays under
    // 0.225 * 542 = 121.95 pt.
    EXPECT_LT(r.offset, 0.225 * kWidth);
  }
  j = {};
  j.feed(in(St::began, -1, 0, 0), 1, 3, kWidth, 0, 0);
  // Toward an existing neighbour the track follows, but one gesture never shows more than one page
  // width.
  for (int i = 1; i < 100; ++i) EXPECT_GE(j.feed(in(St::changed, -40, 0, i * 0.01), 1, 3, kWidth, 0, 0).offset, -kWidth);
  EXPECT_EQ(j.feed(in(St::ended, 0, 0, 1.0), 1, 3, kWidth, 0, 0).kind, R::release);
  int glides = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(j.feed(in(St::momentum, -10, 0, 1.01 + i * 0.01), 1, 3, kWidth, 0, 0).kind, R::swallowed);
    // Each feed replaces the notes, so they are summed here: five glide events are swallowed, with
    // a single note among them.
    glides += static_cast<int>(j.notes.size());
  }
  EXPECT_EQ(glides, 1);
  const auto s = j.settle(1.05, 1, 3);
  EXPECT_EQ(s.index, 2);
  EXPECT_TRUE(s.moved);

  // The lift never came: the next gesture is decided afresh.
  j = {};
  j.feed(in(St::began, -5, 0, 0), 1, 3, kWidth, 0, 0);
  // Two silent seconds after began, a changed event is treated as the start of a new gesture
  // instead of continuing the old one.
  j.feed(in(St::changed, 0, 6, 2.0), 1, 3, kWidth, 0, 0);
  ASSERT_FALSE(j.notes.empty());
  EXPECT_EQ(j.notes[0].describe("page 'work'", "page"),
            "swipe on page 'work': the last gesture's end never came (2.00 s ago); this one is decided afresh");

  struct Flick {
    std::vector<double> deltas;  // 10 ms apart
    int expected;
  } flicks[] = {
      {{-6, -6, -6}, 2},     // 18 pt at 600 pt/s: a flick
      {{-4, -4, -4}, 1},     // 12 pt: too short for a flick, under 60
      {{-30, -30, 5}, 2},    // a fast 55 pt toward the next page
      {{-10, -10, -10, -10, -10, -10, -10, -10, -10, -10, 8, 8, 8, 8, 8, 8, 8, 8}, 1},  // flicked back against the travel
      {{20, 20, 20, 10}, 0}, // 70 pt toward the previous page
  };
  // The first delta is fed as began and the others as changed. In the third case the travel is
  // only 55 pt, so speed decides. In the fourth, -100 + 64 leaves -36 pt with the last moves going
  // back, so the page stays rather than turning to the previous one.
  for (const auto& f : flicks) {
    j = {};
    double t = 0;
    j.feed(in(St::began, f.deltas[0], 0, t), 1, 3, kWidth, 0, 0);
    for (std::size_t i = 1; i < f.deltas.size(); ++i) j.feed(in(St::changed, f.deltas[i], 0, t += 0.01), 1, 3, kWidth, 0, 0);
    j.feed(in(St::ended, 0, 0, t), 1, 3, kWidth, 0, 0);
    EXPECT_EQ(j.settle(t, 1, 3).index, f.expected) << f.deltas[0];
  }
  // One page: both ways are banded and settling stays.
  j = {};
  j.feed(in(St::began, -1, 0, 0), 0, 1, kWidth, 0, 0);
  // With no neighbour on either side, 201 pt to the left is damped by the same 0.225 limit.
  EXPECT_GT(j.feed(in(St::changed, -200, 0, 0.01), 0, 1, kWidth, 0, 0).offset, -0.225 * kWidth);
  EXPECT_EQ(j.settle(0.02, 0, 1).index, 0);
}

TEST(PagerSwipeTest, WheelNotchesReleasePastOneHundredTenAndLock) {
  PagerSwipe j;
  PagerSwipe::Reaction r;
  int notches = 0;
  do {
    r = j.feed(in(St::wheel, -10, 0, 0), 0, 3, kWidth, 1.0, 0);
    ++notches;
  } while (r.kind == R::follow);
  EXPECT_EQ(r.kind, R::release);
  // Eleven notches make exactly 110 pt, which is not past the limit; the twelfth makes 120 and
  // releases.
  EXPECT_EQ(notches, 12);
  const auto s = j.settle(1.0, 0, 3);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.velocity, 0);
  // The release came at 1.0 s: a notch 0.4 s later is still locked out, one 0.6 s later starts a
  // new turn.
  EXPECT_EQ(j.feed(in(St::wheel, -10, 0, 0), 1, 3, kWidth, 1.4, 0).kind, R::locked);
  EXPECT_EQ(j.feed(in(St::wheel, -10, 0, 0), 1, 3, kWidth, 1.6, 0).kind, R::follow);
  EXPECT_EQ(j.feed(in(St::wheel, -0.5, 0, 0), 1, 3, kWidth, 1.6, 0).kind, R::pass);
  EXPECT_EQ(j.feed(in(St::wheel, -10, 0, 0, false), 1, 3, kWidth, 1.6, 0).kind, R::pass);
  // 70 pt and a pause: the settle turns.
  j = {};
  // 70 pt stays below the 110 that releases at once, but is enough for settle to turn the page
  // after a pause.
  for (int i = 0; i < 7; ++i) j.feed(in(St::wheel, -10, 0, 0), 0, 3, kWidth, 0, 0);
  EXPECT_TRUE(j.settle(0, 0, 3).moved);
}

TEST(PagerPagesTest, PagesResolveClampAndLabels) {
  // With Now Playing leading, index and slot differ: it has index 0 and slot -1, so "work" is at
  // index 2. Unknown or absent ids fall back to the first mode page, not to Now Playing, unless
  // that is the only page.
  const PagerPages pages({HalvoMode::home(), HalvoMode::work()}, true);
  EXPECT_TRUE(pages.leadsWithNowPlaying());
  EXPECT_EQ(pages.page("nope")->id, "home");
  EXPECT_EQ(pages.page(std::nullopt)->id, "home");
  EXPECT_EQ(pages.index("work"), 2);
  EXPECT_EQ(pages.pages[0].slot, -1);
  // With true, clamp also keeps the index off the leading Now Playing page.
  EXPECT_EQ(pages.clamp(0, true), 1);
  EXPECT_EQ(pages.clamp(0, false), 0);
  EXPECT_EQ(pages.clamp(9, false), 2);
  EXPECT_EQ(PagerPages({}, false).page("x"), nullptr);
  EXPECT_EQ(PagerPages({}, false).clamp(3, true), 0);
  EXPECT_EQ(PagerPages({}, true).page("x")->id, "now");

  // The reason is trimmed first, Unicode spaces and line breaks included. Known reasons then get
  // their fixed label, others are shown as trimmed, and blank ones give no label.
  const struct {
    std::optional<std::string> reason;
    std::optional<std::string> label;
  } reasons[] = {
      {" meeting live ", "Meeting now"},
      {"\u00a0meeting soon\u3000", "Meeting soon"},
      {"gym time", "gym time"},
      {"\u3000gym\u00a0", "gym"},
      {"   ", std::nullopt},
      {"\u00a0\u3000\t", std::nullopt},
      // Line breaks are white space too.
      {"timer running\u2028", "Timer running"},
      {"\nmeeting live\r\n", "Meeting now"},
      {"\n\u2029", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& r : reasons) EXPECT_EQ(autoReasonLabel(r.reason), r.label) << r.reason.value_or("(none)");
}

TEST(PagerPagesTest, CommonModesTimerFiresAtOnceForANegativeDelay) {
  platform::RunLoop loop;
  int fired = 0;
  auto timer = commonModesTimer(loop, -1, [&] { ++fired; });
  // NaN compares false with every number, so a check for delay < 0 alone would miss it; it has to
  // fire at once like the negative delay.
  auto never = commonModesTimer(loop, NAN, [&] { ++fired; });
  loop.runUntilIdle();
  EXPECT_EQ(fired, 2);
  auto cancelled = commonModesTimer(loop, 0, [&] { ++fired; });
  // Even a zero delay waits for the loop, which leaves room to cancel before it runs.
  cancelled.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(fired, 2);
}
