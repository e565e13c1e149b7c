// The drop watch: a file over the face or a tile wants the bay at once; leaving lets it
// go 0.15 s later (crossing from the face to a tile keeps it); a landing keeps it out
// 0.32 s and then runs what waits for it.
#include <gtest/gtest.h>

#include "notch/DropWatch.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

struct DropWatchTest : ::testing::Test, halvo::test::PanelFixture {
  DropWatch watch{&loop};
  void wait(double s) {
    advance(s);
    loop.runUntilIdle();
  }
};

TEST_F(DropWatchTest, TheBayComesAtOnceAndGoesAMomentAfterTheDragLeaves) {
  watch.setPaneTargeted(true);
  EXPECT_TRUE(watch.wantsBay());
  // From the face onto a tile: no gap in the want.
  watch.setPaneTargeted(false);
  watch.setTileHot(DropTarget::shelf, true);
  wait(0.2);
  EXPECT_TRUE(watch.wantsBay());
  watch.setTileHot(DropTarget::shelf, false);
  wait(0.1);
  EXPECT_TRUE(watch.wantsBay());
  wait(0.06);
  EXPECT_FALSE(watch.wantsBay());
  // Back within the moment: the pending clear does not fold it.
  watch.setPaneTargeted(true);
  watch.setPaneTargeted(false);
  wait(0.1);
  watch.setPaneTargeted(true);
  wait(0.2);
  EXPECT_TRUE(watch.wantsBay());
}

TEST_F(DropWatchTest, ALandingKeepsTheBayThenRunsWhatWaits) {
  watch.setTileHot(DropTarget::shelf, true);
  int opened = 0;
  watch.beginLanding(DropTarget::shelf);
  watch.afterLanding.push_back([&] { ++opened; });
  EXPECT_EQ(watch.landed.peek(), DropTarget::shelf);
  EXPECT_TRUE(watch.hotTiles.peek().empty());
  // The drag's leave during the landing changes nothing.
  watch.setTileHot(DropTarget::shelf, false);
  wait(0.3);
  EXPECT_TRUE(watch.wantsBay());
  EXPECT_EQ(opened, 0);
  wait(0.03);
  EXPECT_FALSE(watch.wantsBay());
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(watch.afterLanding.empty());
  EXPECT_EQ(watch.landed.peek(), std::nullopt);
}

// A drag that ends the landing early (a second drop, a refusal) still clears what landed
// and runs what waited for it, once.
TEST_F(DropWatchTest, AResetDuringALandingEndsItAndRunsWhatWaits) {
  int opened = 0;
  watch.beginLanding(DropTarget::shelf);
  watch.afterLanding.push_back([&] { ++opened; });
  wait(0.1);
  watch.reset();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(watch.landed.peek(), std::nullopt);
  EXPECT_FALSE(watch.wantsBay());
  EXPECT_FALSE(watch.landing());
  wait(0.5);
  EXPECT_EQ(opened, 1);
  // Nothing landed is left behind to hold the Send spring back.
  watch.setTileHot(DropTarget::send, true);
  wait(0.43);
  EXPECT_TRUE(watch.sendOpen.peek());
}

// Send held under the drag for 0.42 s opens into the faces once; leaving sooner, or a
// drop during the hold, keeps the tiles.
TEST_F(DropWatchTest, SendHeldForAMomentOpensIntoTheFaces) {
  int opened = 0;
  watch.onSendOpened = [&] { ++opened; };
  watch.setTileHot(DropTarget::send, true);
  wait(0.3);
  watch.setTileHot(DropTarget::send, false);
  wait(0.2);
  EXPECT_FALSE(watch.sendOpen.peek());
  watch.setTileHot(DropTarget::send, true);
  wait(0.41);
  EXPECT_FALSE(watch.sendOpen.peek());
  wait(0.02);
  EXPECT_TRUE(watch.sendOpen.peek());
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(watch.hotTiles.peek().count(DropTarget::send));
  // The row keeps the bay while a face is under the drag; the leftmost hot face leads.
  const DropFaceTarget ann{DropFaceTarget::Case::recipient, DropRecipient::toFriend("ann")};
  const DropFaceTarget link{DropFaceTarget::Case::copyLink, std::nullopt};
  watch.setFaceHot(link, true);
  watch.setFaceHot(ann, true);
  EXPECT_EQ(watch.hotFace({ann, link}), ann);
  watch.setFaceHot(ann, false);
  EXPECT_EQ(watch.hotFace({ann, link}), link);
  wait(0.5);
  EXPECT_TRUE(watch.wantsBay());
  // Let go on a face: the row stays for the landing, then everything folds.
  watch.beginFaceLanding(link);
  EXPECT_EQ(watch.landedFace.peek(), link);
  EXPECT_TRUE(watch.hotFaces.peek().empty());
  wait(0.33);
  EXPECT_FALSE(watch.wantsBay());
  EXPECT_FALSE(watch.sendOpen.peek());
  EXPECT_EQ(watch.landedFace.peek(), std::nullopt);
  EXPECT_EQ(opened, 1);

  // A drop on Send during the hold: the spring never fires.
  watch.setTileHot(DropTarget::send, true);
  watch.beginLanding(DropTarget::send);
  wait(0.5);
  EXPECT_FALSE(watch.sendOpen.peek());
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace halvo
