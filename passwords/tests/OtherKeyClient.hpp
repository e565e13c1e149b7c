#pragma once
// Another program on the same X server, asking for Return and pressing it.
#include <string>

namespace halvo::test {

class OtherKeyClient {
 public:
  explicit OtherKeyClient(const std::string& display);
  ~OtherKeyClient();
  OtherKeyClient(const OtherKeyClient&) = delete;
  OtherKeyClient& operator=(const OtherKeyClient&) = delete;
  bool connected() const { return dpy_ != nullptr; }
  // Grabs Return with no modifier on the root window and lets go again; false when the
  // server refused it because another client holds it.
  bool canGrabReturn();
  void pressReturn();

 private:
  void* dpy_ = nullptr;
};

}  // namespace halvo::test
