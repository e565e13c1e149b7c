// The Controls screen over in-memory seams: the switches with their captions and the busy
// dark flip, a refused Night Shift's sentence with its Displays link, the sound devices
// with the current one marked and picked by a click, the Shortcuts hint, then chips that
// run and show each state with the failure's caption. Pictures under artifacts/controls/.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "widgets/system/ShortcutsPicker.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "widgets/system/ControlsScreen.hpp"
#include "widgets/system/QuickTogglesPage.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using controls::ShortcutResult;
using controls::ShortcutsRunner;

// Every picture these tests write goes through here, so they all land in the one controls folder
// and a name must differ from the others or it overwrites an earlier picture.
std::string controlsScreenPicture(const std::string& name) {
  return testing::artifactIn("controls", name + ".png");
}

// The fixture stands in for the system. The backends read and write the plain flags below, so a
// test sets a flag to play a change made outside and reads it to see what a tap really did. The
// constructor fills the seams before it mounts the screen, and a test that swaps a seam a mounted
// screen already uses mounts again.
struct Screen : testing::WidgetsFixture {
  // nightTaken is the answer setNightShift gives: while it is false the call returns false and
  // leaves night as it was, which is how a refusal is played.
  bool dark = false, muted = false, awake = false, night = false, nightTaken = true;
  // Holds the callback of the latest dark flip. toggleDark stores it and leaves dark alone, so a
  // test plays the desktop by setting dark and then calling this. It is empty until a flip has
  // been asked for.
  std::function<void()> darkAnswer;
  std::vector<SystemSettingsPane> opened;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // The callbacks of started shortcuts, keyed by name. A shortcut counts as running until the test
  // calls its entry, and a second start under the same name would replace the entry.
  std::map<std::string, std::function<void(ShortcutResult, std::optional<bool>)>> runs;
  // Declared last so that it is destroyed first: its views call lambdas that read the members
  // above.
  std::unique_ptr<ui::test::Harness> screen;
  Screen() {
    auto& b = feeds->toggles->backend;
    b.isDark = [this] { return dark; };
    b.toggleDark = [this](std::function<void()> done) { darkAnswer = std::move(done); };
    b.isMuted = [this] { return muted; };
    b.toggleMute = [this] { muted = !muted; };
    b.nightShift = [this] { return night; };
    // Returns whether the change was taken, unlike the mute and keep-awake setters, which just
    // write their flag.
    b.setNightShift = [this](bool on) {
      if (nightTaken) night = on;
      return nightTaken;
    };
    seams->keepAwake = [this] { return awake; };
    seams->setKeepAwake = [this](bool on) { awake = on; };
    seams->openPane = [this](SystemSettingsPane p) {
      opened.push_back(p);
      return true;
    };
    seams->shortcuts = std::make_shared<controls::ShortcutsStore>(*defaults);
    // The launcher starts no process, it files the callback under the name. The second function
    // drops the delay and the work it is given, so nothing the runner hands to it will ever run in
    // these tests.
    seams->runner = std::make_shared<controls::ShortcutsRunner>(
        [this](const std::string& name, auto done) { runs[name] = std::move(done); }, [](double, std::function<void()>) {},
        nullptr);
    // The ids tie the lists to the defaults: output 1 is the built-in one and input 7 the only
    // microphone.
    feeds->audio->outputs = std::vector<AudioSwitcherStore::AudioDevice>{{1, "Built-in Audio"}, {2, "Buds", true}};
    feeds->audio->defaultOutput = 1u;
    feeds->audio->inputs = std::vector<AudioSwitcherStore::AudioDevice>{{7, "Built-in Mic"}};
    feeds->audio->defaultInput = 7u;
    mount();
  }
  void mount(Size size = Size{724, 420}) {
    // Drops the old harness before the new one is built. Assigning alone would construct the
    // second while the first still stood, and two screens would share the seams and the view model
    // for a moment.
    screen.reset();
    screen = std::make_unique<ui::test::Harness>(View(ControlsScreen{seams}).background(Color{0, 0, 0, 1}).environmentObject(vm), size);
    settle();
  }
  void settle() {
    // Three rounds, so that a change which itself causes another has rounds left to show in before
    // a test looks.
    for (int i = 0; i < 3; ++i) screen->settle();
  }
  // Moves the clock 0.6 s first so that running animations get past their midway frames. The
  // ASSERT returns from this helper alone: a picture that can't be written fails the test but does
  // not stop it.
  void shot(const std::string& name) {
    screen->advance(0.6);
    ASSERT_TRUE(screen->writePNG(controlsScreenPicture(name)));
  }
  bool shows(const std::string& text) const { return screen->exists(ui::test::byText(text)); }
};

