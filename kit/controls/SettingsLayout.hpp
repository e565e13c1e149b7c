#pragma once
// The two layouts of a settings card: the stack of a group's parts (rows get a slot of
// at least 44 pt and carry the rule standing before them at their top edge) and the
// flex row that shrinks the children that declared a minimum width, in proportion to
// their ideal widths.
#include <optional>
#include <vector>

#include "ui/Views.hpp"

namespace halvo {

enum class SettingsPart { row, rule, other };

inline const ui::LayoutValueKey<SettingsPart> SettingsPartKey{"SettingsPartKey", SettingsPart::other};
// The narrowest width a child accepts, points; absent: rigid at its ideal width.
inline const ui::LayoutValueKey<std::optional<double>> FlexShrink{"FlexShrink", std::nullopt};

// The slot every row gets at least, points.
inline constexpr double settingsRowSlot = 44;
// A hairline rule's height, points.
inline constexpr double settingsRuleHeight = 0.5;

struct SettingsStack {
  struct Slot {
    int index = 0;
    std::optional<int> rule;
    double natural = 0;
    double height = 0;
    bool operator==(const Slot&) const = default;
  };
  // The part kind and the height under a proposed width, of each child.
  struct Part {
    SettingsPart kind = SettingsPart::other;
    double height = 0;
  };
  static std::vector<Slot> slots(const std::vector<Part>& parts);
  static std::vector<Slot> slots(double width, const ui::LayoutSubviews& subviews);
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

struct FlexRow {
  struct Cache {
    std::vector<double> ideal;
    std::vector<std::optional<double>> minimum;
  };
  struct Place {
    double x = 0;
    double share = 0;
    bool operator==(const Place&) const = default;
  };
  double spacing = 14;

  static Cache makeCache(const ui::LayoutSubviews& s);
  static std::vector<double> shares(double available, const Cache& cache);
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;

 private:
  double gaps(std::size_t n) const { return n > 1 ? spacing * static_cast<double>(n - 1) : 0; }
};

}  // namespace halvo
