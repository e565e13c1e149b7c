#pragma once
// Two readings of the Drop model the notch's Drop activity relies on: the short phrase of
// where an arrival stands, and whether a Drop wing (a send or a link on the closed notch)
// has settled so it may fold away.
#include <string_view>
#include <variant>

#include "drop/model/DropActivity.hpp"

namespace halvo {

// Lower case, no full stop; the payload plays no part.
std::string_view dropStatusPhrase(const DropArrivalState& state);

// What the Drop wings on the closed notch show.
struct DropWings {
  std::variant<DropTransfer, DropLink> value;
  // A link once ready, ended, failed or removed; a send once failed, cancelled, unsent,
  // or uploaded with at least one recipient who has it delivered or saved.
  bool isSettled() const;
  bool operator==(const DropWings&) const = default;
};

}  // namespace halvo
