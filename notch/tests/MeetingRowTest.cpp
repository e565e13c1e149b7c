// The meeting row: its when words around the start, the now window that colours it and
// offers recording, the doors that decide its buttons, and the row drawn under shell/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "notch/MeetingRow.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "notch/tests/ShellArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using std::chrono::seconds;

std::string artifact(const std::string& name) { return halvo::test::shellArtifact(name); }

const Date kNow = Date{} + std::chrono::hours(24 * 365 * 56);

Meeting meetingIn(int s, int length = 1800) {
  return Meeting{"Design review", kNow + seconds(s), kNow + seconds(s + length), "https://meet.example/x", "blue"};
}

TEST(MeetingRow, WhenWordsCountDownToTheStart) {
  const struct {
    int ahead;
    std::string words;
  } cases[] = {{-600, "In progress"}, {0, "In progress"},   {59, "Starting now"}, {60, "In 1 min"},
               {120, "In 2 min"},     {121, "In 2 min"},    {300, "In 5 min"},     {3599, "In 59 min"}};
  for (const auto& c : cases) EXPECT_EQ(MeetingRow::whenWords(kNow + seconds(c.ahead), kNow), c.words) << c.ahead;
  EXPECT_EQ(MeetingRow::whenWords(kNow + seconds(3600), kNow),
            meetingWhenWords(kNow + seconds(3600), kNow, GridCalendar::current()));
}

TEST(MeetingRow, TheNowWindowOpensTwoMinutesAheadAndClosesAtTheEnd) {
  const struct {
    int ahead;
    bool now;
  } cases[] = {{121, false}, {120, true}, {0, true}, {-1799, true}, {-1800, false}};
  for (const auto& c : cases) EXPECT_EQ(MeetingRow::isNow(meetingIn(c.ahead), kNow), c.now) << c.ahead;
}

// A row for a meeting `ahead` seconds after the host clock's now.
struct RowAt {
  int ahead = 0;
  MeetingRowDoors doors;
  View body(Ctx& ctx) const {
    const auto now = ctx.clock().wallNow();
    Meeting m{"Design review", now + seconds(ahead), now + seconds(ahead + 1800), "https://meet.example/x", "blue"};
    return View(MeetingRow::from(m, doors)).frame(502, std::nullopt);
  }
};

// The row redraws every 15 s counted from when it is drawn, not on the wall clock's quarter
// minutes, and each redraw reads its firing's instant.
TEST(MeetingRow, RedrawsFifteenSecondsAfterItIsDrawn) {
  const long long t0 = 1'767'225'600;  // the harness's wall start, a multiple of 15 s
  auto shown = std::make_shared<platform::Published<bool>>(false);
  struct Gate {
    std::shared_ptr<platform::Published<bool>> shown;
    MeetingRow row;
    View body(Ctx&) const { return shown->get() ? View(row).frame(502, 46) : View(Color::clear()); }
  };
  const Meeting m{"Design review", Date{} + seconds(t0 + 312), Date{} + seconds(t0 + 2112), "https://meet.example/x", "blue"};
  ui::test::Harness h(View(Gate{shown, MeetingRow::from(m, MeetingRowDoors{})}), Size{502, 46});
  h.settle();
  h.advance(10);
  shown->set(true);  // drawn at t0 + 10, 302 s before the start
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("In 5 min")));
  h.advance(10);
  EXPECT_TRUE(h.exists(ui::test::byText("In 5 min"))) << "no redraw at the wall clock's t0 + 15";
  h.advance(6);
  EXPECT_TRUE(h.exists(ui::test::byText("In 4 min"))) << "redrawn at t0 + 25, 287 s before the start";
}

struct RowPicture : ::testing::Test {
  std::vector<std::string> calls;
  MeetingRowDoors doors() {
    MeetingRowDoors d;
    d.join = [this] { calls.push_back("join"); };
    d.canRecord = [] { return true; };
    d.record = [this] { calls.push_back("record"); };
    d.presentCameraCheck = [this] { calls.push_back("camera"); };
    return d;
  }
};

TEST_F(RowPicture, FiveMinutesAheadQuietWithCameraAndJoin) {
  ui::test::Harness h(View(RowAt{300, doors()}).padding(10).background(Color::black()), Size{522, 66});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("meeting-row.png")));
  EXPECT_TRUE(h.exists(ui::test::byText("In 5 min")));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Meeting: Design review")));
  EXPECT_TRUE(h.exists(ui::test::byText("Join")));
  EXPECT_FALSE(h.exists(ui::test::byLabel("Record this meeting in Parlo")));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Camera check: see yourself and your mic level before the call")));
  EXPECT_NEAR(h.get(ui::test::byLabel("Meeting: Design review")).frame().height(), 46, 0.5);
  h.tap(ui::test::byText("Join"));
  EXPECT_EQ(calls, std::vector<std::string>{"join"});
}

TEST_F(RowPicture, InTheNowWindowRecordingIsOfferedOnlyWhenTheDoorSaysSo) {
  auto d = doors();
  {
    ui::test::Harness h(View(RowAt{60, d}), Size{502, 46});
    h.settle();
    h.tap(ui::test::byLabel("Record this meeting in Parlo"));
    EXPECT_EQ(calls, std::vector<std::string>{"record"});
  }
  d.canRecord = [] { return false; };
  d.presentCameraCheck = nullptr;
  ui::test::Harness h(View(RowAt{60, d}), Size{502, 46});
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byLabel("Record this meeting in Parlo")));
  EXPECT_FALSE(h.exists(ui::test::byLabel("Camera check: see yourself and your mic level before the call")));
  EXPECT_TRUE(h.exists(ui::test::byText("Join")));
  // The default doors offer no recording: there is no Parlo here.
  EXPECT_FALSE(MeetingRow::from(meetingIn(60), MeetingRowDoors{}).onRecord);
}

}  // namespace
}  // namespace halvo
