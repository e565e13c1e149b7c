#pragma once
// The desktop's clipboard history and notifications mirror: started by the launch, kept to
// their settings, saved and stopped at quit.
#include "platform/Signal.hpp"

namespace halvo::app {

class AppCore;

class ClipboardWiring {
 public:
  explicit ClipboardWiring(AppCore& core);
  ClipboardWiring(const ClipboardWiring&) = delete;
  ClipboardWiring& operator=(const ClipboardWiring&) = delete;

 private:
  void syncMirror();

  AppCore& core_;
  platform::Subscription mirrorSetting_;
};

}  // namespace halvo::app
