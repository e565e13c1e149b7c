#pragma once
// How long shelf entries are kept ("shelf.keep.v1": "forever", "day", "week").

namespace halvo {

enum class ShelfKeep { forever, day, week };

}  // namespace halvo
