// The feedback road in the launched program from an empty home, the account and the
// feedback service on one loopback stand-in: "Send Feedback…" opens the window at
// Feedback with the sign-in doors; "Use email" signs in through the Account section;
// a picture another program holds on the CLIPBOARD is pasted with Ctrl+V; subject,
// Tab, details and Ctrl+Return send it through its stages to "received"; a second
// report meets a server that is down, waits with "Try now" and goes once it is back;
// the notch's own frame and the desktop portal's screenshot attach as pictures, and a
// relaunch keeps the draft with its picture and the texts of the reports sent.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/tests/InMemorySignIn.hpp"
#include "desktop/Keychain.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "feedback/FeedbackModel.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "settings/SettingsWindowView.hpp"
#include "ui/Harness.hpp"
// Xlib's macros last.
#include "app/tests/ClipboardOwner.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

// The settings window laid out offscreen as the launched one lays it, over a feedback
// model brought to the state the road reaches: where its controls sit in window pixels.
struct FeedbackWindowProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  fs::path folder = fs::path(::testing::TempDir()) / ("feedback-probe-" + std::to_string(::getpid()));
  std::unique_ptr<FeedbackStore> store;
  std::optional<std::string> email;
  std::shared_ptr<FeedbackModel> model;
  SettingsServices services;
  std::optional<std::string> kept;
  SettingsNavigation navigation{{[this] { return kept; }, [this](const std::string& v) { kept = v; }}};
  SettingsWindowSight sight;
  std::unique_ptr<ui::test::Harness> h;

  explicit FeedbackWindowProbe(std::optional<std::string> signedIn) : email(std::move(signedIn)) {
    fs::remove_all(folder);
    halvo::test::signInInMemory(signIn, loop, http, keychain);
    store = std::make_unique<FeedbackStore>(folder, clock, [](const std::string&) {});
    FeedbackEnvironment env;
    env.store = store.get();
    env.log = [](const std::string&) {};
    env.loop = &loop;
    env.http = &http;
    env.accountEmail = [this] { return email; };
    env.session = [] { return std::optional<std::string>("s"); };
    env.diagnostics = [](auto done) { done(FeedbackDiagnosticsSnapshot{"Halvo\nScreens: 1", std::nullopt}); };
    env.draftSaveDelay = 0ms;
    model = std::make_shared<FeedbackModel>(std::move(env));
    model->start();
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.account = {&signIn, halvo::test::signedOutSecurity(), signIn.origins(), &loop};
    services.feedback = model;
    h = std::make_unique<ui::test::Harness>(
        ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; }, [] { return false; },
                                    [this](SettingsSection s, SettingsNavigation&) { return ui::View(SettingsPane{s, &services}); },
                                    [this](SettingsSection s, SettingsNavigation&) { return SettingsPane::pinnedBar(s, &services); }}),
        ui::Size{SettingsWindowView::minimumWidth, SettingsWindowView::minimumHeight});
    go(SettingsSection::feedback);
  }
  ~FeedbackWindowProbe() { fs::remove_all(folder); }
  void go(SettingsSection s) {
    h->settle();
    navigation.go(s);
    h->settle();
    h->advance(1);
  }
  void settle() {
    loop.runUntilIdle();
    h->settle();
    h->advance(1);
  }
  std::optional<ui::Rect> frameOf(const ui::test::Query& q) const {
    auto all = h->findAll(q);
    if (all.empty()) return std::nullopt;
    return all.back().frame();
  }
  std::optional<ui::Point> middleOf(const std::string& label) const {
    auto f = frameOf(ui::test::byLabel(label));
    if (!f) return std::nullopt;
    return ui::Point{f->midX(), f->midY()};
  }
};

// The account and feedback service: signs in one e-mail, keeps the reports it received,
// can hold a picture upload until let go and can be down.
struct FeedbackService {
  std::mutex mutex;
  std::condition_variable changed;
  bool holdPictures = false, pictureArrived = false, down = false;
  std::vector<test::LoopbackHttpServer::Request> reports, pictures;

