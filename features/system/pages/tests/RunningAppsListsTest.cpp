// The running-apps lists over a model on fake operations: the status lines and memory
// texts, the System list's hold on the open notch (never taking or dropping another
// screen's pin), its order held while the pointer is over it, the headings' counts, and
// both lists drawn into $HALVO_ARTIFACT_DIR/system/.
#include <gtest/gtest.h>

#include "features/system/pages/RunningAppsLists.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchGeometry.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ListedApp = controls::RunningAppEntry;
using controls::RunningAppsModel;
using Phase = controls::RunningAppPhase;

std::string runningAppsListsArtifact(const std::string& name) { return kittest::artifact(name, "system"); }

// Counted in powers of two, so 1800 * MB is 1800 / 1024 = 1.76 and reads "1.8 GB".
constexpr std::uint64_t MB = 1024 * 1024;

// Every row carries its controls (shown only on hover): taps the one shown in `row`'s row.
void tapIn(test::Harness& h, const test::Query& control, const std::string& row) {
  h.advance(0.5);  // the controls fade in
  // The row is found by any text in it, and its middle height is what the controls are measured
  // against.
  const auto at = h.get(test::byText(row)).frame();
  const double mid = at.midY();
  NodeRef best;
  double distance = 1e9;
  for (const auto& n : h.findAll(control)) {
    const auto f = n.frame();
    const double d = std::abs(f.midY() - mid);
    // Controls of rows that are not hovered are in the tree too but transparent, so they are
    // passed over; of the visible ones the nearest in height wins.
    if (n.opacity() > 0.5 && d < distance) {
      distance = d;
      best = n;
    }
  }
  // A fatal check returns from this helper only and the calling test runs on, so callers check the
  // outcome of the tap themselves.
  ASSERT_TRUE(best) << "no shown control in " << row << "'s row";
  const auto f = best.frame();
  h.tapAt(Point{f.midX(), f.midY()});
}

// Stands in for the system's process calls. The operations capture this object, so it must live
// longer than the model built on them.
struct FakeApps {
  std::vector<ListedApp> running{{11, "Safari", "safari", 1800 * MB},
                                       {12, "Mail", "mail", 600 * MB},
                                       {13, "Notes", "notes", std::nullopt}};
  // Work the model asks to run later. It is held here whatever the delay, so a test decides when a
  // quit's follow-up check happens.
  std::vector<std::function<void()>> checks;
  std::vector<std::int32_t> terminated;
  RunningAppsModel::Actions actions() {
    // The list is read afresh on each call, so a change to running shows at the model's next
    // refresh.
    return {.list = [this] { return running; },
            .terminate = [this](std::int32_t pid) {
              terminated.push_back(pid);
              return true;
            },
            .forceTerminate = [](std::int32_t) { return true; },
            .isRunning = [](std::int32_t) { return true; },
            .schedule = [this](double, std::function<void()> work) { checks.push_back(std::move(work)); },
            .startTicker = [](double, std::function<void()>) -> std::function<void()> { return [] {}; },
            .log = [](const std::string&) {}};
  }
};

