// The file-drag watch on the manual clock: a drag carrying a file is near under 300 points
// (horizontal offsets count 0.7) and far again only past 380; a far file leans the island
// toward its side; letting go keeps near for its 0.5 s grace; the notch's own drag and a
// drag without a file never carry; one watch per notch location.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include <cmath>
#include <string>
#include <vector>
#include "notch/FileDragWatch.hpp"
#include "platform/Log.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct DragWatchFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FileDragWatch> watch = std::make_shared<FileDragWatch>(loop);
  DragWatchFixture() { watch->origin = {1000, 900}; }
  // A pointer `below` points under the notch and `aside` to its right.
  void at(double aside, double below, bool file = true, bool own = false) {
    watch->moved({watch->origin.x + aside, watch->origin.y - below}, file, own);
  }
};

TEST_F(DragWatchFixture, NearWithHysteresisAndTheLeanOfAFarFile) {
  at(0, 299);
  EXPECT_TRUE(watch->carrying.peek());
  EXPECT_TRUE(watch->near.peek());
  EXPECT_TRUE(watch->lean.peek().isUpright()) << "no lean while near";
  at(0, 380);
  EXPECT_TRUE(watch->near.peek()) << "stays near up to 380";
  at(0, 381);
  EXPECT_FALSE(watch->near.peek());
  at(0, 300);
  EXPECT_FALSE(watch->near.peek()) << "near again only under 300";
  EXPECT_NEAR(watch->lean.peek().amount, 1.6 * (1 - 10.0 / 240), 1e-9);
  EXPECT_EQ(watch->lean.peek().side, 0);
  at(0, 530);
  EXPECT_TRUE(watch->lean.peek().isUpright()) << "nothing to lean toward at 530";
  // Horizontal offsets count 0.7: 420 aside is 294 away.
  at(420, 0);
  EXPECT_TRUE(watch->near.peek());
  at(-600, 0);  // 420 away: far, leaning fully left
  EXPECT_FALSE(watch->near.peek());
  EXPECT_EQ(watch->lean.peek().side, -1);
  EXPECT_GT(watch->lean.peek().amount, 0);
}

TEST_F(DragWatchFixture, LettingGoKeepsNearForTheGraceAndLeavingForgetsAtOnce) {
  at(0, 10);
  watch->released();
  EXPECT_FALSE(watch->carrying.peek());
  EXPECT_TRUE(watch->near.peek()) << "the bay stays while the drop lands";
  clock.advance(490ms);
  loop.runUntilIdle();
  EXPECT_TRUE(watch->near.peek());
  clock.advance(20ms);
  loop.runUntilIdle();
  EXPECT_FALSE(watch->near.peek());

  // A new drag within the grace takes over; leaving the window forgets it at once.
  at(0, 10);
  watch->released();
  at(0, 10);
  EXPECT_TRUE(watch->carrying.peek());
  clock.advance(600ms);
  loop.runUntilIdle();
  EXPECT_TRUE(watch->near.peek()) << "the new drag's near is not cut by the old grace";
  watch->left();
  EXPECT_FALSE(watch->carrying.peek() || watch->near.peek());
}

TEST_F(DragWatchFixture, TheNotchsOwnDragAndADragWithoutAFileNeverCarry) {
  at(0, 10, false);
  EXPECT_FALSE(watch->carrying.peek());
  at(0, 10, true, true);
  EXPECT_FALSE(watch->carrying.peek());
  at(0, 10);
  ASSERT_TRUE(watch->near.peek());
  at(0, 10, true, true);
  EXPECT_FALSE(watch->carrying.peek() || watch->near.peek()) << "the own drag resets a carrying watch";
}

// Followed from the press (the desktop's pointer): the drag pasteboard says whether a drag
// carries a file at all.
struct PressedDragFixture : DragWatchFixture {
  std::int64_t count = 7;
  bool file = true;
  int asked = 0;
  PressedDragFixture() {
    watch->changeCount = [this] { return count; };
    watch->offersFile = [this] {
      ++asked;
      return file;
    };
  }
  void drag(double aside, double below, bool own = false) {
    watch->dragged({watch->origin.x + aside, watch->origin.y - below}, own);
  }
  void wait(std::chrono::milliseconds ms) {
    clock.advance(ms);
    loop.runUntilIdle();
  }
};

