#pragma once
// The clipboard shortcut's request that the clipboard page put the caret in its search
// field: a request made before the page exists waits until the page is built; several
// requests before it shows give one focus. Main thread.
#include <cstdint>

#include "platform/Observation.hpp"

namespace halvo {

class ClipboardSearchFocus {
 public:
  // Moves with each request, so a page on display looks at `pending` again.
  platform::Published<std::int64_t> requests{0};

  void request() {
    pending_ = true;
    requests.set(requests.peek() + 1);
  }
  // True once per request: the page that answers it focuses its field.
  bool answer() {
    const bool was = pending_;
    pending_ = false;
    return was;
  }
  bool pending() const { return pending_; }

 private:
  bool pending_ = false;
};

}  // namespace halvo
