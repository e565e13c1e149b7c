/*
 * Keeps rows in a map by kind, so a pointer from find survives later adds of other kinds.
 */
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

void ActivityFaceTable::add(ActivityContent::Kind kind, ActivityFaceRow row) { rows_[kind] = std::move(row); }

const ActivityFaceRow* ActivityFaceTable::find(ActivityContent::Kind kind) const {
  const auto it = rows_.find(kind);
  return it == rows_.end() ? nullptr : &it->second;
}

}  // namespace halvo
