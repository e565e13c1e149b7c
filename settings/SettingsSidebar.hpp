#pragma once
// The settings window's left column: a search field over every setting, the sections the
// search leaves (or all of them), and Feedback pinned at the bottom.
#include <functional>
#include <string>
#include <vector>

#include "settings/SettingsNavigation.hpp"
#include "ui/View.hpp"

namespace halvo {

struct SettingsSidebar {
  static constexpr double width = 224;  // points

  SettingsNavigation* navigation = nullptr;
  bool onTeam = false;
  // Asked each time the list is made and at each Return: whether codes sync here now.
  std::function<bool()> codesSyncAvailable;
  bool operator==(const SettingsSidebar& o) const { return navigation == o.navigation && onTeam == o.onTeam; }
  bool codesSync() const { return codesSyncAvailable && codesSyncAvailable(); }

  // The sections listed for a query: the plain list when it is blank, else the search's
  // sections in their order; never `feedback`.
  static std::vector<SettingsSection> listedSections(const std::string& query, bool onTeam, bool codesSyncAvailable);
  // Return in the search field: the first listed section, when there is one.
  void submitSearch() const;
  ui::View body(ui::Ctx& ctx) const;
};

struct SidebarItem {
  SettingsSection section;
  bool isSelected = false;
  SettingsNavigation* navigation = nullptr;
  bool operator==(const SidebarItem&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct SidebarSearchField {
  SettingsNavigation* navigation = nullptr;
  bool onTeam = false;
  std::function<bool()> codesSyncAvailable;
  bool operator==(const SidebarSearchField& o) const { return navigation == o.navigation && onTeam == o.onTeam; }
  ui::View body(ui::Ctx& ctx) const;
};

// "No setting matches “…”", with the query as typed.
std::string noSettingMatches(const std::string& query);

}  // namespace halvo
