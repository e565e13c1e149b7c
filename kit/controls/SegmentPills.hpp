#pragma once
// A segmented choice drawn as a row of capsule pills, one per choice: the chosen one in the
// accent and, when it has a count, with the count beside its title. Clicking a pill writes
// the selection it is handed; it keeps no state of its own.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/Environment.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace segmentpills {
// One pill, the same for every choice type.
ui::View pill(const std::string& title, std::optional<long long> count, bool chosen, std::function<void()> choose);
// The pills in a row, animated on a change of the chosen pill (-1 when none is chosen).
ui::View row(std::vector<ui::View> pills, long long chosenIndex, bool reduceMotion, const std::string& label);

// A pill is known by its segment's value (titles may repeat): an enumeration or a number by
// itself, text by its words, any other choice by its place.
template <class Value>
ui::ViewId identity(const Value& value, std::size_t index) {
  if constexpr (std::is_enum_v<Value>)
    return ui::ViewId(static_cast<long long>(value));
  else if constexpr (std::is_integral_v<Value>)
    return ui::ViewId(static_cast<long long>(value));
  else if constexpr (std::is_convertible_v<const Value&, std::string_view>)
    return ui::ViewId("value:" + std::string(std::string_view(value)));
  else
    return ui::ViewId("index:" + std::to_string(index));
}
}  // namespace segmentpills

template <class Value>
struct SegmentPills {
  struct Segment {
    Value value;
    std::string title;  // shown as given
    std::optional<long long> count;
  };
  std::vector<Segment> segments;
  ui::Binding<Value> selection;
  std::string label;  // the whole control's, for accessibility

  ui::View body(ui::Ctx& ctx) const {
    const Value chosen = selection.get();
    std::vector<ui::View> pills;
    long long chosenIndex = -1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const auto& s = segments[i];
      const bool on = s.value == chosen;
      if (on) chosenIndex = static_cast<long long>(i);
      pills.push_back(segmentpills::pill(s.title, s.count, on, [sel = selection, v = s.value] { sel.set(v); }).id(segmentpills::identity(s.value, i)));
    }
    return segmentpills::row(std::move(pills), chosenIndex, ctx.env(ui::env::reduceMotion), label);
  }
};

}  // namespace halvo
