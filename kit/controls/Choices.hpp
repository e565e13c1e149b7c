#pragma once
// The kit's segmented control in two looks (one chosen text segment under a gliding pill,
// or a faint pill on the chosen text) and its one on/off switch in three looks. Both write
// straight into the caller's binding and give the commit haptic when the value really changed.
#include <optional>
#include <string>
#include <vector>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The control spring: response 0.3, damping 0.84; under reduce motion 0.16 and 1.
ui::Animation controlSpring(bool reduceMotion);

// settings: the settings window's 38 x 22 blue switch; notch: the notch cards' 30 x 18
// green one; amber: the panels' 32 x 19 amber switch, which carries no label of its own
// (its row names it) and is no stop of the key-view loop.
struct HalvoSwitch {
  enum class Look { settings, notch, amber };
  ui::Binding<bool> isOn;
  std::string label;
  Look look = Look::settings;
  ui::View body(ui::Ctx& ctx) const;
};

// pill: the settings' segments, the chosen one under a gliding pill, the row named by its
// label; each segment is a plain button, a stop of the key-view loop that Space presses,
// and the row takes no keys of its own. row: the panels' and tiles' segments, the chosen
// text on a faint pill, taps only, the row unnamed.
enum class SegmentedLook { pill, row };

inline constexpr double kSegmentRowTextSize = 11;  // points, the row look's text when none is given

namespace segmented_detail {
ui::View segmentButton(const std::string& title, bool chosen, const ui::Namespace& ns, std::optional<double> textSize,
                       std::function<void()> action);
ui::View row(std::vector<ui::View> buttons, const std::string& label);
// The row look: one segment per title, the chosen one on its faint pill.
// `chosenAt` is the first chosen segment (-1 for none), the key the look animates on.
ui::View rowLook(ui::Ctx& ctx, const std::vector<std::string>& titles, const std::vector<bool>& chosen, int chosenAt,
                 double textSize, std::vector<std::function<void()>> taps);
void playCommit();
}  // namespace segmented_detail

template <class Value>
struct HalvoSegmented {
  struct Segment {
    Value value;
    std::string title;
  };
  using Look = SegmentedLook;
  std::vector<Segment> segments;
  ui::Binding<Value> selection;
  std::string label;
  Look look = Look::pill;
  std::optional<double> textSize = std::nullopt;  // points; none: the look's own

  // A tap in the row look: nothing for the chosen value, else the commit haptic and the write.
  static void select(const ui::Binding<Value>& selection, const Value& value) {
    if (selection.get() == value) return;
    segmented_detail::playCommit();
    selection.set(value);
  }

  ui::View body(ui::Ctx& ctx) const {
    if (look == Look::row) return rowBody(ctx);
    const bool reduce = ctx.env(ui::env::reduceMotion);
    const KitHaptics haptics = kitHaptics(ctx);
    const ui::Namespace ns = ctx.ns("pill");
    const Value current = selection.get();
    std::vector<ui::View> buttons;
    for (const auto& s : segments) {
      auto sel = selection;
      auto commit = haptics.commit;
      Value v = s.value;
      buttons.push_back(segmented_detail::segmentButton(s.title, s.value == current, ns, textSize, [sel, commit, v] {
        if (sel.get() == v) return;
        sel.set(v);
        if (commit) commit();
      }));
    }
    return segmented_detail::row(std::move(buttons), label)
        .animation(controlSpring(reduce), current);
  }

 private:
  ui::View rowBody(ui::Ctx& ctx) const {
    const Value current = selection.get();
    std::vector<std::string> titles;
    std::vector<bool> chosen;
    std::vector<std::function<void()>> taps;
    int chosenAt = -1;
    for (const auto& s : segments) {
      if (s.value == current && chosenAt < 0) chosenAt = static_cast<int>(titles.size());
      chosen.push_back(s.value == current);
      titles.push_back(s.title);
      taps.push_back([sel = selection, v = s.value] { select(sel, v); });
    }
    return segmented_detail::rowLook(ctx, titles, chosen, chosenAt, textSize.value_or(kSegmentRowTextSize), std::move(taps));
  }
};

}  // namespace halvo
