#pragma once
// The code offer's row of the notch's face table: its wings, bubble and peek
// (codes/screens/CodeOfferFaces.hpp), added to the table by app/ at launch.
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ActivityFaceRow codesFaceRow();

}  // namespace halvo