TEST_F(Screen, SwitchesFlipWithCaptionsAndARefusedNightShiftLinksToDisplays) {
  for (const char* caption : {"Dark Mode", "Night Shift", "Keep awake", "Mute", "Hide icons", "Output", "Input", "Capture",
                              "Shortcuts", "System Settings", "Built-in Audio", "Buds", "Built-in Mic"})
    EXPECT_TRUE(shows(caption)) << caption;
  // The constructor sets no readSwitch, so nothing answers for True Tone here; the test that gives
  // one sees the caption appear.
  EXPECT_FALSE(shows("True Tone")) << "no True Tone here";
  EXPECT_TRUE(shows("Pin the Shortcuts you run most."));
  shot("controls-screen");
  // Dark shows at once and is busy until the desktop answers.
  screen->tap(ui::test::byLabel("Dark Mode"));
  settle();
  // The flag dark is still false at this point, because the fake toggle only kept its callback.
  // "On" is therefore the value the screen expects, not one it read back.
  EXPECT_EQ(screen->get(ui::test::byLabel("Dark Mode")).value(), "On");
  shot("controls-screen-dark-busy");
  dark = true;
  // Called after dark is set, so a screen that reads the state again on the answer finds the flip
  // done and not the old value.
  darkAnswer();
  screen->tap(ui::test::byLabel("Mute the sound"));
  screen->tap(ui::test::byLabel("Keep your Mac awake"));
  settle();
  EXPECT_TRUE(muted);
  EXPECT_TRUE(awake);
  {
    // Keep-awake written elsewhere shows at once.
    platform::Signal<> settingsChanged;
    // The lambda holds the local signal by reference, so the second screen has to go and the seam
    // has to be cleared before this block ends.
    seams->watchKeepAwake = [&](std::function<void()> changed) { return settingsChanged.connect(std::move(changed)); };
    // A second harness, built after the seam is set, because the fixture's own screen was mounted
    // without a watch. The two stand side by side on the same seams.
    auto other = std::make_unique<ui::test::Harness>(View(ControlsScreen{seams}).background(Color{0, 0, 0, 1}).environmentObject(vm), Size{724, 420});
    other->settle();
    EXPECT_EQ(other->get(ui::test::byLabel("Keep your Mac awake")).value(), "On");
    // Written straight to the flag, past setKeepAwake, so the signal below is the one thing that
    // can tell the screen.
    awake = false;
    settingsChanged.emit();
    other->settle();
    EXPECT_EQ(other->get(ui::test::byLabel("Keep your Mac awake")).value(), "Off") << "the disc kept the old setting";
    awake = true;
    other.reset();
    // The slot count shows that destroying the harness disconnected the watch. A slot left behind
    // would call into a screen that no longer exists.
    EXPECT_EQ(settingsChanged.slotCount(), 0u) << "the watch outlived the screen";
    seams->watchKeepAwake = nullptr;
  }
  // Night Shift refused: the sentence and its one link.
  nightTaken = false;
  screen->tap(ui::test::byLabel("Night Shift"));
  settle();
  EXPECT_TRUE(shows("Night Shift didn't change on this Mac."));
  shot("controls-screen-night-shift-failed");
  screen->tap(ui::test::byText("Displays Settings"));
  // The whole list is compared, so a second pane opened by the same tap would fail here as well.
  EXPECT_EQ(opened, std::vector<SystemSettingsPane>{SystemSettingsPane::displays});
  // The next flip clears it.
  nightTaken = true;
  // The backend takes this flip, night becomes true, and the earlier refusal's sentence has to
  // leave with it.
  screen->tap(ui::test::byLabel("Night Shift"));
  settle();
  EXPECT_FALSE(shows("Night Shift didn't change on this Mac."));
}

// A hold the system refused while the setting is on: the disc reads off and the sentence
// stands under the switches until the hold is taken; a tap asks again.
TEST_F(Screen, ARefusedKeepAwakeSaysSoUnderTheSwitchesAndATapAsksAgain) {
  platform::Published<std::optional<KeepAwakeRefusal>> refusal;
  int asked = 0;
  // Reads a Published value, and the test later changes it without mounting again: the screen has
  // to follow the refusal on its own.
  seams->keepAwakeRefused = [&] { return refusal.get(); };
  seams->askKeepAwakeAgain = [&] { ++asked; };
  awake = true;
  // Mounted again so the screen starts with the setting on and the two refusal seams in place.
  mount();
  const auto disc = ui::test::byLabel("Keep your Mac awake");
  const std::string sentence = "Halvo couldn't keep your Mac awake.";
  EXPECT_FALSE(shows(sentence));
  refusal = KeepAwakeRefusal{1, sentence};
  settle();
  EXPECT_TRUE(shows(sentence));
  // The setting itself is still true. The disc tells whether the Mac is being held awake, not what
  // was asked for.
  EXPECT_EQ(screen->get(disc).value(), "Off");
  shot("controls-screen-keep-awake-refused");
  screen->tap(disc);
  settle();
  EXPECT_EQ(asked, 1);
  // A tap on a disc that reads off goes to askKeepAwakeAgain and not to setKeepAwake, so the
  // stored setting stays as it was.
  EXPECT_TRUE(awake);
  refusal = std::nullopt;
  settle();
  EXPECT_FALSE(shows(sentence));
  // Nobody touched the switch in between: with the refusal gone the disc shows the setting that
  // was on all along.
  EXPECT_EQ(screen->get(disc).value(), "On");
}

TEST_F(Screen, PinnedShortcutsRunAsChipsAndAFailureSaysWhy) {
  // Pinned while the screen is up, so the chips must appear from the store's change without a new
  // mount.
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  seams->shortcuts->pin("Gone");
  settle();
  EXPECT_FALSE(shows("Pin the Shortcuts you run most."));
  screen->tap(ui::test::byLabel("Run Lights"));
  screen->tap(ui::test::byLabel("Run Gone"));
  screen->tap(ui::test::byLabel("Run Backup"));
  settle();
  // An ASSERT, because indexing the map with a name that never started would create an empty
  // function and calling it would throw.
  ASSERT_EQ(runs.size(), 3u);
  // Three outcomes for one picture: Lights ends with exit code 0, Gone fails, and Backup gets no
  // answer and so is still running.
  runs["Lights"]({.exitCode = 0}, std::nullopt);
  // Exit code 1 together with false as the second argument gives the "not found" sentence; Lights
  // passes nullopt there and shows no failure.
  runs["Gone"]({1, "", "", false}, false);
  settle();
  EXPECT_TRUE(shows("Shortcut not found (renamed or deleted?)"));
  shot("controls-screen-shortcut-chips");
}

