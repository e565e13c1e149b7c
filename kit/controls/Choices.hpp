#pragma once
// The kit's segmented control (one chosen text segment under a gliding pill) and its
// on/off switch in two looks. Both write straight into the caller's binding and give the
// commit haptic when the value really changed.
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
// green one.
struct HalvoSwitch {
  enum class Look { settings, notch };
  ui::Binding<bool> isOn;
  std::string label;
  Look look = Look::settings;
  ui::View body(ui::Ctx& ctx) const;
};

namespace segmented_detail {
ui::View segmentButton(const std::string& title, bool chosen, const ui::Namespace& ns, std::function<void()> action);
ui::View row(std::vector<ui::View> buttons, const std::string& label);
}  // namespace segmented_detail

// The settings' segments, the chosen one under a gliding pill, the row named by its label;
// each segment is a plain button, a stop of the key-view loop that Space presses, and the
// row takes no keys of its own.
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
    return segmented_detail::row(std::move(buttons), label)
        .animation(controlSpring(reduce), current);
  }
};

}  // namespace halvo
