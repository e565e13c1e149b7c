#pragma once
// The login offer's row of the notch's face table: its wings, bubble and peek
// (passwords/screens/PasswordsOfferFaces.hpp), added to the table by app/ at launch.
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ActivityFaceRow passwordsFaceRow();

}  // namespace halvo
