/*
 * Keeps the panel that holds the tour's card in step with the session. A change notice queues a
 * look; a look reads the frames, measures a fresh card off screen, then places, shows or hides the
 * panel. The panel's own card is built once, in the constructor, while measuring builds a separate
 * one through the same factory. A card that measures too short or too tall, or a panel that does
 * not take the size asked for, is hidden and reported through coachCannotShow; missing frames just
 * hide the panel.
 */
#include "notch/TourCoachWindow.hpp"

#include <cassert>
#include <chrono>
#include <cmath>

#include "notch/NotchWindow.hpp"
#include "notch/TourCoachCard.hpp"
#include "notch/TourSession.hpp"
#include "ui/Host.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "ui/WindowSight.hpp"
#include "kit/LoopTimeline.hpp"

namespace halvo {

namespace {

constexpr double kGap = 300 + 14;  // from the screen's centre, where the notch stands, to the card
constexpr double kSideMargin = 12;
constexpr double kTopMargin = 8;
constexpr double kMeasureHeight = 4000;
constexpr double kLeastCard = 100;  // points: a shorter card did not lay out whole
constexpr const char* kSampleName = "Halvo sample.txt";  // the name the sample row shows

// Whole points, truncated toward zero; a measurement that is not finite says so.
std::string whole(double v) {
  // Casting NaN or infinity to an integer is undefined, so those become words: a failed
  // measurement then reads "320 by no finite number of pt".
  if (!std::isfinite(v)) return "no finite number of";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

// The one card the panel hosts, for as long as the window lives (its done beat and
// springs carry across a hide). Its scene's loop rests while the panel cannot be seen.
struct CoachPanelRoot {
  ui::View card;
  ui::View body(ui::Ctx& ctx) const {
    const auto sight = ctx.envObjectPtr<ui::WindowSight>();
    const bool seen = !sight || sight->canBeSeen.get();
    // Both must hold: an outer false for loopsVisible is kept even while the window can be seen.
    // Without a WindowSight the card counts as seen.
    return card.env(kitenv::loopsVisible, ctx.env(kitenv::loopsVisible) && seen);
  }
};

}  // namespace

platform::Rect TourCoachWindow::coachFrame(const platform::Rect& s, const platform::Rect& v, platform::Size size) {
  const double w = size.width, h = size.height;
  double x = s.midX() + kGap;
  // With screen and visible both 0 to 1440, x is 720 + 314 = 1034 and the card ends at 1354,
  // inside 1428. At 1280 wide it would end at 1274, past 1268; the left side gives 6, short of the
  // 12 margin, so x becomes 1280 - 12 - 320 = 948.
  if (x + w > v.maxX() - kSideMargin) {
    x = s.midX() - kGap - w;
    if (v.minX() + kSideMargin > x) x = v.maxX() - kSideMargin - w;
  }
  const double y = v.maxY() - kTopMargin - h;
  return {std::round(x), std::round(y), std::ceil(w), std::ceil(h)};
}

ui::View TourCoachWindow::makeCard(const std::shared_ptr<TourSession>& session) {
  return ui::View(TourCoachCard{session});
}

std::shared_ptr<TourCoachWindow> TourCoachWindow::make(platform::WindowSystem& windows, platform::RunLoop& loop,
                                                       std::shared_ptr<TourSession> session,
                                                       platform::Signal<>* settingsWillChange, Frames frames,
                                                       std::function<ui::View()> card) {
  std::shared_ptr<TourCoachWindow> coach(
      new TourCoachWindow(windows, loop, std::move(session), std::move(frames), std::move(card)));
  // The notices hold the window weakly, so the watches it owns do not keep it alive.
  std::weak_ptr<TourCoachWindow> weak = coach;
  auto changed = [weak] {
    if (auto self = weak.lock()) self->scheduleLook();
  };
  coach->watches_.push_back(coach->session_->objectWillChange().connect(changed));
  if (settingsWillChange) coach->watches_.push_back(settingsWillChange->connect(changed));
  coach->look();
  return coach;
}

TourCoachWindow::TourCoachWindow(platform::WindowSystem& windows, platform::RunLoop& loop,
                                 std::shared_ptr<TourSession> session, Frames frames, std::function<ui::View()> card)
    : loop_(loop), session_(std::move(session)), frames_(std::move(frames)), card_(std::move(card)) {
  // The factory must be set before host_ is built below, which calls it. It captures the member,
  // since the session argument has already been moved from.
  if (!card_) card_ = [session = session_] { return makeCard(session); };
  platform::PanelOptions options;
  options.frame = {0, 0, kWidth, 120};
  options.name = "Halvo tour";
  // Only look() sizes the panel; the card never does.
  host_ = std::make_unique<ui::PanelHost>(windows, options, ui::View(CoachPanelRoot{card_()}), loop);
}

TourCoachWindow::~TourCoachWindow() {
  watches_.clear();
  if (host_) host_->panel().orderOut();
}

platform::Panel& TourCoachWindow::panel() { return host_->panel(); }

void TourCoachWindow::setDragSource(platform::DragSource* drags, const FileIcons* icons) {
  host_->host().onDragOut = [this, drags, icons](ui::DropPayload payload, std::function<void(bool)> done) {
    if (!drags) {
      done(false);
      return;
    }
    // A row whose file could not be offered still drags, carrying nothing: the drop
    // takes nothing, and the tour's Shelf step goes on waiting.
    auto image = payload.fileURLs.empty() ? namedFileDragImage(kSampleName) : fileDragImage(payload.fileURLs.front(), icons);
    drags->startDrag(host_->panel(), std::move(payload.fileURLs), std::move(done), std::move(image));
  };
}

void TourCoachWindow::scheduleLook() {
  if (lookPending_) return;
  lookPending_ = true;
  std::weak_ptr<TourCoachWindow> weak = weak_from_this();
  loop_.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    assert(self->loop_.isLoopThread());
    // Cleared before look() runs, so a change raised during the look queues another instead of
    // being lost.
    self->lookPending_ = false;
    self->look();
  });
}

