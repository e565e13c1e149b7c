// The passwords first run's card on screen: every step drawn from a model with scripted
// seams (pictures under passwords-screens/first-run-*), the texts that follow the facts
// and the browsers in each state, the walk without Safari and Apple's AutoFill, the blocks'
// staggered entrance, and the buttons that drive the model from hello to Ready.
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "passwords/tests/PasswordsArtifacts.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo {
namespace {

using namespace ui;
using Step = PasswordsFirstRunModel::Step;

// The harness is declared after the model and the defaults, so it is destroyed before them, and
// the seams hold a pointer to this fixture. Each test gets a new fixture, but inside one test a
// second mount replaces only the model and the harness: defaults, lines and calls carry over.
// Tests that mount in a loop therefore look at the last entry and not at the whole list.
class PasswordsFirstRunCardTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::unique_ptr<test::Harness> h;
  std::vector<std::string> lines, calls;

  // Only the on case gets an account and other devices, and those devices start without an
  // approval date. The three code titles stay the same whatever count is passed, so a test can ask
  // for 0 or 1 codes and still have three titles in the facts.
  static PasswordsFirstRunFacts facts(PasswordsFirstRunSync::Case sync, std::int64_t codes = 3, std::int64_t logins = 0) {
    PasswordsFirstRunFacts f;
    f.counts.codes = codes;
    f.counts.logins = logins;
    f.codeTitles = {"GitHub", "Example", "Figma"};
    f.sync.kind = sync;
    f.sync.thisMac = "Studio";
    if (sync == PasswordsFirstRunSync::Case::on) {
      f.sync.account = "ann@example.test";
      // Five names on purpose: the card lists three and counts the others, so 5 - 3 gives the "And
      // 2 more devices" that the tests look for.
      for (const char* name : {"Ann's iPhone", "iPad", "Office Mac", "Pixel", "Old iPhone"})
        f.sync.others.push_back({name, PasswordsFirstRunDevice::kindOf(name), std::nullopt});
    }
    return f;
  }
  // Read by the seam when the button is tapped, not when the card is mounted. A test may set it at
  // any time before the tap; left alone, it plays the case where System Settings did not open.
  PasswordsAppleAutoFillOpen autoFillOutcome = PasswordsAppleAutoFillOpen::nothing;
  // Builds the recording seams, the model and the harness in that order. With settled false the
  // card is laid out but the clock is not moved on, which leaves the entrance at its start for the
  // test that steps through it.
  void mount(PasswordsFirstRunFacts f, std::function<void(PasswordsFirstRunModel::Seams&)> tweak = {}, bool settled = true) {
    PasswordsFirstRunModel::Seams s;
    // The returned closure keeps its own copy of the word, because the parameter is gone by the
    // time a button calls the seam.
    auto note = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
    s.openAccessibility = note("accessibility");
    s.openChromeStore = note("store");
    s.openAppleAutoFill = [this] {
      calls.push_back("autofill");
      return autoFillOutcome;
    };
    s.turnOnSync = note("sync");
    s.signIn = note("sign in");
    s.openChrome = note("chrome");
    s.openImport = note("import");
    s.close = note("close");
    s.log = [this](const std::string& line) { lines.push_back(line); };
    // Runs after the recording seams are set and before they are moved into the model, so a test
    // can replace a seam or switch a feature off. An empty function counts as false and is
    // skipped.
    if (tweak) tweak(s);
    // The memory is built over the fixture's defaults, so what the run stores can be read back by
    // key afterwards.
    model = std::make_shared<PasswordsFirstRunModel>(PasswordsFirstRunMemory(*defaults), std::move(f), std::move(s));
    // An opaque black backdrop lies under the card, so brightness and colour read from pixels come
    // from the card and not from whatever an empty canvas holds.
    View root = ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(PasswordsFirstRunCard{model})});
    h = std::make_unique<test::Harness>(root, Size{480, 720});
    if (settled)
      settle();
    else
      h->settle();
  }
  // The brightest ink (0-1, the mean of the channels) inside a rectangle of the card.
  double inkIn(Rect r) {
    // Samples every second point, starting one point inside the edges. A 24 by 50 rectangle gives
    // 12 columns and 25 rows, 300 samples; one that is a point or less in either direction gives
    // none and returns 0. A single bright sample is enough to raise the result, so it says that
    // something is drawn, not how much.
    double most = 0;
    for (double y = r.minY() + 1; y < r.maxY(); y += 2)
      for (double x = r.minX() + 1; x < r.maxX(); x += 2) {
        const auto c = h->pixel(x, y);
        most = std::max(most, (c.r + c.g + c.b) / 3);
      }
    return most;
  }
  // Each channel must lie within the tolerance by itself, and alpha is not compared. The default
  // 0.08 is about 20 steps of 255.
  static bool near(const Color& c, const PaletteColor& want, double by = 0.08) {
    return std::abs(c.r - want.r) < by && std::abs(c.g - want.g) < by && std::abs(c.b - want.b) < by;
  }
  // The first pass lets the change take effect, the second of harness time lets the motion it
  // started run, and the last pass settles what that leaves. A test that calls the model directly
  // has to call this itself before it looks at the card; tap does it already.
  void settle() {
    h->settle();
    h->advance(1.0);
    h->settle();
  }
  // Matches a part of a text, while tap wants the whole text. This makes a negative check strong:
  // no "Safari" means that the word is in no text on the card.
  bool shows(const std::string& text) const { return h->exists(test::byTextContaining(text)); }
  void tap(const std::string& text) {
    h->tap(test::byText(text));
    settle();
  }
  // The assertion returns from this helper only; a picture that can't be written fails the test,
  // but the test goes on.
  void shot(const std::string& name) {
    ASSERT_TRUE(h->writePNG(testing::passwordsArtifact("first-run-" + name + ".png")));
  }
};

