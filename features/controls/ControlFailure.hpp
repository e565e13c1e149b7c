#pragma once
// A failed action of the system controls, told once in the log and shown in place as one
// sentence (the views turn it into their SurfaceFailure).
#include <string>

namespace halvo::controls {

struct ControlFailure {
  std::string area, what, why, sentence;
  bool operator==(const ControlFailure&) const = default;
  // "Halvo <area>: <what> (<why>)"; the sentence never goes into the log.
  std::string logLine() const { return "Halvo " + area + ": " + what + " (" + why + ")"; }
};

}  // namespace halvo::controls
