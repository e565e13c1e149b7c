#pragma once
// The settings window's list of spaces: one row per mode in the mode store's order, then
// "New space"; a row's click opens that space's editor under it (one editor at a time),
// and a space just made is opened on the notch for arranging. The editors themselves are
// plugged in by whoever hosts the block; without them a row opens nothing under it.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "pager/ModeStore.hpp"
#include "pager/RuleApps.hpp"
#include "pager/SpaceEditors.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

// What is open under the rows: a space's editor (by mode id) or the new-space editor.
struct SpacesEditing {
  struct Page {
    std::string id;
    bool operator==(const Page&) const = default;
  };
  struct NewPage {
    bool operator==(const NewPage&) const = default;
  };
  std::variant<Page, NewPage> what;
  static SpacesEditing page(std::string id) { return {Page{std::move(id)}}; }
  static SpacesEditing newPage() { return {NewPage{}}; }
  bool operator==(const SpacesEditing&) const = default;
};

// The one-line summary of a space's row: "Always there" for Home without apps, "When A or
// B is in front", and so on; apps without a name are left out.
std::string spaceSummary(const std::string& id, const std::vector<std::string>& bundleIDs,
                         const std::map<std::string, std::string>& names);

struct SpacesPagesServices {
  ModeStore* modes = nullptr;
  SpacesStore* spaces = nullptr;
  // Opens the notch on the page for arranging; false when no notch could open.
  std::function<bool(const std::string& pageID)> editPage;
  // Names of the apps the spaces' rules name, by bundle identifier.
  std::function<std::map<std::string, std::string>()> appNames;
  // An installed app by id (its name and icon), and the chips' icons; none: names only, plain marks.
  ModeCardModel::Lookup installedApp = {};
  AppIconSource appIcon = {};
  // The running apps the space editor offers as chips; none: only the chosen ones.
  std::function<std::vector<ModeApps::Entry>()> runningApps;
  // Programs coming and going, heard while a space's editor shows; none: read as it shows.
  AppsChangedSource appsChanged;
  // A space's editor under its row in place of the block's own; `gone` closes it.
  std::function<ui::View(const HalvoMode& page, std::function<void()> gone)> pageEditor;
  // The new-space editor in place of the block's own; `created` gets the space it made.
  std::function<ui::View(std::function<void(const HalvoMode&)> created)> newSpaceEditor;
};

class SpacesPagesBlockState : public platform::Observable {
 public:
  explicit SpacesPagesBlockState(SpacesPagesServices services, std::optional<SpacesEditing> opened = std::nullopt);

  SpacesPagesServices& services() { return services_; }
  platform::Published<std::optional<SpacesEditing>> editing;
  // The space made last when the notch did not open on it.
  platform::Published<std::optional<std::string>> notchMissed;

  void rowClicked(const std::string& id);
  void newSpaceClicked();
  void gone();
  void created(const HalvoMode& mode);

  struct Row {
    std::string id;
    std::string title;
    std::string summary;
    Glyph glyph;
    PaletteColor tint;
    std::string hint;
    bool open = false;
    // "<title> is ready, but the notch could not open on it. …" under an open editor.
    std::optional<std::string> notice;
  };
  std::vector<Row> rows() const;
  bool newSpaceOpen() const;

  // The editors' states, kept while their editor stays open.
  std::shared_ptr<SpacePageEditorState> pageEditor(const HalvoMode& page);
  std::shared_ptr<NewSpaceEditorState> newSpaceEditor();

  // Forgets the state of an editor that is no longer open (what was typed goes with it).
  void dropClosedEditors();

 private:
  // Names by bundle id: the rules' installed apps, else the services' names.
  std::map<std::string, std::string> names() const;
  // The same apps as entries, for a space's editor.
  std::map<std::string, ModeApps::Entry> knownApps() const;

  SpacesPagesServices services_;
  std::unique_ptr<RuleApps> ruleApps_;
  std::shared_ptr<SpacePageEditorState> pageEditor_;
  std::shared_ptr<NewSpaceEditorState> newSpaceEditor_;
};

// The block as drawn: rows with dividers between them, each open editor under its row.
struct SpacesPagesBlock {
  std::shared_ptr<SpacesPagesBlockState> state;
  ui::View body(ui::Ctx& ctx) const;
  // The natural width a row's summary and chevron ask of the row: the summary's widest
  // line, 8 of spacing and the 11-pt chevron box.
  static double accessoryWidth(const std::string& summary);
};

// What the settings window's spaces section calls: the block over the services, made
// once per window (the state keeps what is open).
ui::View spacesPagesBlock(const std::shared_ptr<SpacesPagesBlockState>& state);

}  // namespace halvo
