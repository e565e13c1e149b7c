#pragma once
// Drop's row of the notch's face table: the wings, the bubble and the peeks of a Drop
// activity (drop/screens/DropPeeks.hpp), put in the table by app/ at launch.
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ActivityFaceRow dropFaceRow();

}  // namespace halvo
