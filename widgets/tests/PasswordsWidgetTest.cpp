// The passwords widget over its model and the in-memory vault, on the manual clock: the
// reading face, the empty face's doors, a row's click copying with its green words, the
// Touch ID button and masked codes while locked, Fill in for the page in front and the
// banner of a failed fill with its copy pill; each size rendered into
// $HALVO_ARTIFACT_DIR/passwords-screens/.
#include <gtest/gtest.h>

#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "ui/Harness.hpp"
#include "widgets/codes/CodesWidget.hpp"
#include "widgets/passwords/PasswordsWidget.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::PasswordsModelFixture;
using Widget = PasswordsWidgetModel;

class PasswordsWidgetView : public PasswordsModelFixture {
 protected:
  std::shared_ptr<Widget> widget;
  std::unique_ptr<test::Harness> h;
  std::vector<PasswordsWidgetDoor> opened;
  std::optional<PasswordsFrontPage> page;
  bool fills = true;
  int unlockAsks = 0;

  static platform::Task<bool> fillIn(PasswordsWidgetView* t) { co_return t->fills; }
  static platform::Task<bool> unlockIn(PasswordsWidgetView* t) {
    ++t->unlockAsks;
    co_return false;
  }

  void mount(WidgetSize size, bool withModel = true) {
    make();
    auto seams = Widget::Seams::defaults(pasteboard, loop);
    seams.open = [this](PasswordsWidgetDoor d) { opened.push_back(d); };
    if (page) seams.frontPage = [p = *page]() -> platform::Task<std::optional<PasswordsFrontPage>> { co_return p; };
    seams.fill = [this](PasswordsCredential, PasswordsFrontPage) { return fillIn(this); };
    seams.unlock = [this](PasswordsUnlockReason) { return unlockIn(this); };
    seams.code = [](const std::string& id, PasswordsDate) -> std::optional<std::string> {
      return id == "d" ? std::optional<std::string>("123456") : std::nullopt;
    };
    seams.now = [this] { return clock.wallNow(); };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    widget = withModel ? std::make_shared<Widget>(vault, seams) : nullptr;
    const auto frame = CodesWidget::frameSize(size);
    View card = View(PasswordsWidget{size, widget, false})
                    .frame(frame.width, frame.height, Alignment::topLeading())
                    .background(Shape::roundedRect(22).fill(Color{0.09, 0.09, 0.1, 1}));
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), card}), frame);
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  }
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
  void picture(const std::string& name) { ASSERT_TRUE(h->writePNG(testing::passwordsArtifact(name))); }
};

TEST_F(PasswordsWidgetView, ReadingUntilTheModelExistsAndHasRead) {
  mount(WidgetSize::medium, false);
  EXPECT_TRUE(shows("Reading your passwords from the keychain")) << h->tree();
  picture("widget-reading.png");
}

TEST_F(PasswordsWidgetView, AnEmptyVaultOffersImportAndAdd) {
  mount(WidgetSize::medium);
  EXPECT_TRUE(shows("No passwords yet. Bring them in from another app, or add one.")) << h->tree();
  picture("widget-empty.png");
  h->tap(test::byText("Import"));
  h->tap(test::byText("Add one"));
  EXPECT_EQ(opened, (std::vector<PasswordsWidgetDoor>{PasswordsWidgetDoor::importPick, PasswordsWidgetDoor::add}));
  mount(WidgetSize::small);
  EXPECT_TRUE(shows("No passwords yet"));
  EXPECT_FALSE(shows("Add one"));
}

TEST_F(PasswordsWidgetView, ARowCopiesItsPasswordAndSaysSo) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  add(login("e", "Example", "bob", "https://example.com"));
  add(login("f", "Forum", "cy", "https://forum.example"));
  unlocked();
  mount(WidgetSize::medium);
  EXPECT_TRUE(shows("Digital")) << h->tree();
  EXPECT_TRUE(h->exists(test::byTextContaining("123")));  // the live code, thin-spaced
  EXPECT_TRUE(shows("+2 more"));  // the third row would run past the card
  h->tap(test::byLabel("Copy the password for Digital"));
  settle();
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies[0].secret, "secret-d");
  EXPECT_TRUE(shows("Copied, clears in 1 min")) << h->tree();
  picture("widget-medium-copied.png");
  advance(1.8);
  settle();
  EXPECT_FALSE(shows("Copied, clears in 1 min"));
  h->tap(test::byLabel("Copy the Digital code"));
  settle();
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
  mount(WidgetSize::large);
  EXPECT_TRUE(shows("Nothing to fix in 3 logins")) << h->tree();
  picture("widget-large.png");
  mount(WidgetSize::wide);
  EXPECT_TRUE(shows("Codes"));
  picture("widget-wide.png");
}

