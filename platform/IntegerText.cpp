/*
 * Gives each way of failing to read a number one fixed sentence, with a fallback for values
 * outside the enum.
 */
#include "platform/IntegerText.hpp"

namespace halvo::platform {

std::string_view sentence(IntegerTextError e) {
  switch (e) {
    case IntegerTextError::noDigits: return "The text holds no number.";
    case IntegerTextError::trailingText: return "Other text follows the number.";
    case IntegerTextError::outOfRange: return "The number is out of range.";
  }
  return "The text holds no number.";
}

}  // namespace halvo::platform
