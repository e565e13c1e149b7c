/*
 * Words the chosen clearing delay as a fixed phrase; nothing here does or schedules the clearing.
 */
#include "codes/CodesSecretPasteboard.hpp"

namespace halvo {

std::string CodesSecretPasteboard::logNote(ClearAfter after) {
  switch (after) {
    case ClearAfter::never: return "never cleared, by choice";
    case ClearAfter::thirty: return "clears in 30 s if still on the clipboard";
    case ClearAfter::minute: return "clears in 60 s if still on the clipboard";
    case ClearAfter::twoMinutes: return "clears in 120 s if still on the clipboard";
  }
  // Reached only by a value outside the enum.
  return "never cleared, by choice";
}

}  // namespace halvo
