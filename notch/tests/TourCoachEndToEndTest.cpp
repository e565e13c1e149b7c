// The tour's coach card on a private Xvfb: it shows beside the notch while a tour runs
// and goes when the tour ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "notch/TourCoachWindow.hpp"
#include "notch/TourSession.hpp"
#include "notch/tests/OtherClient.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbDesktop.hpp"
#undef Status  // Xlib's macro hides the tour record's

namespace halvo {
namespace {

using namespace std::chrono_literals;

TEST(TourCoachEndToEnd, CardShowsBesideTheNotchWhileTheTourRuns) {
  platform::Log::setStderr(false);
  {
    platform::RunLoop loop;
    test::XvfbDesktop xvfb;
    if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
    ASSERT_TRUE(xvfb.open(loop));
    auto& x = *xvfb;
    test::OtherClient client;
    ASSERT_TRUE(client.open(xvfb.server.display, loop));
    client.syncProgram = [&] { x.flush(); };
    auto pixel = [&](int px, int py) {
      client.syncProgram();  // the server has drawn all the program sent
      return client.pixelAt(px, py);
    };
    auto settle = [&](std::chrono::milliseconds d) { client.settle(d); };
    auto screenShows = [&](const std::function<bool()>& shows) { return client.screenShows(shows); };
    const unsigned desktop = pixel(1108, 17);
    // The card's ground (20, 20, 22), give or take its blending.
    auto cardInk = [](unsigned rgb) {
      auto near = [](unsigned c, unsigned want) { return c + 3 >= want && c <= want + 3; };
      return near((rgb >> 16) & 0xFF, 20) && near((rgb >> 8) & 0xFF, 20) && near(rgb & 0xFF, 22);
    };
    ASSERT_FALSE(cardInk(desktop));

    auto session = std::make_shared<TourSession>();
    auto coach = TourCoachWindow::make(x.windows(), loop, session, nullptr, [&x]() -> std::optional<CoachFrames> {
      auto main = x.screens().mainScreen();
      if (!main) return std::nullopt;
      return CoachFrames{main->frame, main->visibleFrame};
    });
    settle(200ms);
    EXPECT_FALSE(coach->panel().isVisible());

    // A 1280-wide screen has no room right or left of the notch: the card goes against
    // the right edge, 12 pt in and 8 pt below the top.
    ASSERT_TRUE(session->start("the menu bar", DisplayKind::notched));
    ASSERT_TRUE(loop.runUntil([&] { return coach->panel().isVisible(); }, 15s))
        << (session->record() ? toString(session->record()->status) : "no record") << " " << coach->measureCard();
    EXPECT_TRUE(screenShows([&] { return cardInk(pixel(1108, 17)); })) << std::hex << pixel(1108, 17);
    const auto frame = coach->panel().frame();
    EXPECT_EQ(frame.minX(), 1280 - 12 - 320);
    EXPECT_EQ(pixel(940, 60), desktop);  // left of the card

    session->save(TourRecord::at(TourRecord::Status::finished, TourRecord::Kind::onRequest, TourStep::openClose));
    ASSERT_TRUE(loop.runUntil([&] { return !coach->panel().isVisible(); }, 15s));
    EXPECT_TRUE(screenShows([&] { return pixel(1108, 17) == desktop; })) << std::hex << pixel(1108, 17);
    client.close();
  }
  platform::Log::setStderr(true);
}

}  // namespace
}  // namespace halvo