TEST_F(Screen, AChipsCrossUnpinsItAndDropsItsStateWhileARunningChipIgnoresClicks) {
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Gone");
  settle();
  screen->tap(ui::test::byLabel("Run Gone"));
  screen->tap(ui::test::byLabel("Run Lights"));
  settle();
  runs["Gone"]({1, "", "", false}, false);
  settle();
  ASSERT_TRUE(shows("Shortcut not found (renamed or deleted?)"));
  // Lights still runs: its tooltip says so and a second click starts nothing.
  EXPECT_EQ(screen->get(ui::test::byLabel("Run Lights")).helpText(), "Lights is running");
  // Takes the first run's entry out of the map, so that a second start would put one back. The
  // name still missing after the tap proves that the click launched nothing.
  runs.erase("Lights");
  screen->tap(ui::test::byLabel("Run Lights"));
  settle();
  EXPECT_FALSE(runs.contains("Lights"));
  // Unpinning the failed chip takes its caption along.
  screen->tap(ui::test::byLabel("Unpin Gone"));
  settle();
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Lights"});
  EXPECT_FALSE(shows("Shortcut not found (renamed or deleted?)"));
  // Asks the runner itself: the failure has to be forgotten there and not just hidden, or pinning
  // the same name again could bring the old caption back.
  EXPECT_EQ(seams->runner->state("Gone"), ShortcutsRunner::ChipState::idle);
}

TEST_F(Screen, AddLaysThePickerOverTheScreenWhichHoldsTheNotchAndItsKeysUntilItGoes) {
  // Keeps the callback of the latest listing, and each showing replaces it. The test decides when
  // the list arrives and can also answer after the picker has closed.
  std::function<void(std::vector<std::string>, std::optional<std::string>)> answer;
  int reads = 0;
  seams->listShortcuts = [&](auto done) {
    ++reads;
    answer = std::move(done);
  };
  // The picker moves the keyboard into its field through this loop, so typing works only once the
  // loop has been run.
  seams->loop = &loop;
  mount();
  screen->tap(ui::test::byText("Add"));
  settle();
  EXPECT_TRUE(shows("Reading your Shortcuts..."));
  EXPECT_TRUE(vm->pinnedOpen.get()) << "the notch stays open under the picker";
  // An ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(vm->surfaceKeysOwner);
  EXPECT_EQ(vm->surfaceKeysOwner->name, "shortcuts picker");
  // The field takes the keyboard on the loop's next turn.
  loop.runUntilIdle();
  settle();
  ASSERT_TRUE(answer);
  answer({"Mail Digest", "Gmail cleanup", "Lights"}, std::nullopt);
  settle();
  // The spaces are trimmed and case is ignored, and the match may start inside a word: "mail"
  // finds both "Mail Digest" and "Gmail cleanup" but not "Lights".
  screen->type(" mail ");
  settle();
  EXPECT_TRUE(screen->exists(ui::test::byLabel("Mail Digest")));
  EXPECT_TRUE(screen->exists(ui::test::byLabel("Gmail cleanup")));
  EXPECT_FALSE(screen->exists(ui::test::byLabel("Lights")));
  {
    // The picker stands over the middle of the page.
    const ui::Rect picker = screen->get(ui::test::byTypeName("ControlsShortcutsPicker")).frame();
    const ui::Rect page = screen->get(ui::test::byTypeName("ControlsScreen")).frame();
    EXPECT_NEAR(picker.midY(), page.midY(), 1);
    EXPECT_NEAR(picker.midX(), page.midX(), 1);
    // The page's first row stands at its very top: the page keeps no inset of its own.
    double top = page.maxY();
    for (const auto& n : screen->findAll(ui::test::byLabel("Dark Mode"))) top = std::min(top, n.frame().minY());
    EXPECT_NEAR(top, page.minY(), 1);
  }
  shot("controls-screen-picker");
  // A click pins, the next unpins; the picker stays and the block follows underneath.
  screen->tap(ui::test::byLabel("Mail Digest"));
  settle();
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Mail Digest"});
  // The row keeps its label when it is pinned and its tooltip changes, which tells the next
  // click's effect.
  EXPECT_EQ(screen->get(ui::test::byLabel("Mail Digest")).helpText(), "Unpin Mail Digest");
  EXPECT_TRUE(shows("Run Mail Digest") || screen->exists(ui::test::byLabel("Run Mail Digest")));
  shot("controls-screen-picker-pinned");
  // Arrows and Return stay the notch's; Escape routed by the notch closes the picker only.
  EXPECT_EQ(vm->handleKey(KeyRouter::Down{}), KeyOutcome::unhandled);
  EXPECT_EQ(vm->handleKey(KeyRouter::Return{}), KeyOutcome::unhandled);
  EXPECT_EQ(vm->handleKey(KeyRouter::Escape{}), KeyOutcome::bySurface);
  settle();
  // Time for the closing animation to end, so that the rows are really gone from the tree when
  // they are looked for.
  screen->advance(0.5);
  EXPECT_FALSE(screen->exists(ui::test::byLabel("Gmail cleanup")));
  EXPECT_FALSE(vm->pinnedOpen.get()) << "it lets go of the hold it took";
  EXPECT_FALSE(vm->surfaceKeysOwner);
  // The old callback is still callable after the picker went, so the code behind it must cope with
  // a listing that finishes late.
  answer({"Late"}, std::nullopt);  // an answer for a picker gone changes nothing
  settle();
  EXPECT_FALSE(screen->exists(ui::test::byLabel("Late")));

  // Held open by someone else before: still held after. Keys taken by a later screen stay.
  vm->pinnedOpen = true;
  screen->tap(ui::test::byText("Add"));
  settle();
  EXPECT_EQ(reads, 2) << "each showing lists again";
  EXPECT_TRUE(shows("Reading your Shortcuts...")) << "and starts afresh";
  // An empty list with an error shows the error's sentence. The two cases must stay apart: "No
  // shortcut matches." belongs to a listing that worked.
  answer({}, std::string("Halvo couldn't list your Shortcuts."));
  settle();
  EXPECT_TRUE(shows("Halvo couldn't list your Shortcuts."));
  EXPECT_FALSE(shows("No shortcut matches."));
  // Plays another screen that took the keys while the picker was up. On closing, the picker may
  // release the keys only if it is still their owner, or it would cut off the later screen.
  vm->surfaceKeysOwner = NotchViewModel::SurfaceKeysOwner{"later", "calendar screen"};
  vm->surfaceKeys = [](const KeyRouter::Key&) { return false; };
  screen->tap(ui::test::byLabel("Close"));
  settle();
  // pinnedOpen was true before the picker came, so the picker took no hold of its own and has none
  // to give back.
  EXPECT_TRUE(vm->pinnedOpen.get());
  ASSERT_TRUE(vm->surfaceKeysOwner);
  EXPECT_EQ(vm->surfaceKeysOwner->name, "calendar screen");
  // The test gives up the outside hold itself, so that the next showings again start from a notch
  // nobody holds.
  vm->pinnedOpen = false;

  // Escape typed in the field closes it too, and a list of nothing matches nothing.
  screen->tap(ui::test::byText("Add"));
  settle();
  // Puts the focus in the field, which the Escape below needs: it is typed into the harness, where
  // the earlier one went through the view model.
  loop.runUntilIdle();
  answer({}, std::nullopt);
  settle();
  EXPECT_TRUE(shows("No shortcut matches."));
  screen->key(Key::escape);
  settle();
  EXPECT_FALSE(shows("No shortcut matches."));
  EXPECT_FALSE(vm->pinnedOpen.get());

  // The screen going with the picker up hands everything back.
  screen->tap(ui::test::byText("Add"));
  settle();
  ASSERT_TRUE(vm->pinnedOpen.get());
  // No settle and no closing animation come after this: the hold and the keys must be released as
  // the screen is destroyed, or the notch would stay open with keys owned by nothing.
  screen.reset();
  EXPECT_FALSE(vm->pinnedOpen.get());
  EXPECT_FALSE(vm->surfaceKeysOwner);
}