// One mount is walked through to the end, so calls and lines grow in the order of the taps and
// later checks depend on the earlier ones.
TEST_F(PasswordsFirstRunCardTest, GoesFromHelloToReadyAndFinishes) {
  mount(facts(PasswordsFirstRunSync::Case::off));
  shot("hello");
  EXPECT_TRUE(shows("Your codes are already here."));
  EXPECT_TRUE(shows("3 codes"));
  EXPECT_TRUE(shows("Your passwords"));
  EXPECT_TRUE(shows("1 of 4"));
  EXPECT_TRUE(shows("A strong password when you sign up, saved on this Mac"));
  EXPECT_TRUE(shows("Off now. Turn it on in Settings › Passwords and codes › Security"));
  // Checked before the first tap: showing the card is enough to store the key, with no answer
  // given.
  EXPECT_EQ(defaults->boolForKey(PasswordsFirstRunMemory::shownKey), true) << "drawn: shown";

  tap("Set up Passwords");
  shot("sync-off");
  EXPECT_EQ(model->step.peek(), Step::sync);
  EXPECT_TRUE(shows("Kept on this Mac"));
  EXPECT_TRUE(shows("Nothing leaves this Mac while sync is off."));
  tap("Turn on sync");
  // Comparing the whole list also proves that "Set up Passwords" called no seam on the way here.
  EXPECT_EQ(calls, std::vector<std::string>{"sync"});

  tap("Continue");
  shot("browsers");
  EXPECT_TRUE(shows("Fill in Safari")) << "no store page and Chrome not added: Safari alone";
  EXPECT_FALSE(shows("Chrome"));
  EXPECT_TRUE(shows("Halvo couldn't read Safari's setting."));
  tap("Open Accessibility");
  // A report from Chrome is played by hand. This mount has no store page, so Chrome had no row a
  // moment ago; the waiting state alone brings in the row and changes the title.
  PasswordsBrowsersStatus reading = PasswordsFirstRunModel::neutralBrowsers();
  reading.chrome = {PasswordsBrowsersStatus::Chrome::Case::waiting, "120"};
  model->updateBrowsers(reading);
  settle();
  shot("browsers-chrome-waiting");
  EXPECT_TRUE(shows("Fill in Safari and Chrome"));
  EXPECT_TRUE(shows("Waiting for you to click Add to Chrome in the tab that opened"));
  tap("Open again");
  // "Open again" goes back to the store page, so the third call is "store" and not "chrome".
  EXPECT_EQ(calls, (std::vector<std::string>{"sync", "accessibility", "store"}));

  tap("Continue");
  shot("apple-autofill");
  EXPECT_TRUE(shows("Turn off Apple's AutoFill"));
  // The outcome was left at nothing, so this tap leads to the text for settings that did not open,
  // and the button turns into "Try again".
  tap("Open AutoFill settings");
  shot("apple-autofill-refused");
  EXPECT_TRUE(shows("Halvo couldn't open System Settings. Open it from the Apple menu"));
  EXPECT_TRUE(shows("Try again"));
  // Going back and forward again shows that a failed attempt at opening the settings doesn't hold
  // the walk up; skipping then leads to Ready.
  tap("Back");
  EXPECT_EQ(model->step.peek(), Step::browsers);
  tap("Continue");
  tap("Skip for now");
  shot("ready");
  EXPECT_EQ(model->step.peek(), Step::done);
  EXPECT_FALSE(shows("of 4")) << "Ready shows no counter";
  EXPECT_TRUE(shows("Bring your passwords in"));
  tap("Done");
  // Done has three effects, checked in turn: the run is marked as ended, the close seam is the
  // last call, and the answer is stored.
  EXPECT_TRUE(model->ended.peek());
  EXPECT_EQ(calls.back(), "close");
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "done");
  // The first line takes its numbers from the facts at mount, the last one sums up the choices at
  // the end. Lines logged in between are not looked at here.
  EXPECT_EQ(lines.front(), "Halvo Passwords: first run shown (3 codes in the vault, 0 logins)");
  EXPECT_EQ(lines.back(), "Halvo Passwords: set up (offer on, fill on, save on, breach check off)");
}