TEST_F(PasswordsWidgetView, LockedCodesHideAndTouchIDAsksOnce) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  mount(WidgetSize::medium);  // locked
  EXPECT_TRUE(h->exists(test::byTextContaining("\u2022\u2022\u2022"))) << h->tree();
  EXPECT_FALSE(h->exists(test::byTextContaining("123")));
  picture("widget-medium-locked.png");
  h->tap(test::byLabel("Unlock with Touch ID"));
  settle();
  EXPECT_EQ(unlockAsks, 1);
  EXPECT_EQ(lines.back(), "Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)");
}

TEST_F(PasswordsWidgetView, ThePageInFrontFillsAndAFailedFillOffersTheCopy) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  add(login("d2", "Digital", "bea", "https://digital.example"));
  unlocked();
  page = PasswordsFrontPage{"https://www.digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  mount(WidgetSize::medium);
  EXPECT_TRUE(shows("digital.example in Chrome")) << h->tree();
  h->tap(test::byLabel("Fill in ann"));
  settle();
  EXPECT_TRUE(shows("Filled in")) << h->tree();
  picture("widget-medium-filled.png");
  fills = false;
  h->tap(test::byLabel("Fill in bea"));
  settle();
  EXPECT_TRUE(shows("Halvo couldn't find the password field on this page. Copy the password instead.")) << h->tree();
  picture("widget-medium-fill-failed.png");
  h->tap(test::byText("Copy password"));
  settle();
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, "secret-d2");
  h->advance(0.5);  // the banner fades out
  EXPECT_FALSE(shows("Copy password")) << "a copy that worked clears the banner";
  mount(WidgetSize::small);
  EXPECT_TRUE(shows("Fill in"));
  picture("widget-small-page.png");
}

TEST_F(PasswordsWidgetView, TheSmallLoginAndTheCodeCardCopyAndSaySo) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  add(login("d2", "Digital", "bea", "https://digital.example"));
  page = PasswordsFrontPage{"https://digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  mount(WidgetSize::large);  // locked: the card asks for Touch ID
  EXPECT_TRUE(shows("Show with Touch ID")) << h->tree();
  h->tap(test::byLabel("Show the code with Touch ID"));
  settle();
  EXPECT_EQ(unlockAsks, 1);
  EXPECT_TRUE(pasteboard->copies.empty());

  unlocked();
  mount(WidgetSize::large);
  EXPECT_TRUE(shows("Code for ann")) << h->tree();
  h->tap(test::byLabel("Copy the code"));
  settle();
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies[0].secret, "123456");
  EXPECT_TRUE(shows("Copied, clears in 1 min")) << h->tree();
  picture("widget-large-code-card-copied.png");

  mount(WidgetSize::small);
  EXPECT_TRUE(shows("Digital"));
  EXPECT_TRUE(shows("ann"));
  h->tap(test::byLabel("Copy the password for ann"));
  settle();
  EXPECT_EQ(pasteboard->copies.back().secret, "secret-d");
  EXPECT_TRUE(shows("Copied")) << h->tree();
  picture("widget-small-login-copied.png");
  advance(1.8);
  settle();
  EXPECT_FALSE(shows("Copied"));
}

