#pragma once
// What a drop on the shelf brings, read from the drag's payload.
#include "ui/Events.hpp"

namespace halvo {

struct ShelfDrop;

// The local files of its file URLs (other hosts' refused with why), its links, its PNG
// or JPEG picture and its text, with the types it offered.
ShelfDrop shelfDropOf(const ui::DropPayload& payload);

}  // namespace halvo
