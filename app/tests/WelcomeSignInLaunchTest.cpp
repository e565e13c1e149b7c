// The welcome a signed-out user meets on the open notch, in the launched program: the
// account's sign-in form under the welcome's line, "Use email and password", the e-mail and
// password typed against a stand-in account service on loopback, the session in the
// keychain and the welcome gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/tests/WelcomeCardProbe.hpp"
#include "kit/tests/KitArtifacts.hpp"
// After the program's headers: Xlib's macros break them.
#include "app/tests/SettingsLaunchSupport.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::WelcomeCardProbe;

// The two-step step is taller than the welcome's card: the card starts at its top and
// scrolls down to the step's last row and "Not now", nothing cut off or squeezed.
TEST(WelcomeSignInCard, TheTwoStepStepScrollsIntoReach) {
  WelcomeCardProbe probe;
  auto& h = *probe.h;
  probe.tap("Use email and password");
  h.tap(ui::test::byLabel("Email"));
  h.type("ann@x.com");
  h.tap(ui::test::byLabel("Password"));
  h.type("pw");
  probe.http.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed","pending":"hh"})");
  h.key(ui::Key::returnKey);
  probe.settle();
  probe.settle();
  ASSERT_TRUE(h.exists(ui::test::byText("Type the code it shows"))) << h.tree();
  h.writePNG(kittest::artifact("welcome-two-step.png", "account"));
  const double card = WelcomeCardProbe::kCard.height;
  ASSERT_GT(h.get(ui::test::byText("Not now")).frame().minY(), card) << "the step fits the card; nothing to scroll";
  EXPECT_GE(h.get(ui::test::byText(WelcomeView::kTitle)).frame().minY(), 0) << "the title was pushed above the card";
  h.scroll(ui::test::byText(WelcomeView::kTitle), 0, 1000);
  probe.settle();
  h.writePNG(kittest::artifact("welcome-two-step-scrolled.png", "account"));
  EXPECT_LE(h.get(ui::test::byText("Not now")).frame().maxY(), card);
  h.tap(ui::test::byLabel("Back to sign in"));
  probe.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Email"))) << "Back to sign in did not take the scrolled card back";
}