TEST_F(Screen, ShotsCloseTheNotchFirstAndTheRecordingShowsItsStopClock) {
  std::vector<std::string> calls;
  platform::Published<bool> recording{false};
  platform::Published<std::optional<double>> started;
  // Four texts, of which the last is the sentence for the user. The third is the technical reason,
  // which the test expects not to see on the screen.
  const SurfaceFailure failure{"Capture", "starting the screenshot failed", "no screen to read",
                               "Halvo couldn't capture the screen."};
  platform::Published<std::optional<SurfaceFailure>> problem{failure};
  auto& c = seams->capturing;
  c.screenshot = [&](bool interactive) { calls.push_back(interactive ? "region" : "screenshot"); };
  c.toggleRecording = [&] { calls.push_back("record"); };
  c.isRecording = [&] { return recording.get(); };
  c.recordingStartedAt = [&] { return started.get(); };
  c.problem = [&] { return problem.get(); };
  c.clearProblem = [&] { problem.set(std::nullopt); };
  mount();
  // Taken from the harness's clock and not the machine's, so that the start times below give exact
  // elapsed seconds.
  const double wall = std::chrono::duration<double>(screen->clock().wallNow().time_since_epoch()).count();
  EXPECT_TRUE(shows("Halvo couldn't capture the screen."));
  EXPECT_FALSE(shows("no screen to read")) << "the why is the log's, the screen says the sentence";
  // Opened first, as the closing that follows can only be seen on a notch that was open.
  vm->open(std::nullopt);
  ASSERT_EQ(vm->state(), NotchViewModel::PanelState::open);
  screen->tap(ui::test::byText("Region"));
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"region"});
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed) << "the shot is of the screen, not the notch";
  EXPECT_FALSE(shows("Halvo couldn't capture the screen.")) << "a new capture clears the last problem";

  // Recording since seven seconds ago: a Stop clock that ticks, and stopping keeps the notch.
  recording.set(true);
  // Seven seconds exactly. The title rounds up, so any time passing in settle would already read
  // 0:08.
  started.set(wall - 7);
  settle();
  EXPECT_TRUE(shows("Stop 0:07"));
  EXPECT_FALSE(shows("Record"));
  screen->advance(1.0);
  EXPECT_TRUE(shows("Stop 0:08"));
  shot("controls-screen-recording");
  // Counted from the wall time read at the start, while the clock has since moved by 1.0, by the
  // shot's 0.6 and soon by 0.1. That makes about 3601.7 s, which rounds up to 1:00:02.
  started.set(wall - 3600);
  settle();
  screen->advance(0.1);
  EXPECT_TRUE(shows("Stop 1:00:01") || shows("Stop 1:00:02")) << "started an hour before the last second and a tenth";
  // The region shot closed the notch, so it is opened again to show that stopping a recording
  // leaves it open.
  vm->open(std::nullopt);
  // Found by its beginning, because the clock in the title keeps changing.
  screen->tap(ui::test::byTextContaining("Stop "));
  settle();
  EXPECT_EQ(calls.back(), "record");
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  // Recording with no start known reads Record, and still stops without closing.
  started.set(std::nullopt);
  settle();
  screen->tap(ui::test::byText("Record"));
  settle();
  // Region, the stop above and this one: with no start time the button still goes through
  // toggleRecording.
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);

  // A host that captures itself gets the kind; the notch and the problem are left alone.
  std::vector<CaptureKind> handed;
  // Once this seam is set it takes the place of the capturing functions, which is why the count of
  // calls stays at three below.
  seams->capture = [&](CaptureKind k) { handed.push_back(k); };
  // Put back because the region shot cleared it; the test needs a problem on the screen to show
  // that this path leaves it there.
  problem.set(failure);
  settle();
  screen->tap(ui::test::byText("Screenshot"));
  settle();
  EXPECT_EQ(handed, std::vector<CaptureKind>{CaptureKind::screenshot});
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  EXPECT_TRUE(shows("Halvo couldn't capture the screen."));
}

