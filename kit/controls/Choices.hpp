#pragma once
// The kit's segmented control (one chosen text segment under a gliding pill) and its
// one on/off switch in three looks. Both write straight into the caller's binding and give
// the commit haptic when the value really changed.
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

namespace segmented_detail {
ui::View segmentButton(const std::string& title, bool chosen, const ui::Namespace& ns, std::function<void()> action);
ui::View row(std::vector<ui::View> buttons, const std::string& label);
// A stop of the key-view loop whose arrows step the choice (-1 left, +1 right).
ui::View focusable(ui::Ctx& ctx, ui::View row, std::function<void(int)> step);
}  // namespace segmented_detail

template <class Value>
struct HalvoSegmented {
  struct Segment {
    Value value;
    std::string title;
  };
  std::vector<Segment> segments;
  ui::Binding<Value> selection;
  std::string label;

  ui::View body(ui::Ctx& ctx) const {
    const bool reduce = ctx.env(ui::env::reduceMotion);
    const KitHaptics haptics = kitHaptics(ctx);
    const ui::Namespace ns = ctx.ns("pill");
    const Value current = selection.get();
    std::vector<ui::View> buttons;
    for (const auto& s : segments) {
      auto sel = selection;
      auto commit = haptics.commit;
      Value v = s.value;
      buttons.push_back(segmented_detail::segmentButton(s.title, s.value == current, ns, [sel, commit, v] {
        if (sel.get() == v) return;
        sel.set(v);
        if (commit) commit();
      }));
    }
    std::vector<Value> values;
    for (const auto& s : segments) values.push_back(s.value);
    auto sel = selection;
    auto commit = haptics.commit;
    auto step = [sel, values, commit](int by) {
      const Value now = sel.get();
      int at = 0;
      for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == now) at = static_cast<int>(i);
      const int next = at + by;
      if (next < 0 || next >= static_cast<int>(values.size())) return;
      sel.set(values[static_cast<std::size_t>(next)]);
      if (commit) commit();
    };
    return segmented_detail::focusable(ctx, segmented_detail::row(std::move(buttons), label), step)
        .animation(controlSpring(reduce), current);
  }
};

}  // namespace halvo
