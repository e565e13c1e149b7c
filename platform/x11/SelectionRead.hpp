#pragma once
// Private: reads one target of a selection as its events arrive. The request is made, and
// the owner's SelectionNotify and (for INCR) each PropertyNotify piece are taken as the
// loop delivers them: nothing waits, so a slow or silent owner never holds the program.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Pasteboard.hpp"
#include "platform/Result.hpp"
#include "platform/x11/XCore.hpp"

namespace halvo::platform::x11 {

enum class SelectionReadError { noOwner, refused, timedOut, tooLarge };
std::string_view sentence(SelectionReadError e);

struct SelectionValue {
  Atom type = None;
  std::vector<unsigned char> data;
};

// One read in flight. `done` runs once, on the loop; dropping the read cancels it and
// `done` never runs. The requestor must be a window of ours that selects PropertyChange.
class SelectionRead {
 public:
  using Done = std::function<void(Result<SelectionValue, SelectionReadError>)>;
  SelectionRead(XCore& x, Window requestor, Atom selection, Atom target, Atom property, Time time, Done done,
                std::size_t mostBytes = kMostSelectionTransferBytes);
  ~SelectionRead();
  SelectionRead(const SelectionRead&) = delete;
  SelectionRead& operator=(const SelectionRead&) = delete;

  // Events the handlers of `requestor` see: a SelectionNotify or PropertyNotify of ours.
  // True when it was one.
  bool handle(XEvent& ev);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace halvo::platform::x11