// The recording's Stop title counts as the timers do: a second begun is a second shown.
TEST(ControlsStopTitle, CountsAsTheTimersDo) {
  // Seconds round up and anything below zero counts as zero: 7.4 becomes 8, 3599.2 becomes 3600
  // and so gains the hour, 3600.1 becomes 3601. The hour appears in the title only from there on.
  const struct {
    double elapsed;
    const char* title;
  } cases[] = {{0, "Stop 0:00"}, {-3, "Stop 0:00"}, {7, "Stop 0:07"}, {7.4, "Stop 0:08"}, {3599.2, "Stop 1:00:00"}, {3600.1, "Stop 1:00:01"}};
  for (const auto& c : cases) EXPECT_EQ(ControlsScreen::stopTitle(c.elapsed), c.title) << c.elapsed;
}

TEST_F(Screen, TrueToneStandsThirdOnlyWhereTheDisplayAnswersForIt) {
  // Reads the switches from left to right as drawn. Captions that aren't on the screen are
  // skipped, and sorting the pairs by their middle x gives the order whatever order the tree holds
  // them in.
  auto order = [&] {
    std::vector<std::pair<double, std::string>> xs;
    for (const char* c : {"Dark Mode", "Night Shift", "True Tone", "Keep awake", "Mute", "Hide icons"})
      if (auto n = screen->find(ui::test::byText(c))) xs.emplace_back(n.frame().midX(), c);
    std::sort(xs.begin(), xs.end());
    std::vector<std::string> out;
    for (auto& [x, c] : xs) out.push_back(c);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"Dark Mode", "Night Shift", "Keep awake", "Mute", "Hide icons"}));
  // A value means that the display answers for True Tone and nullopt that it doesn't. The other
  // switches get nullopt here and are still expected, so only True Tone depends on this answer.
  seams->readSwitch = [](ControlSwitch s) { return s == ControlSwitch::trueTone ? std::optional<bool>(true) : std::nullopt; };
  mount();
  EXPECT_EQ(order(), (std::vector<std::string>{"Dark Mode", "Night Shift", "True Tone", "Keep awake", "Mute", "Hide icons"}));
  EXPECT_EQ(screen->get(ui::test::byLabel("True Tone")).value(), "On");
}

TEST_F(Screen, TheSectionsAfterTheSwitchesEnterOneAfterAnother) {
  // Built by hand and settled once, since what matters is the very start: 0.05 s in, the entrances
  // must still be under way.
  screen.reset();
  screen = std::make_unique<ui::test::Harness>(View(ControlsScreen{seams}).background(Color{0, 0, 0, 1}).environmentObject(vm),
                                           Size{724, 420});
  screen->settle();
  screen->advance(0.05);
  // The switches have no entrance; the settings come last.
  EXPECT_GT(screen->get(ui::test::byText("Dark Mode")).opacity(), 0.99);
  // Compares two opacities in the same frame, so it holds for whatever duration the entrances have
  // as long as the first section is ahead of the last.
  EXPECT_GT(screen->get(ui::test::byText("Output")).opacity(), screen->get(ui::test::byText("System Settings")).opacity());
  screen->advance(1.0);
  EXPECT_GT(screen->get(ui::test::byText("System Settings")).opacity(), 0.99);
  // The panes stand in their order on the flow's line.
  const auto x = [&](const char* t) { return screen->get(ui::test::byText(t)).frame().minX(); };
  EXPECT_LT(x("Wi-Fi"), x("Bluetooth"));
  EXPECT_LT(x("Displays"), x("Focus"));
}

