// The code offer in the launched program: its wings beside the housing with the
// account's mark, the code and its ring, and, with the pointer on the island, its peek
// at the height of its rows.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CodeOfferLaunch : public test::LaunchSuite {
 protected:
  static bool bright(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 220 && ((rgb >> 8) & 0xFF) > 220 && (rgb & 0xFF) > 220; }
};

TEST_F(CodeOfferLaunch, TheOfferGrowsWingsAndPeeksWithItsCode) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, {{"HALVO_POST_ACTIVITIES", "codeOffer"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 300; }, kChange))
      << "the offer grew no wings";
  // The wings grow on the program's clock, slower on a busy machine than any fixed span:
  // the checks below wait for the offer they read, equal wings with their words drawn.
  const auto wingOf = [](int l, int r) { return (r - l - 200) / 2; };
  // Read once the wings have come to rest: a spring passing through equal wings on a
  // loaded machine's frames is not yet the offer.
  std::pair<int, int> last{-1, -1};
  (void)DesktopDriver::waitFor([&] {
    const auto now = edges();
    const auto [l, r] = now;
    const int wing = wingOf(l, r);
    const bool still = now == last;
    last = now;
    if (!still) {
      std::this_thread::sleep_for(100ms);
      return false;
    }
    return std::abs(l + r - (desk->width() - 1)) <= 3 && countIn(l, l + wing, 6, 26, bright) > 20 &&
           countIn(r - wing, r, 6, 26, bright) > 40;
  }, kChange);
  desk->screenshot("codes-offer-closed");
  const auto [l, r] = edges();
  const int wing = wingOf(l, r);
  EXPECT_NEAR(l + r, desk->width() - 1, 3) << "the wings are not equal";
  EXPECT_GT(countIn(l, l + wing, 6, 26, bright), 20) << "no account name in the left wing";
  EXPECT_GT(countIn(r - wing, r, 6, 26, bright), 40) << "no code digits in the right wing";

  desk->moveTo(desk->width() / 2, 12);
  // Resting on the island grows it into the offer's peek, as tall as its rows.
  const int mid = desk->width() / 2;
  const bool peek = DesktopDriver::waitFor([&] { return desk->darkAt(mid, 150) && !desk->darkAt(mid, 200); }, kChange);
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("codes-offer-peek");
  EXPECT_TRUE(peek) << "resting on the island did not grow the offer's peek";
  desk->moveTo(640, 600);
}

}  // namespace
}  // namespace halvo
