#pragma once
// The toast window of one notch: a click-through panel of 582 × 100 points at the bottom
// centre of the visible area of the notch's screen, hosting the toast stage. It follows
// the notch's pair, comes to the front when a toast or offer shows, and is put away 0.45 s
// after the last one went. It takes clicks only over an offer's pill.
#include <functional>
#include <memory>
#include <optional>

#include "kit/toasts/Toast.hpp"
#include "platform/Geometry.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Environment.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class Panel;
class WindowSystem;
}  // namespace platform
namespace ui {
class PanelHost;
}

struct ShellToastWindowServices {
  platform::WindowSystem* windows = nullptr;
  platform::RunLoop* loop = nullptr;
  // The visible frame of the notch's screen (program coordinates), looked up afresh;
  // none when that screen is gone.
  std::function<std::optional<platform::Rect>()> visibleFrame;
  // Whether the glass look is in force (the strip behind the pill is sampled first).
  std::function<bool()> glassActive;
  // The system's reduce-motion setting, asked on every look of the stage so that a change
  // (or a first reading that lands late) reaches the toasts; absent: off.
  std::function<bool()> systemReduceMotion;
  // Sampler of the backdrop meter; absent: the process's shared sampler.
  BackdropMeter::Sample sample;
};

class ShellToastWindow {
 public:
  // Seconds the panel stays after the last pill went, so its exit can finish.
  static constexpr double hideDelay = 0.45;

  ShellToastWindow(ShellToasts toasts, std::shared_ptr<KitSettings> settings, ShellToastWindowServices services);
  ~ShellToastWindow();
  ShellToastWindow(const ShellToastWindow&) = delete;
  ShellToastWindow& operator=(const ShellToastWindow&) = delete;

  // Stops following, drops the pending hide, dismisses the toast, ends the offer
  // without running it and closes the panel.
  void close();

  const ShellToasts& toasts() const { return toasts_; }
  // Null once closed.
  platform::Panel* panel() const;
  ui::PanelHost* host() const { return host_.get(); }
  const std::shared_ptr<BackdropMeter>& backdrop() const { return backdrop_; }
  // The offer pill in panel coordinates with the origin at the bottom left, while an
  // offer shows.
  const std::optional<platform::Rect>& pill() const { return pill_; }
  bool hidePending() const { return outTimer_.has_value(); }
  bool isFollowing() const { return following_; }

 private:
  void follow();
  void apply(const ShellToasts::Showing& s);
  void updateInput();
  std::vector<platform::Rect> inputRegion() const;

  ShellToasts toasts_;
  ShellToastWindowServices services_;
  std::shared_ptr<BackdropMeter> backdrop_;
  std::unique_ptr<ui::PanelHost> host_;
  bool following_ = true;
  std::optional<platform::WorkItem> outTimer_;
  std::optional<platform::Rect> pill_;
  platform::Tracking tracking_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
