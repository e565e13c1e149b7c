#pragma once
// The Cloud screen's small views: its search field and marked names, the item tile, the
// share-link label and the keep row, the storage and reading meters, the ask in place and
// the banner, the notice lines, the info facts, the pick mark and the where chip. They lay
// out what the screen and the Cloud models have already worded; none keeps account state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

// The colours these views are drawn in.
namespace CloudInk {
inline constexpr PaletteColor white = Palette::ink;
inline constexpr PaletteColor soft = Palette::inkSecondary;
inline constexpr PaletteColor faint = Palette::inkTertiary;
inline constexpr PaletteColor quiet = Palette::hairline;
inline constexpr PaletteColor tile = Palette::fill;
inline constexpr PaletteColor track = Palette::fill;
inline constexpr PaletteColor settingsTrack = Palette::white18;
inline constexpr PaletteColor settingsInk = Palette::windowInkSecondary;
inline constexpr PaletteColor settingsTitle = Palette::windowInk;
inline constexpr PaletteColor blue = Palette::blue;
inline constexpr PaletteColor orange = Palette::orange;
inline constexpr PaletteColor green = Palette::green;
}  // namespace CloudInk

// The kit's small pill button, as every Cloud screen button is drawn.
ui::View cloudSmallButton(std::string title, HalvoButton::Kind kind, std::optional<Glyph> glyph, std::function<void()> action);

// The list's search box. The screen owns the query; the field owns its focus.
struct CloudSearchField {
  ui::Binding<std::string> query;
  std::string placeholder;
  bool disabled = false;
  // Whether the panel holds the keyboard now, and how to ask it for the keyboard. With
  // none the panel counts as holding it (the notch's window takes the keys on a click).
  std::function<bool()> hasIt;
  std::function<void()> take;

  // What one change of focus does: whether to ask for the keyboard, the marker's new
  // value, and whether the field focuses itself again after asking.
  struct HandOver {
    bool take = false;
    bool retook = false;
    bool refocus = false;
    bool operator==(const HandOver&) const = default;
  };
  static HandOver handOver(bool focusedNow, bool retook, bool panelHasIt);

  ui::View body(ui::Ctx& ctx) const;
};

// One item's name with each place that matches the query in the accent blue. A name comes
// from any Mac of the account: it is drawn on one line, its line breaks as spaces, and
// without the direction overrides that would draw "cod.exe" as "exe.doc".
struct CloudMarkedName {
  std::string name;
  std::string query;
  bool locked = false;
  double size = 12.5;  // points

  struct Span {
    std::string text;
    PaletteColor ink;
    bool operator==(const Span&) const = default;
  };
  std::vector<Span> spans() const;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudMarkedName&) const = default;
};

// The square tile that starts every row: a folder or a document.
struct CloudItemIcon {
  bool isFolder = false;
  double size = 32;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudItemIcon&) const = default;
};

// The "Share a link…" pill a kept file's share button shows.
ui::View cloudShareLinkLabel();

// An item on its way into Cloud: its tile in a progress ring, its name, the stage line
// and a stop button.
struct CloudKeepRow {
  CloudKeepProgress progress;
  int waiting = 0;
  double iconSize = 32;
  double nameSize = 12.5;
  std::function<void()> stop;

  static std::string statusLine(const CloudKeepProgress& progress, int waiting);
  ui::View body(ui::Ctx& ctx) const;
};

// One kept item in a list: its tile, its name on one line over the second line `sub`, and
// the "Share a link…" pill when a share action is given.
struct CloudItemRow {
  CloudShelfItem item;
  std::string sub;
  double iconSize = 32;
  double nameSize = 12.5;
  std::function<void()> share;
  ui::View body(ui::Ctx& ctx) const;
};

enum class CloudMeterStyle { panel, large, settings };

// The thin capsule both meters draw: a kept share and a Recently deleted share.
struct CloudBar {
  double kept = 0;
  double trash = 0;
  bool warn = false;
  double height = 5;
  PaletteColor track = CloudInk::track;
  // The two segments' widths in a bar `width` wide.
  std::pair<double, double> widths(double width) const;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudBar&) const = default;
};

struct CloudStorageBar {
  CloudScreenRules::Storage storage;
  CloudMeterStyle style = CloudMeterStyle::panel;
  double type = 11.5;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudStorageBar&) const = default;
};

struct CloudReadMeter {
  CloudScreenRules::Reading reading;
  CloudMeterStyle style = CloudMeterStyle::panel;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudReadMeter&) const = default;
};

// A confirmation inside the list, under the row it concerns.
struct CloudAskInPlace {
  std::string title;
  std::string sentence;
  std::string yes;
  std::optional<Glyph> glyph;
  std::function<void()> no;
  std::function<void()> ok;
  ui::View body(ui::Ctx& ctx) const;
};

// The box above the list about the account or the service, with one button. Its log
// line goes out when it is first shown and whenever the line changes.
struct CloudBannerView {
  CloudBanner banner;
  bool compact = false;
  std::function<void(CloudBanner::Act)> act;
  std::function<void(const std::string&)> log;
  ui::View body(ui::Ctx& ctx) const;
};

// A one-sentence notice box under a row or a list, with an optional button.
struct CloudLine {
  Glyph glyph = Glyph::check;
  std::string sentence;
  PaletteColor tint = CloudInk::soft;
  std::optional<std::pair<std::string, std::function<void()>>> action;
  ui::View body(ui::Ctx& ctx) const;
};

// One key and value line of an item's info.
struct CloudFact {
  std::string key;
  std::string value;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudFact&) const = default;
};

// The round check mark at a row's end while picking.
struct CloudPick {
  bool on = false;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudPick&) const = default;
};

// "On this Mac too" or "Only in Cloud".
struct CloudWhereChip {
  static constexpr ChipStyle style{20, 8, 8, std::nullopt};
  bool here = false;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CloudWhereChip&) const = default;
};

}  // namespace halvo
