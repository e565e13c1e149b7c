#pragma once
// The shelf: started once by the launch (its list, its screenshot watch, its settings), the
// files dropped on the notch waiting beside it, saved at quit.
#include <memory>

namespace halvo {
class ShelfActivity;
}

namespace halvo::app {

class AppCore;

class ShelfWiring {
 public:
  explicit ShelfWiring(AppCore& core);
  ~ShelfWiring();
  ShelfWiring(const ShelfWiring&) = delete;
  ShelfWiring& operator=(const ShelfWiring&) = delete;

 private:
  void start();
  void startActivity();

  AppCore& core_;
  std::shared_ptr<ShelfActivity> activity_;
};

}  // namespace halvo::app