TEST_F(PressedDragFixture, OnlyADragThatPutAFileOnThePasteboardSinceThePressCarries) {
  // Moving a window or selecting text: nothing went on the drag pasteboard.
  watch->pressed(count);
  drag(0, 100);
  EXPECT_FALSE(watch->carrying.peek());
  EXPECT_EQ(asked, 0);
  // No press seen (the button went down before the watch was there): nothing to follow.
  watch->released();
  ++count;
  drag(0, 100);
  EXPECT_FALSE(watch->carrying.peek());
  // Another program's drag of text: refused, and asked again only after 0.25 s.
  watch->pressed(count);
  ++count;
  file = false;
  drag(0, 100);
  drag(0, 90);
  EXPECT_EQ(asked, 1);
  wait(240ms);
  drag(0, 80);
  EXPECT_EQ(asked, 1);
  wait(20ms);
  drag(0, 80);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(watch->carrying.peek());
  // A later drag of a file (the count moved again) is asked at once and carried.
  ++count;
  file = true;
  drag(0, 420);
  EXPECT_TRUE(watch->carrying.peek());
  EXPECT_FALSE(watch->near.peek());
  EXPECT_NEAR(watch->lean.peek().amount, 1.6 * (1 - 130.0 / 240), 1e-9);
  drag(0, 299);
  EXPECT_TRUE(watch->near.peek());
  EXPECT_EQ(asked, 3) << "a carried drag is not asked again";
}

TEST_F(PressedDragFixture, ReleasingKeepsNearForTheGraceAndANewPressEndsItAtOnce) {
  watch->pressed(count);
  ++count;
  drag(0, 50);
  ASSERT_TRUE(watch->near.peek());
  watch->released();
  EXPECT_FALSE(watch->carrying.peek());
  EXPECT_EQ(watch->changeCountAtPress, std::nullopt);
  wait(300ms);
  EXPECT_TRUE(watch->near.peek());
  watch->pressed(count);
  EXPECT_FALSE(watch->near.peek()) << "a new press clears the grace";
  wait(400ms);
  // The notch's own drag ends a carried one at once.
  ++count;
  drag(0, 50);
  ASSERT_TRUE(watch->near.peek());
  drag(0, 50, true);
  EXPECT_FALSE(watch->carrying.peek() || watch->near.peek());
}

// The button comes up over the notch's window before the drop is read (a slow source takes
// seconds): near holds until the drop lands, then keeps its grace; a drop that could not be
// read leaves, and forgets at once. Let go away from the window, the grace runs at once.
TEST_F(PressedDragFixture, ADropStillBeingReadKeepsNearUntilItLands) {
  watch->pressed(count);
  ++count;
  drag(0, 50);
  watch->moved({watch->origin.x, watch->origin.y - 10}, true, false);
  watch->buttonReleased();
  EXPECT_FALSE(watch->carrying.peek());
  wait(3000ms);
  EXPECT_TRUE(watch->near.peek()) << "the bay folded under a drop still being read";
  watch->released();  // the drop is read and handed over
  wait(490ms);
  EXPECT_TRUE(watch->near.peek());
  wait(20ms);
  EXPECT_FALSE(watch->near.peek());

  watch->pressed(count);
  ++count;
  drag(0, 50);
  watch->moved({watch->origin.x, watch->origin.y - 10}, true, false);
  watch->buttonReleased();
  wait(3000ms);
  watch->left();  // its source stopped answering
  EXPECT_FALSE(watch->near.peek());

  watch->pressed(count);
  ++count;
  drag(0, 50);
  watch->buttonReleased();
  wait(510ms);
  EXPECT_FALSE(watch->near.peek()) << "let go beside the window, the grace runs as before";
}

