#include "platform/x11/SelectionRead.hpp"

namespace halvo::platform::x11 {

std::string_view sentence(SelectionReadError e) {
  switch (e) {
    case SelectionReadError::noOwner: return "No program holds the selection.";
    case SelectionReadError::refused: return "The program holding the selection refused that type.";
    case SelectionReadError::timedOut: return "The program holding the selection did not answer in time.";
    case SelectionReadError::tooLarge: return "The program holding the selection sent more than can be taken.";
  }
  return "The selection could not be read.";
}

struct SelectionRead::State {
  XCore& x;
  Window requestor;
  Atom selection, target, property;
  std::size_t mostBytes;
  Done done;
  bool incr = false;  // the answer comes in pieces
  SelectionValue value;
  WorkItem deadline;

  State(XCore& core, Window w, Atom s, Atom t, Atom p, std::size_t most, Done d)
      : x(core), requestor(w), selection(s), target(t), property(p), mostBytes(most), done(std::move(d)) {}

  void finish(Result<SelectionValue, SelectionReadError> r) {
    deadline.cancel();
    auto d = std::exchange(done, nullptr);
    if (d) d(std::move(r));  // may drop the read; nothing of ours is touched after
  }
};

SelectionRead::SelectionRead(XCore& x, Window requestor, Atom selection, Atom target, Atom property, Time time,
                             Done done, std::size_t mostBytes)
    : state_(std::make_shared<State>(x, requestor, selection, target, property, mostBytes, std::move(done))) {
  std::weak_ptr<State> weak = state_;
  if (XGetSelectionOwner(x.dpy, selection) == None) {
    x.loop.post([weak] {
      if (auto s = weak.lock()) s->finish(std::unexpected(SelectionReadError::noOwner));
    });
    return;
  }
  XDeleteProperty(x.dpy, requestor, property);
  XConvertSelection(x.dpy, selection, target, property, requestor, time);
  state_->deadline = x.loop.after(kMostSelectionTransferTime, [weak] {
    if (auto s = weak.lock()) s->finish(std::unexpected(SelectionReadError::timedOut));
  });
  x.flush();
}

SelectionRead::~SelectionRead() {
  state_->deadline.cancel();
  state_->done = nullptr;
  // A transfer cut short leaves no piece behind for the next read of this property.
  if (state_->incr) XDeleteProperty(state_->x.dpy, state_->requestor, state_->property);
}

bool SelectionRead::handle(XEvent& ev) {
  const std::shared_ptr<State> s = state_;  // alive while `finish` runs
  if (!s->done) return false;
  // Another read on the same window answers into its own property (or, refused, names its target).
  if (ev.type == SelectionNotify && ev.xselection.requestor == s->requestor && !s->incr &&
      ev.xselection.selection == s->selection &&
      (ev.xselection.property == s->property || (ev.xselection.property == None && ev.xselection.target == s->target))) {
    if (ev.xselection.property == None) {
      s->finish(std::unexpected(SelectionReadError::refused));
      return true;
    }
    Property p = readProperty(s->x.dpy, s->requestor, s->property, true);
    if (p.type == s->x.atom("INCR")) {
      // Deleting the property asks the owner for the first piece.
      s->incr = true;
      s->value.type = None;
      s->x.flush();
      return true;
    }
    if (p.data.size() > s->mostBytes) {
      s->finish(std::unexpected(SelectionReadError::tooLarge));
      return true;
    }
    s->value.type = p.type;
    s->value.data = std::move(p.data);
    s->finish(std::move(s->value));
    return true;
  }
  if (ev.type == PropertyNotify && s->incr && ev.xproperty.window == s->requestor &&
      ev.xproperty.atom == s->property && ev.xproperty.state == PropertyNewValue) {
    Property p = readProperty(s->x.dpy, s->requestor, s->property, true);
    s->x.flush();
    if (p.data.empty()) {  // the empty piece ends the transfer
      s->incr = false;
      s->finish(std::move(s->value));
      return true;
    }
    if (s->value.data.size() + p.data.size() > s->mostBytes) {
      s->finish(std::unexpected(SelectionReadError::tooLarge));
      return true;
    }
    if (s->value.type == None) s->value.type = p.type;
    s->value.data.insert(s->value.data.end(), p.data.begin(), p.data.end());
    return true;
  }
  return false;
}

}  // namespace halvo::platform::x11