  test::LoopbackHttpServer::Reply answer(const test::LoopbackHttpServer::Request& r) {
    std::unique_lock lock(mutex);
    if (r.method == "POST" && r.path == "/auth/login") return {200, R"({"token":"sess-mail","email":"ann@x.com"})", {}};
    const bool authorised = r.header("authorization") == "Bearer sess-mail";
    if (r.path.starts_with("/feedback/") && !authorised) return {401, "{}", {}};
    if (r.method == "PUT" && r.path.starts_with("/feedback/reports/")) {
      pictures.push_back(r);
      pictureArrived = true;
      changed.notify_all();
      changed.wait_for(lock, 30s, [this] { return !holdPictures; });
      return {200, "{}", {}};
    }
    if (r.method == "POST" && r.path == "/feedback/reports") {
      if (down) return {503, "{}", {}};
      reports.push_back(r);
      return {201, R"({"received":true})", {}};
    }
    if (r.method == "GET" && r.path == "/feedback/reports") {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& sent : reports) {
        const auto body = nlohmann::json::parse(sent.body);
        list.push_back({{"id", body["id"]}, {"kind", body["kind"]}, {"subject", body["subject"]}, {"date", 1772200000000},
                        {"status", "received"}});
      }
      return {200, nlohmann::json{{"reports", list}}.dump(), {}};
    }
    return {404, "{}", {}};
  }
  void release() {
    std::lock_guard lock(mutex);
    holdPictures = false;
    changed.notify_all();
  }
  template <class F>
  auto with(F f) {
    std::lock_guard lock(mutex);
    return f();
  }
};

class FeedbackLaunch : public test::SettingsLaunchSuite {
 protected:
  fs::path feedbackFolder() const { return platform::Paths(home.path).applicationSupport() / "Feedback"; }
  // The window's pixel at a point of its own, as red, green and blue.
  std::array<int, 3> windowPixel(Window w, ui::Point p) const {
    auto f = frameOf(w);
    const unsigned rgb = desk->pixelAt(f[0] + static_cast<int>(p.x), f[1] + static_cast<int>(p.y));
    return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
  }
  bool windowPixelNear(Window w, ui::Point p, int r, int g, int b, int tolerance = 40) const {
    const auto c = windowPixel(w, p);
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
  }
  void shot(const std::string& name) const { desk->screenshot(name, desk->height(), "feedback"); }

  FeedbackService service_;
};

