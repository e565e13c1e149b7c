// The rows of the settings sections over fake screens and stores: where the notch shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ScreensRow.hpp"
#include "app/SettingsPane.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using platform::PlistValue;

namespace {

// Pictures go under the folder named by the environment variable, or under gtest's temp directory
// when it is unset. The write is checked with EXPECT, so a failed picture marks the test failed
// without ending it.
void writeArtifact(Harness& h, const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path folder = dir ? std::filesystem::path(dir) / "settings-sections"
                                     : std::filesystem::path(::testing::TempDir()) / "settings-sections";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

// The frames touch so that each caption has one clear answer. The laptop spans x 0 to 1512, where
// the first Monitor starts; the second runs from -2560 to 0, ending at the laptop's left edge.
// Studio starts at y 982, the laptop's height, and counts as above, so y grows upwards here. The
// two Monitors share a name on purpose and differ only by uuid.
const DisplayInfo laptop{"B1", "Built-in Retina Display", {0, 0, 1512, 982}, true};
const DisplayInfo monitor{"M1", "Monitor", {1512, 0, 2560, 1440}, false};
const DisplayInfo monitor2{"M2", "Monitor", {-2560, 0, 2560, 1440}, false};
const DisplayInfo above{"A1", "Studio", {0, 982, 2560, 1440}, false};

std::vector<std::string> titles(const std::vector<ScreensRow::Choice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.title);
  return out;
}

TEST(ScreensRow, ChoicesSelectionAndCaptionFollowTheScreensConnected) {
  using C = DisplayChoice;
  // Here `stored` is the saved choice and `shown` the entry the row marks for it. They differ
  // where a connected screen matches: an older name gives way to the screen's present one, and a
  // choice saved by name alone gains the uuid M1.
  struct Case {
    const char* name;
    std::vector<DisplayInfo> connected;
    bool isLaptop;
    C stored;
    std::vector<std::string> titles;
    C shown;
    std::string caption;
  } cases[] = {
      {"a MacBook alone", {laptop}, true, C::allDisplays(), {"This MacBook", "Every screen"}, C::allDisplays(), ""},
      {"a desktop with one screen, built-in chosen", {monitor}, false, C::builtIn(),
       {"Main screen", "Every screen", "Monitor"}, C::builtIn(),
       "This Mac has no built-in screen right now, so Halvo uses the main display"},
      {"two Monitors, the second chosen", {laptop, monitor, monitor2}, true, C::specific("M2", "Monitor"),
       {"This MacBook", "Every screen", "Monitor", "Monitor (2)"}, C::specific("M2", "Monitor"),
       "Left of the main display"},
      {"a screen above", {laptop, above}, false, C::specific("A1", "Studio"),
       {"Built-in screen", "Every screen", "Studio"}, C::specific("A1", "Studio"), "Above the main display"},
      {"the chosen one unplugged", {laptop}, true, C::specific("M2", "Monitor"),
       {"This MacBook", "Every screen", "Monitor (not connected)"}, C::specific("M2", "Monitor"),
       "Not connected. Halvo is on Built-in Retina Display until it comes back"},
      {"an unnamed one unplugged, nothing left", {}, false, C::specific("M9", ""),
       {"Main screen", "Every screen", "A display you chose"}, C::specific("M9", ""),
       "Not connected, and no other display is available"},
      {"stored with an older name", {laptop, monitor}, true, C::specific("M1", "Old name"),
       {"This MacBook", "Every screen", "Monitor"}, C::specific("M1", "Monitor"), "Right of the main display"},
      {"stored by name alone", {laptop, monitor}, true, C::specific("", "Monitor"),
       {"This MacBook", "Every screen", "Monitor"}, C::specific("M1", "Monitor"), "Right of the main display"},
      {"by a name two screens share", {monitor, monitor2}, false, C::specific("", "Monitor"),
       {"Main screen", "Every screen", "Monitor", "Monitor (2)", "Monitor (not connected)"}, C::specific("", "Monitor"),
       "Not connected. Halvo is on Monitor until it comes back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first title varies with the machine: "This MacBook" on a laptop, otherwise "Built-in
    // screen" when one is connected and "Main screen" when none is.
    EXPECT_EQ(titles(ScreensRow::choices(c.stored, c.connected, c.isLaptop)), c.titles);
    // A name without a uuid is matched only when one screen bears it. With two Monitors connected
    // the choice stays as stored and gets its own "not connected" entry.
    EXPECT_EQ(ScreensRow::shownSelection(c.stored, c.connected), c.shown);
    EXPECT_EQ(ScreensRow::caption(c.stored, c.connected), c.caption);
  }
}

// The pop-up of a row: the last control labelled with the row's title.
void openPopUp(Harness& h, const std::string& title) {
  auto all = h.findAll(byLabel(title));
  // A fatal assertion leaves only this helper, not the test that called it, so callers check
  // `menu` themselves afterwards.
  ASSERT_FALSE(all.empty()) << title;
  auto f = all.back().frame();
  h.tapAt({f.midX(), f.midY()});
  h.settle();
}

// Members are built in the order declared: the loop needs the clock, the store needs the defaults
// and the loop, and the services copy the store pointer.
struct Sections : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  std::vector<DisplayInfo> connected{laptop, monitor, monitor2};
  SettingsServices services = [this] {
    SettingsServices s;
    s.store = store;
    s.isLaptop = true;
    // Reads `connected` at the time of the call, so a test plugs or unplugs a screen by assigning
    // that vector.
    s.displays = [this] { return connected; };
    return s;
  }();
  std::optional<PopUpMenuRequest> menu;
  std::unique_ptr<Harness> show(SettingsSection section, Size size = {640, 900}) {
    // Stands in for a real pop-up: the request is kept in `menu`, where a test reads its titles
    // and checked index and picks an entry through `choose`.
    auto presenter = std::make_shared<const PopUpMenuPresenter>([this](PopUpMenuRequest r) { menu = std::move(r); });
    // The pane holds a pointer to the fixture's services, so the harness must not outlive the
    // fixture.
    auto h = std::make_unique<Harness>(View(SettingsPane{section, &services})
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32)))
                                           .env(popUpMenuPresenter, presenter),
                                       size);
    h->settle();
    return h;
  }
  std::optional<PlistValue> stored(std::string_view key) const { return defaults->object(key); }
};

