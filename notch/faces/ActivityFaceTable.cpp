#include "notch/faces/ActivityFaceTable.hpp"

#include <map>

namespace halvo::ActivityFaceTable {

namespace {
std::map<ActivityContent::Kind, ActivityFaceRow>& faceTableRows() {
  static std::map<ActivityContent::Kind, ActivityFaceRow> rows;
  return rows;
}
}  // namespace

void add(ActivityContent::Kind kind, ActivityFaceRow row) { faceTableRows()[kind] = std::move(row); }

const ActivityFaceRow* find(ActivityContent::Kind kind) {
  const auto& rows = faceTableRows();
  const auto it = rows.find(kind);
  return it == rows.end() ? nullptr : &it->second;
}

}  // namespace halvo::ActivityFaceTable
