#pragma once
// The login offer's row of the notch's face table: its wings, bubble and peek
// (passwords/screens/PasswordsOfferFaces.hpp), added to the table by app/ at launch.
#include <memory>

#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

struct CodeDropLoose;

// A code step's peek hides the digits whose chip `loose` says is in flight.
ActivityFaceRow passwordsFaceRow(std::shared_ptr<const CodeDropLoose> loose);

}  // namespace halvo