TEST_F(FeedbackLaunch, ASignedInUserSendsAReportWithAPastedPictureAndAHeldOneGoesOnceTheServerIsBack) {
  // Where things sit, from the same window laid out offscreen in each state of the road.
  FeedbackWindowProbe doors(std::nullopt);
  const auto useEmail = doors.middleOf("Use email");
  const auto browserDoor = doors.frameOf(ui::test::byLabel("Continue in browser"));
  ASSERT_TRUE(useEmail && browserDoor) << doors.h->tree();
  doors.go(SettingsSection::account);
  const auto accountUseEmail = doors.middleOf("Use email");
  ASSERT_TRUE(accountUseEmail);
  doors.h->tapAt(*accountUseEmail);
  const auto emailField = doors.middleOf("Email"), passwordField = doors.middleOf("Password");
  ASSERT_TRUE(emailField && passwordField) << "the offscreen form did not open";

  FeedbackWindowProbe form(std::string("ann@x.com"));
  const auto subjectField = form.middleOf("Subject"), detailsField = form.middleOf("Details");
  const auto bugTile = form.frameOf(ui::test::byLabel("Bug"));
  ASSERT_TRUE(subjectField && detailsField && bugTile) << form.h->tree();
  form.model->setSubject("Flicker");
  form.model->setDetails("It flickers.");
  form.http.answer("POST", "/feedback/reports", 201, "{}");
  form.http.hold("POST", "/feedback/reports");
  form.model->send();
  form.settle();
  const auto diagnosticsDone = form.frameOf(ui::test::byId(ui::ViewId("stageDiagnostics")));
  ASSERT_TRUE(diagnosticsDone) << form.h->tree();
  const ui::Point doneMark{diagnosticsDone->minX() + 2, diagnosticsDone->midY()};  // beside the tick
  form.http.release();
  form.settle();
  ASSERT_TRUE(form.model->result.peek()) << "the probe's send did not end";
  const auto writeAnother = form.middleOf("Write another");
  const auto badge = form.frameOf(ui::test::byText("Thanks, the developers have it"));
  ASSERT_TRUE(writeAnother && badge);
  const ui::Point badgeMiddle{badge->minX() + 7, badge->minY() - 4 - 22};  // the badge's left, beside its mark
  form.model->startAnother();
  form.http.answer("POST", "/feedback/reports", 503, "{}");
  form.model->setSubject("Second");
  form.model->setDetails("Again.");
  form.model->send();
  form.settle();
  const auto tryNow = form.middleOf("Try now");
  ASSERT_TRUE(tryNow) << form.h->tree();

  // The add menu and its capture items, then the picture row with a picture, and the same
  // below the restored draft's line.
  // The window's pop-up menu hangs 4 points under its button; its entries are 22 points
  // tall inside a 5-point inset.
  auto entry = [](const ui::Rect& button, int index) {
    return ui::Point{button.minX() + 40, button.maxY() + PopUpMenuPanel::gap + popUpMenuInset + popUpMenuRowHeight * index + 11};
  };
  FeedbackWindowProbe pictures(std::string("ann@x.com"));
  const auto addButton = pictures.frameOf(ui::test::byLabel("Add"));
  ASSERT_TRUE(addButton) << pictures.h->tree();
  const auto add = ui::Point{addButton->midX(), addButton->midY()}, notchItem = entry(*addButton, 0);
  pictures.model->attachData(test::pngOf(320, 200), "Notch 1 Jan at 0.00.png");
  pictures.settle();
  const auto replaceButton = pictures.frameOf(ui::test::byLabel("Replace"));
  ASSERT_TRUE(replaceButton) << pictures.h->tree();
  const auto replace = ui::Point{replaceButton->midX(), replaceButton->midY()}, areaItemOverPicture = entry(*replaceButton, 1);
  const auto pictureName = pictures.frameOf(ui::test::byText("Notch 1 Jan at 0.00.png"));
  ASSERT_TRUE(pictureName) << pictures.h->tree();
  const ui::Point thumb{pictureName->minX() - 12 - 22, replaceButton->midY()};  // the thumbnail's middle, left of the name
  pictures.model->restoredDraftSavedAt.set(pictures.clock.wallNow());
  pictures.settle();
  const auto startOver = pictures.frameOf(ui::test::byText("Start over"));
  ASSERT_TRUE(startOver && pictures.h->exists(ui::test::byTextContaining("Your draft from"))) << pictures.h->tree();

  // The desktop's screenshot tool answers with a picture it wrote.
  const auto areaShot = fs::path(home.path) / "Screenshot from the portal.png";
  {
    const auto png = test::pngOf(400, 300);
    std::ofstream(areaShot, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  test::FileChooserStandIn portal(bus.address(), areaShot);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return portal.named(); }, kChange)) << "the portal stand-in got no name";

  standIn.handleWith([this](const test::LoopbackHttpServer::Request& r) { return service_.answer(r); });
  test::ClipboardOwner picture(server->display, test::ClipboardOwner::Picture{"image/png", test::pngOf(320, 200)});

  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchSignedOut();
  ASSERT_TRUE(readMenu(menu)) << logOf(*halvo);

  // Signed out, "Send Feedback…" opens the window at Feedback, behind the sign-in doors
  // (the leading one a white capsule).
  ASSERT_TRUE(menu.click("Send Feedback\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*halvo);
  const Window w = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return windowPixelNear(w, {browserDoor->minX() + 8, browserDoor->midY()}, 255, 255, 255, 12); }, kChange))
      << "no browser door at feedback";
  shot("launched-signed-out-doors");

  // "Use email" goes to the Account section's e-mail sign-in.
  clickInWindow(w, *useEmail);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !windowPixelNear(w, {browserDoor->minX() + 8, browserDoor->midY()}, 255, 255, 255, 12); }, kChange));
  // The Account section's own doors are drawn over the window's ground.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !windowPixelNear(w, *accountUseEmail, 30, 30, 32, 6); }, kChange));
  shot("launched-account-doors");
  clickInWindow(w, *accountUseEmail);
  clickInWindow(w, *emailField);
  typeText("ann@x.com");
  clickInWindow(w, *passwordField);
  typeText("open-sesame7");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return item("halvoAccountSession").has_value(); }, 20s)) << logOf(*halvo);
  shot("launched-account-signed-in");

  // Back at Feedback, signed in: the form with the Bug tile chosen.
  ASSERT_TRUE(menu.click("Send Feedback\u2026"));
  auto chosenBug = [&] {
    const auto c = windowPixel(w, {bugTile->minX() + 6, bugTile->midY()});
    return c[2] > c[0] + 25;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, frameOf(w)[3] - test::kFeedbackRowFromBottom); }, kChange));
  ASSERT_TRUE(DesktopDriver::waitFor(chosenBug, kChange)) << "the form did not open";
  clickInWindow(w, *subjectField);
  typeText("flicker");
  ASSERT_TRUE(picture.owning());
  shot("launched-compose-typed");
  desk->chord({XK_Control_L, XK_v});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(feedbackFolder() / "draft-picture.png"); }, kChange))
      << "Ctrl+V attached no picture (served " << picture.served() << ")\n" << logOf(*halvo);
  desk->chord({XK_Tab});
  typeText("it flickers on wake");
  shot("launched-compose-with-picture");

  service_.with([&] { return service_.holdPictures = true; });
  desk->chord({XK_Control_L, XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return service_.with([&] { return service_.pictureArrived; }); }, kChange))
      << logOf(*halvo);
  const bool staged = DesktopDriver::waitFor([&] { return windowPixelNear(w, doneMark, 48, 209, 88); }, kChange);
  if (!staged) shot("launched-sending-stages-missing");
  ASSERT_TRUE(staged) << "the stages never showed the diagnostics done at " << doneMark.x << "," << doneMark.y;
  shot("launched-sending-stages");
  service_.release();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPixelNear(w, badgeMiddle, 48, 209, 88); }, kChange))
      << "no received card\n" << logOf(*halvo);
  rest(600ms);  // the past reports' list comes in beside the card
  shot("launched-report-received");

  const auto sent = service_.with([&] { return service_.reports; });
  ASSERT_EQ(sent.size(), 1u);
  const auto body = nlohmann::json::parse(sent[0].body);
  EXPECT_EQ(body.value("subject", ""), "flicker");
  EXPECT_EQ(body.value("details", ""), "it flickers on wake");
  EXPECT_EQ(body.value("email", ""), "ann@x.com");
  EXPECT_TRUE(body["diagnostics"].is_string());
  const auto uploads = service_.with([&] { return service_.pictures; });
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].header("content-type"), "image/png");
  EXPECT_TRUE(uploads[0].body.starts_with("\x89PNG"));
  EXPECT_FALSE(fs::exists(feedbackFolder() / "outbox.json")) << "a received report leaves the outbox";

  // With the server down the next report waits with "Try now", and goes once it is back.
  service_.with([&] { return service_.down = true; });
  clickInWindow(w, *writeAnother);
  // The card goes (its badge with it) and the form is back.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !windowPixelNear(w, badgeMiddle, 48, 209, 88) && chosenBug(); }, kChange));
  clickInWindow(w, *subjectField);
  typeText("second");
  desk->chord({XK_Tab});
  typeText("again");
  desk->chord({XK_Control_L, XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPixelNear(w, badgeMiddle, 255, 159, 10); }, kChange))
      << "no held card\n" << logOf(*halvo);
  EXPECT_TRUE(fs::exists(feedbackFolder() / "outbox.json")) << "a held report stays on this computer";
  shot("launched-report-held");
  service_.with([&] { return service_.down = false; });
  clickInWindow(w, *tryNow);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPixelNear(w, badgeMiddle, 48, 209, 88); }, kChange))
      << "Try now did not send\n" << logOf(*halvo);
  shot("launched-held-report-received");
  EXPECT_EQ(service_.with([&] { return service_.reports.size(); }), 2u);

  // "Capture the notch in 5 seconds": the window steps aside for the countdown, the notch's
  // own frame becomes the picture, and the window comes back.
  clickInWindow(w, *writeAnother);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !windowPixelNear(w, badgeMiddle, 48, 209, 88) && chosenBug(); }, kChange));
  // The menu is a panel of its own: wait for it over the desktop beside the window, then choose.
  auto menuShown = [&](const ui::Rect& button) {
    const auto c = windowPixel(w, {button.minX() + 200, entry(button, 0).y});
    return c[0] < 90 && c[1] < 90 && c[2] < 90;
  };
  clickInWindow(w, add);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return menuShown(*addButton); }, kChange)) << "the add menu did not open";
  shot("launched-add-menu");
  clickInWindow(w, notchItem);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !mapped(w); }, kChange))
      << "the settings window did not step aside\n" << logOf(*halvo);
  shot("launched-notch-countdown");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(w) && fs::exists(feedbackFolder() / "draft-picture.png"); }, kChange))
      << "the notch's picture never came\n" << logOf(*halvo);
  auto draftPicture = [&] {
    std::ifstream in(feedbackFolder() / "draft.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto j = nlohmann::json::parse(text, nullptr, false);
    return j.is_object() && j.contains("picture") && j["picture"].is_object() ? j["picture"].value("name", "") : std::string();
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return draftPicture().starts_with("Notch "); }, kChange)) << draftPicture();
  shot("launched-notch-captured");

  // "Capture an area or a window" goes through the desktop portal's screenshot.
  clickInWindow(w, replace);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return menuShown(*replaceButton); }, kChange)) << "the menu did not open";
  shot("launched-replace-menu");
  clickInWindow(w, areaItemOverPicture);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return draftPicture().starts_with("Screenshot "); }, kChange))
      << "the area capture attached nothing (" << portal.asked() << " asks)\n" << logOf(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPixelNear(w, thumb, 51, 127, 229, 30); }, kChange))
      << "the portal's blue picture is not in the thumbnail";
  ASSERT_FALSE(portal.asks().empty());
  EXPECT_EQ(portal.asks().back().member, "Screenshot");
  shot("launched-area-captured");

  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo settings: opening from the menu bar at feedback"), std::string::npos) << log;
  EXPECT_NE(log.find("is kept on this computer (down, try 1)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Feedback: notch capture in 5 seconds (Settings steps aside)"), std::string::npos) << log;
  EXPECT_EQ(log.find("sess-mail"), std::string::npos) << "the session reached the log";

  // A relaunch keeps the draft with its picture and the texts of the reports sent.
  menu.item.clear();
  auto again = launchSignedOut();
  ASSERT_TRUE(readMenu(menu)) << logOf(*again);
  ASSERT_TRUE(menu.click("Send Feedback\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*again);
  const Window w2 = settingsWindow();
  // The restored draft's line with its "Start over" link stands over the form (where the
  // kind tiles stand without a draft), and the draft keeps the portal's picture.
  auto linkDrawn = [&] {
    int light = 0;
    for (double x = startOver->midX(); x < startOver->maxX(); x += 1)  // "over": an empty tile without a draft
      for (double y = startOver->minY(); y < startOver->maxY(); y += 1)
        if (windowPixelNear(w2, {x, y}, 200, 200, 205, 60)) ++light;
    return light > 8;
  };
  const bool restored = DesktopDriver::waitFor(linkDrawn, kChange);
  if (!restored) shot("launched-relaunch-draft-missing");
  ASSERT_TRUE(restored) << "no restored draft's line\n" << logOf(*again);
  EXPECT_TRUE(draftPicture().starts_with("Screenshot ")) << draftPicture();
  EXPECT_TRUE(fs::exists(feedbackFolder() / "draft-picture.png"));
  shot("launched-relaunch-draft-kept");
  std::ifstream sentFile(feedbackFolder() / "sent.json");
  const std::string sentText((std::istreambuf_iterator<char>(sentFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(sentText.find("it flickers on wake"), std::string::npos) << sentText;
  EXPECT_NE(sentText.find("again"), std::string::npos) << sentText;
  (void)logOf(*again);
}

}  // namespace
}  // namespace halvo
