#pragma once
// A window of the kit's settings controls for launch tests (HALVO_KIT_GALLERY): a
// settings group with a switch, a pop-up button whose menu opens on the desktop and a
// slider, and a text field, so the controls' roads run through the real program while
// no settings window places them yet.
#include <memory>
#include <string>

#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace ui {
class PanelHost;
}
class PopUpMenuPanel;

class KitGallery {
 public:
  static constexpr double width = 520, height = 330;  // points

  // Centred on `screen` (program coordinates).
  KitGallery(platform::WindowSystem& windows, platform::RunLoop& loop, platform::PointerMonitor* pointer,
             platform::Rect screen);
  ~KitGallery();
  KitGallery(const KitGallery&) = delete;
  KitGallery& operator=(const KitGallery&) = delete;

  ui::PanelHost& host() { return *host_; }

 private:
  std::unique_ptr<PopUpMenuPanel> menu_;
  std::unique_ptr<ui::PanelHost> host_;
};

}  // namespace halvo