// The closed faces that use the watch: the first one's appearing starts the hearing (once a
// notch window feeds it), and it lasts until the last one goes, which forgets the drag it
// followed: carried, near, lean, the press and a pending grace.
TEST_F(PressedDragFixture, TheWatchHearsFromTheFirstFaceUsingItUntilTheLastOneGoes) {
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  platform::Log::setStderr(false);
  const auto first = FileDragWatch::newFace(), second = FileDragWatch::newFace();
  EXPECT_NE(first, second);
  EXPECT_FALSE(watch->hearing());
  watch->desktopPointer = true;
  watch->attach(first, {1200, 982});
  EXPECT_EQ(watch->origin, (platform::Point{1200, 982})) << "the face's point is measured from";
  EXPECT_FALSE(watch->hearing()) << "a watch no notch window feeds hears nothing";
  watch->fed();
  EXPECT_TRUE(watch->hearing()) << "the face came before its window was wired";
  watch->attach(second, {1200, 982});
  EXPECT_TRUE(watch->hearing());
  EXPECT_TRUE(lines.empty()) << "both ears are there";
  // A drag followed from its press, near, then let go: near for the grace.
  watch->pressed(count);
  ++count;
  drag(0, 50);
  ASSERT_TRUE(watch->near.peek());
  watch->detach(first);
  EXPECT_TRUE(watch->hearing()) << "one face still uses it";
  EXPECT_TRUE(watch->near.peek()) << "a face going while another stays forgets nothing";
  watch->detach(first);
  EXPECT_TRUE(watch->hearing()) << "a face that was not using it changes nothing";
  watch->released();
  ASSERT_TRUE(watch->near.peek());
  // The last face replaced by another, the old one going first: nothing is forgotten.
  const auto third = FileDragWatch::newFace();
  watch->detach(second);
  watch->attach(third, {1200, 982});
  loop.runUntilIdle();
  EXPECT_TRUE(watch->hearing());
  EXPECT_TRUE(watch->near.peek()) << "a face swapped for another forgot the drag";
  watch->detach(third);
  loop.runUntilIdle();
  EXPECT_FALSE(watch->hearing());
  EXPECT_FALSE(watch->near.peek() || watch->carrying.peek());
  EXPECT_TRUE(watch->lean.peek().isUpright());
  EXPECT_EQ(watch->changeCountAtPress, std::nullopt);
  wait(600ms);
  EXPECT_FALSE(watch->near.peek()) << "no grace left to end";

  // A carried far file is forgotten too, and a move after it follows nothing.
  watch->attach(first, {1200, 982});
  watch->pressed(count);
  ++count;
  drag(0, 420);
  ASSERT_TRUE(watch->carrying.peek());
  ASSERT_FALSE(watch->lean.peek().isUpright());
  watch->detach(first);
  loop.runUntilIdle();
  EXPECT_FALSE(watch->carrying.peek());
  EXPECT_TRUE(watch->lean.peek().isUpright());
  drag(0, 50);
  EXPECT_FALSE(watch->carrying.peek()) << "the press was forgotten with the drag";

  // Without the desktop's pointer only one ear is there: said each time the hearing starts.
  watch->desktopPointer = false;
  watch->attach(first, {1200, 982});
  EXPECT_TRUE(watch->hearing());
  watch->attach(second, {1200, 982});
  platform::Log::setStderr(true);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo drop bay: only 1 of 2 drag monitors installed; a file carried to the notch may not open the bay"});
  // The window going takes the hearing with it, faces or not.
  watch->moved({1200, 972}, true, false);
  ASSERT_TRUE(watch->near.peek());
  watch->unfed();
  EXPECT_FALSE(watch->hearing());
  EXPECT_FALSE(watch->near.peek() || watch->carrying.peek());
}

TEST(DragWatchRegistry, OneWatchPerRoundedLocationAndUnusedOnesGo) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto a = FileDragWatch::watch({100.4, 50.6}, loop);
  EXPECT_EQ(FileDragWatch::watch({100.2, 51.2}, loop), a);
  const auto face = FileDragWatch::newFace();
  a->attach(face, {100, 51});
  auto b = FileDragWatch::watch({300, 50}, loop);
  EXPECT_NE(a, b);
  std::weak_ptr<FileDragWatch> unused = b;
  b.reset();
  auto c = FileDragWatch::watch({500, 50}, loop);
  EXPECT_TRUE(unused.expired()) << "a watch no face uses is dropped when another is made";
  EXPECT_EQ(FileDragWatch::watch({100, 51}, loop), a);
  a->detach(face);
  // Left unused by the notches of another loop, the watch is not handed to this one's.
  platform::RunLoop other{clock};
  EXPECT_NE(FileDragWatch::watch({100, 51}, other), a);
}

TEST(DragWatchRegistry, APlaceThatIsNotANumberGetsNoWatchAndOneLine) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  platform::Log::setStderr(false);
  for (const platform::Point at : {platform::Point{std::nan(""), 10}, platform::Point{10, INFINITY}})
    EXPECT_EQ(FileDragWatch::watch(at, loop), nullptr);
  platform::Log::setStderr(true);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines.front().starts_with("Halvo drop bay: no drag watch"));
}

}  // namespace
}  // namespace halvo
