#pragma once
// The settings window's page for one section: the section's layout of blocks and groups
// for the current context, each entry drawn as its row, the switch rows bound to their
// keys. Rows of features this build does not have yet show their title and detail.
#include <memory>
#include <optional>
#include <string>

#include "pager/SpacesPagesBlock.hpp"
#include "settings/sections/SettingsBindings.hpp"
#include "settings/sections/SettingsSectionLayout.hpp"
#include "settings/sections/SettingsServices.hpp"
#include "settings/SettingsSection.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct AgentHooksModel;

struct SettingsPane {
  SettingsSection section = SettingsSection::music;
  SettingsServices* services = nullptr;
  bool parloInstalled = false;
  bool operator==(const SettingsPane& o) const {
    return section == o.section && services == o.services && parloInstalled == o.parloInstalled;
  }
  ui::View body(ui::Ctx& ctx) const;

  SettingsPaneContext context() const;
  // The switch binding of an entry; none logs "the row <id> has no switch binding".
  std::optional<BoolBinding> switchBinding(SettingsEntryID entry) const;
  // The bar pinned under a section's page: the feedback send bar; none for the others.
  static ui::View pinnedBar(SettingsSection section, SettingsServices* services);
  // The row of one entry.
  // `hooks` is the pane's own hooks model, for the agent rows.
  ui::View row(SettingsEntryID entry, const std::shared_ptr<AgentHooksModel>& hooks = {}) const;
  // The detail of "Screens without a notch" for the current settings.
  static std::string otherScreensDetail(SettingsStore& store);
  static std::string musicSourcesDetail(MusicSourceFilter filter);
  // The spaces block's services over the window's.
  static SpacesPagesServices spacesPagesServices(const SettingsServices& services);
  static constexpr std::string_view noLiveGlass =
      "This desktop can't draw live Liquid Glass in the notch, so it stays Classic.";
};

// The spaces section's block, owning what is open in it.
struct SettingsSpacesPages {
  SettingsServices* services = nullptr;
  bool operator==(const SettingsSpacesPages&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
