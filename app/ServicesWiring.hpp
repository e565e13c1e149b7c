#pragma once
// The launch's services block: Drop, then Cloud, then Cloud's browser approvals, heard
// through Drop's hints; at quit Cloud is unwired and Drop's uploads pause.
#include <memory>

#include "platform/Signal.hpp"

namespace halvo {
class CloudServices;
}

namespace halvo::app {

class AccountWiring;
class AppCore;

class ServicesWiring {
 public:
  // `cloud` is where the notches find Cloud once it is wired.
  ServicesWiring(AppCore& core, AccountWiring& account, std::unique_ptr<CloudServices>& cloud);
  ServicesWiring(const ServicesWiring&) = delete;
  ServicesWiring& operator=(const ServicesWiring&) = delete;

  // Once the launch finished: Drop's uploads pause at quit, waiting at most a second.
  void launched();

 private:
  void startCloud();
  void startDrop();

  AppCore& core_;
  AccountWiring& account_;
  std::unique_ptr<CloudServices>& cloud_;
  platform::Subscription syncHints_;
};

}  // namespace halvo::app
