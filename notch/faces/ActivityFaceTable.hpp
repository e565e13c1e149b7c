#pragma once
// The faces of the records features put on the closed notch, one row per kind of content.
// Each feature's screens library makes the row of its own records; app/ fills one table at
// launch and hands it to every notch, which draws and measures a kind through its row, and a
// kind without one as its plain wings.
#include <functional>
#include <map>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "kit/IslandModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct ActivityPeek;
struct ActivityWings;
struct WingMeasure;

struct ActivityFaceRow {
  // What the wings show beside the housing, left and right.
  std::function<std::vector<ui::View>(ui::Ctx&, const ActivityWings&)> leading, trailing;
  // How wide the wings must be for it.
  std::function<WingMeasure(const ActivityContent&)> measure;
  // The one mark of a side bubble.
  std::function<ui::View(ui::Ctx&, const ActivityContent&)> bubble;
  // The peek, and the island's height for it.
  std::function<ui::View(const ActivityPeek&)> peek;
  std::function<double(const ActivityContent&, const IslandHousing&)> peekHeight;
};

class ActivityFaceTable {
 public:
  // Puts (or replaces) the row of the kind.
  void add(ActivityContent::Kind kind, ActivityFaceRow row);
  // The row of the kind; none when no feature gave one.
  const ActivityFaceRow* find(ActivityContent::Kind kind) const;

 private:
  std::map<ActivityContent::Kind, ActivityFaceRow> rows_;
};

}  // namespace halvo
