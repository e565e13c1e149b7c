#pragma once
// The screen of the second sign-in step: the code, a backup code instead, the ways back
// for lost codes, and back to the password form. A thin view over TwoStepSignInModel.
#include <functional>
#include <memory>

#include "account/TwoStepSignInModel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct TwoStepSignInStep {
  std::shared_ptr<TwoStepSignInModel> model;
  std::function<void()> onBack;
  platform::Executor* loop = nullptr;  // where the model's requests run (the main loop)
  std::function<void(const std::string&)> log;  // the system log when unset
  std::string timeZone;                          // ICU id; empty for the current one
  bool operator==(const TwoStepSignInStep& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
