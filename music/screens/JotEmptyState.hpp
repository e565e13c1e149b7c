#pragma once
// Small pieces of the Jot screens: the block a segment shows in place of an empty list
// (an outline icon, a title and a subtitle centred in the free space), the meetings
// segment's block, and where the notes segment's view state starts.
#include <optional>
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

ui::View jotEmptyState(const std::vector<std::string>& paths, const std::string& title, const std::string& subtitle);
// "Nothing upcoming", for a granted calendar with no meeting listed.
ui::View meetingsEmptyState();

// The notes segment's starting view state: every note listed, none expanded.
struct NotesSegmentState {
  static constexpr const char* kAll = "All";
  std::string filter = kAll;
  std::optional<std::string> expanded;  // the expanded note's id
  // Whether a note of `category` is listed under the filter.
  bool lists(const std::string& category) const { return filter == kAll || category == filter; }
};

}  // namespace halvo