TEST_F(PasswordsFirstRunCardTest, SyncOnListsTheDevicesAndSpeaksOfSyncing) {
  // One code asks for the singular headline, and 1234 logins for the thousands separator.
  mount(facts(PasswordsFirstRunSync::Case::on, 1, 1234));
  EXPECT_TRUE(shows("Your code is already here."));
  EXPECT_TRUE(shows("1,234 logins"));
  EXPECT_TRUE(shows("saved and synced"));
  // Jumps to the step without the buttons, so nothing settles the card until the test does.
  model->go(Step::sync);
  settle();
  shot("sync-on");
  EXPECT_TRUE(shows("Nothing new to write down"));
  EXPECT_TRUE(shows("ann@example.test"));
  EXPECT_TRUE(shows("Office Mac"));
  // The Pixel is fourth of the five devices, the first one to fall under the count.
  EXPECT_FALSE(shows("Pixel")) << "three devices, then a count";
  EXPECT_TRUE(shows("And 2 more devices"));
  model->go(Step::done);
  settle();
  EXPECT_TRUE(shows("Bring more passwords in"));
  EXPECT_TRUE(shows("Halvo offers a strong password, then saves and syncs it."));
  tap("Import…");
  // Import ends the run as Done does, but the list holds "import" alone: the close seam is not
  // called on this path.
  EXPECT_EQ(calls, std::vector<std::string>{"import"});
  EXPECT_TRUE(model->ended.peek());
}