TEST(ControlsPanesFlow, TakesTheProposedWidthAndSetsLinesTopAlignedFromTheLeadingEdge) {
  auto box = [](double w, double h, const char* id) { return View(Color{1, 1, 1, 1}).frame(w, h).id(ViewId(id)); };
  auto mountAt = [&](double width) {
    // Four boxes of 40 with three gaps of 6 make a line of 178. Box b is taller than the rest, so
    // top alignment and centring give different results.
    View flow = Layout(FlowRows{.spacing = 6, .align = FlowRows::Align::top, .fillsWidth = true}, {box(40, 20, "a"), box(40, 28, "b"), box(40, 20, "c"), box(40, 20, "d")}).id(ViewId("flow"));
    auto h = std::make_unique<ui::test::Harness>(
        flow.frame(width, std::nullopt).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading())),
        Size{300, 200});
    h->settle();
    return h;
  };
  const auto f = [](ui::test::Harness& x, const char* id) { return x.get(ui::test::byId(ViewId(id))).frame(); };
  auto wide = mountAt(300);
  EXPECT_DOUBLE_EQ(f(*wide, "flow").width(), 300) << "the proposal's width, not the line's 178";
  EXPECT_DOUBLE_EQ(f(*wide, "flow").height(), 28);
  EXPECT_DOUBLE_EQ(f(*wide, "a").minY(), f(*wide, "b").minY()) << "tops aligned, not centred";
  // Three steps of a box and a gap: 3 * (40 + 6) = 138.
  EXPECT_DOUBLE_EQ(f(*wide, "d").minX() - f(*wide, "a").minX(), 138);
  // Three boxes need 3 * 40 + 2 * 6 = 132, one point more than is offered, so the third must start
  // a new line.
  auto narrow = mountAt(131);
  EXPECT_DOUBLE_EQ(f(*narrow, "c").minX(), f(*narrow, "a").minX());
  EXPECT_DOUBLE_EQ(f(*narrow, "c").minY() - f(*narrow, "a").minY(), 34) << "the first line's tallest plus the spacing";
  // Both lines and the gap between them: 28 + 6 + 20 = 54.
  EXPECT_DOUBLE_EQ(f(*narrow, "flow").height(), 54);
}

TEST_F(Screen, TheQuickTogglesPageFlipsDarkAndMuteAndRunsItsChips) {
  // This page needs no view model in its environment. The fixture's Controls screen stays mounted
  // beside it and shares its seams.
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
  };
  settlePage();
  // The shell gives the page its margins; its content starts at the top of what it is offered.
  EXPECT_DOUBLE_EQ(page->get(ui::test::byLabel("Dark mode")).frame().minY(), 0);
  EXPECT_TRUE(page->exists(ui::test::byText("Pin the Shortcuts you run most.")));
  EXPECT_TRUE(page->exists(ui::test::byText("Toggles flip the real system state.")));
  page->tap(ui::test::byLabel("Mute"));
  page->tap(ui::test::byLabel("Dark mode"));
  settlePage();
  EXPECT_TRUE(muted);
  EXPECT_EQ(page->get(ui::test::byLabel("Dark mode")).value(), "On") << "shown at once, before the desktop answers";
  dark = true;
  darkAnswer();
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  settlePage();
  page->tap(ui::test::byLabel("Lights"));
  settlePage();
  // The running state is part of the chip's label, so a test has to look for a different label
  // once the shortcut has started.
  EXPECT_TRUE(page->exists(ui::test::byLabel("Lights, running")));
  page->advance(0.6);
  ASSERT_TRUE(page->writePNG(controlsScreenPicture("quick-toggles-page")));
  page->tap(ui::test::byText("Wi-Fi"));
  EXPECT_EQ(opened, std::vector<SystemSettingsPane>{SystemSettingsPane::wifi});
}

TEST_F(Screen, AQuickToggleChipUnpinsUnderThePointerButNotWhileItRuns) {
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
    // The cross fades in and out, so the opacities are read after the fade has had time to end.
    page->advance(0.5);
  };
  settlePage();
  // The cross is in the tree even while unseen, which is why its opacity is tested and not its
  // existence.
  EXPECT_LT(page->get(ui::test::byLabel("Unpin Backup")).opacity(), 0.01) << "the cross waits for the pointer";
  page->hover(ui::test::byLabel("Backup"));
  settlePage();
  EXPECT_GT(page->get(ui::test::byLabel("Unpin Backup")).opacity(), 0.99);
  ASSERT_TRUE(page->writePNG(controlsScreenPicture("quick-toggles-chip-hover")));
  page->tap(ui::test::byLabel("Unpin Backup"));
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Lights"});

  // A running chip keeps its pin: the cross stays hidden and lets the click through.
  page->tap(ui::test::byLabel("Lights"));
  settlePage();
  // Hovered by its running label. The pointer is on the chip, so the cross staying hidden is due
  // to the run and not to a missing hover.
  page->hover(ui::test::byLabel("Lights, running"));
  settlePage();
  EXPECT_LT(page->get(ui::test::byLabel("Unpin Lights")).opacity(), 0.01);
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Lights"});
}

TEST_F(Screen, QuickToggleChipsThatNeedASecondLineScrollOnOneInstead) {
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
    page->advance(0.5);
  };
  seams->shortcuts->pin("Lights");
  settlePage();
  // The row's top with a single chip, kept as the reference for the crowded row below.
  const double line = page->get(ui::test::byLabel("Lights")).frame().minY();
  EXPECT_DOUBLE_EQ(page->get(ui::test::byText("+ Add")).frame().midY(), page->get(ui::test::byLabel("Lights")).frame().midY());
  for (const char* name : {"Morning routine", "Start the standup", "Water the plants", "Backup photos", "Evening wind-down"})
    seams->shortcuts->pin(name);
  settlePage();
  ASSERT_TRUE(page->writePNG(controlsScreenPicture("quick-toggles-chips-scroll")));
  EXPECT_DOUBLE_EQ(page->get(ui::test::byLabel("Lights")).frame().minY(), line) << "the row stays where it was";
  EXPECT_DOUBLE_EQ(page->get(ui::test::byLabel("Evening wind-down")).frame().minY(), line) << "one line, not two";
  // The page is 480 wide, so a right edge beyond that shows the chips run on sideways instead of
  // shrinking or wrapping.
  EXPECT_GT(page->get(ui::test::byLabel("Evening wind-down")).frame().maxX(), 480) << "the last ones wait past the edge";
  EXPECT_TRUE(page->exists(ui::test::byText("Open settings pane"))) << "nothing below is pushed down";
  // The heading below must begin within 54 points of the chips' top, which leaves no room for a
  // second row above it.
  EXPECT_LT(page->get(ui::test::byText("Open settings pane")).frame().minY(), line + 24 + 30);
}

