#pragma once
// The open panel's expanded view, shown for a module opened by its tab: a header row
// with the strip of modes left of the notch and the quick controls right of it, the
// banner of a meeting about to start, the stage of module tiles and the dock it is given, with the
// capture menu and the camera check laid over them. It owns three flags; everything
// else it reads from its panel and hands every click back to it. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pager/ArrangeSession.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "pager/ModeStrip.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

enum class HeaderChrome { spark, capture, keepAwake, battery, update, settings };

// What the expanded view reads and calls of its panel and its neighbours; a missing
// callback reads as off, absent or nothing to do.
struct ExpandedContext {
  ModeStore* modes = nullptr;
  HomeGridStore* grid = nullptr;
  std::function<double()> notchWidth;
  std::function<double()> openHeight;
  std::function<bool()> snapMode;
  // What the panel shows in place of its content while snap mode is on; none: nothing.
  std::function<ui::View()> snapZones;
  std::function<bool()> arranging;
  std::function<void(bool)> setArranging;
  // The panel shows a module (not its home stage), and which tab it has.
  std::function<bool()> moduleSurface;
  std::function<NotchTab()> tab;
  std::function<void(NotchTab)> selectTab;
  std::function<void()> close;
  std::function<bool()> pinnedOpen;
  std::function<void(bool)> setPinnedOpen;
  std::function<bool()> voiceMode;
  std::function<bool()> keepAwake;
  std::function<void(bool)> setKeepAwake;
  std::function<std::optional<int>()> batteryPercent;
  std::function<bool()> charging;
  std::function<bool()> onACPower;
  std::function<bool()> updateShowing;  // the update status is available or updating
  std::function<bool()> showsMeetingBanner;
  // The banner of the meeting on now or about to start, given the view's camera check;
  // none: no meeting.
  std::function<std::optional<ui::View>(std::function<void()> cameraCheck)> meetingBanner;
  // Who the current meeting is (title, times, address, colour); it changes with the meeting.
  std::function<std::string()> meetingKey;
  // The capture service.
  std::function<bool()> isRecording;
  std::function<void()> clearCaptureProblem;
  std::function<void(bool interactive)> takeScreenshot;
  std::function<void()> startRecording;
  std::function<void()> stopRecording;
  // The camera check: presented, asking for a permission, and its open and close events.
  std::function<bool()> cameraCheckPresented;
  std::function<bool()> promptShowing;
  std::function<void()> openCameraCheck;
  std::function<void()> closeCameraCheck;
  // The check's card laid over the surface while it is presented.
  std::function<ui::View()> cameraCheckView;
  std::function<bool()> reduceMotion;
  std::function<void()> bounceDock;
  // The stage and the dock drawn in their places; none: nothing there.
  std::function<ui::View()> stage;
  std::function<ui::View()> dock;
  // The mode strip's panel, its loop (for the card's delay) and the window's scroll
  // monitor; without a loop the header shows no strip.
  ModeStripPanel stripPanel;
  platform::RunLoop* loop = nullptr;
  std::function<ui::View(std::function<bool(const StripWheel&)>)> wheelMonitor;
};

class ExpandedState : public platform::Observable {
 public:
  static constexpr double kWidth = 760;
  static constexpr double kSidePadding = 18;
  static constexpr double kHeaderHeight = 44;

  explicit ExpandedState(ExpandedContext context) : context_(std::move(context)) {}
  ExpandedContext& context() { return context_; }

  platform::Published<bool> captureMenuOpen{false};
  bool heldForPrompt = false;
  bool pinnedBeforePrompt = false;

  static std::vector<HeaderChrome> chromeItems(bool showUpdate, bool showBattery);
  std::vector<HeaderChrome> chromeItems() const;
  double modeStripBudget() const;
  // The header's strip, made once per panel; none without modes or a loop.
  std::shared_ptr<ModeStripState> strip();
  bool showsBattery() const;
  std::string helpText(HeaderChrome item) const;
  bool isOn(HeaderChrome item) const;
  void click(HeaderChrome item);

  // The capture menu.
  void runMenuAction(const std::function<void()>& action);
  void takeScreenshot(bool interactive);
  void openCameraCheck();
  void closeCameraCheck();
  // The tab or surface changed.
  void panelChanged();

  // The hold for a permission prompt.
  void promptShowingChanged(bool showing);
  void restorePinOnAppear();

 private:
  ExpandedContext context_;
  std::shared_ptr<ModeStripState> strip_;
};

struct ExpandedView {
  std::shared_ptr<ExpandedState> state;
  ui::View body(ui::Ctx& ctx) const;
};

struct CaptureMenuView {
  std::shared_ptr<ExpandedState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// The help of a tile's remove badge while arranging.
std::string removeHelp(NotchTab tab, bool armed, const std::string& modeTitle);

}  // namespace halvo