// Picking the second Monitor stores its uuid and name; unplugged, the choice stays with its
// own entry and the caption names the screen in its place; plugged back, it is the screen's
// entry again.
TEST_F(Sections, TheScreensRowStoresThePickAndKeepsAnUnpluggedChoice) {
  auto h = show(SettingsSection::notch);
  openPopUp(*h, "Show Halvo on");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"This MacBook", "Every screen", "Monitor", "Monitor (2)"}));
  EXPECT_EQ(menu->checked, 0);  // nothing stored: the built-in screen
  // Indexes count from 0 in title order, so 3 is "Monitor (2)", the screen with uuid M2.
  menu->choose(3);
  h->settle();
  // Both parts matter later: the uuid tells the two Monitors apart, and the name still labels the
  // entry once the screen is gone.
  EXPECT_EQ(stored("displayChoice.v1"), PlistValue(std::string("display:M2|Monitor")));
  EXPECT_FALSE(stored("showOnAllDisplays"));
  EXPECT_TRUE(h->exists(byLabel("Left of the main display")));
  writeArtifact(*h, "screens-chosen");

  connected = {laptop, monitor};
  // Assigning the vector notifies nobody; the store's change signal, sent after it, is what makes
  // the drawn row catch up.
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Not connected. Halvo is on Built-in Retina Display until it comes back")));
  // Drops the first request, so the assertion below can pass only if the second tap brought up a
  // new menu.
  menu.reset();
  openPopUp(*h, "Show Halvo on");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles.back(), "Monitor (not connected)");
  // Still 3, though for another entry: with one Monitor left at index 2, the unplugged choice is
  // appended after it.
  EXPECT_EQ(menu->checked, 3);
  // Unplugging changes only what is shown; the saved value must stay, or the screen could not be
  // recognised when it returns.
  EXPECT_EQ(stored("displayChoice.v1"), PlistValue(std::string("display:M2|Monitor")));
  writeArtifact(*h, "screens-unplugged");

  connected = {laptop, monitor, monitor2};
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Left of the main display")));
}

TEST_F(Sections, AMacBookAloneChoosesBetweenTwoSegments) {
  // Set before the pane is shown, so the first drawing already sees a single screen and no change
  // signal is needed.
  connected = {laptop};
  auto h = show(SettingsSection::notch);
  // With only two choices the entries are on the page themselves, so the title is tapped directly
  // and no menu request is involved.
  h->tap(byLabel("Every screen"));
  h->settle();
  EXPECT_EQ(stored("displayChoice.v1"), PlistValue(std::string("all")));
  writeArtifact(*h, "screens-macbook");
}

}  // namespace