// An element that combines its children, read as its visible texts joined.
test::Query combinedElement(std::string label) {
  // The label is captured by value because the query is used after this function has returned. A
  // node without accessibility data gives null and simply doesn't match. The const_cast is there
  // because NodeRef takes a mutable node; only the label is read through it. The label must match
  // in full, with the texts joined by a comma and a space, as in "Studio, This Mac".
  return {[label](const detail::Node& n) {
            auto* a = detail::implAs<detail::A11yImpl>(n.view.get());
            return a && a->kind == detail::A11yImpl::Kind::element && a->children == AccessibilityChildren::combine &&
                   NodeRef(const_cast<detail::Node*>(&n)).label() == label;
          },
          "combined element \"" + label + "\""};
}

// The mark, each explanation row, each sync row and each badge are read as one element.
TEST_F(PasswordsFirstRunCardTest, RowsAndMarksReadAsOneElementEach) {
  mount(facts(PasswordsFirstRunSync::Case::off));
  for (const char* label : {"Halvo", "Offers your logins in the notch, When a page asks you to sign in, last used first",
                            "Saves new ones as you make them, A strong password when you sign up, saved on this Mac"})
    EXPECT_TRUE(h->exists(combinedElement(label))) << label;
  model->go(Step::sync);
  settle();
  EXPECT_TRUE(h->exists(combinedElement("Studio, This Mac")));
  model->go(Step::browsers);
  settle();
  PasswordsBrowsersStatus on = PasswordsFirstRunModel::neutralBrowsers();
  on.chrome = {PasswordsBrowsersStatus::Chrome::Case::on, "120"};
  model->updateBrowsers(on);
  settle();
  // The whole label has to be "On", so the row's longer detail, which begins with the same word,
  // can't satisfy this.
  EXPECT_TRUE(h->exists(combinedElement("On")));
  model->go(Step::done);
  settle();
  EXPECT_TRUE(h->exists(combinedElement("You make a new account, Halvo offers a strong password, then saves it on this Mac.")));
}

TEST_F(PasswordsFirstRunCardTest, NotNowPutsTheRunOffOnce) {
  // No codes at all, so the headline invites instead of saying that codes are already here.
  mount(facts(PasswordsFirstRunSync::Case::signedOut, 0));
  EXPECT_TRUE(shows("Bring your passwords to Halvo."));
  tap("Not now");
  EXPECT_EQ(calls, std::vector<std::string>{"close"});
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "not now");
  // The close seam only records the call, so the card is still mounted and its button can be
  // tapped a second time. The list must not grow.
  h->tap(test::byText("Not now"));
  EXPECT_EQ(calls, std::vector<std::string>{"close"}) << "an ended run does nothing";
}

