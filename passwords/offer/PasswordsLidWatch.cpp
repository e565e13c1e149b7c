/*
 * Keeps logind's last word on the lid in a shared `State`, fed by its change signal and by
 * property reads that never block the caller. `lidClosed` returns what is held and starts a read
 * for the next call. At most one read is out at a time.
 */
#include "passwords/offer/PasswordsLidWatch.hpp"

#include <chrono>

#include "platform/DBus.hpp"

namespace halvo {

namespace {
// logind answers at once; a stalled bus only leaves the last answer in place.
constexpr std::chrono::milliseconds kAskLimit{1000};
}  // namespace

// The watch owns this and its callbacks hold it weakly: once the watch is gone, lock() fails and
// they return before touching `this`. A set `asking` means a read is out.
struct PasswordsLidWatch::State {
  std::optional<bool> closed;
  platform::Subscription asking;
  bool askAgain = false;  // an ask came while one was out
};

PasswordsLidWatch::PasswordsLidWatch(platform::DBus& systemBus)
    : bus_(systemBus), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  changes_ = bus_.match({.sender = kLogind, .path = kManagerPath, .interface = platform::dbus_names::kProperties,
                         .member = "PropertiesChanged", .arg0 = kManager},
                        [this, weak](const platform::DBusMessage& m) {
                          auto st = weak.lock();
                          if (!st) return;
                          // The signal carries the interface, the changed values and then the
                          // names of properties invalidated without a value.
                          const auto* changed = m.args.size() > 1 ? m.args[1].lookup("LidClosed") : nullptr;
                          if (changed) {
                            if (auto b = changed->boolean()) st->closed = *b;
                            return;
                          }
                          // Announced without its value (invalidated): read it.
                          if (m.args.size() > 2)
                            if (const auto* names = m.args[2].as<platform::DBusValue::Array>())
                              for (const auto& n : names->items)
                                if (n.text() == "LidClosed") return ask();
                        });
  ask();
}

PasswordsLidWatch::~PasswordsLidWatch() = default;

void PasswordsLidWatch::ask() {
  if (state_->asking) {
    // However many asks arrive meanwhile, they fold into one further read.
    state_->askAgain = true;
    return;
  }
  std::weak_ptr<State> weak = state_;
  state_->asking = bus_.property(kLogind, kManagerPath, kManager, "LidClosed", kAskLimit,
                                 [this, weak](platform::Result<platform::DBusValue, platform::DBusError> r) {
                                   auto st = weak.lock();
                                   if (!st) return;
                                   // A reply that is not a boolean empties the answer, which
                                   // `lidClosed` reads as open.
                                   if (r) st->closed = r->boolean();
                                   // Only logind's own word counts; an error keeps the last one.
                                   auto done = std::move(st->asking);
                                   // `asking` was moved out just before; otherwise this call would
                                   // only set the flag again and no read would start.
                                   if (std::exchange(st->askAgain, false)) ask();
                                 });
}

bool PasswordsLidWatch::lidClosed() {
  const bool closed = state_->closed.value_or(false);
  ask();  // fresh for the next look
  return closed;
}

std::optional<bool> PasswordsLidWatch::known() const { return state_->closed; }

}  // namespace halvo
