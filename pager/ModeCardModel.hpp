#pragma once
// The mode card's value model: what the card shows for a new mode or an existing one, its
// name rules, the apps that bring the mode forward, the two-press delete, and saving and
// deleting through the mode and stage stores. The chips of its apps and the greedy rows
// they wrap into (also the settings' chips) live here too. Main thread only.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Geometry.hpp"
#include "platform/Signal.hpp"

namespace halvo {

using ModeLog = std::function<void(const std::string&)>;
// Subscribes to programs coming and going; the callback runs on the main loop.
using AppsChangedSource = std::function<platform::Subscription(std::function<void()>)>;

// What the card closes and arranges through (the panel model's `modeCard` and `arranging`).
struct ModeCardPanel {
  std::function<void()> closeCard;
  std::function<void(bool)> setArranging;
};

struct ModeCardModel {
  // Seconds an armed delete waits for its second press.
  static constexpr double kDisarmSeconds = 3.0;
  // The width the card's app chips wrap in, points (with the 12-pt gap and the left
  // column's 372.95… it makes the card's 724).
  static constexpr double kChipAreaWidth = 339.04761904761904;
  static constexpr double kChipSpacing = 5;  // points, both ways
  static constexpr int kChipAreaRows = 2;

  struct Source {
    std::optional<std::string> copyOf;  // none: an empty stage
    static Source empty() { return {}; }
    static Source copy(std::string id) { return {std::move(id)}; }
    bool operator==(const Source&) const = default;
  };

  struct AppChip {
    std::string bundle;
    std::string name;
    // The desktop entry's Icon ("" for the generic icon); none for a chosen app found nowhere.
    // Not compared.
    std::optional<std::string> icon;
    bool running = false;
    bool operator==(const AppChip& o) const { return bundle == o.bundle && name == o.name && running == o.running; }
  };

  enum class DeleteStep { armed, confirmed, refused };
  struct SaveResult {
    enum class Kind { created, edited, gone } kind = Kind::gone;
    std::string id;
    static SaveResult created(std::string id) { return {Kind::created, std::move(id)}; }
    static SaveResult edited(std::string id) { return {Kind::edited, std::move(id)}; }
    static SaveResult gone() { return {Kind::gone, {}}; }
    bool operator==(const SaveResult&) const = default;
  };

  std::optional<std::string> editing;
  std::optional<std::string> editingTitle;
  bool isBuiltin = false;
  std::string name;
  Source source;
  std::vector<std::string> apps;
  bool deleteArmed = false;
  bool operator==(const ModeCardModel&) const = default;

  // None: a new mode.
  explicit ModeCardModel(const std::optional<HalvoMode>& mode = std::nullopt);

  void setName(const std::string& typed);
  void setSource(Source s);
  void toggleApp(const std::string& bundle);
  DeleteStep pressDelete(const ModeLog& log);
  SaveResult save(ModeStore& modes, HomeGridStore& grid, const ModeCardPanel& panel, const ModeLog& log) const;
  bool deleteMode(ModeStore& modes, const ModeCardPanel& panel, const ModeLog& log) const;

  // "Mode <n>" from the number of titles plus one, the first not taken in any case.
  static std::string defaultName(const std::vector<std::string>& titles);

  using Lookup = std::function<std::optional<ModeApps::Entry>(const std::string& bundle)>;
  // Every running app and every chosen one: the chosen first, then the others, each
  // group by name (case-insensitive, ties by id). A chosen app not running is named by
  // `installed`, else by its id; each chip's icon is its entry's.
  static std::vector<AppChip> chips(const std::vector<ModeApps::Entry>& running, const std::vector<std::string>& chosen,
                                    const Lookup& installed);
  static std::vector<AppChip> chips(const std::vector<ModeApps::Entry>& running, const std::vector<std::string>& chosen,
                                    const std::map<std::string, ModeApps::Entry>& known);
  static std::vector<std::string> chipOrder(const std::vector<std::string>& chosen, const std::vector<std::string>& running,
                                            const std::function<std::string(const std::string&)>& nameOf);
  // The rows the chips wrap into at `width`: each the name's width (rounded up) plus 16,
  // or 33 with an icon.
  static int chipRowCount(const std::vector<AppChip>& chips, const std::function<double(const std::string&)>& nameWidth,
                          double width);
};

// The greedy rows of the mode card's chips: indices in order; an item that ends exactly at
// the width stays, one wider than the width stands alone.
namespace ChipFlow {
std::vector<std::vector<std::size_t>> rows(const std::vector<double>& widths, double maxWidth, double spacing);
}

// The settings' chips: one gap both ways, rectangles from the top-left corner.
namespace SettingsChipFlow {
std::vector<platform::Rect> frames(const std::vector<platform::Size>& sizes, double maxWidth, double spacing);
}

}  // namespace halvo
