// The filter chips under the search field: one per shown filter, its count, and the one
// pill that glides from chip to chip when the filter changes.
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/list/PasswordsListViews.hpp"

namespace halvo {

using namespace ui;
using Filter = PasswordsModel::Filter;

namespace {

// Both pill colours are white and differ in alpha alone; the second look gets the stronger pair,
// 0.20 for the fill and 0.28 for the edge.
constexpr LookColor kPillFill{{1, 1, 1, 0.14}, {1, 1, 1, 0.20}, {1, 1, 1, 0.14}};
constexpr LookColor kPillEdge{{1, 1, 1, 0.08}, {1, 1, 1, 0.28}, {1, 1, 1, 0.08}};

}  // namespace

// Tests whether there is a count, not its value, so a zero is still spoken.
std::string passwordsChipLabel(Filter filter, std::optional<std::int64_t> count) {
  std::string title(PasswordsModel::title(filter));
  return count ? title + ", " + std::to_string(*count) : title;
}

View PasswordsChip::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const bool deleted = filter == Filter::deleted;
  const std::string title(PasswordsModel::title(filter));
  std::vector<View> parts{styledText(title, textStyle(12.5, deleted ? HalvoType::Weight::medium : HalvoType::Weight::semibold))
                              .foregroundColor(on || hovering.get() ? Palette::ink : Palette::inkSecondary)};
  // A zero count is drawn too; a missing one leaves the title alone. The watch filter's count
  // stays orange whether or not its chip is chosen.
  if (count)
    parts.push_back(styledText(std::to_string(*count), textStyle(12.5, HalvoType::Weight::medium, 1.0, 0, std::nullopt, true))
                        .foregroundColor(filter == Filter::watch ? Palette::orange
                                         : on                    ? Palette::inkSecondary
                                                                 : Palette::inkTertiary));
  // The chosen chip's ground is the row's pill, matched from chip to chip, laid behind here.
  View label = kitChip(HStack(VAlign::center, 5, std::move(parts)).lineLimit(1).fixedSize(), style,
                       !on && hovering.get() ? std::optional<Color>(Palette::hairline) : std::nullopt);
  // One chip at a time may carry the pill: the chips share the id "pill" in the namespace handed
  // down by PasswordsChips, and that shared id is what makes the old and new grounds one moving
  // shape.
  if (on) {
    const Shape capsule = style.shape();
    label = label.background(View(capsule.fill(lookColor(ctx, kPillFill)))
                                 .overlay(capsule.strokeBorder(lookColor(ctx, kPillEdge), 0.5))
                                 .matchedGeometryEffect(ViewId("pill"), pill));
  }
  // The capsule content shape makes the chip's padding take clicks as well as its letters.
  View button = Button(label.contentShape(Shape::capsule()), action).buttonStyle(NoPressStyle{});
  button = kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
  button = button.accessibilityLabel(passwordsChipLabel(filter, count)).accessibilityAddTraits(AccessibilityTrait::button);
  if (on) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
  return button;
}

View PasswordsChips::body(Ctx& ctx) const {
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  const Namespace pill = ctx.ns("pill");
  // The chip actions hold the model weakly, so a button that outlives the page neither keeps the
  // model alive nor calls into a dead one.
  std::weak_ptr<PasswordsModel> weak = model;
  const Filter current = m.filter();
  std::vector<View> chips;
  for (auto f : m.shownFilters()) {
    // The flexible gap pushes the deleted chip to the far end of the row.
    if (f == Filter::deleted) chips.push_back(Spacer(0));
    PasswordsChip chip;
    chip.filter = f;
    // The deleted chip goes without a count, so its spoken label is its title alone.
    chip.count = f == Filter::deleted ? std::nullopt : m.count(f);
    chip.on = current == f;
    chip.pill = pill;
    chip.action = [weak, f] {
      if (auto s = weak.lock()) s->choose(f);
    };
    // The title serves as identity, so a chip keeps its hover state when the set of shown filters
    // changes around it. Two filters with equal titles would clash.
    chips.push_back(View(chip).id(ViewId(std::string(PasswordsModel::title(f)))));
  }
  // The animation is tied to the current filter, so a changed count does not set the pill's spring
  // off. The negative padding makes the row take four points less height than its chips.
  return HStack(VAlign::center, 2, std::move(chips))
      .padding(EdgeInsets{-2, 0, -2, 0})
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), current)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Filters");
}

}  // namespace halvo