TEST_F(PasswordsWidgetView, TheWatchFacesCountWhatNeedsFixing) {
  make();
  auto seams = Widget::Seams::defaults(pasteboard, loop);
  seams.open = [this](PasswordsWidgetDoor d) { opened.push_back(d); };
  widget = std::make_shared<Widget>(vault, seams);
  struct Case {
    PasswordsWatchSummary watch;
    std::vector<std::string> shown, hidden;
    std::string picture;
  };
  const std::vector<Case> cases{
      {{0, 0, 0, 0}, {"Nothing to fix"}, {"to fix"}, "widget-small-watch-nothing.png"},
      {{2, 0, 0, 0}, {"2", "to fix", "2 breached"}, {"0 reused, 0 weak, 0 old"}, "widget-small-watch-breached.png"},
      {{0, 1, 3, 0}, {"4", "1 reused, 3 weak, 0 old"}, {"0 breached"}, ""},
      {{1, 2, 0, 5}, {"8", "1 breached", "and 7 more"}, {}, "widget-small-watch-mixed.png"},
      {{1234, 0, 0, 0}, {"1,234", "1234 breached"}, {}, ""},
  };
  const auto frame = CodesWidget::frameSize(WidgetSize::small);
  for (const auto& c : cases) {
    View card = View(PasswordsWidgetSmallWatch{c.watch, widget})
                    .frame(frame.width, frame.height, Alignment::topLeading())
                    .background(Shape::roundedRect(22).fill(Color{0.09, 0.09, 0.1, 1}));
    h = std::make_unique<test::Harness>(card, frame);
    settle();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << t << "\n" << h->tree();
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << t;
    if (!c.picture.empty()) picture(c.picture);
    const auto before = opened.size();
    h->tapAt({frame.width / 2, frame.height / 2});
    EXPECT_EQ(opened.size(), before + (c.watch.breached + c.watch.reused + c.watch.weak + c.watch.old > 0 ? 1 : 0))
        << "only a face with something to fix opens Watch";
  }
  // The strip: the total over the breached count and the rest on one line.
  int clicks = 0;
  h = std::make_unique<test::Harness>(
      View(PasswordsWatchStrip{{1, 2, 0, 5}, [&] { ++clicks; }}).frame(300, 40).background(Shape::rect().fill(Color{0.09, 0.09, 0.1, 1})),
      Size{300, 40});
  settle();
  EXPECT_TRUE(shows("8 to fix"));
  EXPECT_TRUE(h->exists(test::byTextContaining("1 breached")));
  EXPECT_TRUE(h->exists(test::byLabel("8 to fix: open Watch")));
  picture("widget-watch-strip.png");
  h->tapAt({150, 20});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(opened, std::vector<PasswordsWidgetDoor>(4, PasswordsWidgetDoor::watch));
}

TEST(PasswordsWidgetTexts, TimesCountsAndTheWatch) {
  const auto utc = PasswordsCalendar::utc();
  using namespace std::chrono;
  const auto day = sys_days{year{2026} / March / 10};
  const PasswordsDate now = day + hours(0) + minutes(1);
  const std::pair<PasswordsDate, std::string> used[] = {
      {day + hours(9) + minutes(5), "Used today at 9:05"},  // later on the same day still says today
      {day - minutes(1), "Used yesterday"},
      {sys_days{year{2026} / March / 3} + hours(12), "Used 3 Mar"},
      {sys_days{year{2025} / March / 10} + hours(12), "Used 10 Mar 2025"},
  };
  for (const auto& [at, text] : used) EXPECT_EQ(PasswordsWidgetTexts::used(at, now, utc), text);
  EXPECT_EQ(PasswordsWidgetTexts::hourMinute(day, utc), "0:00");
  EXPECT_EQ(PasswordsWidgetTexts::unlocked(std::nullopt, utc), "Unlocked with Touch ID");
  EXPECT_EQ(PasswordsWidgetTexts::unlocked(day + hours(14) + minutes(30), utc), "Unlocked with Touch ID at 14:30");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(1), "Nothing to fix in 1 login");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(0), "Nothing to fix in 0 logins");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(1204), "Nothing to fix in 1,204 logins");
  EXPECT_EQ(PasswordsWidgetTexts::groupedCount(-1000), "-1,000");
  const auto [breached, rest] = PasswordsWidgetTexts::watchSummary({2, 1500, 1, 0});
  EXPECT_EQ(breached, "2 breached");
  EXPECT_EQ(rest, "1500 reused, 1 weak, 0 old");
  EXPECT_EQ(passwordsWidgetPageNote({"about:blank", PasswordsBrowser::safari, "Safari", "17"}), " in Safari");
}

}  // namespace
}  // namespace halvo
