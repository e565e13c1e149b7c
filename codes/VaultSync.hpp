#pragma once
// The end-to-end vault sync as codes start-up drives it: an engine it starts, stops and
// wakes, and the adapter over it that the sync screens read. The engine comes with the
// sync itself; until then there is none to make, and start-up says so once.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Signal.hpp"

namespace halvo {

class VaultSync {
 public:
  virtual ~VaultSync() = default;
  virtual void start() = 0;  // the periodic loop, unless it runs
  virtual void stop() = 0;
  virtual void poke() = 0;   // a pass now
};

// What the codes screens see of the sync engine.
struct VaultCodesSync {
  std::shared_ptr<VaultSync> engine;
  std::function<std::optional<std::string>()> email;
  std::optional<std::string> pendingKey;
  std::optional<std::string> recoveryKey;
  bool dismissed = false;
  platform::Signal<> own;
};

// The codes sync adapter of the running sync, or none. Main loop only.
std::shared_ptr<VaultCodesSync>& currentCodesSync();

}  // namespace halvo