double TourCoachWindow::measureCard() const {
  // The tall probe leaves the card free to take its own height. No root gives 0, which look()
  // treats as a card that did not lay out.
  ui::Host probe(card_(), {kWidth, kMeasureHeight}, loop_.clock());
  probe.update();
  const auto root = probe.root();
  return root ? std::ceil(root.frame().height()) : 0;
}

void TourCoachWindow::hide() {
  if (panel().isVisible()) panel().orderOut();
}

void TourCoachWindow::look() {
  const auto frames = frames_ ? frames_() : std::nullopt;
  if (!session_->isRunning() || !session_->startedThisRun() || !frames) {
    hide();
    return;
  }
  const double h = measureCard();
  const double room = frames->visible.height() - kTopMargin - kSideMargin;
  // Written as a negation so that a NaN height also fails. With a visible height of 875 the room
  // is 855, so heights from 100 to 855 pass.
  if (!(h >= kLeastCard) || h > room) {
    hide();
    session_->coachCannotShow("it measured " + whole(kWidth) + " by " + whole(h) + " pt with " + whole(room) +
                              " pt of room");
    return;
  }
  const auto target = coachFrame(frames->screen, frames->visible, {kWidth, h});
  if (panel().frame() != target) host_->setFrame(target);
  // Read back because the panel may settle on another size than the one asked for. A difference of
  // up to 1 point is accepted, and the position is not compared.
  const auto actual = panel().frame();
  if (std::abs(actual.height() - target.height()) <= 1 && std::abs(actual.width() - target.width()) <= 1) {
    // Drawn before ordering front, so the panel does not appear with stale content.
    host_->renderNow();
    if (!panel().isVisible()) panel().orderFront();
    return;
  }
  hide();
  session_->coachCannotShow("its window came out " + whole(actual.width()) + " by " + whole(actual.height()) +
                            " pt for a " + whole(target.width()) + " by " + whole(target.height()) + " pt card");
}


}  // namespace halvo
