/*
 * Stores alerts in a published list and draws them as a scrolling column. post appends to the
 * list, and the view reads that same list through its reference to the centre, which must outlive
 * it.
 */
#include "tiles/alerts/AlertsView.hpp"

#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "pager/NotchTab.hpp"
#include "tiles/Stage.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

void AlertCenter::post(Alert alert) {
  alerts.modify([&](std::vector<Alert>& list) { list.push_back(std::move(alert)); });
}

namespace {

// An empty detail adds no line, so a title alone leaves no gap below it.
View alertRow(const Alert& a) {
  std::vector<View> lines{textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::strongInk).apply(Text(a.title)).lineLimit(2)};
  if (!a.detail.empty())
    lines.push_back(textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::normalInk).apply(Text(a.detail)).lineLimit(3));
  return VStack(HAlign::leading, 2, std::move(lines))
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{9, 12, 9, 12})
      .background(Shape::roundedRect(10).fill(Palette::wash055))
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

View AlertsView::body(Ctx&) const {
  const auto& list = center.alerts.get();
  if (list.empty()) return moduleEmptyState(NotchTab::alerts);
  std::vector<View> rows;
  rows.reserve(list.size());
  // Alerts carry no identity and two may be equal, so the position names the row. post adds at the
  // end, which leaves the ids of earlier rows as they were.
  for (std::size_t i = 0; i < list.size(); ++i) rows.push_back(alertRow(list[i]).id(ViewId(std::to_string(i))));
  return ScrollView(VStack(HAlign::leading, 6, std::move(rows)).padding(Edge::bottom, 4))
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace halvo
