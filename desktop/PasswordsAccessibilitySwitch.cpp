/*
 * Keeps one reader connected to the accessibility bus, at the bus's own address when that is
 * known, else through the session bus. The address way fills the shared reader slot before connect
 * returns, while the session way fills it from a callback. The callback captures copies of the
 * slot, the say-once flag and the log, never this object.
 */
#include "desktop/PasswordsAccessibilitySwitch.hpp"

#include <cstdlib>
#include <utility>

#include "codes/offer/AtspiReader.hpp"

namespace halvo {

PasswordsAccessibilitySwitch::PasswordsAccessibilitySwitch(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.address)
    seams_.address = []() -> std::optional<std::string> {
      const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
      // A variable set to nothing counts as unset, so connect goes on to the session bus.
      if (!address || !*address) return std::nullopt;
      return std::string(address);
    };
}

bool PasswordsAccessibilitySwitch::trusted() const { return *reader_ && (*reader_)->isTrusted(); }

void PasswordsAccessibilitySwitch::notSwitched(const std::string& why) {
  // The exchange clears the flag as it tests it, so a reason is logged once however often the fix
  // is pressed.
  if (seams_.log && std::exchange(*notSaid_, false)) seams_.log("Halvo Passwords: Accessibility not switched on (" + why + ")");
}

void PasswordsAccessibilitySwitch::connect(bool fixing) {
  if (trusted() || !seams_.loop) return;
  const auto log = seams_.log;
  if (const auto address = seams_.address()) {
    *reader_ = AtspiReader::connect(*seams_.loop, *address, {log, seams_.work});
    if (fixing && !trusted()) notSwitched("the accessibility bus does not answer");
    return;
  }
  if (!seams_.session) {
    if (fixing) notSwitched("no session bus to ask for the accessibility bus");
    return;
  }
  // Asking the session's accessibility bus switches it on (IsEnabled) before connecting.
  auto slot = reader_;
  auto notSaid = notSaid_;
  AtspiReader::connectThroughSession(*seams_.loop, *seams_.session, {log, seams_.work},
                                     [slot, notSaid, fixing, log](std::shared_ptr<AtspiReader> r) {
                                       // A null result leaves the slot alone, so a reader put
                                       // there meanwhile stays and counts as success below.
                                       if (r) *slot = std::move(r);
                                       if (!fixing || !log) return;
                                       if (*slot && (*slot)->isTrusted())
                                         log("Halvo Passwords: switched the accessibility bus on (typing logins needs it)");
                                       else if (std::exchange(*notSaid, false))
                                         log("Halvo Passwords: Accessibility not switched on (the session has no "
                                             "accessibility bus)");
                                     });
}

}  // namespace halvo