TEST_F(PasswordsFirstRunCardTest, TheSyncCardInEachCase) {
  using C = PasswordsFirstRunSync::Case;
  // One row of the table for each sync state. The rows must appear in the order given, and the
  // check count is separate because not every row ends in one: with sync off, two rows are listed
  // but only one check is expected.
  struct Case {
    C kind;
    const char* shot;
    const char* title;
    std::vector<std::string> rows;  // titles, top to bottom
    const char* control;            // a row's button, or none
    int checks;                     // rows ending in the green check
  };
  const std::vector<Case> cases{
      {C::on, "sync-on", "Nothing new to write down",
       {"ann@example.test", "Your recovery key", "Studio", "Ann's iPhone", "iPad", "Office Mac", "And 2 more devices"}, nullptr, 7},
      {C::off, "sync-off", "Kept on this Mac", {"Studio", "Sync is off"}, "Turn on sync", 1},
      {C::signedOut, "sync-signed-out", "Sign in to sync them", {"Your Halvo account", "Studio"}, "Sign in", 1},
      {C::settingUp, "sync-setting-up", "Nothing new to write down", {"Studio"}, nullptr, 1},
  };
  for (const auto& c : cases) {
    auto f = facts(c.kind);
    // Only the second device, the iPad, gets a date, so the "Approved " text looked for below can
    // come from no other device.
    if (c.kind == C::on) f.sync.others[1].approvedOn = std::chrono::system_clock::now();
    mount(f);
    model->go(Step::sync);
    settle();
    shot(c.shot);
    EXPECT_TRUE(shows(c.title)) << c.shot;
    EXPECT_TRUE(shows("2 of 4")) << c.shot;
    // Starts above the card so that the first row passes wherever it is. After that each title
    // must begin strictly lower than the one before it.
    double last = -1;
    for (const auto& row : c.rows) {
      auto node = h->find(test::byText(row));
      // Stops the test here, since the frame of a row that wasn't found can't be compared.
      ASSERT_TRUE(node) << c.shot << ": " << row;
      EXPECT_GT(node.frame().minY(), last) << c.shot << ": " << row << " in its place";
      last = node.frame().minY();
    }
    EXPECT_FALSE(shows("Pixel")) << c.shot;
    if (c.control) {
      tap(c.control);
      EXPECT_EQ(calls.back(), c.kind == C::off ? "sync" : "sign in") << c.shot;
    }
    // The checks' green, counted down the column where every row ends.
    int checks = 0;
    bool inCheck = false;
    for (double y = 0; y < 720; y += 1) {
      bool green = false;
      // Any one of the 17 columns from 428 to 444 makes the line green, which lets a thin slanted
      // stroke count without a break.
      for (double x = 428; x <= 444 && !green; x += 1) {
        const auto p = h->pixel(x, y);
        // Green has to lead red and blue, so white and grey text in the column never counts. A
        // green of 126, 226, 154 at half strength over black is about 0.25, 0.44, 0.30 and still
        // passes: it leads red by 0.19 and blue by 0.14.
        green = p.g > 0.3 && p.g > p.r + 0.15 && p.g > p.b + 0.1;  // the check's green, however thin
      }
      if (green && !inCheck) ++checks;
      inCheck = green;
    }
    EXPECT_EQ(checks, c.checks) << c.shot;
    if (c.kind == C::on) {
      EXPECT_TRUE(shows("Approved ")) << "a dated device says when it was approved";
    }
  }
}

TEST_F(PasswordsFirstRunCardTest, TheBrowsersCardInEachChromeStateWithTypingAllowedAndNot) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  // What the Chrome row must show in each state. A null badge or control is tested for before use,
  // because it can't be turned into a text query.
  struct Chrome {
    C kind;
    const char* name;
    const char* detail;
    const char* badge;  // none: no badge
    const char* act;    // none: no control
  };
  const std::vector<Chrome> chromes{
      {C::on, "on", "On for every website · Chrome 131", "On", nullptr},
      {C::waiting, "waiting", "Waiting for you to click Add to Chrome in the tab that opened", "Waiting", "Open again"},
      {C::notAdded, "not-added", "Add Halvo from the Chrome Web Store, once", nullptr, "Add to Chrome"},
      {C::notInstalled, "not-installed", "Not on this Mac. The notch still types logins in.", "Not installed", nullptr},
      {C::unknown, "unknown", "Halvo hasn't heard from Chrome since Halvo opened. Open Chrome to check.", nullptr, "Open Chrome"},
  };
  // The palette works in 0 to 1, so this is about 0.49, 0.89, 0.60. The divisors are written as
  // doubles to keep the division from rounding down to 0.
  const PaletteColor good{126 / 255.0, 226 / 255.0, 154 / 255.0, 1};
  // Five Chrome states, each with typing allowed and not, make ten mounts. The two rows are
  // checked together so that neither state leaks into the other's row.
  for (const bool typing : {true, false})
    for (const auto& c : chromes) {
      const std::string name = std::string("browsers-chrome-") + c.name + (typing ? "-typing" : "-no-typing");
      auto f = facts(PasswordsFirstRunSync::Case::off);
      f.typingAllowed = typing;
      // A store page: every Chrome state has its row.
      mount(f, [](PasswordsFirstRunModel::Seams& s) { s.chromeStoreLive = true; });
      auto reading = PasswordsFirstRunModel::neutralBrowsers();
      // Every state is given the same version, but only the on state's expected detail names it.
      reading.chrome = {c.kind, "131"};
      model->updateBrowsers(reading);
      model->go(Step::browsers);
      settle();
      shot(name);
      EXPECT_TRUE(shows("Fill in Safari and Chrome")) << name;
      EXPECT_TRUE(shows(c.detail)) << name;
      if (c.badge) {
        auto label = h->find(test::byText(c.badge));
        ASSERT_TRUE(label) << name;
        if (c.kind == C::on) {
          const auto r = label.frame();
          // The dot has no text to find it by, so it is sampled 12.5 points left of the badge's
          // label at mid height. A change to the dot's size or its gap to the label means changing
          // this offset, and the one for Ready below.
          EXPECT_TRUE(near(h->pixel(r.minX() - 12.5, r.midY()), good)) << name << ": the green dot";
        }
      }
      if (c.act) {
        EXPECT_TRUE(shows(c.act)) << name;
      }
      // The other browsers' row: Ready with typing, else the way to allow it.
      EXPECT_EQ(shows("Open Accessibility"), !typing) << name;
      auto ready = h->find(test::byText("Ready"));
      // The whole text must be "Ready". With typing not allowed the badge has to be gone, not just
      // joined by the button.
      EXPECT_EQ(static_cast<bool>(ready), typing) << name;
      if (ready) {
        const auto r = ready.frame();
        EXPECT_TRUE(near(h->pixel(r.minX() - 12.5, r.midY()), good)) << name << ": Ready's green dot";
      }
    }
}