// The three quiet phases come first, and the other three have a line. Two of those lines name the
// app, which is why the function takes the name.
TEST(RunningAppsText, StatusLinesAndMemoryFigures) {
  struct Case {
    Phase phase;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {Phase::idle, std::nullopt},
      {Phase::quitting, std::nullopt},
      {Phase::confirmingForce, std::nullopt},
      {Phase::stillOpen, "Still open, it may be asking to save"},
      {Phase::quitRefused, "macOS wouldn't ask Mail to quit, try Force quit"},
      {Phase::forceRefused, "macOS wouldn't force quit Mail (it may need Activity Monitor)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunningAppsText::statusLine(c.phase, "Mail"), c.line) << static_cast<int>(c.phase);
  EXPECT_EQ(RunningAppsText::memoryText(std::nullopt), "\u2013");
  EXPECT_EQ(RunningAppsText::memoryText(600 * MB), "600 MB");
  EXPECT_EQ(RunningAppsText::memoryText(1800 * MB), "1.8 GB");
  // All 64 bits set would be negative as a signed number; both sides must give the same text.
  EXPECT_EQ(RunningAppsText::memoryText(~0ull), RunningAppsText::memoryText(static_cast<std::uint64_t>(INT64_MAX)))
      << "beyond a signed count reads as the largest one";
  // Controls go away while a quit is under way and are back after a refusal, so the user can try
  // again.
  EXPECT_FALSE(RunningAppsText::offersControls(Phase::quitting));
  EXPECT_TRUE(RunningAppsText::offersControls(Phase::forceRefused));
}

// Member order matters here: the model works on fake and the view model on defaults and loop, so
// those are declared first and destroyed last.
struct ListFixture : ::testing::Test {
  FakeApps fake;
  std::shared_ptr<RunningAppsModel> model = std::make_shared<RunningAppsModel>(fake.actions());
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<NotchViewModel> vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                                            std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);

  View list(const platform::Published<bool>* shown = nullptr) {
    // 266 × 260 with 12 points of padding on each side makes 290 × 284, the size of the harnesses
    // that draw it.
    View v = ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(SystemAppsList{model}).frame(266, 260).padding(12)});
    if (shown) v = View(Toggled{shown, v});
    // The list finds the view model it pins through the environment, so without this the notch
    // tests would see no hold.
    return v.environmentObject(vm);
  }
  // The list while `shown` says so, as a page leaving the screen removes it.
  struct Toggled {
    const platform::Published<bool>* shown;
    View content;
    View body(Ctx&) const { return shown->get() ? content : EmptyView(); }
  };
};

// Three rounds on one list: its own pin set and cleared, a pin that was there before it, and its
// own pin released when the view goes away.
TEST_F(ListFixture, AForceQuitConfirmationHoldsTheNotchOpenAndLetsGoOfItsOwnPinOnly) {
  model->open();
  platform::Published<bool> shown{true};
  test::Harness h(list(&shown), {290, 284});
  h.settle();
  h.hover(test::byText("Mail"));
  h.settle();
  h.advance(1);
  // A check that stops the test, since the tap below needs the control that the hover brought up.
  ASSERT_TRUE(h.exists(test::byText("Force quit")));
  EXPECT_TRUE(h.writePNG(runningAppsListsArtifact("system-list-hover.png")));
  tapIn(h, test::byText("Force quit"), "Mail");
  h.settle();
  EXPECT_EQ(model->phase(12), Phase::confirmingForce);
  EXPECT_TRUE(h.exists(test::byText("Force quit Mail? Anything unsaved in it is lost.")));
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "the notch stays open while the confirmation shows";
  h.advance(1);
  EXPECT_TRUE(h.writePNG(runningAppsListsArtifact("system-list-confirmation.png")));
  h.tap(test::byText("Cancel"));
  h.settle();
  EXPECT_EQ(model->phase(12), Phase::idle);
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "cancelling lets go";

  // Another screen's pin: the list neither takes it nor clears it.
  vm->pinnedOpen.set(true);
  // Asked on the model directly, so this round needs no pointer over the row.
  model->askForceQuit(12);
  h.settle();
  model->cancelForceQuit(12);
  h.settle();
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "a pin the list did not set is not its to clear";

  // Leaving the screen mid-confirmation releases the list's own pin.
  vm->pinnedOpen.set(false);
  model->askForceQuit(11);
  h.settle();
  // Makes sure there is a pin to release; otherwise the last check would pass without proving
  // anything.
  ASSERT_TRUE(vm->pinnedOpen.peek());
  shown.set(false);
  h.settle();
  EXPECT_FALSE(vm->pinnedOpen.peek());
}

