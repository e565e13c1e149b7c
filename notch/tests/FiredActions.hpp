#pragma once
// A peek's fire action for tests: it keeps every action it is handed and answers with
// `answer` (acted unless a test sets a refusal).
#include <vector>

#include "notch/faces/ActivityWings.hpp"

namespace halvo::facetest {

struct Fired {
  std::vector<ActivityAction> actions;
  ActivityOutcome answer = ActivityOutcome::acted();
  ActivityFire sink() {
    return [this](const ActivityAction& a) {
      actions.push_back(a);
      return answer;
    };
  }
  int count(ActivityAction::Plain p) const {
    int n = 0;
    for (const auto& a : actions) n += a == ActivityAction(p);
    return n;
  }
};

}  // namespace halvo::facetest
