#pragma once
// Cloud's row of the notch's face table: the wings, the bubble and the peeks of a Cloud
// activity (cloud/screens/CloudPeeks.hpp), registered by app/ at launch.
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ActivityFaceRow cloudFaceRow();
// Puts Cloud's row in the table under its kind.
void registerCloudFaces();

}  // namespace halvo
