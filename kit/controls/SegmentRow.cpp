/*
 * Builds a tappable segment for each option and marks the one equal to the bound string. A tap
 * goes through the static select, which writes the binding; the body then reads the new string and
 * the highlight moves with the kit's state animation.
 */
#include "kit/controls/SegmentRow.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

void SegmentRow::select(const Binding<std::string>& selection, const std::string& option) {
  // Stopping here keeps a tap on the selected option from playing the haptic or writing the same
  // string again.
  if (selection.get() == option) return;
  Haptics::playCommit();
  selection.set(option);
}

View SegmentRow::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const std::string current = selection.get();
  std::vector<View> segments;
  for (const auto& option : options) {
    const bool on = option == current;
    HalvoType type;
    type.size = textSize;
    type.weight = HalvoType::Weight::medium;
    type.ink = PaletteColor(Color::white(on ? 0.92 : 0.6));
    type.numerals = HalvoType::Numerals::tabular;
    View segment = type.apply(Text(option))
                       .lineLimit(1)
                       .fixedSize()
                       .padding(Edge::horizontal, 10)
                       .frame(FrameSpec().minWidth(24).minHeight(24));
    if (on) segment = segment.background(Shape::roundedRect(6).fill(Color::white(0.10)).padding(EdgeInsets{1, 0, 1, 0}));
    auto binding = selection;
    // Options must differ: the string is also the segment's identity, and two equal ones would
    // share an id and both look selected.
    segments.push_back(segment.contentShape(Shape::rect())
                           .onTapGesture([binding, option] { select(binding, option); })
                           .accessibilityLabel(option)
                           .id(ViewId(option)));
  }
  return HStack(VAlign::center, 2, std::move(segments))
      .padding(EdgeInsets{1, 2, 1, 2})
      .background(Shape::roundedRect(7).fill(Color::white(0.055)))
      .animation(kitlook::stateAnimation(reduce), current);
}

}  // namespace halvo
