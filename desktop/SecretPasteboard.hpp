#pragma once
// Puts one secret on the pasteboard so it can be pasted once, marked concealed,
// transient and from this application, and takes it away again after the chosen time or
// at once on sleep or lock, but never something copied after it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/store/SettingEnums.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class Workspace;
}

class SecretPasteboard : public std::enable_shared_from_this<SecretPasteboard> {
 public:
  using Cancel = std::function<void()>;
  struct Seams {
    std::function<void(double seconds, std::function<void()> action)> schedule;
    std::function<void(const std::string& line)> log;
    // Writes the items; false when the pasteboard refused them.
    std::function<bool(std::span<const platform::PasteboardItem>)> write;
    std::function<ClearAfter()> clearChoice;
  };
  enum class Outcome { copied, refused };

  static std::shared_ptr<SecretPasteboard> make(platform::Pasteboard& pasteboard,
                                                platform::Workspace& workspace, Seams seams);

  Outcome copy(std::string_view secret, std::string_view area);
  ClearAfter clearChoice() const { return seams_.clearChoice(); }
  std::optional<std::int64_t> pendingChangeCount() const { return pending_; }

  // Test and sleep hooks.
  void clear(std::int64_t count);
  void clearEarly(std::string_view reason);

 private:
  SecretPasteboard(platform::Pasteboard& pasteboard, Seams seams);
  platform::Pasteboard& pasteboard_;
  Seams seams_;
  platform::Subscription observers_;
  std::optional<std::int64_t> pending_;
};

}  // namespace halvo
