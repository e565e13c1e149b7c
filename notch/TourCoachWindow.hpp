#pragma once
// The guided tour's coach card in its own small panel beside the notch: sized to the
// card, right of the notch, else left of it, else against the right edge of the screen.
// A card that cannot show whole ends the tour with its measurements.
// Changes of the tour and of the settings queue one look on the next loop turn, which
// measures the card and shows, moves or hides the panel. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/Signal.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace ui {
class PanelHost;
}
class FileIcons;
class TourSession;

struct CoachFrames {
  platform::Rect screen;   // the whole screen the tour runs on
  platform::Rect visible;  // without the menu bar and docks
};

class TourCoachWindow : public std::enable_shared_from_this<TourCoachWindow> {
 public:
  using Frames = std::function<std::optional<CoachFrames>()>;

  // The panel starts hidden at the origin, 320 x 120; the set-up ends with one look.
  // `settingsWillChange` is the settings store's will-change notice (may be none).
  static std::shared_ptr<TourCoachWindow> make(platform::WindowSystem& windows, platform::RunLoop& loop,
                                               std::shared_ptr<TourSession> session,
                                               platform::Signal<>* settingsWillChange, Frames frames,
                                               std::function<ui::View()> card = nullptr);
  ~TourCoachWindow();
  TourCoachWindow(const TourCoachWindow&) = delete;
  TourCoachWindow& operator=(const TourCoachWindow&) = delete;

  // Where the panel goes for a card of this size.
  static platform::Rect coachFrame(const platform::Rect& screen, const platform::Rect& visible, platform::Size size);
  // A new coach card over the tour.
  static ui::View makeCard(const std::shared_ptr<TourSession>& session);

  // Queues one look on the next loop turn; a look already queued takes this one along.
  void scheduleLook();
  // Measures the card and shows, moves or hides the panel.
  void look();
  // The card's height for the coach's width, rounded up.
  double measureCard() const;

  // A drag out of the card (the sample file's row) goes out through `drags`; none: the
  // row cannot be dragged.
  // The sample's drag picture is the icon `icons` keeps for it, else the desktop's.
  void setDragSource(platform::DragSource* drags, const FileIcons* icons);

  platform::Panel& panel();
  ui::PanelHost& host() { return *host_; }
  bool lookPending() const { return lookPending_; }
  static constexpr double kWidth = 320;

 private:
  TourCoachWindow(platform::WindowSystem& windows, platform::RunLoop& loop, std::shared_ptr<TourSession> session,
                  Frames frames, std::function<ui::View()> card);
  void hide();

  platform::RunLoop& loop_;
  std::shared_ptr<TourSession> session_;
  std::unique_ptr<ui::PanelHost> host_;
  Frames frames_;
  std::function<ui::View()> card_;
  std::vector<platform::Subscription> watches_;
  bool lookPending_ = false;
};

}  // namespace halvo