TEST_F(PasswordsFirstRunCardTest, TheAppleAutoFillCardFollowsHowFarSettingsOpened) {
  using O = PasswordsAppleAutoFillOpen;
  // Ties each outcome to the text, the button and the log line it must produce. The first two
  // outcomes share a button and differ in the detail and the log.
  struct Case {
    O outcome;
    const char* shot;
    const char* detail;
    const char* act;
    std::string line;
  };
  const std::vector<Case> cases{
      {O::pane, "apple-autofill-pane", "In System Settings, untick Passwords where it lists the apps that fill.", "Open again",
       "Halvo Passwords: opened System Settings › General › AutoFill & Passwords (to turn off Apple's AutoFill)"},
      {O::settingsOnly, "apple-autofill-settings-only", "System Settings opened, but not at AutoFill.", "Open again",
       "Halvo Passwords: opened System Settings, not AutoFill & Passwords (the pane's link was refused; the card says where "
       "to go)"},
      {O::nothing, "apple-autofill-nothing", "Halvo couldn't open System Settings. Open it from the Apple menu", "Try again",
       "Halvo Passwords: System Settings did not open (both links refused; the card says to open it from the Apple menu)"},
  };
  for (const auto& c : cases) {
    // Set before the tap, which is when the seam reads it.
    autoFillOutcome = c.outcome;
    mount(facts(PasswordsFirstRunSync::Case::off));
    model->go(Step::browsers);
    model->go(Step::appleAutoFill);
    settle();
    // The AutoFill step is the last one counted; Ready comes after it and has no number.
    EXPECT_TRUE(shows("4 of 4")) << c.shot;
    tap("Open AutoFill settings");
    shot(c.shot);
    EXPECT_TRUE(shows(c.detail)) << c.shot;
    EXPECT_TRUE(shows(c.act)) << c.shot;
    // The button's first label must be replaced by the new one, not shown beside it.
    EXPECT_FALSE(shows("Open AutoFill settings")) << c.shot;
    EXPECT_EQ(lines.back(), c.line) << c.shot;
    // The row's key square keeps its strong fill whatever the outcome.
    const auto title = h->get(test::byText("AutoFill & Passwords")).frame();
    // The rectangle is placed from the row's title: it starts 36 points to its left and is 24
    // wide, so it ends 12 points short of the text and the title's own ink can't pass for the
    // square's.
    EXPECT_GT(inkIn(Rect{title.minX() - 36, title.minY() - 10, 24, 50}), 0.15) << c.shot;
  }
}

