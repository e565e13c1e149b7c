#pragma once
// Settings › Spaces and widgets in the launched program as a test reaches it: the window
// opened from the status menu, its spaces page, and the page laid out offscreen over
// stores like the program's so that a click lands on the same control.
#include <X11/keysym.h>

#include <limits>

#include "settings/sections/SettingsPane.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo::test {

constexpr int spacesRowY(int i) { return 81 + 31 * i + 15; }
constexpr int kSpacesRow = 3;  // General, Notch, Music, Spaces and widgets
constexpr int kSpacesPageX = 224, kSpacesPageY = 52, kSpacesPageWidth = 780 - 224;

// The spaces page laid out offscreen as the window lays it. A test taps here what it
// clicks there, so that both hold the same modes.
struct SpacesProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults;
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  SettingsServices services;
  std::unique_ptr<ui::test::Harness> h;
  static std::unique_ptr<platform::UserDefaults> seeded(const std::vector<HalvoMode>& custom) {
    auto d = platform::UserDefaults::inMemory();
    if (!custom.empty()) {
      const auto text = encodeModes(custom);
      d->set(ModeStore::kCustomKey, platform::Bytes(text.begin(), text.end()));
    }
    return d;
  }
  // `installed`: the desktop's applications, as the program reads them from its entries.
  explicit SpacesProbe(const std::vector<HalvoMode>& custom = {}, decltype(SettingsServices::installedApp) installed = {})
      : defaults(seeded(custom)) {
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.installedApp = std::move(installed);
    services.modes = &modes;
    services.spaces = &spaces;
    const double inf = std::numeric_limits<double>::infinity();
    auto page = ui::View(SettingsPane{SettingsSection::spaces, &services});
    h = std::make_unique<ui::test::Harness>(
        ui::ScrollView(page.padding(ui::EdgeInsets{0, 22, 26, 22})
                           .frame(ui::FrameSpec().maxWidth(inf).alignment(ui::Alignment::topLeading())))
            .frame(ui::FrameSpec().maxWidth(inf).maxHeight(inf)),
        ui::Size{kSpacesPageWidth, 434});
    h->settle();
  }
  ui::Point at(const ui::test::Query& q) const {
    const auto f = h->get(q).frame();
    return {kSpacesPageX + f.midX(), kSpacesPageY + f.midY()};
  }
};

// The pages' header while a page is arranged: the white Done pill right of the notch, on
// the header's black (not the desktop beside a panel still growing).
inline bool whiteDonePill(const DesktopDriver& desk, const IslandProbe& island) {
  if (!desk.darkAt(island.midX() + 150, 12)) return false;
  int white = 0;
  for (int x = island.midX() + 150; x < island.midX() + 265; ++x) {
    const unsigned rgb = desk.pixelAt(x, 12);
    const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (r > 0xF0 && g > 0xF0 && b > 0xF0) ++white;
  }
  return white > 20;
}

class SpacesLaunchSuite : public SettingsLaunchSuite {
 protected:
  std::optional<std::vector<HalvoMode>> customModes() {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    const auto stored = defaults->object("modes.custom.v1");
    if (!stored || !stored->asData()) return std::nullopt;
    return decodeModes(std::string(stored->asData()->begin(), stored->asData()->end()));
  }
  bool holdsTitle(const std::string& title) {
    const auto list = customModes();
    return list && std::any_of(list->begin(), list->end(), [&](const HalvoMode& m) { return m.title == title; });
  }
  Window openSettings(StatusMenu& menu) {
    if (!menu.click("Settings\u2026")) return 0;
    if (!DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    DesktopDriver::waitFor([&] { return rowSelected(w, kMusicRowY); }, kChange);
    return w;
  }
  void clickInWindow(Window w, ui::Point p) {
    auto f = frameOf(w);
    desk->clickAt(f[0] + static_cast<int>(p.x), f[1] + static_cast<int>(p.y));
    rest(400ms);
  }
  bool openSpacesPage(Window w) {
    clickInWindow(w, {static_cast<double>(kRowX), static_cast<double>(spacesRowY(kSpacesRow))});
    return DesktopDriver::waitFor([&] { return rowSelected(w, spacesRowY(kSpacesRow)); }, kChange);
  }
  // New space, then Create with the field empty, here and on the probe.
  void createSpace(Window w, SpacesProbe& probe, const char* editorShot = nullptr) {
    clickInWindow(w, probe.at(ui::test::byId(ui::ViewId("row-new"))));
    probe.h->tap(ui::test::byId(ui::ViewId("row-new")));
    if (editorShot) desk->screenshot(editorShot, desk->height());
    clickInWindow(w, probe.at(ui::test::byText("Create")));
    probe.h->tap(ui::test::byText("Create"));
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      desk->chord({static_cast<KeySym>(c)});
      rest(30ms);
    }
    rest(200ms);
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

}  // namespace halvo::test
