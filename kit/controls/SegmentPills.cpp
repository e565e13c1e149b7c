/*
 * Builds the pills and their row for the header's template, which works out the chosen pill and
 * passes in the closure that writes the selection. Keeping the choice's type out of here lets one
 * compiled pill serve all of them. Both functions only build views from their arguments.
 */
#include "kit/controls/SegmentPills.hpp"

#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr PaletteColor kSegmentChosenFill{10 / 255.0, 132 / 255.0, 1, 0.2};
constexpr ChipStyle kSegmentPillStyle{26, 11, 11, std::nullopt};
}  // namespace

View segmentpills::pill(const std::string& title, std::optional<long long> count, bool chosen, std::function<void()> choose) {
  const HalvoType t = HalvoType::pill;
  std::vector<View> parts{t.apply(Text(title))};
  // The number never animates: it changes with every animation switched off.
  if (chosen && count)
    parts.push_back(t.apply(Text(std::to_string(*count))).font(t.font().monospacedDigit()).transaction([](Transaction& x) {
      x.animation = std::nullopt;
      x.disablesAnimations = true;
    }));
  // The gap before the count is the width of a space in the pill's own type plus 4 points, so it
  // follows the font.
  View label = kitChip(HStack(VAlign::center, t.width(" ") + 4, std::move(parts))
                           .foregroundColor(chosen ? Palette::blueLight : Palette::inkSecondary)
                           .lineLimit(1),
                       kSegmentPillStyle, Color(chosen ? kSegmentChosenFill : Palette::hairline))
                   .contentShape(Shape::capsule());
  View button = Button(label, std::move(choose)).buttonStyle(NoPressStyle{}).accessibilityLabel(title);
  // The label is the title alone, so the count is given to accessibility as the value, and only
  // where it is drawn.
  if (chosen && count) button = button.accessibilityValue(std::to_string(*count));
  return chosen ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button;
}

View segmentpills::row(std::vector<View> pills, long long chosenIndex, bool reduceMotion, const std::string& label) {
  const Animation spring = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  // The spring is tied to the chosen index, so a new choice sets it off and a changed count alone
  // does not.
  return HStack(VAlign::center, 6, std::move(pills))
      .animation(spring, chosenIndex)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(label);
}

}  // namespace halvo