class WelcomeSignInLaunch : public test::SettingsLaunchSuite {
 protected:
  // An install another Halvo arranged: no first-run card, the welcome still unanswered,
  // nobody signed in and the account service on the stand-in.
  std::unique_ptr<LaunchedHalvo> launchOnTheWelcome() {
    home.setDefaults({{"mode.manual", "home"}, {Settings::openOnHoverKey, false}});
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.environment["HALVO_ACCOUNT_ORIGIN"] = standIn.origin();
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  // The panel's card, below the mode strip and above the dock.
  int left() const { return desk->width() / 2 - 362; }
  int right() const { return desk->width() / 2 + 362; }
  static constexpr int kCardTop = 40, kCardBottom = 320;
  // The first white text in the card: the welcome's title while it shows.
  std::optional<test::InkBand> firstWhite() const {
    return test::firstWhiteBandOnScreen([this](int x0, int x1, int y0, int y1, const auto& test) {
      return countIn(x0, x1, y0, y1, test);
    }, left(), right(), kCardTop, kCardBottom);
  }
  std::size_t cardPrint() const { return printOf(left(), right(), kCardTop, kCardBottom); }
  bool cardChangedFrom(std::size_t before) const {
    return DesktopDriver::waitFor([&] { return cardPrint() != before; }, kChange) &&
           settled(left(), right(), kCardTop, kCardBottom);
  }
  // Clicks what the probe found `mark` away from the title's ink.
  void clickFromTitle(const test::InkBand& t, ui::Point mark) {
    desk->clickAt(t.midX() + int(mark.x), t.top + int(mark.y));
  }
  // White ink in a row of the card around `y` (typed text, the password's dots).
  int inkAround(int y) const {
    return countIn(left(), right(), y - 6, y + 6, [](unsigned rgb) { return ((rgb >> 8) & 0xFF) > 0xC0; });
  }
};

TEST_F(WelcomeSignInLaunch, TheWelcomeOffersTheSignInFormAndTheTypedPasswordSignsIn) {
  WelcomeCardProbe probe;
  const auto useEmail = probe.fromTitle("Use email and password");
  ASSERT_TRUE(useEmail) << probe.h->tree();
  ASSERT_TRUE(probe.fromTitle("Continue in browser")) << "the form's doors are not on the welcome";
  ASSERT_TRUE(probe.fromTitle("Not now"));
  probe.tap("Use email and password");
  const auto emailField = probe.fromTitle("Email");
  const auto passwordField = probe.fromTitle("Password");
  ASSERT_TRUE(emailField && passwordField) << "the offscreen form did not open\n" << probe.h->tree();
  standIn.answer("POST", "/auth/login", 200, R"({"token":"sess-mail","email":"ann@x.com"})");

  IslandProbe island{*desk};
  auto halvo = launchOnTheWelcome();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << logOf(*halvo);
  ASSERT_TRUE(openIslandWithClick(island)) << logOf(*halvo);
  const auto title = [&]() -> std::optional<test::InkBand> {
    auto band = firstWhite();
    return probe.isTitle(band) ? band : std::nullopt;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return title().has_value(); }, kChange)) << "no welcome\n" << logOf(*halvo);
  ASSERT_TRUE(settled(left(), right(), kCardTop, kCardBottom)) << "the welcome never came to rest";
  desk->screenshot("welcome-sign-in-doors", 400, "account");
  auto shown = title();
  ASSERT_TRUE(shown) << "the welcome went as it came to rest";
  auto t = *shown;

  std::size_t before = cardPrint();
  clickFromTitle(t, *useEmail);
  ASSERT_TRUE(cardChangedFrom(before)) << "Use email and password opened no fields\n" << logOf(*halvo);
  desk->screenshot("welcome-sign-in-email", 400, "account");
  shown = title();
  ASSERT_TRUE(shown) << "the welcome went with the fields' opening";
  t = *shown;

  const int emailY = t.top + int(emailField->y), passwordY = t.top + int(passwordField->y);
  int ink = inkAround(emailY);
  clickFromTitle(t, *emailField);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo notch"); }, kChange))
      << "the notch never took the keys\n" << logOf(*halvo);
  typeText("ann@x.com");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return inkAround(emailY) > ink + 40; }, kChange))
      << "the e-mail was not typed into its field\n" << logOf(*halvo);
  ink = inkAround(passwordY);
  clickFromTitle(t, *passwordField);
  typeText("open-sesame7");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return inkAround(passwordY) > ink + 40; }, kChange))
      << "the password was not typed into its field\n" << logOf(*halvo);
  desk->screenshot("welcome-sign-in-typed", 400, "account");
  desk->chord({XK_Return});

  ASSERT_TRUE(DesktopDriver::waitFor([&] { return item("halvoAccountSession").has_value(); }, 20s))
      << "no session; requests: " << standIn.requestsTo("POST", "/auth/login").size() << "\n" << logOf(*halvo);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !title(); }, kChange) && settled(left(), right(), kCardTop, kCardBottom))
      << "the welcome stayed after the sign-in";
  EXPECT_TRUE(island.open()) << "the sign-in closed the notch";
  desk->screenshot("welcome-signed-in", 400, "account");
  EXPECT_EQ(item("halvoAccountSession"), "sess-mail");
  const auto logins = standIn.requestsTo("POST", "/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  const auto body = nlohmann::json::parse(logins[0].body);
  EXPECT_EQ(body.value("email", ""), "ann@x.com");
  EXPECT_EQ(body.value("password", ""), "open-sesame7");
  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo: the welcome was answered (signed in); it will not show again"), std::string::npos) << log;
  EXPECT_EQ(log.find("open-sesame7"), std::string::npos) << "the password reached the log";
}

}  // namespace
}  // namespace halvo
