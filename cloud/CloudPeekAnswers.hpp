#pragma once
// What a button on a Cloud peek asks of its owner (the store or the export centre), and
// why the owner did nothing. The notch's actions are turned into these where Cloud is
// wired, so Cloud needs nothing of the notch.
#include <string>
#include <string_view>

#include "platform/Result.hpp"

namespace halvo {

struct CloudPeekPress {
  enum class Case { stop, cancel, resume, openTarget, dismiss, other };
  Case kind = Case::other;
  std::string name;  // the action's case name, for a refusal's line
  static CloudPeekPress of(Case c);
};

struct CloudPeekRefusal {
  enum class Kind { noKeep, notHere, nothingToPutBack, failureAnswered, notOnPeek };
  Kind kind = Kind::notOnPeek;
  std::string owner;   // notOnPeek: what was pressed on
  std::string action;  // notOnPeek: the action's case name
  static CloudPeekRefusal of(Kind k) { return {k, {}, {}}; }
  static CloudPeekRefusal notOn(std::string owner, std::string action) {
    return {Kind::notOnPeek, std::move(owner), std::move(action)};
  }
  std::string reason() const;
  bool operator==(const CloudPeekRefusal&) const = default;
};

using CloudPeekAnswer = platform::Result<void, CloudPeekRefusal>;

// The mail every Cloud "Write to us" opens.
inline constexpr std::string_view kCloudSupportMail = "mailto:support@halvo.app?subject=Halvo%20Cloud%20on%20hold";

}  // namespace halvo