// A long name is drawn whole in its chip on both pages: the chips' row scrolls sideways,
// so nothing in it is cut.
TEST_F(Screen, ALongShortcutNameIsDrawnWholeInItsChip) {
  const std::string longName = "Back up the photo library to the external drive";
  // Guards the test's own data: a shorter name could fit anywhere and the checks would prove
  // nothing.
  ASSERT_GT(longName.size(), 40u);
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin(longName);
  // Looks at the text as drawn and not at labels, since a chip keeps its full label even when its
  // drawn name is cut short.
  auto drawnWhole = [&](ui::test::Harness& on) {
    for (const auto& d : on.drawnTexts()) {
      if (d.text == longName && d.whole()) return true;
    }
    return false;
  };
  settle();
  screen->advance(0.6);
  EXPECT_TRUE(drawnWhole(*screen)) << "the Controls screen's chip";
  ASSERT_TRUE(screen->writePNG(controlsScreenPicture("controls-screen-long-chip")));
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  for (int i = 0; i < 3; ++i) page->settle();
  page->advance(0.5);
  EXPECT_TRUE(drawnWhole(*page)) << "the quick toggles page's chip";
  EXPECT_EQ(page->get(ui::test::byLabel(longName)).frame().minY(), page->get(ui::test::byLabel("Lights")).frame().minY())
      << "one scrolling line";
  ASSERT_TRUE(page->writePNG(controlsScreenPicture("quick-toggles-long-chip")));
}

TEST_F(Screen, TheAddButtonsPickerPinsAndUnpinsAndFiltersWhileItReads) {
  std::function<void(std::vector<std::string>, std::optional<std::string>)> answer;
  int reads = 0;
  seams->listShortcuts = [&](auto done) {
    ++reads;
    answer = std::move(done);
  };
  // Pinned beforehand so that a chip and a picker row carry the same label, the case tapRow has to
  // tell apart.
  seams->shortcuts->pin("Backup");
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 300});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
    page->advance(0.5);
  };
  // A picker row, over the page's chip of the same name (the picker's layer comes later).
  auto tapRow = [&](const std::string& name) {
    // Takes the last match, as the picker's layer follows the page's in the tree, and taps at its
    // middle. Tapping by label could reach the chip beneath.
    const auto f = page->findAll(ui::test::byLabel(name)).back().frame();
    page->tapAt(Point{f.midX(), f.midY()});
  };
  settlePage();
  page->tap(ui::test::byText("+ Add"));
  settlePage();
  EXPECT_TRUE(page->exists(ui::test::byText("Reading your Shortcuts\u2026")));
  page->type("CAFE");
  settlePage();
  EXPECT_TRUE(page->exists(ui::test::byText("Reading your Shortcuts\u2026"))) << "typing waits for the list";
  ASSERT_TRUE(answer);
  // The query typed before the list came is applied as soon as it arrives, so one name of three is
  // shown.
  answer({"Backup", "Caf\u00e9 order", "Lights"}, std::nullopt);
  settlePage();
  EXPECT_TRUE(page->exists(ui::test::byLabel("Caf\u00e9 order"))) << "case and accents aside";
  EXPECT_FALSE(page->exists(ui::test::byLabel("Lights")));
  ASSERT_TRUE(page->writePNG(controlsScreenPicture("quick-toggles-picker")));
  tapRow("Caf\u00e9 order");
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), (std::vector<std::string>{"Backup", "Caf\u00e9 order"}));
  EXPECT_TRUE(page->exists(ui::test::byText("Search your Shortcuts\u2026")) || page->exists(ui::test::byLabel("Close")))
      << "pinning keeps the picker open";
  // One for each letter of the query "CAFE".
  for (int i = 0; i < 4; ++i) page->key(Key::backspace);
  settlePage();
  // With the query gone every name shows; the pinned one unpins with a click.
  tapRow("Backup");
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), (std::vector<std::string>{"Caf\u00e9 order"}));
  page->tap(ui::test::byLabel("Close"));
  settlePage();
  EXPECT_FALSE(page->exists(ui::test::byLabel("Close")));
  // Typing, pinning and unpinning all work on the list already read; none of them asks for it
  // again.
  EXPECT_EQ(reads, 1);
  answer({"Late"}, std::string("late"));  // an answer for a closed picker changes nothing
  settlePage();

  // A lister that finds nothing says so, not "No shortcut matches".
  page->tap(ui::test::byText("+ Add"));
  settlePage();
  EXPECT_EQ(reads, 2) << "each showing reads the list again";
  // The lister passes its own sentence beside an empty list, and the picker shows that in place of
  // its own text for a search without hits.
  answer({}, std::string("No Shortcuts yet."));
  settlePage();
  EXPECT_TRUE(page->exists(ui::test::byText("No Shortcuts yet.")));
  EXPECT_FALSE(page->exists(ui::test::byText("No shortcut matches")));
}