TEST_F(PasswordsFirstRunCardTest, WithoutSafariAndAppleAutoFillTheWalkCountsThreeSteps) {
  // Switching both features off has to change three things together: the total falls from 4 to 3,
  // the browsers card speaks of Chrome alone, and Continue on it leads straight to Ready.
  mount(facts(PasswordsFirstRunSync::Case::off), [](PasswordsFirstRunModel::Seams& s) {
    s.safariLive = false;
    s.appleAutoFillLive = false;
  });
  EXPECT_TRUE(shows("1 of 3"));
  tap("Set up Passwords");
  shot("live-sync-2-of-3");
  EXPECT_TRUE(shows("2 of 3"));
  tap("Continue");
  shot("live-browsers-3-of-3");
  EXPECT_TRUE(shows("3 of 3"));
  EXPECT_TRUE(shows("Fill in Chrome"));
  EXPECT_FALSE(shows("Safari"));
  // No browser report was given in this test, so either state of the row is accepted.
  EXPECT_TRUE(shows("Not installed") || shows("Add to Chrome")) << "the Chrome row stands alone";
  tap("Continue");
  EXPECT_EQ(model->step.peek(), Step::done) << "no AutoFill step";
  EXPECT_TRUE(shows("Ready"));
}

TEST_F(PasswordsFirstRunCardTest, BlocksEnterOneAfterAnotherEvery26Milliseconds) {
  // Not settled, so the entrance is still at its beginning and the steps below set the time
  // themselves.
  mount(facts(PasswordsFirstRunSync::Case::off), {}, false);
  // The hello card's blocks in their order: header, headline, lede, two boxes, foot.
  const std::vector<test::Query> blocks{test::byText("Halvo"), test::byText("Your codes are already here."),
                                        test::byTextContaining("Bring your passwords in, and the notch"),
                                        test::byText("3 codes"), test::byText("What Halvo does with them"),
                                        test::byText("Set up Passwords")};
  std::vector<Rect> frames;
  // Taken before the clock moves and used again for the pixel checks after the loop.
  for (const auto& b : blocks) frames.push_back(h->get(b).frame());
  double at = 0;
  for (std::size_t frame = 0; frame < blocks.size(); ++frame) {
    // Halfway into this block's own delay step.
    const double to = 0.026 * double(frame) + 0.013;
    // The clock takes a difference, not a time: from 0.039 to 0.065 it moves by 0.026.
    h->advance(to - at);
    at = to;
    ASSERT_TRUE(h->writePNG(testing::passwordsArtifact("first-run-entrance-" + std::to_string(frame) + ".png")));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // Every block is checked at every frame, so one that starts too early fails as surely as one
      // that starts late. The threshold is tiny because the newest block has had only 0.013 s to
      // fade in.
      const double opacity = h->get(blocks[b]).opacity();
      if (b <= frame) {
        EXPECT_GT(opacity, 0.0005) << "block " << b << " has begun by frame " << frame;
      } else {
        EXPECT_LT(opacity, 0.0005) << "block " << b << " waits at frame " << frame;
      }
    }
  }
  // Pixels: the headline is drawn long before the foot is fully in.
  EXPECT_GT(inkIn(frames[1]), 0.02);
  // The loop ended at 0.143 s, with the foot barely begun; another second brings it in fully
  // before its brightness is read.
  h->advance(1.0);
  EXPECT_GT(inkIn(frames[5]), 0.6) << "the foot's button, settled";
}

