#pragma once
// The jot panel: 640 x 240 points at the top centre of a screen, borderless and
// transparent, with the quick-note island and views inside. It takes the keyboard while
// writing and gives it back on close; Escape, Tab and Super-Z reach the presenter first,
// and a lost keyboard closes the panel keeping the words. X11 has no way to keep it out
// of screen captures.
#include <functional>
#include <memory>

#include "features/notes/JotPresenter.hpp"
#include "features/notes/jot/QuickNoteIsland.hpp"
#include "notch/NotchGeometry.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"

namespace halvo {

class ShortcutBook;
namespace ui {
class PanelHost;
}

class JotWindow final : public JotPresenter::Surface {
 public:
  static constexpr double width = 640, height = 240;  // points
  // Centred on the screen, its top edge at the screen's top (program coordinates, y up).
  static platform::Rect frameOn(const platform::Rect& screen);

  struct Options {
    ExternalNotchStyle style = ExternalNotchStyle::pill;
    bool reduceMotion = false;
    // "notch.glow.v1": unset or on lets the receipt glow.
    std::function<bool()> glowOn;
    // Tests drive the island's frames; none: the screen's display link.
    std::unique_ptr<FrameDriver> driver;
    // Presses anywhere on the desktop: one outside the panel closes it as a lost keyboard
    // would (without a window manager a click on another window moves no focus).
    platform::PointerMonitor* pointer = nullptr;
    // The bindings whose keys the writing pane's header shows; none: the built-in keys.
    std::shared_ptr<ShortcutBook> shortcuts;
  };
  JotWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
            const std::shared_ptr<JotPresenter>& presenter, Options options);
  ~JotWindow() override;

  void bringToFront() override;
  void show(JotPresenter::Stage stage, const std::optional<JotPresenter::Receipt>& receipt) override;
  void giveKeyBack() override;
  void stopListening() override { listening_ = false; }
  void shutDown() override;

  platform::Panel& panel();
  ui::PanelHost& host() { return *host_; }
  QuickNoteIsland& island() { return *island_; }

 private:
  platform::RunLoop& loop_;
  std::weak_ptr<JotPresenter> presenter_;
  std::shared_ptr<QuickNoteIsland> island_;
  std::unique_ptr<ui::PanelHost> host_;
  bool listening_ = false;
  bool shut_ = false;
  platform::Subscription presses_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
