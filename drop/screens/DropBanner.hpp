#pragma once
// The store's failure inside a Drop pane: its icon, headline and explanation, the one
// button that fixes or acknowledges it, and a dismiss. Every button ends by clearing the
// failure, so the banner goes.
#include <functional>
#include <string>

#include "drop/model/DropFailure.hpp"
#include "kit/Glyph.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropNav;
class DropStore;

namespace platform {
class RunLoop;
}

enum class DropBannerTint { orange, red, secondary };
DropBannerTint dropBannerTint(DropFailure::Case kind);
Glyph dropBannerGlyph(DropGlyph glyph);

// What the fixes reach outside the store; each may be absent (the fix then only closes).
struct DropBannerDoors {
  std::function<void()> openWiFiSettings;
  std::function<void()> openDownloads;  // "Free up space…"
  std::function<void(const std::string&)> openSettings;  // a settings section
};

struct DropFailureBanner {
  DropStore* store = nullptr;
  DropNav* nav = nullptr;
  platform::RunLoop* loop = nullptr;  // where "Try again" refreshes
  DropBannerDoors doors;
  DropDate now{};
  std::string locale;  // of the explanation's dates; empty: the user's
  ui::View body(ui::Ctx& ctx) const;
  // The fix's action, then the failure cleared.
  void perform() const;
};

}  // namespace halvo
