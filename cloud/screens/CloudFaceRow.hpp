#pragma once
// Cloud's row of the notch's face table: the wings, the bubble and the peeks of a Cloud
// activity (cloud/screens/CloudPeeks.hpp), put in the table by app/ at launch.
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ActivityFaceRow cloudFaceRow();

}  // namespace halvo
