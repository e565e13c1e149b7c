#pragma once
// How wide the two wings of an activity must be: the smallest side, and the widths of
// the left and right contents, measured on the words the wings draw in their styles.
#include <string_view>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "kit/style/HalvoType.hpp"

namespace halvo {

namespace WingType {
extern const HalvoType wingLabel;  // 12.5 semibold
extern const HalvoType wingName;   // 13 semibold
extern const HalvoType wingNameTabular;
extern const HalvoType wingNote;   // 12 medium, secondary ink
}  // namespace WingType

// Every wing word is at most this wide, in points.
inline constexpr double kWingWordLimit = 114;
// The outer margin of each wing, in points.
inline constexpr double kWingMargin = 11;

// min(ceil(width) + 1, limit) of the text in the style; 0 unless it measures something.
// Measures are kept per text and style (main thread).
double measuredTextWidth(std::string_view text, const HalvoType& type, double limit = kWingWordLimit);

struct WingMeasure {
  double minimumSide = 0;
  double leading = 0;
  double trailing = 0;
  // The width of one wing: max(minimum, ceil(max(leading, trailing)) + 11).
  double wing() const;
  bool operator==(const WingMeasure&) const = default;
};

std::string_view agentName(AgentKind agent);

class ActivityFaceTable;

namespace ClosedPanes {
// A kind with a row in the table is measured by its row.
WingMeasure wingMeasure(const ActivityContent& content, const ActivityFaceTable& faces);
}  // namespace ClosedPanes

}  // namespace halvo