// The order has two holds, the pointer and a quit under way. The test starts with both, takes the
// pointer away and then ends the quit, so that each is seen on its own.
TEST_F(ListFixture, TheOrderHoldsWhileAQuitIsUnderWayAndFallsBackAfter) {
  model->open();
  test::Harness h(list(), {290, 284});
  h.settle();
  // Looks the row up again on each call, because the rows move between the checks.
  auto rowY = [&](const char* name) { return h.get(test::byText(name)).frame().minY(); };
  EXPECT_LT(rowY("Safari"), rowY("Mail"));
  h.hover(test::byText("Safari"));
  h.settle();
  tapIn(h, test::byText("Quit"), "Safari");
  h.settle();
  EXPECT_EQ(fake.terminated, (std::vector<std::int32_t>{11}));
  EXPECT_TRUE(h.exists(test::byText("Quitting\u2026")));
  // Mail grows past Safari and a new app comes: Safari keeps its place, the new one goes last.
  fake.running[1].memory = 4000 * MB;
  fake.running.push_back({14, "Xcode", "xcode", 9000 * MB});
  model->refresh();
  // With the pointer gone, only the running quit can still hold the order.
  h.unhover();
  h.settle();
  h.advance(1);
  // By memory Mail, now at 4000 MB, would stand above Safari with 1800 MB.
  EXPECT_LT(rowY("Safari"), rowY("Mail"));
  EXPECT_LT(rowY("Notes"), rowY("Xcode")) << "a new app joins at the bottom while the order holds";
  // The check finds Safari still running: the phase ends in stillOpen, which still holds
  // the order; once the app is listed idle again, memory order comes back.
  for (auto& c : fake.checks) c();
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Still open, it may be asking to save")));
  // Closing and opening again brings Safari back as idle, which ends the last hold on the order.
  model->close();
  model->open();
  h.settle();
  h.advance(1);  // the rows glide to their places
  // Plain memory order again: Xcode with 9000 MB, Mail with 4000, Safari with 1800.
  EXPECT_LT(rowY("Xcode"), rowY("Mail"));
  EXPECT_LT(rowY("Mail"), rowY("Safari"));
}

TEST_F(ListFixture, TheSystemRowOffersQuitAndForceQuitToAssistiveToolsInEveryPhase) {
  model->open();
  test::Harness h(list(), {290, 284});
  h.settle();
  // The pointer is nowhere near the row, so the actions cannot depend on the hover that shows the
  // visible controls.
  EXPECT_EQ(h.get(test::byLabel("Mail")).accessibilityActions(), (std::vector<std::string>{"Quit", "Force quit"}));
  ASSERT_TRUE(h.get(test::byLabel("Mail")).performAccessibilityAction("Quit"));
  h.settle();
  EXPECT_EQ(model->phase(12), Phase::quitting);
  EXPECT_EQ(fake.terminated, (std::vector<std::int32_t>{12})) << "no pointer over the row, still asked";
  // While it quits the row shows no controls, yet the actions stay.
  ASSERT_TRUE(h.get(test::byLabel("Mail")).performAccessibilityAction("Force quit"));
  h.settle();
  EXPECT_EQ(model->phase(12), Phase::confirmingForce);
  // An unknown name has to be turned down and reported as not done, rather than fall through to
  // one of the two.
  EXPECT_FALSE(h.get(test::byLabel("Mail")).performAccessibilityAction("Open")) << "no action of another name";
}

TEST_F(ListFixture, CountsAndEmptyStatesDifferBetweenTheLists) {
  fake.running.clear();
  // Drawn before the model is opened, so an empty list that has not been read yet can be told from
  // one that has.
  test::Harness h(list(), {290, 284});
  h.settle();
  EXPECT_FALSE(h.exists(test::byText("Nothing else is running."))) << "a closed model shows no empty state";
  EXPECT_FALSE(h.exists(test::byTextContaining("running")));
  model->open();
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("Nothing else is running.")));
  // The System heading leaves out a count of zero, while the column below prints "0 running" for
  // the same model.
  EXPECT_FALSE(h.exists(test::byText("0 running")));

  // A second harness on the model that is already open, so both lists are judged on the same
  // state.
  test::Harness column(View(RunningAppsColumn{model}).frame(240, 200), {240, 200});
  column.settle();
  EXPECT_TRUE(column.exists(test::byText("0 running")));
  EXPECT_TRUE(column.exists(test::byText("Nothing else is running.")));
}

TEST_F(ListFixture, TheGlancesColumnConfirmsInTheRow) {
  model->open();
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(RunningAppsColumn{model}).frame(240, 200).padding(10)}),
                  {260, 220});
  h.settle();
  EXPECT_TRUE(h.exists(test::byText("3 running")));
  EXPECT_TRUE(h.exists(test::byText("\u2013"))) << "an app without a figure shows a dash";
  h.hover(test::byText("Notes"));
  h.settle();
  h.advance(1);
  EXPECT_TRUE(h.writePNG(runningAppsListsArtifact("glances-apps-hover.png")));
  // Found by label here and by text in the System list: the column's controls are matched by their
  // accessibility name.
  tapIn(h, test::byLabel("Force quit"), "Notes");
  h.settle();
  EXPECT_EQ(model->phase(13), Phase::confirmingForce);
  EXPECT_TRUE(h.exists(test::byText("Force quit Notes? Anything unsaved in it is lost.")));
  h.advance(1);
  EXPECT_TRUE(h.writePNG(runningAppsListsArtifact("glances-apps-confirmation.png")));
  // The question now stands in the row, so it serves as the anchor for finding the button that
  // confirms.
  tapIn(h, test::byLabel("Force quit"), "Force quit Notes? Anything unsaved in it is lost.");
  h.settle();
  EXPECT_EQ(model->phase(13), Phase::forceQuitting);
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "the column never holds the notch";
}

