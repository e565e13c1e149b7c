#pragma once
// The code offer's row of the notch's face table: its wings, bubble and peek
// (codes/screens/CodeOfferFaces.hpp), added to the table by app/ at launch.
#include <memory>

#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

struct CodeDropLoose;

// The peek hides the digits whose chip `loose` says is in flight.
ActivityFaceRow codesFaceRow(std::shared_ptr<const CodeDropLoose> loose);

}  // namespace halvo
