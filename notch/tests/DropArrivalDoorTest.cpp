// The arrival door: a Drop arrival opens the closed notch into its peek once, with the
// island's catch, and folds it after 6 s unless the user is on it; while a call, the
// volume, a file drag or something pinned holds the notch it waits, saying why once.
#include <gtest/gtest.h>

#include "kit/MotionLoop.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/Palette.hpp"
#include "notch/DropArrivalDoor.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using W = ActivityPlacement::ArrivalWait;
using State = NotchViewModel::PanelState;

struct DropArrivalDoorTest : ::testing::Test, halvo::test::PanelFixture {
  std::vector<std::string> lines;
  std::shared_ptr<DropArrivalDoor> door =
      std::make_shared<DropArrivalDoor>(&loop, [this](const std::string& line) { lines.push_back(line); });
  std::shared_ptr<MotionLoop> motion = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  std::shared_ptr<IslandModel> island = IslandModel::make(motion, Palette::ink, false, 200, 32, 10);

  static DropArrivalDoor::Input closedWith(std::string arrival, bool ownsWings = true) {
    DropArrivalDoor::Input in;
    in.arrival = std::move(arrival);
    in.ownsWings = ownsWings;
    in.closed = true;
    return in;
  }
  void update(const DropArrivalDoor::Input& in, const std::string& name = "report.pdf from Ann#1234") {
    door->update(in, name, vm, island);
  }
  void wait(double s) {
    advance(s);
    loop.runUntilIdle();
  }
};

TEST_F(DropArrivalDoorTest, AnArrivalOwningTheWingsOpensThePeekOnceAndFoldsItAfterSixSeconds) {
  update(DropArrivalDoor::Input{});  // no arrival: nothing
  EXPECT_TRUE(lines.empty());
  update(closedWith("a1"));
  EXPECT_EQ(vm->state(), State::peek);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo Drop: the notch opened for \u2039report.pdf from Ann#1234\u203A");
  // The island catches 0.42 s later.
  wait(0.41);
  EXPECT_EQ(island->dipSpring().velocity(), 0);
  wait(0.02);
  EXPECT_NE(island->dipSpring().velocity(), 0);
  // Seen: a second update does nothing, also after the notch closed again.
  update(closedWith("a1"));
  EXPECT_EQ(lines.size(), 1u);
  wait(5.56);
  EXPECT_EQ(vm->state(), State::peek);
  wait(0.02);
  EXPECT_EQ(vm->state(), State::closed);
  update(closedWith("a1"));
  EXPECT_EQ(vm->state(), State::closed);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DropArrivalDoorTest, APeekThePointerRestsOnIsNotFolded) {
  update(closedWith("a1"));
  vm->isMouseInside.set(true);
  wait(6.1);
  EXPECT_EQ(vm->state(), State::peek);
  EXPECT_FALSE(door->folding());
}

TEST_F(DropArrivalDoorTest, TwoArrivalsWithinSixSecondsFoldOnlyWithTheSecond) {
  update(closedWith("a1"));
  wait(3);
  vm->close();
  update(closedWith("a2"), "b.png from Ben#2000");
  EXPECT_EQ(vm->state(), State::peek);
  wait(3.1);  // the first fold would have run here
  EXPECT_EQ(vm->state(), State::peek);
  wait(3);
  EXPECT_EQ(vm->state(), State::closed);
}

TEST_F(DropArrivalDoorTest, WhatHoldsTheNotchMakesTheArrivalWaitAndSaysWhyOnce) {
  struct Case {
    const char* what;
    std::optional<W> wait;
    bool dropBay, dragging, ownsWings;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"the volume, over a drag", W::hud, true, true, true, "while the volume or brightness shows"},
      {"a call, over a drag", W::call, false, true, true, "on a call"},
      {"the drop bay", std::nullopt, true, false, true, "while a file is dragged"},
      {"a drag", std::nullopt, false, true, true, "while a file is dragged"},
      {"something pinned", std::nullopt, false, false, false, "behind something pinned on the notch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    auto in = closedWith(std::string("w-") + c.what, c.ownsWings);
    in.wait = c.wait;
    in.dropBay = c.dropBay;
    in.dragging = c.dragging;
    update(in);
    update(in);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Halvo Drop: \u2039report.pdf from Ann#1234\u203A waits beside the notch (" + c.reason +
                            "); it opens once that ends");
    EXPECT_EQ(vm->state(), State::closed);
  }
  // Only the last reason is remembered: call, volume, call again logs three lines.
  lines.clear();
  auto in = closedWith("a9");
  for (W w : {W::call, W::hud, W::call}) {
    in.wait = w;
    update(in);
  }
  EXPECT_EQ(lines.size(), 3u);
  // Once nothing holds it, it opens.
  in.wait.reset();
  update(in);
  EXPECT_EQ(vm->state(), State::peek);
  EXPECT_EQ(lines.back(), "Halvo Drop: the notch opened for \u2039report.pdf from Ann#1234\u203A");
}

TEST_F(DropArrivalDoorTest, AnArrivalSeenWhileTheNotchIsOpenNeverOpensItLater) {
  auto in = closedWith("a1");
  in.closed = false;
  update(in);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(door->seen().count("a1"));
  update(closedWith("a1"));
  EXPECT_EQ(vm->state(), State::closed);
  EXPECT_TRUE(lines.empty());
  // A call blocks it even while the notch is open: not seen then.
  in.arrival = "a2";
  in.wait = W::call;
  update(in);
  EXPECT_FALSE(door->seen().count("a2"));
}

TEST_F(DropArrivalDoorTest, QuotesInsideANameBecomeAngleSigns) {
  update(closedWith("a1"), "x\u2039y\u203Az.txt from Ann#1000");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo Drop: the notch opened for \u2039x<y>z.txt from Ann#1000\u203A");
  EXPECT_EQ(dropArrivalDisplayName("report.pdf", "Ann", 1234), "report.pdf from Ann#1234");
}

}  // namespace
}  // namespace halvo
