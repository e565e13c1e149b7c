#pragma once
// How each settings section arranges its catalogue entries: blocks on their own and
// titled groups, a few rows coming and going with the user's other choices. A pure
// function of the section and a small context the pane rebuilds on every draw.
#include <optional>
#include <string>
#include <vector>

#include "feedback/FeedbackTypes.hpp"
#include "music/MusicSources.hpp"
#include "notch/ClosedLayout.hpp"
#include "settings/SettingsCatalogue.hpp"

namespace halvo {

using FeedbackGate = FeedbackGateState;

struct SettingsPaneContext {
  bool opensOnHover = false;
  MusicSidesPrefs::Style musicStyle = MusicSidesPrefs::Style::hidden;
  bool parloInstalled = false;
  bool onTeam = false;
  MusicSourceFilter musicSources = MusicSourceFilter::all;
  FeedbackGate feedback;
  bool feedbackResult = false;
  bool operator==(const SettingsPaneContext&) const = default;
};

struct SettingsLayout {
  // One entry drawn alone (a block), or rows drawn together in one card (a group).
  struct Item {
    enum class Kind { block, group };
    Kind kind = Kind::block;
    std::vector<SettingsEntryID> rows;  // a block: its one entry
    std::optional<std::string> title;
    std::optional<std::string> footer;
    bool dimmed = false;
    bool operator==(const Item&) const = default;
    SettingsEntryID entry() const { return rows.front(); }
  };

  // Keeps list positions stable: a block's entry, a group's title, else its first row.
  static std::string identity(const Item& item);
  static std::vector<Item> items(SettingsSection section, const SettingsPaneContext& context);
};

}  // namespace halvo
