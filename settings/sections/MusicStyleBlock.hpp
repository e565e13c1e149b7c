#pragma once
// Settings › Music: the four closed-notch music styles as tiles with small live pictures
// (a pick is stored at once, so the notch above changes with it), and, while the filter
// is "Choose apps", a switch for each app seen playing.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/store/SettingsStore.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ClosedLayout.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct MusicStyleBlock {
  std::shared_ptr<SettingsStore> store;
  ui::View body(ui::Ctx& ctx) const;
  using Style = MusicSidesPrefs::Style;
  static const std::array<std::pair<Style, std::string_view>, 4> styles;
  static constexpr std::string_view note = "Your notch changes above as you pick.";
};

struct StyleTile {
  MusicSidesPrefs::Style style = MusicSidesPrefs::Style::bubbles;
  std::string name;
  bool isChosen = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicStylePreview {
  MusicSidesPrefs::Style style = MusicSidesPrefs::Style::bubbles;
  bool operator==(const MusicStylePreview&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static const std::array<PaletteColor, 3> albumColours;
  static const Tint& albumTint();
  // The notch's width in the picture: Wings holds the art and the bars inside it.
  static double notchWidth(MusicSidesPrefs::Style style);
};

struct PreviewEqualiser {
  Tint tint;
  bool operator==(const PreviewEqualiser&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  // The pose stood in while the loop clock does not run, in seconds.
  static constexpr double restingTime = 0.35;
};

struct MusicSourceAppRows {
  std::string title;
  std::shared_ptr<SettingsStore> store;
  // Resolves an app's name; none: the installed program's, else its id's last part.
  std::function<std::string(const std::string&)> displayName;
  ui::View body(ui::Ctx& ctx) const;

  struct App {
    std::string bundleID;
    std::string name;
    bool counts = true;
    bool operator==(const App&) const = default;
  };
  // The apps seen playing, the latest first, each counting unless ignored.
  static std::vector<App> apps(SettingsStore& store, const std::function<std::string(const std::string&)>& name);
  static constexpr std::string_view emptyDetail = "Apps show up here once they play something.";
};

}  // namespace halvo