TEST(ShortcutsPickerMatches, TrimmedCaseAndAccentBlind) {
  const std::vector<std::string> names{"Caf\u00e9 order", "Lights", "Backup lights"};
  // A query of blanks alone is no filter: it gives back every name, in the order it came.
  EXPECT_EQ(ShortcutsPicker::matches(names, "   "), names);
  EXPECT_EQ(ShortcutsPicker::matches(names, " LIGHTS "), (std::vector<std::string>{"Lights", "Backup lights"}));
  // The ideographic space and the no-break space are trimmed too; stripping ASCII blanks alone
  // would leave a query that matches nothing.
  EXPECT_EQ(ShortcutsPicker::matches(names, "\u3000lights\u00a0"), (std::vector<std::string>{"Lights", "Backup lights"}));
  EXPECT_EQ(ShortcutsPicker::matches(names, "\u00a0\u3000"), names);
  EXPECT_EQ(ShortcutsPicker::matches(names, "cafe"), (std::vector<std::string>{"Caf\u00e9 order"}));
  EXPECT_TRUE(ShortcutsPicker::matches(names, "tea").empty());
  // In the user's language: a Turkish "I" is the dotless "ı", and "İ" is "i".
  const std::vector<std::string> turkish{"\u0131l\u0131k su", "ilik"};
  // By Turkish rules "ILIK" lowers to dotless letters, so it finds the first name and not the
  // dotted "ilik".
  EXPECT_EQ(ShortcutsPicker::matches(turkish, "ILIK", "tr_TR"), (std::vector<std::string>{"\u0131l\u0131k su"}));
  EXPECT_EQ(ShortcutsPicker::matches(turkish, "\u0130L\u0130K", "tr_TR"), (std::vector<std::string>{"ilik"}));
  // Without a language "I" becomes the dotted "i", and the dotless letter is not treated as an
  // accented form of it, so the first name stays out.
  EXPECT_EQ(ShortcutsPicker::matches(turkish, "ILIK"), (std::vector<std::string>{"ilik"})) << "no language's rules";
}

// A long list of Shortcuts builds only the rows near what its scroll view shows; scrolled to
// the end, the last rows are built and pin as the first ones do.
TEST(ShortcutsPickerList, BuildsOnlyTheRowsNearWhatItShows) {
  auto defaults = platform::UserDefaults::inMemory();
  auto store = std::make_shared<controls::ShortcutsStore>(*defaults);
  std::vector<std::string> names;
  // Numbers below ten get a leading zero, from "Shortcut 00" to "Shortcut 79", so all the labels
  // have the same length.
  for (int i = 0; i < 80; ++i) names.push_back((i < 10 ? "Shortcut 0" : "Shortcut ") + std::to_string(i));
  // This lister answers inside the call itself, so the picker must also cope with a list that
  // arrives before the request has returned.
  ShortcutsPicker picker{store, {}, [names](auto done) { done(names, std::nullopt); }};
  ui::test::Harness h(View(picker).background(Color{0, 0, 0, 1}), Size{360, 300});
  for (int i = 0; i < 3; ++i) h.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Shortcut 00")));
  EXPECT_FALSE(h.exists(ui::test::byLabel("Shortcut 79"))) << "every row of the list is built";
  h.advance(0.6);
  ASSERT_TRUE(h.writePNG(controlsScreenPicture("shortcuts-picker-long")));
  // 80 rows of about 29 points: 40 steps of 90 points reach the end.
  for (int step = 0; step < 40; ++step) h.scroll(ui::test::byTypeName("ScrollImpl"), 0, 90);
  // Stops here with the tree printed if the row wasn't built, as the tap below would have nothing
  // to hit.
  ASSERT_TRUE(h.exists(ui::test::byLabel("Shortcut 79"))) << h.tree();
  EXPECT_FALSE(h.exists(ui::test::byLabel("Shortcut 00"))) << "the rows scrolled far away are kept built";
  h.tap(ui::test::byLabel("Shortcut 79"));
  h.settle();
  EXPECT_EQ(store->pinned.get(), std::vector<std::string>{"Shortcut 79"});
  h.advance(0.6);
  ASSERT_TRUE(h.writePNG(controlsScreenPicture("shortcuts-picker-long-end")));
}

TEST_F(Screen, TheSwitchesAreWatchedOnlyWhileTheControlsScreenShowsThem) {
  // The watch runs on this loop, so the test decides when a poll is due.
  seams->loop = &loop;
  // The fixture's screen is itself a watcher and has to go before the count can start from zero.
  screen.reset();
  EXPECT_EQ(feeds->toggles->watchers(), 0);
  // The quick toggles page reads the switches once as it shows and starts no poll.
  const int before = feeds->toggles->refreshes;
  auto page = std::make_unique<ui::test::Harness>(View(QuickTogglesPage{seams}), Size{480, 260});
  for (int i = 0; i < 3; ++i) page->settle();
  // One refresh more, and no watcher after it: the page reads the state when it shows and does not
  // follow it afterwards.
  EXPECT_EQ(feeds->toggles->refreshes, before + 1);
  EXPECT_EQ(feeds->toggles->watchers(), 0);
  screen = std::make_unique<ui::test::Harness>(View(ControlsScreen{seams}), Size{724, 420});
  settle();
  EXPECT_EQ(feeds->toggles->watchers(), 1);
  // Changed outside while shown: the 2 s watch picks it up.
  muted = true;
  // One millisecond past the interval, so that exactly one poll falls due.
  clock.advance(std::chrono::milliseconds(2001));
  loop.runUntilIdle();
  // Reads the value the store holds and not the flag the test wrote, which proves that the poll
  // carried the change across.
  EXPECT_TRUE(feeds->toggles->isMuted.peek());
  page.reset();
  screen.reset();
  // Back to zero once the screen is destroyed; a watcher left behind would keep the polling going
  // with nobody to see it.
  EXPECT_EQ(feeds->toggles->watchers(), 0);
}

}  // namespace
}  // namespace halvo