TEST_F(PasswordsFirstRunCardTest, NamesFromOtherMacsAreCutInTheirRows) {
  auto f = facts(PasswordsFirstRunSync::Case::on);
  std::string longName;
  // Twelve repeats make the name far too wide for a row, and the curly quote, emoji, umlaut and
  // guillemets take several bytes each, so the cut is tried on more than plain letters.
  for (int i = 0; i < 12; ++i) longName += "Ann’s 🍎 iPhone «Büro» ";
  // The first device, because only the first three get a row of their own.
  f.sync.others[0].name = longName;
  f.sync.account = "a.very.long.address.from.another.mac." + longName + "@example.test";
  mount(f);
  model->go(Step::sync);
  settle();
  shot("sync-long-names");
  for (const auto& text : {longName, *f.sync.account}) {
    // The query finds the row by its full text even though the drawn text is cut.
    auto row = h->get(test::byText(text));
    EXPECT_TRUE(row.isTruncated()) << text;
    // 444 leaves 36 points to the right edge of the 480 wide card, and is also where the columns
    // scanned for the green checks end.
    EXPECT_LE(row.frame().maxX(), 444) << "inside the card";
  }
}

// The gaps of the header and of the foot give way to nothing before their texts do: a
// long progress text starts right after the mark, and a foot's flexible left side takes
// all the width the buttons leave beyond the row's spacing.
TEST(PasswordsHelloGaps, TheHeaderAndFootGapsShrinkToNothing) {
  std::string progress;
  // 200 characters, far more than fits beside the mark in 480 points, so the header has to give up
  // its gap and then cut the text.
  for (int i = 0; i < 40; ++i) progress += "step ";
  View hello(PasswordsHello{progress, {}});
  test::Harness card(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), hello}), Size{480, 120});
  card.settle();
  const auto shownProgress = card.get(test::byText(progress));
  EXPECT_TRUE(shownProgress.isTruncated());
  EXPECT_NEAR(shownProgress.frame().minX(), card.get(test::byText("Halvo")).frame().maxX(), 0.5) << "a gap held the progress off";

  const double width = 300, acts = 50;
  // Takes any width it is offered at a fixed height of 10. It has no text, so the label is what
  // the query finds it by.
  View left = View(Color{1, 1, 1, 1}).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(10).maxHeight(10)).accessibilityLabel("left");
  View foot(PasswordsHelloFoot{left, {View(Color{1, 1, 1, 1}).frame(acts, 20)}});
  test::Harness row(View(foot).frame(width, 40, Alignment::topLeading()), Size{width, 40});
  row.settle();
  // 300 - 50 - 2 × 10 = 230. A gap that kept some width of its own would leave the left side
  // narrower than that.
  EXPECT_NEAR(row.get(test::byLabel("left")).frame().width(), width - acts - 2 * 10, 0.5);
}

// Checks the choice of badge and button on the row data itself, with no card mounted, so a failure
// here points to the mapping and not to the drawing.
TEST(PasswordsBrowserRows, ChromeRowsByState) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  using A = PasswordsBrowserRow::Act;
  using S = PasswordsBrowserRow::Status;
  struct Case {
    C kind;
    std::optional<S> status;
    std::optional<A> act;
  };
  // Only waiting has both a badge and a button. On and not installed have just the badge, not
  // added and unknown just the button.
  for (const auto& c : {Case{C::on, S::on, std::nullopt}, Case{C::waiting, S::waiting, A::openChromeAgain},
                        Case{C::notAdded, std::nullopt, A::addToChrome}, Case{C::notInstalled, S::notInstalled, std::nullopt},
                        Case{C::unknown, std::nullopt, A::openChrome}}) {
    const auto row = PasswordsBrowserRow::chrome({c.kind, "120"});
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.act, c.act);
  }
  EXPECT_EQ(PasswordsBrowserRow::safari({PasswordsBrowsersStatus::Safari::Case::on, ""}).detail,
            "On for every website · Safari ");
}

}  // namespace
}  // namespace halvo