// The hovered row's pills take their own room: a long name is cut before them, not drawn under.
TEST_F(ListFixture, TheGlancesColumnsPillsNeverCoverALongName) {
  // The third app has no memory figure, and its name is too long for a column 240 points wide.
  fake.running[2].name = "Notes and Reminders Archive Viewer";
  model->open();
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(RunningAppsColumn{model}).frame(240, 200).padding(10)}),
                  {260, 220});
  h.settle();
  h.hover(test::byTextContaining("Notes and"));
  h.settle();
  h.advance(1);
  EXPECT_TRUE(h.writePNG(runningAppsListsArtifact("glances-apps-hover-long-name.png")));
  const Rect name = h.get(test::byTextContaining("Notes and")).frame();
  // Starts far to the right, so that a value still at 1e9 means no pill was found.
  double pillsLeft = 1e9;
  // Every row carries a "Quit" control, so only those within 12 points of the name's middle height
  // count, and the leftmost of them marks where the name must end.
  for (const auto& n : h.findAll(test::byLabel("Quit")))
    if (std::abs(n.frame().midY() - name.midY()) < 12) pillsLeft = std::min(pillsLeft, n.frame().minX());
  ASSERT_LT(pillsLeft, 1e9);
  EXPECT_LE(name.maxX(), pillsLeft);
  // The name has to be really cut, which shows that it was long enough to put the limit to the
  // test.
  EXPECT_TRUE(h.get(test::byTextContaining("Notes and")).isTruncated());
}

}  // namespace
// An app with an icon shows it in both lists; one without keeps its letter tile or the four
// squares.
TEST_F(ListFixture, AnAppsIconShowsInBothLists) {
  // An 8 × 8 picture in plain red: 64 pixels of four bytes each, all opaque.
  auto red = std::make_shared<platform::RgbaPicture>();
  red->width = red->height = 8;
  for (int i = 0; i < 64; ++i) red->rgba.insert(red->rgba.end(), {255, 0, 0, 255});
  fake.running[0].icon = red;
  model->open();
  // Loose limits, so that red softened by scaling or rounded corners still counts.
  const auto isRed = [](Color c) { return c.r > 0.8 && c.g < 0.2 && c.b < 0.2; };
  // Counts red samples in a strip just left of the name, where the icon sits. The strip is width
  // points wide and 12 high, one sample per point, so 30 gives about 360.
  const auto reddest = [&](test::Harness& h, const std::string& name, double width) {
    const Rect text = h.get(test::byText(name)).frame();
    int n = 0;
    for (double x = text.minX() - width; x < text.minX(); x += 1)
      for (double y = text.midY() - 6; y < text.midY() + 6; y += 1) n += isRed(h.pixel(x, y));
    return n;
  };
  test::Harness system(list(), {290, 284});
  system.settle();
  EXPECT_TRUE(system.writePNG(runningAppsListsArtifact("system-list-icons.png")));
  EXPECT_GT(reddest(system, "Safari", 30), 40) << "no icon beside Safari";
  // Mail has no picture, so a single red point beside it would mean that Safari's icon had reached
  // the wrong row.
  EXPECT_EQ(reddest(system, "Mail", 30), 0);
  test::Harness column(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(RunningAppsColumn{model}).frame(240, 200).padding(10)}),
                       {260, 220});
  column.settle();
  EXPECT_TRUE(column.writePNG(runningAppsListsArtifact("glances-apps-icons.png")));
  // The column's strip is narrower, about 24 × 12 = 288 samples, and the bar is set lower to
  // match.
  EXPECT_GT(reddest(column, "Safari", 24), 30) << "no icon beside Safari";
  EXPECT_EQ(reddest(column, "Mail", 24), 0);
}

}  // namespace halvo
